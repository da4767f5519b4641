/*
 * Checks the byte layout of the frames sent to the server, and how replies are judged, cut out of
 * the stream and credited to what was sent. Frames are compared with fixed bytes, and replies are
 * built by the helpers below, so no socket or server takes part. The reply tests follow a reply's
 * path: FrameAssembler cuts chunks into replies, StationFrame reads opcode and result, and
 * TCPSocketHelper or BindingChannel turns a binding reply into a signal. The tests share two
 * global states, the signing key and the captured log, which init() resets; a test that needs
 * another key must set it before it makes its packet.
 */
#include "BindingChannel.h"
#include "Connection.h"
#include "FrameAssembler.h"
#include "JsonObject.h"
#include "LogCapture.h"
#include "PacketBinding.h"
#include "PacketHeartBeat.h"
#include "PacketRegister.h"
#include "SignKey.h"
#include "StationFrame.h"
#include "TCPSocketHelper.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Frames are written as hex text because they hold zero bytes: a plain literal with \x00 in it
// would be cut at the first zero when turned into a QByteArray.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A reply as a server writes it; its signature is never looked at.
QByteArray reply(char opCode, const QByteArray &body)
{
    // Layout: AA AA, opcode, four length bytes, body, 32 signature characters, EE EE. That is 41
    // bytes around the body, a figure many expected sizes below rest on.
    QByteArray frame = hex("aaaa");
    frame.append(opCode);
    const quint32 length = quint32(body.size());
    // Lowest byte first, and the length counts the body alone. The 13 bytes of {"success":1} give
    // 0D 00 00 00, and a whole frame of 54 bytes.
    for (int shift = 0; shift < 32; shift += 8)
        frame.append(char((length >> shift) & 0xFF));
    return frame + body + QByteArray(32, '0') + hex("eeee");
}

// 0x56 marks the answer to a binding; the request itself goes out with 0x06, and 0x55 answers a
// heartbeat.
QByteArray bindingReply(const QByteArray &body)
{
    return reply(char(0x56), body);
}
} // namespace

// Qt Test runs the private slots in the order declared here, and a slot ending in _data supplies
// the rows for the slot of the same name without that ending. A new test must be declared among
// these slots to be run at all.
class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void recordsTakeTheKey();
    void frameBytes_data();
    void frameBytes();
    void signatureIsOverTheTextOfACopy_data();
    void signatureIsOverTheTextOfACopy();
    void lengthOfA300ByteBody();

    void judgmentState_data();
    void judgmentState();
    void getOpCode_data();
    void getOpCode();
    void classifyHeartBeatAndBindingInOneChunk();
    void classifyIgnoresTinyAndUnknownReplies();
    void classifyInTheTool();
    void replyReaderSurvivesRandomInput();
    void replyLoggingIsBounded();
    void bindingRepliesCreditedToFramesThatHadLeft_data();
    void bindingRepliesCreditedToFramesThatHadLeft();

    void assembler_data();
    void assembler();
    void assemblerStalePartial();
    void assemblerKeepsEveryByteAndStaysBounded();
};

void TestFrame::initTestCase()
{
    LogCapture::install();
}

// Runs before each test function and again before each data row, so neither log lines nor a key
// set by an earlier row can decide a later check.
void TestFrame::init()
{
    LogCapture::clear();
    SignKey::set("123456");
}

void TestFrame::cleanupTestCase()
{
    LogCapture::uninstall();
}

void TestFrame::recordsTakeTheKey()
{
    SignKey::set("654321");
    // The records are made after the key is set, because a record picks up the key when it is
    // constructed and not when it is sent.
    PacketRegister reg;
    PacketHeartBeat beat;
    PacketBinding binding;
    QCOMPARE(reg.key, QByteArray("654321"));
    QCOMPARE(beat.key, QByteArray("654321"));
    QCOMPARE(binding.key, QByteArray("654321"));
    QCOMPARE(beat.pang, QByteArray("1"));
    QVERIFY(beat.ping.isEmpty());
    QVERIFY(reg.stationCode.isEmpty() && binding.plateNum.isEmpty() && binding.vehicleId.isEmpty());

    // A record made later takes the key of that moment; one made earlier keeps its own.
    SignKey::set("123456");
    QCOMPARE(PacketBinding().key, QByteArray("123456"));
    QCOMPARE(binding.key, QByteArray("654321"));

    // Travels in queued signals by name.
    TCPSocketHelper helper;
    // The look-up by name comes before qMetaTypeId, which would register the type itself and so
    // hide a missing registration. The helper has to exist by then.
    const int id = QMetaType::type("PacketBinding");
    QVERIFY(id != QMetaType::UnknownType);
    QCOMPARE(id, qMetaTypeId<PacketBinding>());
}

