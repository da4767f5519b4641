/*
 * Checks a JSON document class mainly by its printed text: a document is parsed or built member by
 * member, printed, and compared byte for byte with the expected string. Copies get the same
 * treatment, and since a copy is made by printing and parsing again, whatever the printer writes
 * must be readable by the parser. Other tests cover lookup by key and index, references into a
 * document, and the reuse of released nodes, also between threads. The last test goes below the
 * class and calls the node functions directly, where the caller owns the tree.
 */
#include "JsonNode.h"
#include "JsonObject.h"

#include <QThread>
#include <QtTest>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

using kvjson::JsonObject;

// Lets std::string be used as a column type with addColumn and QFETCH. It carries raw bytes,
// including NUL and invalid UTF-8, which a QString would not keep.
Q_DECLARE_METATYPE(std::string)

namespace {
// Zero times gives an empty string, which the tests with a length of 0 depend on.
std::string repeat(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}
} // namespace

// There is no fixture: each test makes its own documents. What they can share is the store of
// released nodes, so a test may be handed nodes that an earlier one has used.
class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void emptyDocument();
    void addStringMembers();
    // Qt Test runs the slot ending in _data first, then the test of the same name once for each
    // row it added.
    void escapeTable_data();
    void escapeTable();
    void duplicateKeys();
    void parse_data();
    void parse();
    void parseFailure_data();
    void parseFailure();
    void copyInvariant_data();
    void copyInvariant();
    void copyOfEmptyDocument();
    void numbers_data();
    void numbers();
    void numbersIgnoreLocale();
    void numbersKeptByACopy_data();
    void numbersKeptByACopy();
    void overloads();
    void typedGet_data();
    void typedGet();
    void lookupIgnoresCase();
    void byKey();
    void byIndex();
    void views();
    void keyIteration();
    void formatted();
    void longSiblingChain();
    void deepTreeBuiltThroughViews();
    void stringsAroundInlineSize_data();
    void stringsAroundInlineSize();
    void reusedNodesStartClean();
    void nodesAcrossThreads();
    void printIntoBuffer_data();
    void printIntoBuffer();
};

// An empty document is not the same as {}: it has no root at all and prints as nothing. Clear()
// leads back to that state, not to an empty object.
void TestJson::emptyDocument()
{
    JsonObject doc;
    QVERIFY(doc.IsEmpty());
    QVERIFY(!doc.IsArray());
    QCOMPARE(doc.ToString(), std::string());
    QVERIFY(doc.Parse("{}"));
    QVERIFY(!doc.IsEmpty());
    QCOMPARE(doc.ToString(), std::string("{}"));
    doc.Clear();
    QVERIFY(doc.IsEmpty());
    QCOMPARE(doc.ToString(), std::string());
}

void TestJson::addStringMembers()
{
    JsonObject pang;
    QVERIFY(pang.Add("pang", "1"));
    QCOMPARE(pang.ToString(), std::string("{\"pang\":\"1\"}"));
    // The size is checked as well: 1 + 6 + 1 + 3 + 1 = 12 bytes for the braces, the quoted key,
    // the colon and the quoted value.
    QCOMPARE(pang.ToString().size(), std::size_t(12));

    JsonObject binding;
    // The literal is split after \x99 because a hex escape takes in all hex digits that follow,
    // and the A and the figures of the plate are such digits.
    QVERIFY(binding.Add("plateNum",
        std::string("\xE8\x92\x99"
                    "A12345")));
    QVERIFY(binding.Add(std::string("vehicleId"), std::string("4660")));
    QCOMPARE(binding.ToString(),
        std::string("{\"plateNum\":\"\xE8\x92\x99"
                    "A12345\",\"vehicleId\":\"4660\"}"));

    // Adding by key needs an object. On an array it fails with a message and leaves the content as
    // it was.
    JsonObject array("[1,2]");
    QVERIFY(!array.Add("k", "v"));
    QCOMPARE(array.GetErrMsg(), std::string("not a json object! json array?"));
    QCOMPARE(array.ToString(), std::string("[1,2]"));
}

void TestJson::escapeTable_data()
{
    QTest::addColumn<std::string>("value");
    QTest::addColumn<std::string>("printed");
    QTest::newRow("quote") << std::string("a\"b") << std::string("a\\\"b");
    QTest::newRow("backslash") << std::string("a\\b") << std::string("a\\\\b");
    QTest::newRow("backspace") << std::string("\b") << std::string("\\b");
    QTest::newRow("form feed") << std::string("\f") << std::string("\\f");
    QTest::newRow("newline") << std::string("\n") << std::string("\\n");
    QTest::newRow("return") << std::string("\r") << std::string("\\r");
    QTest::newRow("tab") << std::string("\t") << std::string("\\t");
    QTest::newRow("0x01") << std::string("\x01") << std::string("\\u0001");
    QTest::newRow("0x1f") << std::string("\x1f") << std::string("\\u001f");
    QTest::newRow("0x0b") << std::string("\x0b") << std::string("\\u000b");
    QTest::newRow("0x20 space") << std::string(" ") << std::string(" ");
    QTest::newRow("0x7f") << std::string("\x7f") << std::string("\x7f");
    QTest::newRow("slash") << std::string("a/b") << std::string("a/b");
    // Bytes from 0x80 up pass through unchecked: these two are not valid UTF-8 and still come out
    // as they went in.
    QTest::newRow("0x80 and 0xff") << std::string("\x80\xff") << std::string("\x80\xff");
    QTest::newRow("utf-8") << std::string("\xE4\xB8\xAD\xE6\x96\x87")
                           << std::string("\xE4\xB8\xAD\xE6\x96\x87");
    QTest::newRow("mixed") << std::string("\"\\\t/\x01") << std::string("\\\"\\\\\\t/\\u0001");
    QTest::newRow("empty") << std::string() << std::string();
}

// Uses each value first as a member's value, then as a key. The empty row therefore also covers an
// empty key, printed as {"":"v"}.
void TestJson::escapeTable()
{
    QFETCH(std::string, value);
    QFETCH(std::string, printed);
    JsonObject doc;
    QVERIFY(doc.Add("k", value));
    QCOMPARE(doc.ToString(), "{\"k\":\"" + printed + "\"}");
    // Keys go through the same escaping.
    JsonObject keyed;
    QVERIFY(keyed.Add(value, "v"));
    QCOMPARE(keyed.ToString(), "{\"" + printed + "\":\"v\"}");
    // And the parser reads the escapes back.
    JsonObject copy(doc);
    QCOMPARE(copy.ToString(), doc.ToString());
}

// Add() does not look for an existing key, so repeated names stand side by side in the order they
// were added. Replace() is the call that changes a member.
void TestJson::duplicateKeys()
{
    JsonObject doc;
    QVERIFY(doc.Add("plateNum", "A"));
    QVERIFY(doc.Add("plateNum", "B"));
    QVERIFY(doc.Add("PLATENUM", "C"));
    QCOMPARE(doc.ToString(), std::string("{\"plateNum\":\"A\",\"plateNum\":\"B\",\"PLATENUM\":\"C\"}"));
}

