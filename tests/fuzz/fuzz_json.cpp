// The JSON document on any text: the checks of the random tests (tests/jsoncheck.h); a document that
// parses prints text that parses, and its copies settle.
#include "fuzzsupport.h"
#include "jsoncheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    int parsed = 0;
    const QString fault = jsoncheck::checkOne(input, &parsed);
    fuzz::expect(fault.isEmpty(), fault);
    if (parsed == 0)
        return 0;
    // print(parse(x)) parses, and after the printer's rounding has settled it is a fixed point.
    const std::string printed = kvjson::JsonObject(input).ToString();
    kvjson::JsonObject again;
    fuzz::expect(again.Parse(printed), QStringLiteral("printed text does not parse"));
    const std::string settled = again.ToString();
    fuzz::expect(kvjson::JsonObject(settled).ToString() == settled, QStringLiteral("no fixed point"));
    return 0;
}