// Expected header, body and digest computed independently (md5sum over body + key).
void TestFrame::frameBytes_data()
{
    // Size is body length plus 41: the heartbeat's 12-byte body gives 0C in the header and 53
    // bytes in all. The rows with another key repeat header and body and differ in the digest
    // alone.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("plate");
    QTest::addColumn<QByteArray>("vehicle");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<int>("size");

    QTest::newRow("heartbeat") << "heartbeat" << QByteArray() << QByteArray() << QByteArray("123456")
                               << hex("aaaa050c000000") << QByteArray(R"({"pang":"1"})")
                               << QByteArray("8d6e9e8c6228042f16bccc46310c6bc2") << 53;
    QTest::newRow("heartbeat, other key")
        << "heartbeat" << QByteArray() << QByteArray() << QByteArray("654321") << hex("aaaa050c000000")
        << QByteArray(R"({"pang":"1"})") << QByteArray("1a6217a71476e8ddc3b83add0a17e4be") << 53;
    // For a registration, "plate" holds the station code.
    QTest::newRow("register") << "register" << QByteArray("KV0001") << QByteArray() << QByteArray("123456")
                              << hex("aaaa0018000000") << QByteArray(R"({"stationCode":"KV0001"})")
                              << QByteArray("4cab87547e592684ab444bb8b0a64700") << 65;
    QTest::newRow("register, other key")
        << "register" << QByteArray("KV0001") << QByteArray() << QByteArray("654321") << hex("aaaa0018000000")
        << QByteArray(R"({"stationCode":"KV0001"})") << QByteArray("6a4514b2b1c8c1830b16e3c238a7b6fb") << 65;
    QTest::newRow("register, other code")
        << "register" << QByteArray("GATE-03") << QByteArray() << QByteArray("123456")
        << hex("aaaa0019000000") << QByteArray(R"({"stationCode":"GATE-03"})")
        << QByteArray("edbbf5fec64d7fb26d2b360ec1ce26b2") << 66;
    // The length counts the text after escaping. The code has 4 characters but takes 6 once quote
    // and backslash are escaped; with the 18 around it that makes 24, or 0x18.
    QTest::newRow("register, code with quote and backslash")
        << "register" << QByteArray(R"(G"3\)") << QByteArray() << QByteArray("123456")
        << hex("aaaa0018000000") << QByteArray(R"({"stationCode":"G\"3\\"})")
        << QByteArray("b835d6585e694c11820e0e978d8477b9") << 65;
    // The length counts UTF-8 bytes, not characters: the plate is 7 characters but 9 bytes, so 30
    // bytes of JSON around the values, 9 and 4 make 43, or 0x2B. The literal is split after \xac
    // because the A that follows is a hex digit and would be read as part of the escape.
    QTest::newRow("binding, Chinese plate")
        << "binding"
        << QByteArray("\xe4\xba\xac"
                      "A12345")
        << QByteArray("7996") << QByteArray("123456") << hex("aaaa062b000000")
        << QByteArray("{\"plateNum\":\"\xe4\xba\xac"
                      "A12345\",\"vehicleId\":\"7996\"}")
        << QByteArray("57fc8afab70463f427e77a143a107df6") << 84;
    QTest::newRow("binding, Chinese plate, other key")
        << "binding"
        << QByteArray("\xe4\xba\xac"
                      "A12345")
        << QByteArray("7996") << QByteArray("654321") << hex("aaaa062b000000")
        << QByteArray("{\"plateNum\":\"\xe4\xba\xac"
                      "A12345\",\"vehicleId\":\"7996\"}")
        << QByteArray("30501f9feca8787e0a3d4bde0862a9cd") << 84;
    // Spaces are sent as they are, not trimmed: 30 + 7 + 1 = 38, or 0x26.
    QTest::newRow("binding, plate of spaces")
        << "binding" << QByteArray("       ") << QByteArray("0") << QByteArray("123456")
        << hex("aaaa0626000000") << QByteArray(R"({"plateNum":"       ","vehicleId":"0"})")
        << QByteArray("dce289989462aec3e91ec198e678c88b") << 79;
    QTest::newRow("binding, quote and backslash escaped")
        << "binding" << QByteArray(R"(a"b\c)") << QByteArray("65535") << QByteArray("123456")
        << hex("aaaa062a000000") << QByteArray(R"({"plateNum":"a\"b\\c","vehicleId":"65535"})")
        << QByteArray("8c51f0bc1608863441027677c24a1457") << 83;
}