void TestJson::parse_data()
{
    QTest::addColumn<std::string>("input");
    // The text expected after printing again. Empty means that parsing must fail, as in the row
    // "point without digit".
    QTest::addColumn<std::string>("compact");
    QTest::newRow("null") << std::string("null") << std::string("null");
    QTest::newRow("true") << std::string("  true") << std::string("true");
    QTest::newRow("false") << std::string("false") << std::string("false");
    // A literal is matched by its own letters only, and what follows the value is ignored, as the
    // next row shows for an object.
    QTest::newRow("literal prefix") << std::string("nullx") << std::string("null");
    QTest::newRow("trailing bytes") << std::string("{\"a\":1} trailing }") << std::string("{\"a\":1}");
    // Other control bytes count as white space too: the input begins with 0x01.
    QTest::newRow("whitespace") << std::string("\x01{ \"a\" :\t[ 1 ,\r\n2 ] }")
                                << std::string("{\"a\":[1,2]}");
    QTest::newRow("nesting") << std::string("{\"a\":{\"b\":[[],{},[{\"c\":null}]]}}")
                             << std::string("{\"a\":{\"b\":[[],{},[{\"c\":null}]]}}");
    // An escaped slash prints as a plain slash, and the unknown escape \q gives the letter q
    // instead of an error.
    QTest::newRow("escapes") << std::string("\"\\b\\f\\n\\r\\t\\\"\\\\\\/\\q\"")
                             << std::string("\"\\b\\f\\n\\r\\t\\\"\\\\/q\"");
    QTest::newRow("u ascii") << std::string("\"\\u0041\\u007f\"") << std::string("\"A\x7f\"");
    QTest::newRow("u control") << std::string("\"\\u001F\"") << std::string("\"\\u001f\"");
    QTest::newRow("u two bytes") << std::string("\"\\u00e9\"") << std::string("\"\xC3\xA9\"");
    QTest::newRow("u three bytes") << std::string("\"\\u4E2D\"") << std::string("\"\xE4\xB8\xAD\"");
    // The two halves combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes the four
    // UTF-8 bytes F0 9F 98 80.
    QTest::newRow("surrogate pair") << std::string("\"\\ud83d\\ude00\"")
                                    << std::string("\"\xF0\x9F\x98\x80\"");
    // Half a surrogate pair has no valid UTF-8 form. It is left out and the text around it kept;
    // parsing does not fail.
    QTest::newRow("lone low surrogate") << std::string("\"a\\udc00b\"") << std::string("\"ab\"");
    QTest::newRow("lone high surrogate") << std::string("\"a\\ud800b\"") << std::string("\"ab\"");
    QTest::newRow("high then plain escape") << std::string("\"\\ud800\\u0041\"") << std::string("\"A\"");
    // A zero character is left out as well, so the b after it is not lost.
    QTest::newRow("u zero") << std::string("\"a\\u0000b\"") << std::string("\"ab\"");
    // The end of the input closes an open string. A backslash just before the end is dropped.
    QTest::newRow("missing closing quote") << std::string("\"abc") << std::string("\"abc\"");
    QTest::newRow("backslash at end") << std::string("\"abc\\") << std::string("\"abc\"");
    QTest::newRow("integer") << std::string("123") << std::string("123");
    QTest::newRow("negative") << std::string("-5") << std::string("-5");
    QTest::newRow("leading zero") << std::string("0") << std::string("0");
    // Prints without the sign, as the number zero.
    QTest::newRow("minus zero") << std::string("-0") << std::string("0");
    // Needs all 64 bits. A double has 53 bits of precision and could not give these digits back,
    // and the same goes for the smallest int64 in the next row.
    QTest::newRow("uint64 max") << std::string("18446744073709551615") << std::string("18446744073709551615");
    QTest::newRow("int64 min") << std::string("-9223372036854775808") << std::string("-9223372036854775808");
    // Numbers with a fraction print with six decimals, whatever the input had.
    QTest::newRow("fraction") << std::string("1.5") << std::string("1.500000");
    QTest::newRow("negative fraction") << std::string("-0.25") << std::string("-0.250000");
    // An exponent alone does not make a fraction: 15e2 is the whole number 1500 and prints without
    // decimals.
    QTest::newRow("exponent") << std::string("15e2") << std::string("1500");
    QTest::newRow("fraction and exponent") << std::string("1.25E+1") << std::string("12.500000");
    QTest::newRow("negative exponent") << std::string("25e-1") << std::string("2.500000");
    // Six decimals are too few for this value, so it prints as zero but keeps the form of a
    // fraction.
    QTest::newRow("tiny") << std::string("1e-7") << std::string("0.000000");
    QTest::newRow("point without digit") << std::string("[1.]") << std::string();
    // Too large for a double, so it becomes infinite and prints as null. With a zero in front, as
    // in the next row, the exponent does not matter.
    QTest::newRow("huge exponent") << std::string("1e99999999999") << std::string("null");
    QTest::newRow("zero huge exponent") << std::string("0e99999999999") << std::string("0");
    // The length 13 is given because the constructor would otherwise stop at the NUL: 5 bytes of
    // array, the NUL and 7 more.
    QTest::newRow("NUL ends the input") << std::string("[1,2]\0garbage", 13) << std::string("[1,2]");
    QTest::newRow("string stops at NUL") << std::string("\"ab\0cd\"", 7) << std::string("\"ab\"");
    QTest::newRow("key case kept") << std::string("{\"Key\":\"v\",\"key\":\"w\"}")
                                   << std::string("{\"Key\":\"v\",\"key\":\"w\"}");
    // Keys of up to 23 and values of up to 31 quoted bytes are decoded inside the node.
    QTest::newRow("escaped key, 23 quoted bytes")
        << "{\"" + repeat("\\u0041", 3) + "kkkkk\":1}" << std::string("{\"AAAkkkkk\":1}");
    // Four escapes of six bytes make 24, one past the limit. The row before has 3 * 6 + 5 = 23 and
    // just fits. It is the quoted length that counts, though only four characters are left after
    // decoding.
    QTest::newRow("escaped key, 24 quoted bytes")
        << "{\"" + repeat("\\u0041", 4) + "\":1}" << std::string("{\"AAAA\":1}");
    // Fifteen escapes of two bytes and one letter make 31, the longest that fits. The next row has
    // 5 * 6 + 2 = 32.
    QTest::newRow("escaped value, 31 quoted bytes") << "[\"" + repeat("\\n", 15) + "v\"]"
                                                    << "[\"" + repeat("\\n", 15) + "v\"]";
    QTest::newRow("escaped value, 32 quoted bytes") << "[\"" + repeat("\\u4e2d", 5) + "\\n\"]"
                                                    << "[\"" + repeat("\xE4\xB8\xAD", 5) + "\\n\"]";
    QTest::newRow("long key and value") << "{\"" + repeat("k", 300) + "\":\"" + repeat("v", 300) + "\"}"
                                        << "{\"" + repeat("k", 300) + "\":\"" + repeat("v", 300) + "\"}";
}

