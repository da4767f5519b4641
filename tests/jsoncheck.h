#ifndef JSONCHECK_H
#define JSONCHECK_H

// What every input of the JSON document must satisfy, for the random tests (tst_jsonfuzz) and the
// fuzz run (tests/fuzz): the parse never reads past the bytes, a failure names the rest of the input,
// a parsed document prints, its copy prints the same (doubles aside) and copies settle after two.

#include "JsonNode.h"
#include "JsonObject.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace jsoncheck {

using kvjson::JsonObject;

inline const std::string kPrefix = "prase json string error at ";

// Returns a description of what went wrong, or an empty string.
inline QString checkOne(const std::string &input, int *parsed)
{
    // A std::string carries a NUL after its bytes, which would hide a read past the end: the node
    // parser also gets the bytes alone, in a heap block of exactly their size.
    {
        std::unique_ptr<char[]> exact(new char[input.size()]);
        std::copy(input.begin(), input.end(), exact.get());
        kvjson::JsonNode *root = kvjson::jsonParse(exact.get(), input.size());
        if (root) {
            char *text = kvjson::jsonPrintUnformatted(root);
            if (!text)
                return QStringLiteral("parsed node does not print");
            std::free(text);
        }
        kvjson::jsonDelete(root);
    }
    JsonObject doc;
    const bool ok = doc.Parse(input);
    if (doc.IsEmpty() == ok)
        return QStringLiteral("emptiness does not match the result");
    if (!ok) {
        const std::string &msg = doc.GetErrMsg();
        if (msg.compare(0, kPrefix.size(), kPrefix) != 0)
            return QStringLiteral("bad failure text");
        const std::string rest = msg.substr(kPrefix.size());
        const std::string visible = input.substr(0, input.find('\0'));
        if (rest.size() > visible.size()
            || visible.compare(visible.size() - rest.size(), rest.size(), rest) != 0)
            return QStringLiteral("failure text is not the rest of the input");
        return QString();
    }
    ++*parsed;
    const std::string text = doc.ToString();
    if (text.empty())
        return QStringLiteral("parsed document prints empty");
    const JsonObject copy(doc);
    const std::string copied = copy.ToString();
    // Doubles need not survive "%f" and friends, everything else must copy byte for byte.
    if (input.find_first_of(".eE") == std::string::npos && copied != text)
        return QStringLiteral("copy differs: ") + QString::fromStdString(text);
    // A double may turn into an integer on the way ("0.000000" -> 0.0 -> "0" -> 0), but after
    // two copies the text must be stable.
    const JsonObject second(copy);
    const JsonObject third(second);
    if (!second.IsEmpty() && third.ToString() != second.ToString())
        return QStringLiteral("copies do not settle: ") + QString::fromStdString(second.ToString());
    if (!copy.IsEmpty() && JsonObject(copy.ToFormattedString()).ToString() != copied)
        return QStringLiteral("formatted text reads back differently");
    JsonObject walk(text);
    std::string key;
    int keys = 0;
    while (walk.GetKey(key))
        ++keys;
    for (int i = 0; i < walk.GetArraySize(); ++i)
        (void)walk[i].ToString();
    return QString();
}

} // namespace jsoncheck

#endif // JSONCHECK_H