void TestFrame::frameBytes()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, plate);
    QFETCH(QByteArray, vehicle);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, digest);
    QFETCH(int, size);

    // Has to come before the packet is made in the branches below, since the packet takes the key
    // on construction.
    SignKey::set(key);
    QByteArray frame;
    if (kind == QLatin1String("heartbeat")) {
        PacketHeartBeat packet;
        // The expected body holds pang and no ping, so a value set here must not show up in the
        // frame.
        packet.ping = "1";
        frame = StationFrame::Send_HeartBeat_rv(packet);
    } else if (kind == QLatin1String("register")) {
        PacketRegister packet;
        packet.stationCode = plate;
        frame = StationFrame::Send_Register(packet);
    } else {
        PacketBinding packet;
        packet.plateNum = plate;
        packet.vehicleId = vehicle;
        // Kept to show that sending leaves the caller's plate unchanged, even in the rows where
        // the text in the frame is escaped.
        const PacketBinding before = packet;
        frame = StationFrame::Send_Binding(packet);
        QCOMPARE(packet.plateNum, before.plateNum);
    }
    QCOMPARE(frame, header + body + digest + hex("eeee"));
    QCOMPARE(frame.size(), size);
}

void TestFrame::signatureIsOverTheTextOfACopy_data()
{
    // Plates whose JSON text could be written in more than one way, such as control bytes or a
    // slash. Signature and body must come from the same text, or the digest would not match what
    // is sent.
    QTest::addColumn<QByteArray>("plate");
    QTest::newRow("ascii") << QByteArray("A12345");
    QTest::newRow("chinese") << QByteArray("\xe4\xba\xac\xe6\xb2\xaa"
                                           "B9");
    QTest::newRow("control bytes") << QByteArray("a\tb\nc\x01");
    QTest::newRow("slash and delete") << QByteArray("a/b\x7f");
    QTest::newRow("empty") << QByteArray();
}

void TestFrame::signatureIsOverTheTextOfACopy()
{
    QFETCH(QByteArray, plate);
    kvjson::JsonObject document;
    document.Add("plateNum", std::string(plate.constData(), size_t(plate.size())));
    document.Add("vehicleId", "42");
    // The expected digest is taken from the text of a copy, while MD5() below is given the
    // original. Both must give the same text, with the members in the same order, for the digests
    // to agree.
    const kvjson::JsonObject copy(document);
    const std::string text = copy.ToString();
    const QByteArray expected = QCryptographicHash::hash(
        QByteArray(text.data(), int(text.size())) + "123456", QCryptographicHash::Md5)
                                    .toHex();

    PacketBinding packet;
    packet.plateNum = plate;
    packet.vehicleId = "42";
    const QByteArray frame = StationFrame::Send_Binding(packet);
    // Counted from the end: 2 end bytes and 32 digest characters make 34. The body begins at byte
    // 7 and is the frame's size less 41 bytes long.
    QCOMPARE(frame.mid(frame.size() - 34, 32), expected);
    QCOMPARE(StationFrame::MD5(document, "123456"), expected);
    QCOMPARE(frame.mid(7, frame.size() - 41), QByteArray(text.data(), int(text.size())));
    // Guards against a digest that leaves the key out, which the equal results above would not
    // reveal if both sides did so.
    QVERIFY(expected != StationFrame::MD5(document, "654321"));
    QCOMPARE(expected, expected.toLower());
}

// A body over 255 bytes needs the second length byte, which the shorter frames leave at zero. 30 +
// 266 + 4 = 300 = 0x012C, written 2C 01 00 00; the digest then starts at 7 + 300 = 307.
void TestFrame::lengthOfA300ByteBody()
{
    PacketBinding packet;
    packet.plateNum = QByteArray(266, 'P');
    packet.vehicleId = "7996";
    const QByteArray frame = StationFrame::Send_Binding(packet);
    QCOMPARE(frame.left(7), hex("aaaa062c010000"));
    QCOMPARE(frame.size(), 341);
    QCOMPARE(frame.mid(307, 32), QByteArray("eb8966ac5b8449ab2447eef2e03d122a"));
}