void TestJson::parse()
{
    QFETCH(std::string, input);
    QFETCH(std::string, compact);
    JsonObject doc;
    const bool ok = doc.Parse(input);
    // Parse() must report success exactly when a compact text is expected, and IsEmpty() below
    // must agree with it.
    QCOMPARE(ok, !compact.empty());
    QCOMPARE(doc.ToString(), compact);
    QCOMPARE(doc.IsEmpty(), compact.empty());
}

void TestJson::parseFailure_data()
{
    QTest::addColumn<std::string>("input");
    // The input from the point where the parser gave up, which is the end of the error message.
    QTest::addColumn<std::string>("rest");
    QTest::newRow("empty") << std::string() << std::string();
    QTest::newRow("only spaces") << std::string("   ") << std::string();
    QTest::newRow("bad first byte") << std::string("  xyz") << std::string("xyz");
    QTest::newRow("bad literal") << std::string("nul") << std::string("nul");
    // White space before the missing colon has been skipped, so the rest starts at the 1.
    QTest::newRow("missing colon") << std::string("{\"a\" 1}") << std::string("1}");
    QTest::newRow("key not a string") << std::string("{a:1}") << std::string("a:1}");
    QTest::newRow("missing brace") << std::string("{\"a\":1") << std::string();
    QTest::newRow("bad separator") << std::string("[1;2]") << std::string(";2]");
    // After a comma a value must follow, so the closing bracket is the place of the error.
    QTest::newRow("trailing comma") << std::string("[1,]") << std::string("]");
    QTest::newRow("lone minus") << std::string("[-]") << std::string("-]");
    QTest::newRow("short u escape") << std::string("\"ab\\u12") << std::string("\\u12");
    QTest::newRow("non-hex u escape") << std::string("\"\\u12g4\"") << std::string("\\u12g4\"");
    // 1000 - 488 = 512 brackets are taken in; the 513th goes past the nesting limit and is where
    // the rest begins. The limit keeps the parser's recursion from using up the stack.
    QTest::newRow("too deep") << std::string(1000, '[') + std::string(1000, ']')
                              << std::string(488, '[') + std::string(1000, ']');
    QTest::newRow("rest stops at NUL") << std::string("[x\0y", 4) << std::string("x");
}

// Begins with a document that holds a member, so the test also shows that a failed parse leaves
// nothing of the old content.
void TestJson::parseFailure()
{
    QFETCH(std::string, input);
    QFETCH(std::string, rest);
    JsonObject doc;
    QVERIFY(doc.Add("old", "member"));
    QVERIFY(!doc.Parse(input));
    QVERIFY(doc.IsEmpty());
    QCOMPARE(doc.ToString(), std::string());
    // Compared as a whole, a fixed prefix followed by the rest, so the position is checked to the
    // byte.
    QCOMPARE(doc.GetErrMsg(), "prase json string error at " + rest);
}

// The texts are already written the way the printer writes them: no spaces, short escapes,
// lower-case hex. Only then can parsing and printing return them unchanged.
void TestJson::copyInvariant_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("station body") << std::string("{\"key\":\"123456\",\"stationCode\":\"KV0001\"}");
    QTest::newRow("chinese plate") << std::string("{\"plateNum\":\"\xE8\x92\x99"
                                                  "A12345\",\"vehicleId\":\"1\"}");
    QTest::newRow("escapes") << std::string("{\"k\\\"\":\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\"}");
    // Values just outside 32 bits, 2^32 and one below the smallest int32, and both ends of the
    // 64-bit range.
    QTest::newRow("integers") << std::string(
        "[0,-5,4294967296,-2147483649,18446744073709551615,-9223372036854775808]");
    QTest::newRow("literals") << std::string("{\"t\":true,\"f\":false,\"n\":null}");
    QTest::newRow("nested") << std::string("{\"a\":[{\"b\":[[],{}]},\"c\",{}],\"d\":{\"e\":{\"f\":1}}}");
    QTest::newRow("array root") << std::string("[\"x\",[\"y\"]]");
    QTest::newRow("scalar root") << std::string("\"only\"");
    QTest::newRow("duplicate keys") << std::string("{\"a\":1,\"A\":2,\"a\":3}");
}

// Makes a copy by constructor and by assignment and expects the original text from both.
void TestJson::copyInvariant()
{
    QFETCH(std::string, text);
    const JsonObject doc(text);
    // Checked before copying: if the text did not survive a single parse, the comparisons below
    // would say nothing about copies.
    QCOMPARE(doc.ToString(), text);

    const JsonObject copy(doc);
    QCOMPARE(copy.ToString(), text);
    QVERIFY(copy == doc);

    JsonObject assigned;
    // The assignment must replace this member, not add to it.
    QVERIFY(assigned.Add("stale", "x"));
    assigned = doc;
    QCOMPARE(assigned.ToString(), text);
    // Assigning a document to itself must not clear the source before it has been read.
    assigned = assigned;
    QCOMPARE(assigned.ToString(), text);

    JsonObject other;
    QVERIFY(other.Add("k", "v"));
    QVERIFY(!(other == doc));
}

void TestJson::copyOfEmptyDocument()
{
    const JsonObject empty;
    const JsonObject copy(empty);
    QVERIFY(copy.IsEmpty());
    // The copy goes through the text, and empty text does not parse. The copy therefore carries
    // the parser's message with nothing after it, yet it is empty like its source and compares
    // equal.
    QCOMPARE(copy.GetErrMsg(), std::string("prase json string error at "));
    QVERIFY(copy == empty);
}

namespace {
// Runs the given function on a new document and returns the text. The data rows can thus call any
// overload of Add(), which a column of one fixed type could not do.
template<typename Build> std::string printed(Build build)
{
    JsonObject doc;
    build(doc);
    return doc.ToString();
}
} // namespace

