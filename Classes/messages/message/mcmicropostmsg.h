// What a status post message (type 708) gives beyond a plain message: its post id from the two halves
// the network sends, the web page of its author's posts, and the length class of a post text that
// usage reports carry. Pure functions over a message's stored post record; any thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"

#include <QString>
#include <cstdint>

class MCMicropostMsg {
public:
    // The first half in the low, the second in the high 32 bits.
    static std::uint64_t makePostIdFromId1(std::uint32_t id1, std::uint32_t id2);
    // The post id of a status post message; 0 for any other message.
    static std::uint64_t postId(const MCMsg& message);
    // The author's posts page on the social network whose host the configuration names ([profiles]
    // zelvo), with the author's address and the post id in hexadecimal; empty without a post id or an
    // author.
    static QString buidWebURL(const MCMsg& message);
    static QString buidWebURL(std::uint64_t postId, const QString& senderEmail);
    // "0" for a blank text; else the length in UTF-16 units as a class: "1-9", "10-99", "100-199",
    // "200-299", "300-399", "400-500", and the number itself from 501 up.
    static QString textAverageLengthForString(const QString& text);
    // Where the social network's pages are, from "[profiles] zelvo": "https://" and the host, or the
    // value itself when it is an origin with its scheme (plain http only to this machine).
    static QString zelvoOrigin();
};