void TestFrame::judgmentState_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("logText");

    // A whole number other than 0 counts as success, negative ones included. Booleans, strings,
    // fractions, null and numbers too large for an integer do not, even where they look like 1.
    QTest::newRow("success 1") << bindingReply(R"({"success":1})") << true << "服务器发来的success： 1";
    QTest::newRow("success 2") << bindingReply(R"({"success":2})") << true << "找到success，";
    QTest::newRow("success -1") << bindingReply(R"({"success":-1})") << true << "jsonObject的内容:";
    QTest::newRow("success 0") << bindingReply(R"({"success":0})") << false << "服务器发来的success： 0";
    QTest::newRow("success true") << bindingReply(R"({"success":true})") << false << "找到success，";
    QTest::newRow("success string 1") << bindingReply(R"({"success":"1"})") << false << "找到success，";
    QTest::newRow("success 1.5") << bindingReply(R"({"success":1.5})") << false << "找到success，";
    QTest::newRow("success null") << bindingReply(R"({"success":null})") << false << "找到success，";
    QTest::newRow("success 1e300") << bindingReply(R"({"success":1e300})") << false << "找到success，";
    QTest::newRow("no success") << bindingReply(R"({"ok":1})") << false << "keys";
    QTest::newRow("body an array") << bindingReply(R"([1])") << false << "注册包回复";
    QTest::newRow("body not JSON") << bindingReply("{success:1") << false << "Json文件解析错误。";
    QTest::newRow("first byte not 0xAA")
        << QByteArray(bindingReply(R"({"success":1})")).replace(0, 1, "\x55") << false << "回传数据异常";
    // Carries success 1 but is still false, because the opcode is not that of a binding reply. The
    // empty log text means that the log is not checked for this row.
    QTest::newRow("heartbeat reply") << reply(char(0x55), R"({"success":1})") << false << QString();
    QTest::newRow("7 bytes, no body") << hex("aaaa5600000000") << false << "Json文件解析错误。";
    // 20 bytes in all, with length 0 and no signature: everything after the 7 header bytes is
    // taken as the body, and the stated length does not stop it from being read.
    QTest::newRow("short, body to the end")
        << hex("aaaa5600000000") + R"({"success":1})" << true << "找到success，";
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void TestFrame::judgmentState()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, result);
    QFETCH(QString, logText);
    QCOMPARE(StationFrame::JudgmentState(data), result);
    // On a mismatch the whole captured log is printed, as the missing text alone would not show
    // which path was taken.
    if (!logText.isEmpty())
        QVERIFY2(LogCapture::contains(logText), qPrintable(LogCapture::lines().join(QLatin1Char('|'))));
}

// The opcode is returned even when the body cannot be parsed, so a caller can still tell the kind
// of a damaged reply. With fewer than three bytes there is no opcode and the result is 0.
void TestFrame::getOpCode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("opCode");
    QTest::addColumn<bool>("parseError");

    QTest::newRow("heartbeat reply") << reply(char(0x55), R"({"pang":"1"})") << 0x55 << false;
    QTest::newRow("binding reply, bad body") << reply(char(0x56), "nonsense") << 0x56 << true;
    QTest::newRow("three bytes") << hex("aaaa56") << 0x56 << true;
    QTest::newRow("two bytes") << hex("aaaa") << 0 << true;
}

void TestFrame::getOpCode()
{
    QFETCH(QByteArray, data);
    QFETCH(int, opCode);
    QFETCH(bool, parseError);
    QCOMPARE(int(uchar(StationFrame::getOpCode(data))), opCode);
    // Compared in both directions: a sound body must not log a parse error, and a bad or missing
    // one must.
    QCOMPARE(LogCapture::contains(QStringLiteral("Json文件解析错误。")), parseError);
}