// The Add() calls run here, while the table is filled; the test function only compares two
// strings. The C++ type of the argument is what is being tested, so the casts matter.
void TestJson::numbers_data()
{
    QTest::addColumn<std::string>("actual");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("-5 signed") << printed([](JsonObject &d) { d.Add("n", int32_t(-5)); })
                               << std::string("{\"n\":-5}");
    QTest::newRow("int32 min") << printed([](JsonObject &d) { d.Add("n", INT32_MIN); })
                               << std::string("{\"n\":-2147483648}");
    QTest::newRow("uint32 max") << printed([](JsonObject &d) { d.Add("n", UINT32_MAX); })
                                << std::string("{\"n\":4294967295}");
    // The first value that needs more than 32 bits; the row after it is the first one below the
    // int32 range.
    QTest::newRow("2^32 unsigned") << printed([](JsonObject &d) { d.Add("n", uint64_t(4294967296u)); })
                                   << std::string("{\"n\":4294967296}");
    QTest::newRow("below int32") << printed([](JsonObject &d) { d.Add("n", int64_t(-2147483649)); })
                                 << std::string("{\"n\":-2147483649}");
    QTest::newRow("int64 min") << printed([](JsonObject &d) { d.Add("n", INT64_MIN); })
                               << std::string("{\"n\":-9223372036854775808}");
    QTest::newRow("int64 max") << printed([](JsonObject &d) { d.Add("n", INT64_MAX); })
                               << std::string("{\"n\":9223372036854775807}");
    QTest::newRow("uint64 max") << printed([](JsonObject &d) { d.Add("n", UINT64_MAX); })
                                << std::string("{\"n\":18446744073709551615}");
    QTest::newRow("zero") << printed([](JsonObject &d) { d.Add("n", 0); }) << std::string("{\"n\":0}");
    // A double with a whole value prints like an integer, without decimals.
    QTest::newRow("2.0") << printed([](JsonObject &d) { d.Add("n", 2.0); }) << std::string("{\"n\":2}");
    QTest::newRow("-3.0") << printed([](JsonObject &d) { d.Add("n", -3.0); }) << std::string("{\"n\":-3}");
    QTest::newRow("1.5") << printed([](JsonObject &d) { d.Add("n", 1.5); })
                         << std::string("{\"n\":1.500000}");
    QTest::newRow("-0.25") << printed([](JsonObject &d) { d.Add("n", -0.25); })
                           << std::string("{\"n\":-0.250000}");
    // Like the parsed 1e-7: six decimals round it to zero, but the form stays that of a fraction.
    QTest::newRow("0.0000001") << printed([](JsonObject &d) { d.Add("n", 0.0000001); })
                               << std::string("{\"n\":0.000000}");
    QTest::newRow("above 1e9") << printed([](JsonObject &d) { d.Add("n", 12345678901.75); })
                               << std::string("{\"n\":12345678901.750000}");
    // Large whole doubles print all their digits and not an exponent.
    QTest::newRow("1e15 whole") << printed([](JsonObject &d) { d.Add("n", 1e15); })
                                << std::string("{\"n\":1000000000000000}");
    QTest::newRow("float") << printed([](JsonObject &d) { d.Add("n", 0.5f); })
                           << std::string("{\"n\":0.500000}");
    // The seventh decimal, 7, rounds the sixth up from 6 to 7.
    QTest::newRow("rounding") << printed([](JsonObject &d) { d.Add("n", 0.1234567); })
                              << std::string("{\"n\":0.123457}");
    QTest::newRow("booleans and null") << printed([](JsonObject &d) {
        d.Add("t", true);
        d.Add("f", false);
        d.AddNull("z");
    }) << std::string("{\"t\":true,\"f\":false,\"z\":null}");
    // Add() without a key turns an empty document into an array. The last value is 2^40 =
    // 1099511627776, again beyond 32 bits.
    QTest::newRow("array of numbers") << printed([](JsonObject &d) {
        d.Add(-1);
        d.Add(2u);
        d.Add(2.5);
        d.Add(int64_t(1) << 40);
    }) << std::string("[-1,2,2.500000,1099511627776]");
}

void TestJson::numbers()
{
    QFETCH(std::string, actual);
    QFETCH(std::string, expected);
    QCOMPARE(actual, expected);
}

void TestJson::numbersKeptByACopy_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("printed");
    // Not JSON as "inf", and a copy (through the text) would come out empty: null instead.
    QTest::newRow("1e999") << std::string("{\"n\":1e999}") << std::string("{\"n\":null}");
    QTest::newRow("-1e999") << std::string("[-1e999]") << std::string("[null]");
    // Beyond the 64-bit integers a digit run would read back wrapped: exponent form keeps the value.
    QTest::newRow("1E22") << std::string("{\"n\":1E22}") << std::string("{\"n\":1e+22}");
    // The sign decides here: -1e19 is below the smallest int64, about -9.22e18, while +1e19 still
    // fits in a uint64, whose end is about 1.84e19, and so keeps its digits.
    QTest::newRow("-1e19") << std::string("{\"n\":-1e19}") << std::string("{\"n\":-1e+19}");
    // One more than the largest uint64. Seventeen significant digits are enough to read the same
    // double back.
    QTest::newRow("2^64 as a double")
        << std::string("[18446744073709551616.0]") << std::string("[1.8446744073709552e+19]");
    // A negative zero prints as the zero it reads back as.
    QTest::newRow("-0.0") << std::string("[-0.0]") << std::string("[0]");
    // Inside the range the digits stay as they were.
    QTest::newRow("1e19") << std::string("[1e19]") << std::string("[10000000000000000000]");
    // Exactly the smallest int64, so it is still inside the range and prints as digits.
    QTest::newRow("-2^63 as a double")
        << std::string("[-9223372036854775808.0]") << std::string("[-9223372036854775808]");
}

void TestJson::numbersKeptByACopy()
{
    QFETCH(std::string, text);
    QFETCH(std::string, printed);
    const JsonObject doc(text);
    QCOMPARE(doc.ToString(), printed);
    const JsonObject copy(doc);
    QCOMPARE(copy.ToString(), printed);
    // Parses the expected text itself: printing it again must change nothing, or each further copy
    // would drift.
    const JsonObject again(printed);
    QCOMPARE(again.ToString(), printed);
}

// Prints and parses while the C library uses a decimal comma, and expects a point in both
// directions. It is skipped where no such locale can be found or built.
void TestJson::numbersIgnoreLocale()
{
    // Kept as a string, because the pointer setlocale() returns may be overwritten by the next
    // call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char *found = nullptr;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        // setlocale() returns null for a locale that is not installed and then changes nothing, so
        // trying the names one after another does no harm.
        if ((found = std::setlocale(LC_NUMERIC, name)))
            break;
    }
    // Without an installed one, build a German locale (decimal comma) from the locale sources.
    QTemporaryDir localeDir;
    if (!found && localeDir.isValid()) {
        const QString target = localeDir.filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess::execute(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                target});
        // The exit code of localedef is not used; whether the locale is there decides.
        if (QFileInfo::exists(target)) {
            // The C library looks in LOCPATH when setlocale() is called. The variable is removed
            // right afterwards, so later lookups use the normal folders again.
            qputenv("LOCPATH", QFile::encodeName(localeDir.path()));
            found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            qunsetenv("LOCPATH");
        }
    }
    // Up to here no setlocale() call has succeeded, so there is nothing to restore before leaving.
    if (!found)
        QSKIP("no locale with a decimal comma on this machine");
    // Copied at once, since what localeconv() points to changes with the locale.
    const QByteArray point = std::localeconv()->decimal_point;
    JsonObject doc;
    doc.Add("d", 1.5);
    doc.Add("big", 12345678901.25);
    const std::string text = doc.ToString();
    const JsonObject parsed("{\"x\":2.5}");
    // Restored before the first comparison: a failing QCOMPARE returns from the function and would
    // leave the comma in force for the tests after it.
    std::setlocale(LC_NUMERIC, previous.c_str());

    // Shows that the comma really was in effect; without this the other two checks could pass for
    // no reason.
    QCOMPARE(point, QByteArray(","));
    QCOMPARE(text, std::string("{\"d\":1.500000,\"big\":12345678901.250000}"));
    QCOMPARE(parsed.ToString(), std::string("{\"x\":2.500000}"));
}

