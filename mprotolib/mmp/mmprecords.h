// The records that the KVIM packet readers fill and hand to the session's observers: contact-list
// entries, status changes, mail notices and received message parameters. Plain values; a record held
// through a shared handle is read under that handle's lock.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

namespace MPL {

// One group or contact record of a server contact list.
struct MMPContactData {
    QString email; // for a phone contact: the first phone number followed by "@phone"
    QString nickname;
    std::uint32_t groupIndex = 0;
    std::uint32_t flags = 0;
    std::uint32_t serverFlags = 0;
    QList<MMPContactData*> children;
    bool isGroup = false;
    std::uint32_t status = 0;
    std::uint32_t value12 = 0;
    std::uint32_t value13 = 0;
    std::uint32_t value14 = 0;
    std::uint32_t features = 0;
    bool unicodeNickname = false;
    QString phones;
    QString statusUri;
    QString statusTitle;
    QString statusDesc;
    QString userAgent;
    QString blogStatus;
    QByteArray extra;
    bool mark1 = false;
    bool mark2 = false;
    std::uint32_t contactId = 0;
    bool voice = false;
    bool video = false;
    double latitude = 0;
    double longitude = 0;
    bool invisibleBit = false;

    void reset() { *this = MMPContactData(); }
};

// Group flag: the group is deleted and not reported.
inline constexpr std::uint32_t kMMPGroupDeleted = 0x1;
// Contact and group flag: names travel as UTF-16.
inline constexpr std::uint32_t kMMPUnicodeName = 0x200;
// Contact flag: a phone contact.
inline constexpr std::uint32_t kMMPPhoneContact = 0x100000;
// Contact flag: a conference.
inline constexpr std::uint32_t kMMPConference = 0x80;

struct MMPContactListPartData {
    std::uint32_t partIndex = 0;
    std::uint32_t groupCount = 0;
    std::int32_t groupPosition = -1;
    std::uint32_t partOffset = 0;
    QList<MMPContactData*> contacts;
    bool complete = false;
    // The body ended inside a record: what was read is merged, but nothing is removed for missing.
    bool truncated = false;
};

struct MMPUserStatusChange {
    std::uint32_t status = 0;
    QString statusUri;
    QString statusTitle;
    QString statusDesc;
    QString email;
    std::uint32_t features = 0;
    QString clientId;
    bool invisibleBit = false;
    bool voice = false;
    bool video = false;

    void clear() { *this = MMPUserStatusChange(); }
};

struct MMPMail {
    std::uint32_t unreadCount = 0;
    QString sender;
    QString subject;
    QByteArray tail;
};

} // namespace MPL

// One received 0x1009 message before it becomes an incoming message record.
struct IMIncomingMessageParams {
    std::uint32_t messageId = 0;
    std::uint32_t flags = 0;
    QString sender;     // for conference traffic: the conference address
    QString chatSender; // the member who sent a conference wake-up
    QString text;
    QString richText;
    QString extension;
    QByteArray uniqueId; // 16 lower-case hex digits, or empty
};