// One call handles one reply. With two frames in a chunk the first opcode decides, so the binding
// reply behind the heartbeat gives no signal; chunks must be split into frames before they come
// here.
void TestFrame::classifyHeartBeatAndBindingInOneChunk()
{
    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    helper.setHeartBeatFlag(false);
    helper.classifyByOPCode(reply(char(0x55), R"({"pang":"1"})") + bindingReply(R"({"success":1})"));
    QVERIFY(helper.getHeartBeatFlag());
    QVERIFY(LogCapture::contains(QStringLiteral("心跳")));
    QCOMPARE(outcomes.count(), 0);

    helper.classifyByOPCode(bindingReply(R"({"success":1})"));
    QCOMPARE(outcomes.count(), 1);
    QCOMPARE(outcomes.at(0).at(0).toBool(), true);
    // A refused binding is also reported, as a signal carrying false, and does not go by in
    // silence.
    helper.classifyByOPCode(bindingReply(R"({"success":0})"));
    QCOMPARE(outcomes.count(), 2);
    QCOMPARE(outcomes.at(1).at(0).toBool(), false);
}

void TestFrame::classifyIgnoresTinyAndUnknownReplies()
{
    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    helper.setHeartBeatFlag(false);
    // Three cases that must change nothing: two bytes hold no opcode, 0x57 is unknown, and 0x06 is
    // the opcode of a request, not of a reply. Not even a log line is written.
    helper.classifyByOPCode(hex("aa55"));
    helper.classifyByOPCode(reply(char(0x57), R"({"success":1})"));
    helper.classifyByOPCode(reply(char(0x06), R"({"success":1})"));
    QVERIFY(!helper.getHeartBeatFlag());
    QCOMPARE(outcomes.count(), 0);
    QVERIFY(LogCapture::lines().isEmpty());
}