void TestJson::overloads()
{
    // Each of these would pick a surprising overload (bool, or none at all) without care.
    JsonObject doc;
    // A string literal converts to bool by a standard conversion, which C++ prefers to the one to
    // std::string. Without an overload for const char * this would add true.
    QVERIFY(doc.Add("literal", "text"));
    // Where int64_t is long, long long is a different type of the same size, and an Add() made
    // only for the fixed-width types would be ambiguous.
    QVERIFY(doc.Add("longlong", 5LL));
    QVERIFY(doc.Add("ulonglong", 6ULL));
    QVERIFY(doc.Add("long", -7L));
    QVERIFY(doc.Add("size", std::size_t(8)));
    QVERIFY(doc.Add("short", static_cast<short>(-9)));
    // A null pointer is refused with a message and adds no member, as the printed text below
    // shows.
    QVERIFY(!doc.Add("nullptr", static_cast<const char *>(nullptr)));
    QCOMPARE(doc.GetErrMsg(), std::string("value is null!"));
    QCOMPARE(doc.ToString(),
        std::string("{\"literal\":\"text\",\"longlong\":5,\"ulonglong\":6,\"long\":-7,"
                    "\"size\":8,\"short\":-9}"));
    long long ll = 0;
    QVERIFY(doc.Get("longlong", ll));
    QCOMPARE(ll, 5LL);
    short sh = 0;
    QVERIFY(doc.Get("short", sh));
    QCOMPARE(sh, short(-9));
    unsigned char uc = 1;
    // -9 does not fit in an unsigned char. The call fails and the variable keeps the value it had.
    QVERIFY(!doc.Get("short", uc));
    QCOMPARE(uc, static_cast<unsigned char>(1));

    JsonObject array;
    // With a single argument the string is an element, not a key, so the empty document becomes an
    // array.
    QVERIFY(array.Add("literal"));
    QVERIFY(array.AddAsFirst("first"));
    QVERIFY(array.Add(3LL));
    QVERIFY(array.Replace(2, "three"));
    QCOMPARE(array.ToString(), std::string("[\"first\",\"literal\",\"three\"]"));
}

// For each value the table says which C++ types may receive it. A number outside a type's range is
// refused, not cut to fit.
void TestJson::typedGet_data()
{
    QTest::addColumn<std::string>("value");
    QTest::addColumn<bool>("i32Ok");
    QTest::addColumn<bool>("u32Ok");
    QTest::addColumn<bool>("i64Ok");
    QTest::addColumn<bool>("u64Ok");
    QTest::addColumn<bool>("doubleOk");
    QTest::addColumn<double>("asDouble");
    QTest::newRow("-5") << std::string("-5") << true << false << true << false << true << -5.0;
    QTest::newRow("7") << std::string("7") << true << true << true << true << true << 7.0;
    QTest::newRow("2^31") << std::string("2147483648") << false << true << true << true << true
                          << 2147483648.0;
    QTest::newRow("2^32") << std::string("4294967296") << false << false << true << true << true
                          << 4294967296.0;
    // Only uint64 can hold it. As a double it rounds to 2^64, so the test cannot use that column
    // to check the integer.
    QTest::newRow("uint64 max") << std::string("18446744073709551615") << false << false << false << true
                                << true << 18446744073709551615.0;
    QTest::newRow("int64 min") << std::string("-9223372036854775808") << false << false << true << false
                               << true << -9223372036854775808.0;
    // A fraction is accepted by the integer types and cut towards zero: 2.75 gives 2. In the next
    // row -2.75 gives -2, which the unsigned types refuse.
    QTest::newRow("2.75") << std::string("2.75") << true << true << true << true << true << 2.75;
    QTest::newRow("-2.75") << std::string("-2.75") << true << false << true << false << true << -2.75;
    QTest::newRow("1e30") << std::string("1e30") << false << false << false << false << true << 1e30;
    // Text is not converted to a number, even if it looks like one; true and null are not either.
    QTest::newRow("string") << std::string("\"5\"") << false << false << false << false << false << 0.0;
    QTest::newRow("true") << std::string("true") << false << false << false << false << false << 0.0;
    QTest::newRow("null") << std::string("null") << false << false << false << false << false << 0.0;
}

void TestJson::typedGet()
{
    QFETCH(std::string, value);
    QFETCH(bool, i32Ok);
    QFETCH(bool, u32Ok);
    QFETCH(bool, i64Ok);
    QFETCH(bool, u64Ok);
    QFETCH(bool, doubleOk);
    QFETCH(double, asDouble);
    const JsonObject doc("{\"v\":" + value + "}");
    QVERIFY(!doc.IsEmpty());
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double d = 0;
    QCOMPARE(doc.Get("v", i32), i32Ok);
    QCOMPARE(doc.Get("v", u32), u32Ok);
    QCOMPARE(doc.Get("v", i64), i64Ok);
    QCOMPARE(doc.Get("v", u64), u64Ok);
    QCOMPARE(doc.Get("v", d), doubleOk);
    // After a refused call d is still 0, the value it started with, which is why those rows expect
    // 0.0.
    QCOMPARE(d, asDouble);
    if (i32Ok)
        QCOMPARE(i32, static_cast<int32_t>(asDouble));
    if (i64Ok)
        QCOMPARE(i64, static_cast<int64_t>(asDouble));
    // Above this the double may have been rounded to 2^64, and converting that to uint64_t is
    // undefined in C++. The row for the largest uint64 is therefore left out.
    if (u64Ok && asDouble < 1e19)
        QCOMPARE(u64, static_cast<uint64_t>(asDouble));
    // The same through an array index.
    const JsonObject array("[" + value + "]");
    int64_t fromArray = 0;
    QCOMPARE(array.Get(0, fromArray), i64Ok);
    // Also holds after a refusal, when both variables are still 0.
    QCOMPARE(fromArray, i64);
    QVERIFY(!array.Get(1, fromArray));
    QVERIFY(!array.Get(-1, fromArray));
}

// Two keys that differ only in case can both be added, but a lookup returns the first. Even the
// exact spelling PLATENUM gives "first", so the second is out of reach by key.
void TestJson::lookupIgnoresCase()
{
    JsonObject doc;
    QVERIFY(doc.Add("plateNum", "first"));
    QVERIFY(doc.Add("PLATENUM", "second"));
    std::string value;
    QVERIFY(doc.Get("platenum", value));
    QCOMPARE(value, std::string("first"));
    QVERIFY(doc.Get("PLATENUM", value));
    QCOMPARE(value, std::string("first"));
    QCOMPARE(doc("PlateNum"), std::string("first"));
    QVERIFY(!doc.KeyExist("plate"));
    // Only ASCII letters fold: these bytes differ.
    JsonObject other;
    // The UTF-8 bytes of é here and of É in the lookup: a pair in Unicode, but not for the
    // comparison.
    QVERIFY(other.Add("\xC3\xA9", "x"));
    QVERIFY(!other.KeyExist("\xC3\x89"));
}

