#include "StationFrame.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {
constexpr int ExcerptBytes = 256;
constexpr int HeaderSize = 7;   // start bytes, code, length
constexpr int TrailerSize = 34; // signature and end bytes

// The two lower-case hex digits of every byte value.
struct HexPairs
{
    char text[512];
    constexpr HexPairs()
        : text()
    {
        const char digits[] = "0123456789abcdef";
        for (int byte = 0; byte < 256; ++byte) {
            text[2 * byte] = digits[byte >> 4];
            text[2 * byte + 1] = digits[byte & 0x0F];
        }
    }
};
constexpr HexPairs HexDigits;

// 32 lower-case hex digits of MD5(text + key) at `out`.
void writeSignature(char *out, const std::string &text, const QByteArray &key)
{
    // One hash object per thread, reset for each frame: its set-up costs as much as the digest.
    thread_local QCryptographicHash hash(QCryptographicHash::Md5);
    hash.reset();
    hash.addData(text.data(), int(text.size()));
    hash.addData(key);
    const QByteArray digest = hash.result();
    const auto *bytes = reinterpret_cast<const uchar *>(digest.constData());
    for (int i = 0; i < 16; ++i)
        std::memcpy(out + 2 * i, HexDigits.text + 2 * bytes[i], 2);
}

quint32 bodyLength(const QByteArray &frame)
{
    const auto *p = reinterpret_cast<const uchar *>(frame.constData());
    return quint32(p[3]) | quint32(p[4]) << 8 | quint32(p[5]) << 16 | quint32(p[6]) << 24;
}

// A whole JSON number that fits an int gives its value; anything else gives 0.
int wholeNumberOrZero(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}
} // namespace

QByteArray StationFrame::Send_Register(const PacketRegister &packet)
{
    kvjson::JsonObject document;
    document.Add("stationCode", packet.stationCode.constData());
    return frame(char(OpRegister), document, packet.key);
}

QByteArray StationFrame::Send_HeartBeat_rv(const PacketHeartBeat &packet)
{
    kvjson::JsonObject document;
    document.Add("pang", packet.pang.constData());
    return frame(char(OpHeartBeat), document, packet.key);
}

QByteArray StationFrame::Send_Binding(const PacketBinding &packet)
{
    kvjson::JsonObject document;
    // constData is NUL-terminated, and a value ends at its first NUL either way: no copy needed.
    document.Add("plateNum", packet.plateNum.constData());
    document.Add("vehicleId", packet.vehicleId.constData());
    return frame(char(OpBinding), document, packet.key);
}

QByteArray StationFrame::frame(char opCode, const kvjson::JsonObject &document, const QByteArray &key)
{
    // The signature is over the text of a copy of the document. A copy goes through the text and
    // prints that same text again, so the text at hand is signed instead of parsing it back.
    // One text buffer per thread, so that printing allocates nothing in the steady state.
    thread_local std::string body;
    document.ToString(body);
    const int length = int(body.size());
    QByteArray out(length + 41, Qt::Uninitialized);
    char *p = out.data();
    p[0] = char(0xAA);
    p[1] = char(0xAA);
    p[2] = opCode;
    p[3] = char(quint32(length) & 0xFF);
    p[4] = char((quint32(length) >> 8) & 0xFF);
    p[5] = char((quint32(length) >> 16) & 0xFF);
    p[6] = char((quint32(length) >> 24) & 0xFF);
    if (length > 0)
        std::memcpy(p + 7, body.data(), size_t(length));
    writeSignature(p + 7 + length, body, key);
    p[39 + length] = char(0xEE);
    p[40 + length] = char(0xEE);
    if (body.capacity() > 65536)
        std::string().swap(body);
    return out;
}

QByteArray StationFrame::MD5(kvjson::JsonObject document, const QByteArray &key)
{
    QByteArray digits(32, Qt::Uninitialized);
    writeSignature(digits.data(), document.ToString(), key);
    return digits;
}

QByteArray StationFrame::bodyOf(const QByteArray &data)
{
    if (data.size() <= 7)
        return QByteArray();
    if (data.size() < 41)
        return data.mid(7);
    return data.mid(7, data.size() - 7 - TrailerSize);
}