void TestFrame::classifyInTheTool()
{
    TCPSocketHelper helper(TCPSocketHelper::Role::Tool);
    QCOMPARE(helper.serverHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(helper.serverPort(), quint16(40008));
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    // In the tool's role the body is not judged: success 0 still logs the line expected below, and
    // no signal is sent.
    helper.classifyByOPCode(bindingReply(R"({"success":0})"));
    QVERIFY(LogCapture::contains(QStringLiteral("绑定成功")));
    QVERIFY(!LogCapture::contains(QStringLiteral("找到success")));
    QCOMPARE(outcomes.count(), 0);
    helper.setHeartBeatFlag(false);
    // The opcode alone raises the flag; a heartbeat reply needs no body.
    helper.classifyByOPCode(reply(char(0x55), QByteArray()));
    QVERIFY(helper.getHeartBeatFlag());
}

// Feeds 3000 damaged inputs through the readers. Nothing is compared inside the loop: the test
// holds if no input brings the process down and a good reply is still read afterwards. The fixed
// seed repeats the same inputs in each run.
void TestFrame::replyReaderSurvivesRandomInput()
{
    QRandomGenerator random(20261220);
    TCPSocketHelper helper;
    TCPSocketHelper tool(TCPSocketHelper::Role::Tool);
    // Bodies that strain a parser: escapes with a surrogate pair, nesting 3000 deep both closed
    // and left open, and a number beyond the range of a double.
    const QList<QByteArray> seeds = {
        bindingReply(R"({"success":1,"note":"\u4eac\ud83d\ude00","n":[1,2,{"a":null}]})"),
        reply(char(0x55), R"({"pang":"1"})"),
        bindingReply(QByteArray(3000, '[') + QByteArray(3000, ']')),
        bindingReply(QByteArray(3000, '{')),
        bindingReply(R"({"success":1e999999})"),
    };
    for (int round = 0; round < 3000; ++round) {
        QByteArray data;
        // Shape 0 is pure noise of up to 199 bytes, 1 a seed cut at a random point, 2 the same
        // with one byte changed, and 3 a cut seed with its opcode forced to 0x56, so that a
        // heartbeat body also reaches the binding reader.
        const int shape = round % 4;
        if (shape == 0) {
            data.resize(int(random.bounded(200)));
            for (char &c : data)
                c = char(random.bounded(256));
        } else {
            const QByteArray &seed = seeds.at(int(random.bounded(seeds.size())));
            data = seed.left(int(random.bounded(seed.size() + 1)));
            if (shape == 2 && !data.isEmpty())
                data[int(random.bounded(data.size()))] = char(random.bounded(256));
            if (shape == 3 && data.size() > 7)
                data = hex("aaaa56") + data.mid(3);
        }
        StationFrame::getOpCode(data);
        StationFrame::JudgmentState(data);
        helper.classifyByOPCode(data);
        tool.classifyByOPCode(data);
    }
    LogCapture::clear();
    QVERIFY(StationFrame::JudgmentState(bindingReply(R"({"success":1})")));
}

// Name and value of 60000 characters each make a body of about 120,000 bytes. The outcome must
// still be found, while each log message stays under 2000 characters, so a reply cannot flood the
// log.
void TestFrame::replyLoggingIsBounded()
{
    const QByteArray name(60000, 'k');
    const QByteArray body = "{\"success\":1,\"" + name + "\":\"" + QByteArray(60000, 'v') + "\"}";
    TCPSocketHelper helper;
    QSignalSpy outcomes(&helper, &TCPSocketHelper::ReturnBindingStatus);
    helper.classifyByOPCode(bindingReply(body));
    QCOMPARE(outcomes.count(), 1);
    QCOMPARE(outcomes.at(0).at(0).toBool(), true);
    const QStringList messages = LogCapture::lines();
    QVERIFY(!messages.isEmpty());
    for (const QString &message : messages)
        QVERIFY2(message.size() < 2000, qPrintable(message.left(100)));
}

void TestFrame::assembler_data()
{
    // Chunks are what successive reads bring, replies what must be handed on in order, and pending
    // the bytes still held back. Bytes that cannot be a frame are handed on as they are and not
    // dropped.
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("pending");

    const QByteArray beat = reply(char(0x55), R"({"pang":"1"})");
    const QByteArray bind = bindingReply(R"({"success":1})");
    // With its two quotes the body is exactly 65536 bytes, the longest that is waited for. The
    // next one states 01 00 01 00, which is 65537, and is handed on at once.
    const QByteArray big = bindingReply(QByteArray(65536 - 2, 'x').prepend('"').append('"'));
    QByteArray oversize = hex("aaaa5601000100") + QByteArray(100, 'x');
    QByteArray careless = bind;
    // States length 0 for a 13-byte body. Taken at its word the frame would end at byte 41, in the
    // middle of the signature; the row expects all 54 bytes as one reply.
    careless.replace(3, 4, hex("00000000"));
    QByteArray badEnd = bind;
    badEnd[badEnd.size() - 1] = 'x';

    QTest::newRow("one frame") << QByteArrayList {bind} << QByteArrayList {bind} << 0;
    QTest::newRow("split in three") << QByteArrayList {bind.left(1), bind.mid(1, 20), bind.mid(21)}
                                    << QByteArrayList {bind} << 0;
    QTest::newRow("split after the length")
        << QByteArrayList {bind.left(7), bind.mid(7)} << QByteArrayList {bind} << 0;
    QTest::newRow("two frames in one chunk")
        << QByteArrayList {beat + bind} << QByteArrayList {beat, bind} << 0;
    QTest::newRow("frame and a half") << QByteArrayList {beat + bind.left(10)} << QByteArrayList {beat} << 10;
    QTest::newRow("half, then the rest and a frame")
        << QByteArrayList {bind.left(30), bind.mid(30) + beat} << QByteArrayList {bind, beat} << 0;
    QTest::newRow("garbage") << QByteArrayList {"hello"} << QByteArrayList {"hello"} << 0;
    QTest::newRow("garbage before a frame, as it is")
        << QByteArrayList {"xy" + bind} << QByteArrayList {"xy" + bind} << 0;
    QTest::newRow("garbage after a frame")
        << QByteArrayList {bind + "xy"} << QByteArrayList {bind, "xy"} << 0;
    // A lone 0xAA may be the first half of a frame's start, so it is held until the next byte
    // decides.
    QTest::newRow("one byte 0xAA waits") << QByteArrayList {hex("aa")} << QByteArrayList {} << 1;
    QTest::newRow("0xAA then not 0xAA")
        << QByteArrayList {hex("aa"), hex("55")} << QByteArrayList {hex("aa55")} << 0;
    QTest::newRow("oversize length not waited for")
        << QByteArrayList {oversize} << QByteArrayList {oversize} << 0;
    QTest::newRow("64 KiB body waits") << QByteArrayList {big.left(1000)} << QByteArrayList {} << 1000;
    QTest::newRow("64 KiB body complete")
        << QByteArrayList {big.left(1000), big.mid(1000)} << QByteArrayList {big} << 0;
    QTest::newRow("careless length read as before")
        << QByteArrayList {careless} << QByteArrayList {careless} << 0;
    // States 100 bytes (0x64) for a body of 13, so 141 bytes would be awaited where 54 come. The
    // end bytes closing a read let the reply go, or it would swallow the heartbeat that follows.
    QByteArray overstated = bind;
    overstated.replace(3, 4, hex("64000000"));
    QTest::newRow("overstated length, then a frame")
        << QByteArrayList {overstated, beat} << QByteArrayList {overstated, beat} << 0;
    QTest::newRow("overstated length, read at once")
        << QByteArrayList {overstated} << QByteArrayList {overstated} << 0;
    QTest::newRow("overstated length, end bytes in a later read")
        << QByteArrayList {overstated.left(50), overstated.mid(50), beat} << QByteArrayList {overstated, beat}
        << 0;
    // EE EE at the end of a read does not close a frame while the header is still being read: here
    // it belongs to the length, 0xEEEE = 61166, which is within the limit and therefore waited
    // for.
    QTest::newRow("end bytes inside the length field wait")
        << QByteArrayList {hex("aaaa56eeee0000")} << QByteArrayList {} << 7;
    QTest::newRow("truncated reply waits") << QByteArrayList {bind.left(20)} << QByteArrayList {} << 20;
    QTest::newRow("wrong end bytes") << QByteArrayList {badEnd + beat} << QByteArrayList {badEnd + beat} << 0;
    QTest::newRow("empty chunk") << QByteArrayList {QByteArray()} << QByteArrayList {} << 0;
}

void TestFrame::assembler()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, replies);
    QFETCH(int, pending);

    FrameAssembler assembler;
    QByteArrayList got;
    qint64 now = 1000;
    for (const QByteArray &chunk : qAsConst(chunks)) {
        got += assembler.push(chunk, now);
        // 20 ms between reads is far below the wait for a partial frame, so no row here loses its
        // start to the time limit.
        now += 20;
    }
    QCOMPARE(got, replies);
    QCOMPARE(assembler.pendingSize(), pending);
    QCOMPARE(assembler.hasPending(), pending > 0);
}

