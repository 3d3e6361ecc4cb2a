// Reading the answers and events of the UVO web IM API into records. Every reader checks the types of
// the members it knows: a wrong type makes it fail with a reason, so one bad event is dropped and
// reported while the session goes on. Unknown members are ignored. Pure functions, any thread.
//
// The readers work on Qt's JSON tree rather than the core dictionary, because that dictionary turns
// true into "1" and drops numbers inside arrays, and the type checks need the types as they arrived.
#pragma once

#include "mprotolib/vav/vavrecords.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace MPL {

// The envelope of every answer.
struct VAVReply {
    int status = 0;
    int detail = 0;
    QString statusText;
    QString requestId;
    QJsonObject data;
};

// Parses a body; nullopt (with a reason) when it is not a JSON object with "response.statusCode".
std::optional<VAVReply> parseReply(const QByteArray& body, QString* error = nullptr);

struct VAVLoginResult {
    QString token;
    qint64 expiresIn = 0;
    QString sessionSecret;
    qint64 hostTime = 0;
    QString loginId;
};
std::optional<VAVLoginResult> parseLogin(const QJsonObject& data, QString* error = nullptr);

struct VAVStartResult {
    QString yavsid;
    QString fetchBaseUrl;
    qint64 ts = 0;
    VAVMyInfo myInfo;
    bool renewToken = false;
};
std::optional<VAVStartResult> parseStart(const QJsonObject& data, QString* error = nullptr);

struct VAVEvent {
    QString type;
    qint64 seq = 0;
    QJsonObject data;
};
struct VAVFetchResult {
    QList<VAVEvent> events;
    int timeToNextFetchMs = 0;
    qint64 ts = 0;
    QString fetchBaseUrl;
};
// Entries that are not objects, or lack a type, fail the whole answer.
std::optional<VAVFetchResult> parseFetch(const QJsonObject& data, QString* error = nullptr);

// Whether `url` is a fetch address of the configured API base: same scheme, host and port, and a path
// ending in "yav/fetchEvents" below the base's path.
bool isFetchUrlOf(const QString& url, const QString& apiBase);

std::optional<VAVContactData> parseBuddy(const QJsonObject& buddy, QString* error = nullptr);
std::optional<QList<VAVContactData>> parseBuddyList(const QJsonObject& data, QString* error = nullptr);
std::optional<VAVMyInfo> parseMyInfo(const QJsonObject& data, QString* error = nullptr);
// An "im" or "offlineIM" event; entities in the text are decoded.
std::optional<VAVIncomingMessage> parseIncomingMessage(const QJsonObject& data, bool offline,
                                                       QString* error = nullptr);
std::optional<QList<VAVMessageState>> parseImStates(const QJsonObject& data, QString* error = nullptr);

struct VAVTyping {
    QString yavId;
    int status = 0; // 2 typing, 1 typed, 0 none
};
std::optional<VAVTyping> parseTyping(const QJsonObject& data, QString* error = nullptr);

struct VAVAddedNotice {
    QString requester;
    QString displayId;
    QString message;
    bool authRequested = false;
};
std::optional<VAVAddedNotice> parseAddedNotice(const QJsonObject& data, QString* error = nullptr);

struct VAVPermitDeny {
    QString mode;
    QStringList allows;
    QStringList blocks;
    QStringList ignores;
};
std::optional<VAVPermitDeny> parsePermitDeny(const QJsonObject& data, QString* error = nullptr);

std::optional<VAVContactInfoData> parseMemberRecord(const QJsonObject& profile, QString* error = nullptr);
// "infoArray" entries that hold a "profile".
std::optional<QList<VAVContactInfoData>> parseMemberList(const QJsonObject& data, QString* error = nullptr);
std::optional<VAVSocialNetworksList> parseServices(const QJsonObject& data, QString* error = nullptr);
// A call record (the answer to a call request) or a "voip" event.
std::optional<VAVVoipEvent> parseVoip(const QJsonObject& data, QString* error = nullptr);

// State words and the profile's status codes: online 1, away 3, occupied 4, invisible 5, offline 0.
int statusFromWord(const QString& word);
QString wordFromStatus(int status);

// "&amp;" "&lt;" "&gt;" "&quot;" "&#39;" back to their characters; "&", "<", ">" to entities.
QString decodeEntities(const QString& text);
QString encodeEntities(const QString& text);

} // namespace MPL
