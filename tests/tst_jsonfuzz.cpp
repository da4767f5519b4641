/*
 * Throws broken and extreme JSON at the parser and fails on the first input that breaks a rule.
 * The random, truncated and mutated tests pass each input to jsoncheck::checkOne, where an empty
 * result means no fault, and print a failing input as hex. They share one parsed counter per test,
 * whose final minimum keeps a run from passing on rejected input alone. The nesting test calls
 * JsonObject directly, one data row at a time.
 */
#include "JsonNode.h"
#include "JsonObject.h"
#include "jsoncheck.h"

#include <QtTest>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using kvjson::JsonObject;

// Lets std::string be a column type for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(std::string)

namespace {

const std::vector<std::string> &corpus()
{
    // The plate literal is split after \x99 because a hex escape takes every hex digit that
    // follows, so "A12345" would become part of it.
    static const std::vector<std::string> docs = {
        "{\"key\":\"123456\",\"stationCode\":\"KV0001\"}",
        "{\"plateNum\":\"\xE8\x92\x99"
        "A12345\",\"vehicleId\":\"4660\"}",
        "{\"a\":[1,-2,3.5,1e3,{\"b\":null}],\"c\":true,\"d\":false}",
        "[\"\\u4e2d\\ud83d\\ude00\\n\\t\\\"\\\\\",[],{},[[[]]]]",
        "{\"n\":18446744073709551615,\"m\":-9223372036854775808,\"x\":\"\\u0001\\/\"}",
        "  [ 0 , -0 , 0.000001 , 12345678901.5 , \"\" ]  trailing",
    };
    return docs;
}

QString hex(const std::string &input)
{
    // Cut to 200 bytes before the conversion, so at most 400 digits; hex keeps NUL and broken
    // UTF-8 readable.
    return QString::fromLatin1(QByteArray(input.data(), static_cast<int>(input.size())).left(200).toHex());
}

} // namespace

class TestJsonFuzz : public QObject
{
    Q_OBJECT

private slots:
    void randomBytes();
    void truncated();
    void mutated();
    void deepNesting_data();
    void deepNesting();
};

void TestJsonFuzz::randomBytes()
{
    // The fixed seed gives the same inputs in every run, so a failure can be repeated.
    std::mt19937 rng(20261220u);
    static const char tokens[] = "{}[]\",:\\/u0123456789abcdefABCDEF.eE+- \t\r\nnulltruefalse";
    int parsed = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string input;
        // 0 to 79 bytes, so the empty input occurs too.
        const int length = static_cast<int>(rng() % 80);
        for (int i = 0; i < length; ++i) {
            if (rng() % 8 == 0)
                input += static_cast<char>(rng() % 256); // any byte, NUL and 0x80..0xFF included
            else
                input += tokens[rng() % (sizeof tokens - 1)];
        }
        const QString fault = jsoncheck::checkOne(input, &parsed);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" for ") + hex(input)));
    }
    QVERIFY(parsed > 500); // the generator does reach the success paths
}

void TestJsonFuzz::truncated()
{
    int parsed = 0;
    for (const std::string &doc : corpus()) {
        // Runs from the empty string to the whole document, cutting inside escapes and multi-byte
        // characters on the way.
        for (std::size_t length = 0; length <= doc.size(); ++length) {
            const std::string input = doc.substr(0, length);
            const QString fault = jsoncheck::checkOne(input, &parsed);
            QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" for ") + hex(input)));
        }
    }
    QVERIFY(parsed > 0);
}

void TestJsonFuzz::mutated()
{
    std::mt19937 rng(4660u);
    int parsed = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string input = corpus()[rng() % corpus().size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An erase can empty the input, and the next rng() % input.size() would then divide by
        // zero.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            const std::size_t at = rng() % input.size();
            switch (rng() % 3) {
            case 0: input[at] = static_cast<char>(rng() % 256); break;
            // The literal holds nine characters, indexes 0 to 8.
            case 1: input.insert(at, 1, "{}[]\",:\\u"[rng() % 9]); break;
            default: input.erase(at, 1); break;
            }
        }
        const QString fault = jsoncheck::checkOne(input, &parsed);
        QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" for ") + hex(input)));
    }
    QVERIFY(parsed > 2000);
}

void TestJsonFuzz::deepNesting_data()
{
    QTest::addColumn<std::string>("input");
    QTest::addColumn<bool>("ok");
    auto repeat = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += s;
        return out;
    };
    QTest::newRow("512 arrays") << repeat("[", 512) + repeat("]", 512) << true;
    QTest::newRow("513 arrays") << repeat("[", 513) + repeat("]", 513) << false;
    // 511 wrappers and the innermost {} make 512 levels.
    QTest::newRow("512 objects") << repeat("{\"a\":", 511) + "{}" + repeat("}", 511) << true;
    QTest::newRow("513 objects") << repeat("{\"a\":", 512) + "{}" + repeat("}", 512) << false;
    // Each repeat opens an array and an object: 500 repeats, 1000 levels.
    QTest::newRow("1000 mixed") << repeat("[{\"k\":", 500) + "1" + repeat("}]", 500) << false;
    QTest::newRow("100000 open brackets") << repeat("[", 100000) << false;
    QTest::newRow("100000 open objects") << repeat("{\"\":", 100000) << false;
    // Rejected for its missing brackets, not its depth.
    QTest::newRow("unclosed within limit") << repeat("[", 100) << false;
}

void TestJsonFuzz::deepNesting()
{
    QFETCH(std::string, input);
    QFETCH(bool, ok);
    JsonObject doc;
    QCOMPARE(doc.Parse(input), ok);
    if (ok) {
        // The rows contain no whitespace, so the output must match the input byte for byte.
        QCOMPARE(JsonObject(doc).ToString(), input);
    } else {
        QVERIFY(doc.IsEmpty());
        QVERIFY(doc.GetErrMsg().compare(0, jsoncheck::kPrefix.size(), jsoncheck::kPrefix) == 0);
    }
}

QTEST_GUILESS_MAIN(TestJsonFuzz)
#include "tst_jsonfuzz.moc"