// Time is passed in by the caller, so the limit is tested without waiting. A partial frame begun
// at 1000 with a limit of 3000 has 2000 left at 2000, is kept at 3999 and given up at 4000.
void TestFrame::assemblerStalePartial()
{
    const QByteArray bind = bindingReply(R"({"success":1})");
    FrameAssembler assembler(3000);
    QVERIFY(assembler.push(bind.left(20), 1000).isEmpty());
    QCOMPARE(assembler.msUntilStale(2000), qint64(2000));
    QVERIFY(assembler.takeStale(3999).isEmpty());
    QCOMPARE(assembler.takeStale(4000), bind.left(20));
    QVERIFY(!assembler.hasPending());

    // The rest arriving after the wait is not glued to the stale start.
    QVERIFY(assembler.push(bind.left(20), 10000).isEmpty());
    // The push itself gives up the stale start first, 4000 ms after it came, and then hands on the
    // rest as a separate reply because it does not begin with 0xAA.
    QCOMPARE(assembler.push(bind.mid(20), 14000), (QByteArrayList {bind.left(20), bind.mid(20)}));

    // A partial frame after a complete one waits from its own start.
    QCOMPARE(assembler.push(bind + bind.left(5), 20000), QByteArrayList {bind});
    // More bytes do not restart the wait: it runs from 20000, when the partial frame began, so at
    // 22000 there are 1000 ms left.
    QVERIFY(assembler.push(bind.mid(5, 5), 22000).isEmpty());
    QCOMPARE(assembler.msUntilStale(22000), qint64(1000));
    QCOMPARE(assembler.push(bind.mid(10), 22500), QByteArrayList {bind});
}