void TestJson::byKey()
{
    JsonObject doc;
    QVERIFY(doc.Add("b", 2));
    QVERIFY(doc.AddAsFirst("a", 1));
    QVERIFY(doc.AddEmptySubObject("o"));
    QVERIFY(doc.AddEmptySubArray("arr"));
    JsonObject sub("{\"x\":[1,{\"y\":\"z\"}]}");
    // Stores a copy: sub is used again further down and still has its own content.
    QVERIFY(doc.Add("sub", sub));
    QCOMPARE(doc.ToString(),
        std::string("{\"a\":1,\"b\":2,\"o\":{},\"arr\":[],\"sub\":{\"x\":[1,{\"y\":\"z\"}]}}"));

    // Found without regard to case, but the member keeps the spelling b, as well as its place in
    // the order.
    QVERIFY(doc.Replace("B", "two"));
    QVERIFY(doc.Replace("a", sub));
    QVERIFY(!doc.Replace("missing", 1));
    // An empty document has no value to add, so the call fails; {} would have been accepted.
    QVERIFY(!doc.Add("empty", JsonObject()));
    QCOMPARE(doc.ToString(),
        std::string("{\"a\":{\"x\":[1,{\"y\":\"z\"}]},\"b\":\"two\",\"o\":{},\"arr\":[],"
                    "\"sub\":{\"x\":[1,{\"y\":\"z\"}]}}"));

    JsonObject got;
    QVERIFY(doc.Get("sub", got));
    QCOMPARE(got.ToString(), sub.ToString());
    QVERIFY(!doc.Get("nothing", got));

    QVERIFY(doc.Delete("SUB"));
    QVERIFY(doc.Delete("a"));
    // The member is already gone, and deleting a missing key is reported as a failure.
    QVERIFY(!doc.Delete("a"));
    QCOMPARE(doc.ToString(), std::string("{\"b\":\"two\",\"o\":{},\"arr\":[]}"));
    // The call operator returns a string's own text without quotes, the compact text for other
    // values, and an empty string for a missing key.
    QCOMPARE(doc("b"), std::string("two"));
    QCOMPARE(doc("o"), std::string("{}"));
    QCOMPARE(doc("none"), std::string());

    // Adding a document to itself copies it first.
    JsonObject self("{\"k\":1}");
    QVERIFY(self.Add("me", self));
    QCOMPARE(self.ToString(), std::string("{\"k\":1,\"me\":{\"k\":1}}"));

    JsonObject array("[]");
    QVERIFY(!array.Delete("k"));
    QCOMPARE(array.GetErrMsg(), std::string("not a json object! json array?"));
}

// Covers the array side: adding, replacing and deleting by position, counted from 0, and what
// happens outside the range.
void TestJson::byIndex()
{
    JsonObject array;
    QVERIFY(array.Add(1));
    QVERIFY(array.Add("two"));
    QVERIFY(array.AddNull());
    QVERIFY(array.AddEmptySubArray());
    // Goes to the front and moves the others up by one, so the null is now at index 3.
    QVERIFY(array.AddAsFirst(false));
    QVERIFY(array.IsArray());
    QCOMPARE(array.GetArraySize(), 5);
    QCOMPARE(array.ToString(), std::string("[false,1,\"two\",null,[]]"));
    QVERIFY(array.IsNull(3));
    QVERIFY(!array.IsNull(2));

    QVERIFY(array.Replace(0, true));
    // The index equal to the size is already outside. Replace() does not append.
    QVERIFY(!array.Replace(5, 0));
    QCOMPARE(array.GetErrMsg(), std::string("index out of range!"));
    QVERIFY(array.Delete(3));
    QVERIFY(!array.Delete(-1));
    QCOMPARE(array.ToString(), std::string("[true,1,\"two\",[]]"));
    bool b = false;
    QVERIFY(array.Get(0, b));
    QVERIFY(b);
    QCOMPARE(array(2), std::string("two"));
    QCOMPARE(array(1), std::string("1"));

    JsonObject object;
    QVERIFY(object.Add("k", "v"));
    QVERIFY(!object.Add(1));
    QCOMPARE(object.GetErrMsg(), std::string("not a json array! json object?"));
    // A size of 0 for an object with one member: the count is for arrays only.
    QCOMPARE(object.GetArraySize(), 0);
}

// The index operator returns a reference to a document that stands for the member inside the
// parent, so a change made through it shows up in the parent's text.
void TestJson::views()
{
    JsonObject doc("{\"car\":{\"plate\":\"A1\"},\"list\":[{\"n\":1},{\"n\":2}]}");
    QVERIFY(doc["car"].Add("card", "4660"));
    QVERIFY(doc["CAR"].Replace("plate", "B2"));
    // One member has one view, however its key is spelled, so both lookups give the same address.
    QCOMPARE(&doc["car"], &doc["Car"]);
    QVERIFY(doc["list"][1].Replace("n", 20));
    QVERIFY(doc["list"].Add(3));
    QCOMPARE(doc["list"].GetArraySize(), 3);
    QCOMPARE(doc.ToString(),
        std::string("{\"car\":{\"plate\":\"B2\",\"card\":\"4660\"},"
                    "\"list\":[{\"n\":1},{\"n\":20},3]}"));
    QCOMPARE(doc["car"]("plate"), std::string("B2"));
    QCOMPARE(doc["list"](2), std::string("3"));

    // A view of a deleted member goes with it; a new lookup sees the current member.
    JsonObject &first = doc["list"][0];
    QCOMPARE(first("n"), std::string("1"));
    // The reference taken above is not valid after this line and is not read again. Element 1
    // moves up to index 0, so the new lookup finds 20.
    QVERIFY(doc["list"].Delete(0));
    QCOMPARE(doc["list"][0]("n"), std::string("20"));
    QVERIFY(doc.Replace("list", "gone"));
    QCOMPARE(doc["list"].ToString(), std::string("\"gone\""));

    // A missing key gives a detached, empty view.
    JsonObject &missing = doc["missing"];
    QVERIFY(missing.IsEmpty());
    // Each miss gives the same detached document, and looking up a missing key does not create it
    // in the parent.
    QCOMPARE(&missing, &doc["missing"]);
    QVERIFY(!doc.KeyExist("missing"));

    // A copy of a view is a deep copy.
    JsonObject copy(doc["car"]);
    QVERIFY(copy.Add("extra", 1));
    QCOMPARE(doc["car"].ToString(), std::string("{\"plate\":\"B2\",\"card\":\"4660\"}"));
    doc.Clear();
    QVERIFY(doc.IsEmpty());
}

