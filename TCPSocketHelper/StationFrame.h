#ifndef STATIONFRAME_H
#define STATIONFRAME_H

#include "JsonObject.h"
#include "PacketBinding.h"
#include "PacketHeartBeat.h"
#include "PacketRegister.h"

#include <QByteArray>
#include <QString>

// The station's wire format: frames towards the server, and the reading of its replies.
//   0xAA 0xAA, code, L (4 bytes, least significant first), L bytes of compact JSON,
//   32 lower-case hex digits of MD5(body + key), 0xEE 0xEE
class StationFrame
{
public:
    enum OpCode : quint8 {
        OpRegister = 0x00,
        OpHeartBeat = 0x05,
        OpBinding = 0x06,
        OpHeartBeatReply = 0x55,
        OpBindingReply = 0x56,
    };

    static QByteArray Send_Register(const PacketRegister &packet);
    static QByteArray Send_HeartBeat_rv(const PacketHeartBeat &packet);
    static QByteArray Send_Binding(const PacketBinding &packet);

    // Signature of a document: MD5 of its compact text followed by the key, lower-case hex.
    static QByteArray MD5(kvjson::JsonObject document, const QByteArray &key);

    // Byte 2 of a reply (0 when there is none); logs when the body is not JSON.
    static char getOpCode(const QByteArray &data);
    // True when a binding reply carries a non-zero whole number as "success".
    static bool JudgmentState(QByteArray data);

    // The body of a reply: from offset 7, without the last 34 bytes when the reply is long enough.
    static QByteArray bodyOf(const QByteArray &data);
    // Why a reply is not a whole frame signed with `key` (start and end bytes, length, signature);
    // empty when it is one.
    static QString replyFault(const QByteArray &reply, const QByteArray &key);
    // A reply as it may appear in the debug output: bounded in size, and never with its signature,
    // from which the key would follow (a frame shows "sig:32" in its place, anything else only the
    // bytes of a header).
    static QString excerpt(const QByteArray &data);
    static QString textExcerpt(const QByteArray &text);

private:
    static QByteArray frame(char opCode, const kvjson::JsonObject &document, const QByteArray &key);
    StationFrame() = delete;
};

#endif // STATIONFRAME_H
