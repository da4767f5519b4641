#include "JsonObject.h"

#include <QtTest>

#include <string>

using kvjson::JsonObject;

Q_DECLARE_METATYPE(std::string)

class TestJson : public QObject
{
    Q_OBJECT

private slots:
    void emptyDocument();
    void addStringMembers();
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
};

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
    QCOMPARE(pang.ToString().size(), std::size_t(12));

    JsonObject binding;
    QVERIFY(binding.Add("plateNum", std::string("\xE8\x92\x99" "A12345")));
    QVERIFY(binding.Add(std::string("vehicleId"), std::string("4660")));
    QCOMPARE(binding.ToString(), std::string("{\"plateNum\":\"\xE8\x92\x99" "A12345\",\"vehicleId\":\"4660\"}"));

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
    QTest::newRow("0x80 and 0xff") << std::string("\x80\xff") << std::string("\x80\xff");
    QTest::newRow("utf-8") << std::string("\xE4\xB8\xAD\xE6\x96\x87") << std::string("\xE4\xB8\xAD\xE6\x96\x87");
    QTest::newRow("mixed") << std::string("\"\\\t/\x01") << std::string("\\\"\\\\\\t/\\u0001");
    QTest::newRow("empty") << std::string() << std::string();
}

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
    QTest::addColumn<std::string>("compact");
    QTest::newRow("null") << std::string("null") << std::string("null");
    QTest::newRow("true") << std::string("  true") << std::string("true");
    QTest::newRow("false") << std::string("false") << std::string("false");
    QTest::newRow("literal prefix") << std::string("nullx") << std::string("null");
    QTest::newRow("trailing bytes") << std::string("{\"a\":1} trailing }") << std::string("{\"a\":1}");
    QTest::newRow("whitespace") << std::string("\x01{ \"a\" :\t[ 1 ,\r\n2 ] }") << std::string("{\"a\":[1,2]}");
    QTest::newRow("nesting") << std::string("{\"a\":{\"b\":[[],{},[{\"c\":null}]]}}")
                             << std::string("{\"a\":{\"b\":[[],{},[{\"c\":null}]]}}");
    QTest::newRow("escapes") << std::string("\"\\b\\f\\n\\r\\t\\\"\\\\\\/\\q\"")
                             << std::string("\"\\b\\f\\n\\r\\t\\\"\\\\/q\"");
    QTest::newRow("u ascii") << std::string("\"\\u0041\\u007f\"") << std::string("\"A\x7f\"");
    QTest::newRow("u control") << std::string("\"\\u001F\"") << std::string("\"\\u001f\"");
    QTest::newRow("u two bytes") << std::string("\"\\u00e9\"") << std::string("\"\xC3\xA9\"");
    QTest::newRow("u three bytes") << std::string("\"\\u4E2D\"") << std::string("\"\xE4\xB8\xAD\"");
    QTest::newRow("surrogate pair") << std::string("\"\\ud83d\\ude00\"") << std::string("\"\xF0\x9F\x98\x80\"");
    QTest::newRow("lone low surrogate") << std::string("\"a\\udc00b\"") << std::string("\"ab\"");
    QTest::newRow("lone high surrogate") << std::string("\"a\\ud800b\"") << std::string("\"ab\"");
    QTest::newRow("high then plain escape") << std::string("\"\\ud800\\u0041\"") << std::string("\"A\"");
    QTest::newRow("u zero") << std::string("\"a\\u0000b\"") << std::string("\"ab\"");
    QTest::newRow("missing closing quote") << std::string("\"abc") << std::string("\"abc\"");
    QTest::newRow("backslash at end") << std::string("\"abc\\") << std::string("\"abc\"");
    QTest::newRow("integer") << std::string("123") << std::string("123");
    QTest::newRow("negative") << std::string("-5") << std::string("-5");
    QTest::newRow("leading zero") << std::string("0") << std::string("0");
    QTest::newRow("minus zero") << std::string("-0") << std::string("0");
    QTest::newRow("uint64 max") << std::string("18446744073709551615") << std::string("18446744073709551615");
    QTest::newRow("int64 min") << std::string("-9223372036854775808") << std::string("-9223372036854775808");
    QTest::newRow("fraction") << std::string("1.5") << std::string("1.500000");
    QTest::newRow("negative fraction") << std::string("-0.25") << std::string("-0.250000");
    QTest::newRow("exponent") << std::string("15e2") << std::string("1500");
    QTest::newRow("fraction and exponent") << std::string("1.25E+1") << std::string("12.500000");
    QTest::newRow("negative exponent") << std::string("25e-1") << std::string("2.500000");
    QTest::newRow("tiny") << std::string("1e-7") << std::string("0.000000");
    QTest::newRow("point without digit") << std::string("[1.]") << std::string();
    QTest::newRow("huge exponent") << std::string("1e99999999999") << std::string("inf");
    QTest::newRow("zero huge exponent") << std::string("0e99999999999") << std::string("0");
    QTest::newRow("NUL ends the input") << std::string("[1,2]\0garbage", 13) << std::string("[1,2]");
    QTest::newRow("string stops at NUL") << std::string("\"ab\0cd\"", 7) << std::string("\"ab\"");
    QTest::newRow("key case kept") << std::string("{\"Key\":\"v\",\"key\":\"w\"}")
                                   << std::string("{\"Key\":\"v\",\"key\":\"w\"}");
}

