// Cost of building a binding frame, next to the MD5 it contains and to the same frame built
// with Qt's JSON classes.
#include "JsonObject.h"
#include "PacketBinding.h"
#include "SignKey.h"
#include "StationFrame.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {
const QByteArray Key = "123456";
// The literal is split because a hex escape takes every hex digit after it: joined, \xac would run
// on into A12345. The plate is 9 bytes, three for the first character in UTF-8.
const QByteArray Plate = "\xe4\xba\xac"
                         "A12345";
const QByteArray Vehicle = "7996";

PacketBinding binding()
{
    SignKey::set(Key);
    PacketBinding packet;
    packet.plateNum = Plate;
    packet.vehicleId = Vehicle;
    return packet;
}

void BM_FrameBuild(benchmark::State &state)
{
    // Made before the loop, so setting the key and filling the packet are not timed.
    const PacketBinding packet = binding();
    for (auto _ : state) {
        QByteArray frame = StationFrame::Send_Binding(packet);
        benchmark::DoNotOptimize(frame.data());
    }
}

void BM_BareMD5(benchmark::State &state)
{
    // The signed text is the compact body with the key appended: 43 + 6 = 49 bytes, which MD5 pads
    // into a single 64-byte block.
    const QByteArray input = "{\"plateNum\":\"" + Plate + "\",\"vehicleId\":\"" + Vehicle + "\"}" + Key;
    for (auto _ : state) {
        QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Md5);
        benchmark::DoNotOptimize(digest.data());
    }
}

// The document alone: built, printed and freed, as the frame builder does it.
void BM_DocumentOnly(benchmark::State &state)
{
    const std::string plate(Plate.constData(), size_t(Plate.size()));
    for (auto _ : state) {
        kvjson::JsonObject document;
        document.Add("plateNum", plate);
        document.Add("vehicleId", "7996");
        std::string text = document.ToString();
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_QJsonFrame(benchmark::State &state)
{
    const PacketBinding packet = binding();
    for (auto _ : state) {
        QJsonObject object;
        object.insert(QStringLiteral("plateNum"), QString::fromUtf8(packet.plateNum));
        object.insert(QStringLiteral("vehicleId"), QString::fromUtf8(packet.vehicleId));
        // QJsonObject keeps its keys sorted, so plateNum comes before vehicleId, as in the text
        // BM_BareMD5 hashes.
        const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
        const quint32 length = quint32(body.size());
        QByteArray frame;
        frame.append(char(0xAA)).append(char(0xAA)).append(char(0x06));
        // The length goes low byte first and counts the body alone: 43 gives 2B 00 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            frame.append(char((length >> shift) & 0xFF));
        frame.append(body);
        // The digest is written as 32 hex characters, making the frame 3 + 4 + 43 + 32 + 2 = 84
        // bytes.
        frame.append(QCryptographicHash::hash(body + packet.key, QCryptographicHash::Md5).toHex());
        frame.append(char(0xEE)).append(char(0xEE));
        benchmark::DoNotOptimize(frame.data());
    }
}
} // namespace

BENCHMARK(BM_BareMD5);
BENCHMARK(BM_FrameBuild);
BENCHMARK(BM_DocumentOnly);
BENCHMARK(BM_QJsonFrame);

BENCHMARK_MAIN();