// GetKey() returns the next key with each call and false after the last. The position is kept in
// the document, so a loop over the keys has to start from a fresh or reset one.
void TestJson::keyIteration()
{
    JsonObject doc("{\"a\":1,\"b\":2,\"c\":3}");
    std::string key;
    std::string keys;
    while (doc.GetKey(key))
        keys += key;
    QCOMPARE(keys, std::string("abc"));
    // Stays at the end and does not wrap round by itself; only ResetTraversing() or a change such
    // as Add() starts again.
    QVERIFY(!doc.GetKey(key));
    doc.ResetTraversing();
    QVERIFY(doc.GetKey(key));
    QCOMPARE(key, std::string("a"));
    // Adding restarts the key list.
    QVERIFY(doc.Add("d", 4));
    keys.clear();
    while (doc.GetKey(key))
        keys += key;
    QCOMPARE(keys, std::string("abcd"));
    JsonObject array("[1]");
    QVERIFY(!array.GetKey(key));
}

// In the readable form each member stands on its own line, indented by tabs, with a tab after the
// colon. Arrays stay on one line with ", " between elements, and an empty object is just {}.
void TestJson::formatted()
{
    const JsonObject doc("{\"a\":1,\"b\":{\"c\":[1,2]},\"e\":{}}");
    QCOMPARE(doc.ToFormattedString(),
        std::string("{\n\t\"a\":\t1,\n\t\"b\":\t{\n\t\t\"c\":\t[1, 2]\n\t},\n\t\"e\":\t{}\n}"));
    // The formatted text parses back to the same document.
    QCOMPARE(JsonObject(doc.ToFormattedString()).ToString(), doc.ToString());
}

void TestJson::longSiblingChain()
{
    std::string text = "[";
    for (int i = 0; i < 200000; ++i)
        text += "0,";
    text += "1]";
    JsonObject doc(text);
    QCOMPARE(doc.GetArraySize(), 200001);
    // The input has no spaces, so the printed text must be as long as the input.
    QCOMPARE(doc.ToString().size(), text.size());
    doc.Clear(); // would overflow the stack if deletion recursed per sibling
    QVERIFY(doc.IsEmpty());
}

// Builds 20000 nested objects by moving a pointer to the innermost view. No text is parsed on the
// way, so the parser's depth limit does not apply; printing and deleting have to cope with the
// depth.
void TestJson::deepTreeBuiltThroughViews()
{
    const int depth = 20000;
    JsonObject doc;
    JsonObject *level = &doc;
    for (int i = 0; i < depth; ++i) {
        QVERIFY(level->AddEmptySubObject("k"));
        level = &(*level)["k"];
    }
    QVERIFY(level->Add("leaf", "x"));
    const std::string text = doc.ToString();
    // Each level adds {"k": and a closing brace, 5 + 1 = 6 characters. The innermost {"leaf":"x"}
    // has 12.
    QCOMPARE(text.size(), std::size_t(depth) * 6 + 12);
    QCOMPARE(text.substr(0, 10), std::string("{\"k\":{\"k\":"));
    // The opening parts take 5 characters per level, so the leaf object starts at 5 * depth.
    // Thirteen characters show it and the first brace after it.
    QCOMPARE(text.substr(std::size_t(depth) * 5, 13), std::string("{\"leaf\":\"x\"}}"));
    QCOMPARE(text.find_first_not_of('}', std::size_t(depth) * 5 + 12), std::string::npos);
    // Deeper than the parser accepts, so a copy fails cleanly.
    const JsonObject copy(doc);
    QVERIFY(copy.IsEmpty());
    // rfind() with position 0 tests for a prefix only. The rest of the message would be most of
    // the long text.
    QVERIFY(copy.GetErrMsg().rfind("prase json string error at ", 0) == 0);
    doc.Clear();
}

void TestJson::stringsAroundInlineSize_data()
{
    // Keys of up to 23 bytes and values of up to 31 bytes are kept inside the node.
    QTest::addColumn<std::string>("key");
    QTest::addColumn<std::string>("value");
    // The lengths lie on both sides of the two limits, 23 for keys and 31 for values, and combine
    // to 36 rows.
    for (int keyLength : {1, 22, 23, 24, 25, 100}) {
        for (int valueLength : {0, 30, 31, 32, 33, 200}) {
            // Letters for the case-insensitive lookup, a Chinese character across the boundary.
            std::string key = repeat("k", keyLength);
            std::string value = repeat("v", valueLength);
            // Three bytes are swapped for a three-byte character, so the length stays the same. At
            // 32 it fills bytes 30 to 32, across the limit. The condition keeps length 0 from
            // wrapping round in the subtraction.
            if (valueLength >= 3)
                value.replace(std::size_t(valueLength) - 3, 3, "\xE4\xBA\xAC");
            QTest::addRow("key %d, value %d", keyLength, valueLength) << key << value;
        }
    }
}

void TestJson::stringsAroundInlineSize()
{
    QFETCH(std::string, key);
    QFETCH(std::string, value);
    const std::string text = "{\"" + key + "\":\"" + value + "\",\"n\":1}";

    JsonObject built;
    QVERIFY(built.Add(key, value));
    QVERIFY(built.Add("n", 1));
    QCOMPARE(built.ToString(), text);
    std::string got;
    QVERIFY(built.Get(key, got));
    QCOMPARE(got, value);

    JsonObject parsed(text);
    QCOMPARE(parsed.ToString(), text);
    QVERIFY(parsed.Get(key, got));
    QCOMPARE(got, value);
    QVERIFY(parsed.GetKey(got));
    // The key must come back complete, whether it is stored inside the node or not.
    QCOMPARE(got, key);

    // Replacing through a key in other case keeps the member's own key, now copied from the old
    // node; the new value may live inline or not.
    std::string upper = key;
    // toupper() is undefined for negative values, and char may be signed, hence the cast.
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (JsonObject *doc : {&built, &parsed}) {
        // One byte more takes a value of 31 across the limit; the next step brings it back to one
        // byte, and the last one turns a number into a string.
        QVERIFY(doc->Replace(upper, value + "x"));
        QCOMPARE(doc->ToString(), "{\"" + key + "\":\"" + value + "x\",\"n\":1}");
        QVERIFY(doc->Replace(upper, "s"));
        QCOMPARE(doc->ToString(), "{\"" + key + "\":\"s\",\"n\":1}");
        QVERIFY(doc->Replace("N", value));
        QCOMPARE(doc->ToString(), "{\"" + key + "\":\"s\",\"n\":\"" + value + "\"}");
    }
    // Built by calls or read from text, both documents must be equal after the same replacements.
    QVERIFY(built == parsed);
    const JsonObject copy(built);
    QCOMPARE(copy.ToString(), built.ToString());
}