void TestJson::parse()
{
    QFETCH(std::string, input);
    QFETCH(std::string, compact);
    JsonObject doc;
    const bool ok = doc.Parse(input);
    QCOMPARE(ok, !compact.empty());
    QCOMPARE(doc.ToString(), compact);
    QCOMPARE(doc.IsEmpty(), compact.empty());
}

void TestJson::parseFailure_data()
{
    QTest::addColumn<std::string>("input");
    QTest::addColumn<std::string>("rest");
    QTest::newRow("empty") << std::string() << std::string();
    QTest::newRow("only spaces") << std::string("   ") << std::string();
    QTest::newRow("bad first byte") << std::string("  xyz") << std::string("xyz");
    QTest::newRow("bad literal") << std::string("nul") << std::string("nul");
    QTest::newRow("missing colon") << std::string("{\"a\" 1}") << std::string("1}");
    QTest::newRow("key not a string") << std::string("{a:1}") << std::string("a:1}");
    QTest::newRow("missing brace") << std::string("{\"a\":1") << std::string();
    QTest::newRow("bad separator") << std::string("[1;2]") << std::string(";2]");
    QTest::newRow("trailing comma") << std::string("[1,]") << std::string("]");
    QTest::newRow("lone minus") << std::string("[-]") << std::string("-]");
    QTest::newRow("short u escape") << std::string("\"ab\\u12") << std::string("\\u12");
    QTest::newRow("non-hex u escape") << std::string("\"\\u12g4\"") << std::string("\\u12g4\"");
    QTest::newRow("too deep") << std::string(1000, '[') + std::string(1000, ']')
                              << std::string(488, '[') + std::string(1000, ']');
    QTest::newRow("rest stops at NUL") << std::string("[x\0y", 4) << std::string("x");
}

void TestJson::parseFailure()
{
    QFETCH(std::string, input);
    QFETCH(std::string, rest);
    JsonObject doc;
    QVERIFY(doc.Add("old", "member"));
    QVERIFY(!doc.Parse(input));
    QVERIFY(doc.IsEmpty());
    QCOMPARE(doc.ToString(), std::string());
    QCOMPARE(doc.GetErrMsg(), "prase json string error at " + rest);
}

void TestJson::copyInvariant_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("station body") << std::string("{\"key\":\"123456\",\"stationCode\":\"KV0001\"}");
    QTest::newRow("chinese plate") << std::string("{\"plateNum\":\"\xE8\x92\x99" "A12345\",\"vehicleId\":\"1\"}");
    QTest::newRow("escapes") << std::string("{\"k\\\"\":\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\"}");
    QTest::newRow("integers") << std::string("[0,-5,4294967296,-2147483649,18446744073709551615,-9223372036854775808]");
    QTest::newRow("literals") << std::string("{\"t\":true,\"f\":false,\"n\":null}");
    QTest::newRow("nested") << std::string("{\"a\":[{\"b\":[[],{}]},\"c\",{}],\"d\":{\"e\":{\"f\":1}}}");
    QTest::newRow("array root") << std::string("[\"x\",[\"y\"]]");
    QTest::newRow("scalar root") << std::string("\"only\"");
    QTest::newRow("duplicate keys") << std::string("{\"a\":1,\"A\":2,\"a\":3}");
}

void TestJson::copyInvariant()
{
    QFETCH(std::string, text);
    const JsonObject doc(text);
    QCOMPARE(doc.ToString(), text);

    const JsonObject copy(doc);
    QCOMPARE(copy.ToString(), text);
    QVERIFY(copy == doc);

    JsonObject assigned;
    QVERIFY(assigned.Add("stale", "x"));
    assigned = doc;
    QCOMPARE(assigned.ToString(), text);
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
    QCOMPARE(copy.GetErrMsg(), std::string("prase json string error at "));
    QVERIFY(copy == empty);
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