char StationFrame::getOpCode(const QByteArray &data)
{
    QJsonParseError error;
    QJsonDocument::fromJson(bodyOf(data), &error);
    if (error.error != QJsonParseError::NoError)
        qDebug() << "Json文件解析错误。";
    return data.size() > 2 ? data.at(2) : char(0);
}

bool StationFrame::JudgmentState(QByteArray data)
{
    if (data.isEmpty())
        return false;

    const QByteArray body = bodyOf(data);
    qDebug().noquote() << textExcerpt(body);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        qDebug() << "Json文件解析错误。";

    if (data.at(0) != char(0xAA)) {
        qDebug() << "回传数据异常";
        return false;
    }
    if (data.size() <= 2 || data.at(2) != char(OpBindingReply))
        return false;

    qDebug() << "注册包回复";
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    qDebug().noquote() << "jsonObject的内容:"
                       << textExcerpt(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // Untrusted names: only so many, each only so long, reach the log.
    QStringList keys = object.keys();
    if (keys.size() > 32)
        keys = keys.mid(0, 32) << QStringLiteral("...");
    for (QString &name : keys) {
        if (name.size() > 64)
            name = name.left(64) + QStringLiteral("...");
    }
    qDebug() << "keys" << keys;
    if (!object.contains(QLatin1String("success")))
        return false;
    qDebug() << "找到success，";
    const int success = wholeNumberOrZero(object.value(QLatin1String("success")));
    qDebug() << "服务器发来的success：" << success;
    return success != 0;
}

QString StationFrame::replyFault(const QByteArray &reply, const QByteArray &key)
{
    const int size = reply.size();
    const auto *p = reinterpret_cast<const uchar *>(reply.constData());
    if (size < 2 || p[0] != 0xAA || p[1] != 0xAA)
        return QStringLiteral("no start bytes");
    if (size < HeaderSize + TrailerSize)
        return QStringLiteral("cut short");
    const quint32 length = bodyLength(reply);
    if (length != quint32(size - HeaderSize - TrailerSize))
        return QStringLiteral("length %1 does not fit %2 bytes").arg(length).arg(size);
    if (p[size - 2] != 0xEE || p[size - 1] != 0xEE)
        return QStringLiteral("no end bytes");
    char expected[32];
    writeSignature(expected, std::string(reply.constData() + HeaderSize, length), key);
    // Compared in full whatever differs first: the time taken tells nothing about the digits.
    uchar differs = 0;
    for (int i = 0; i < 32; ++i)
        differs |= uchar(expected[i] ^ reply.at(HeaderSize + int(length) + i));
    return differs == 0 ? QString() : QStringLiteral("signature");
}

QString StationFrame::excerpt(const QByteArray &data)
{
    const int size = data.size();
    const bool frameShaped = size >= HeaderSize + TrailerSize && quint8(data.at(0)) == 0xAA
        && quint8(data.at(1)) == 0xAA && bodyLength(data) == quint32(size - HeaderSize - TrailerSize);
    if (!frameShaped) {
        // Whatever lies past a header may hold a signature: only the header's bytes are shown.
        return QStringLiteral("%1 (not a frame, %2 bytes)")
            .arg(QString::fromLatin1(data.left(HeaderSize).toHex(' ')))
            .arg(size);
    }
    const int length = size - HeaderSize - TrailerSize;
    QString text = QString::fromLatin1(data.left(HeaderSize).toHex(' ')) + QLatin1Char(' ');
    text += QString::fromLatin1(data.mid(HeaderSize, qMin(length, ExcerptBytes)).toHex(' '));
    if (length > ExcerptBytes)
        text += QStringLiteral(" ...");
    text += QStringLiteral(" sig:32 ") + QString::fromLatin1(data.right(2).toHex(' '));
    return text;
}

QString StationFrame::textExcerpt(const QByteArray &text)
{
    QString shown = QString::fromUtf8(text.left(ExcerptBytes * 2));
    if (text.size() > ExcerptBytes * 2)
        shown += QStringLiteral(" ... (%1 bytes)").arg(text.size());
    return shown;
}