void TestJson::reusedNodesStartClean()
{
    // Released nodes are handed to the next documents: none may bring a key, a value, a number or
    // children of its former life along.
    const std::string expected = "{\"a\":null,\"b\":{},\"c\":[],\"d\":\"\",\"e\":0,\"f\":false}";
    // Later rounds find the nodes that earlier ones released, so old content would show from the
    // second round at the latest.
    for (int round = 0; round < 4; ++round) {
        {
            JsonObject big;
            // The remainders give values of 0 to 49 bytes and keys of different lengths, so nodes
            // with inline and with separate text are both released. The subobjects add children
            // and numbers.
            for (int i = 0; i < 150; ++i) {
                const std::string key = "member" + std::to_string(i) + repeat("k", i % 40);
                QVERIFY(big.Add(key, repeat("v", i % 50)));
                QVERIFY(big.AddEmptySubObject("o" + std::to_string(i)));
                QVERIFY(big["o" + std::to_string(i)].Add("x", -1.5));
            }
            const JsonObject parsed("[{\"k\":[1,2,{\"z\":\"" + repeat("w", 40) + "\"}]},true,\"t\",7]");
            QVERIFY(!parsed.IsEmpty());
        }
        // The big documents went out of scope just above, so their nodes are free when this one is
        // built.
        JsonObject fresh;
        QVERIFY(fresh.AddNull("a"));
        QVERIFY(fresh.AddEmptySubObject("b"));
        QVERIFY(fresh.AddEmptySubArray("c"));
        QVERIFY(fresh.Add("d", ""));
        QVERIFY(fresh.Add("e", 0));
        QVERIFY(fresh.Add("f", false));
        QCOMPARE(fresh.ToString(), expected);
        // The same blank values by way of the parser, which fills its nodes on a different path
        // from Add().
        const JsonObject parsed("[null,{},[],\"\",0,false]");
        QCOMPARE(parsed.ToString(), std::string("[null,{},[],\"\",0,false]"));
        const JsonObject copy(fresh);
        QCOMPARE(copy.ToString(), expected);
    }
}

void TestJson::nodesAcrossThreads()
{
    // Documents made in one thread and destroyed in another, and a thread that ends holding
    // released nodes.
    const std::string expected = "{\"plateNum\":\"\xE4\xBA\xAC"
                                 "A12345\",\"long\":\""
        + repeat("v", 64) + "\"}";
    // Returns a bare pointer, because each document is handed over: one thread creates it and
    // another has to delete it.
    const auto make = [&expected]() { return new JsonObject(expected); };
    std::vector<JsonObject *> made;
    QThread *maker = QThread::create([&made, &make]() {
        for (int i = 0; i < 200; ++i) {
            made.push_back(make());
            delete make(); // fills this thread's cache before it ends
        }
    });
    maker->start();
    // After wait() the thread has ended and its writes are visible here, so the vector needs no
    // lock. A QThread must not be deleted while it still runs.
    QVERIFY(maker->wait(60000));
    delete maker;
    QCOMPARE(int(made.size()), 200);
    // The thread that made these documents no longer exists; they must still be readable, and
    // their nodes must find a place when deleted here.
    for (JsonObject *doc : made) {
        QCOMPARE(doc->ToString(), expected);
        delete doc;
    }

    // Now the other way round: made in this thread, released in one that ends soon after.
    made.clear();
    for (int i = 0; i < 200; ++i)
        made.push_back(make());
    QThread *taker = QThread::create([&made, &expected]() {
        for (JsonObject *doc : made) {
            if (doc->ToString() == expected)
                delete doc;
        }
        made.clear();
    });
    taker->start();
    QVERIFY(taker->wait(60000));
    delete taker;
    QVERIFY(made.empty());
    // A new document after all this shows that nodes can still be obtained and start clean.
    QCOMPARE(JsonObject(expected).ToString(), expected);
}

// As in the copy test the texts are in printed form already, because the test expects each one
// back unchanged.
void TestJson::printIntoBuffer_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("empty document") << std::string();
    QTest::newRow("binding body") << std::string("{\"plateNum\":\"\xE4\xBA\xAC"
                                                 "A12345\",\"vehicleId\":\"7996\"}");
    QTest::newRow("escapes everywhere")
        << std::string("{\"k\\u0001\":\"\\u0002\\\"\\\\\\n\\u001f\",\"\\t\":[\"\\b\\f\\r\"]}");
    QTest::newRow("numbers") << std::string(
        "[0,-5,18446744073709551615,-9223372036854775808,1.500000,2,true,null]");
    QTest::newRow("nested") << std::string("{\"a\":[{\"b\":[[],{}]},\"c\",{}],\"d\":{\"e\":{\"f\":1}}}");
    // One stored control byte prints as six characters, so 80 stored bytes become 280: a room
    // estimate based on the stored length would be far too small.
    QTest::newRow("long string") << "[\"" + repeat("\\u0001x", 40) + "\"]";
}

void TestJson::printIntoBuffer()
{
    QFETCH(std::string, text);
    const JsonObject doc(text);
    const std::string expected = doc.ToString();
    QCOMPARE(expected, text);
    // The same text as a bare node tree, which the test must release itself. The empty row has no
    // tree, and the pointer stays null.
    kvjson::JsonNode *node = text.empty() ? nullptr : kvjson::jsonParse(text.c_str());
    QCOMPARE(node == nullptr, text.empty());
    char *formattedText = node ? kvjson::jsonPrint(node) : nullptr;
    // Copied into a string first, because the buffer comes from the C allocator and is freed in
    // the next line. free() accepts the null pointer of the empty row.
    const std::string formatted = formattedText ? formattedText : "";
    std::free(formattedText);
    QCOMPARE(formatted, doc.ToFormattedString());

    // Whatever the buffer held and whatever room it has, the text replaces it exactly; at the
    // node level it is appended after what is there.
    for (std::size_t room = 0; room <= formatted.size() + 40; ++room) {
        // The filling makes leftovers visible: a # in the result would mean that old content was
        // not overwritten or cut off.
        std::string buffer(room, '#');
        doc.ToString(buffer);
        QCOMPARE(buffer, expected);
        if (!node)
            continue;
        for (const bool pretty : {false, true}) {
            std::string out = "prefix";
            out.reserve(room);
            // The appending call must keep "prefix" and also work when the reserved room runs out
            // on the way.
            QVERIFY(kvjson::jsonPrintTo(node, pretty, out));
            QCOMPARE(out, "prefix" + (pretty ? formatted : expected));
            std::string over(room, '#');
            QVERIFY(kvjson::jsonPrintInto(node, pretty, over));
            QCOMPARE(over, pretty ? formatted : expected);
        }
    }
    // Old text longer than the bounded first pass may use.
    std::string large(70000, '#');
    doc.ToString(large);
    QCOMPARE(large, expected);
    std::string stale = "stale";
    // For the empty row the node is null: the call returns false but still empties the old text,
    // so nobody can take "stale" for a result.
    QCOMPARE(kvjson::jsonPrintInto(node, false, stale), node != nullptr);
    QCOMPARE(stale, expected);
    // Releases the whole tree. In the empty row this passes a null pointer.
    kvjson::jsonDelete(node);
}

// No window system is needed. The moc include must come after the class, which is declared in this
// .cpp and not in a header.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