// Whatever the chunks and pauses, the replies joined together must equal the bytes sent: nothing
// lost, doubled or reordered. Pauses of up to 1999 ms let some partial frames grow stale between
// pushes.
void TestFrame::assemblerKeepsEveryByteAndStaysBounded()
{
    QRandomGenerator random(7);
    const QByteArray beat = reply(char(0x55), R"({"pang":"1"})");
    FrameAssembler assembler;
    QByteArray sent;
    QByteArray handed;
    qint64 now = 0;
    for (int i = 0; i < 4000; ++i) {
        QByteArray chunk;
        switch (random.bounded(4)) {
        case 0: chunk = beat.left(int(random.bounded(beat.size() + 1))); break;
        // A header whose four length bytes are equal. Any value but 0 is over the limit, as even
        // 01 01 01 01 is 16843009, so the assembler must not settle down to wait for such a body.
        case 1: chunk = hex("aaaa56") + QByteArray(4, char(random.bounded(256))); break;
        default:
            chunk.resize(int(random.bounded(100)));
            for (char &c : chunk)
                c = char(random.bounded(256));
        }
        sent += chunk;
        now += qint64(random.bounded(2000));
        for (const QByteArray &r : assembler.push(chunk, now)) {
            QVERIFY(!r.isEmpty());
            handed += r;
        }
        // The buffer never holds more than one frame of the largest size, however the input runs.
        QVERIFY(assembler.pendingSize() <= FrameAssembler::MaxBodyLength + FrameAssembler::FrameOverhead);
    }
    // Fetches the partial frame still held after the last push; without it the comparison below
    // would miss those bytes.
    handed += assembler.takeStale(now + 3000);
    QCOMPARE(handed, sent);
}

void TestFrame::bindingRepliesCreditedToFramesThatHadLeft_data()
{
    // Steps: "left" a binding frame's bytes have left; "read:..." a read bringing binding (b) and
    // heartbeat (h) replies; "late:..." replies of the latest read handed on only now (a partial frame
    // given up). A read whose replies cannot all be credited is a fault, and nothing of it is credited.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("outcomes");
    QTest::addColumn<int>("faultAtRead");
    QTest::newRow("one frame, its reply") << QStringList {"left", "read:b"} << 1 << -1;
    QTest::newRow("two frames, replies around a heartbeat")
        << QStringList {"left", "left", "read:bhb"} << 2 << -1;
    QTest::newRow("replies over two reads") << QStringList {"left", "left", "read:b", "read:b"} << 2 << -1;
    QTest::newRow("reply with nothing sent") << QStringList {"read:b"} << 0 << 0;
    QTest::newRow("second reply in the same read") << QStringList {"left", "read:bb"} << 0 << 0;
    QTest::newRow("second reply in a later read") << QStringList {"left", "read:b", "read:b"} << 1 << 1;
    QTest::newRow("frame left after the read was taken")
        << QStringList {"read:h", "left", "late:b"} << 0 << 1;
    QTest::newRow("frame left before the next read") << QStringList {"read:h", "left", "read:b"} << 1 << -1;
}

// Plays the steps against a channel without a network: the connection's signal is emitted by hand
// to say that a frame has left. For "left, read:b, read:b" the first reply is credited and the
// second finds no frame, giving one outcome and a fault at read 1.
void TestFrame::bindingRepliesCreditedToFramesThatHadLeft()
{
    QFETCH(QStringList, steps);
    QFETCH(int, outcomes);
    QFETCH(int, faultAtRead);
    serverlink::Connection connection;
    serverlink::BindingChannel channel(&connection);
    QSignalSpy accepted(&channel, &serverlink::BindingChannel::outcomeReceived);
    int read = 0;
    int fault = -1;
    for (const QString &step : qAsConst(steps)) {
        if (step == QLatin1String("left")) {
            emit connection.frameSent(serverlink::Connection::Frame::Binding);
            continue;
        }
        QList<QByteArray> replies;
        // "read:" and "late:" are both five characters long, so the rest of the step is the list
        // of reply kinds.
        for (const QChar kind : step.mid(5))
            replies << (kind == QLatin1Char('b') ? bindingReply(R"({"success":1})")
                                                 : reply(char(0x55), "{}"));
        // Marks which frames had left when the read was taken. A late step skips this, so a frame
        // sent since that read cannot be credited with its replies.
        if (step.startsWith(QLatin1String("read:")))
            channel.readTaken();
        // The whole read is checked before any reply of it is passed on; this is why "left,
        // read:bb" ends with no outcome and not with one.
        if (!channel.vet(replies).isEmpty()) {
            fault = read;
            break;
        }
        for (const QByteArray &one : qAsConst(replies)) {
            if (StationFrame::getOpCode(one) == char(StationFrame::OpBindingReply))
                channel.read(one);
        }
        // Counts read and late steps alike, from 0, and the fault is given as this number, not as
        // the index of the step.
        ++read;
    }
    QCOMPARE(fault, faultAtRead);
    QCOMPARE(accepted.count(), outcomes);
}

// Runs with an application object but no GUI, so no display is needed. The moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
