// The records of the UVO web IM stack: session and user status, phone-login data, own info, social
// networks, buddy-list entries, directory records and incoming messages. Plain values, copied freely
// between threads; the serializable ones keep their stored layout in serialize().
#pragma once

#include "qmlib/combaselib/observers/improfileslibobservers.h"
#include "qmlib/combaselib/streams/qmextdatastream.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace MPL {

// Why a session went offline or changed state; the values are stored and shown by the app.
enum class VAVReason : int {
    None = 0,
    StateChange = 2, // a state change started by setStatus
    LoggedOut = 5,   // the session was ended on purpose
    LoginRefused = 6 // wrong login or password
};

// The status of one web IM session. The four leading fields read like those of the KVIM session.
struct VAVProtocolStatusData {
    int state = 0;              // 1 while connecting or connected, 0 offline
    bool inProgress = false;    // still being established
    int reason = 0;             // VAVReason
    bool invalidLogin = false;  // a request failed with 330 or 460
    bool refused = false;       // a request failed with 607
    bool pendingChange = false; // a state change has been asked for and not yet answered
};

// What the session last sent as the user's own status.
struct VAVUserStatusData {
    int status = 0; // 5 while invisible
    bool invisible = false;
    QString text;
};

// The result of a phone sign-in that a session uses in place of a password login.
class VAVPhoneLoginData : public QMExtDataStreamBase {
public:
    bool newUser = false;
    QString sessionKey;
    QString hostTime;
    QString a;
    QString expiresIn;
    QString loginId;
    bool autoCreated = false;

    void serialize(QMExtDataStream& stream) override;
    bool isValid() const { return !a.isEmpty() && !sessionKey.isEmpty(); }
};

// The own account as the server describes it.
class VAVMyInfo : public QMExtDataStreamBase {
public:
    QString yavId;
    QString displayId; // the own nickname
    QString friendly;
    QString state;
    QString statusMsg;
    QString moodIcon;
    QString moodTitle;
    QString firstName;
    QString lastName;
    int birthDate = 0; // yyyymmdd, 0 = none
    QString attachedPhoneNumber;
    QString userType;
    QString buddyIcon;

    void serialize(QMExtDataStream& stream) override;
};

// One linked social network.
class VAVSocialNetworkInfo : public QMExtDataStreamBase {
public:
    QString name;
    bool connected = false;
    bool autoLogin = false;
    bool listed = false; // taken from the server's service list
    QMap<QString, QString> clientInfo() const { return clientInfo_; }
    void setClientInfo(const QMap<QString, QString>& info) { clientInfo_ = info; }

    void serialize(QMExtDataStream& stream) override;

private:
    QMap<QString, QString> clientInfo_;
};

class VAVSocialNetworksList : public QMExtDataStreamBase {
public:
    QList<VAVSocialNetworkInfo> networks;
    std::optional<VAVSocialNetworkInfo> infoByName(const QString& name) const;
    void serialize(QMExtDataStream& stream) override;
};

// One entry of a buddy list: a group with its buddies, or a buddy.
struct VAVContactData {
    bool isGroup = false;
    // Group fields.
    QString name;
    int id = 0;
    int smart = 0;
    QList<VAVContactData> buddies;
    // Buddy fields.
    QString friendly; // the yavId when the server gave none
    QString yavId;
    QString displayId;
    QString state;
    QString statusMsg;
    QString userType;
    QString smsNumber;
    QString nonBuddy;
    QString workNumber;
    QString phoneNumber;
    double latitude = 0;
    double longitude = 0;
    QString moodIcon;
    QString moodTitle;
    QString buddyIcon;
    bool voice = false;
    bool video = false;
    qint64 lastSeen = 0;
    // Both.
    QString service;
};

// One member-directory record.
struct VAVContactInfoData {
    QString yavId;
    QString firstName;
    QString lastName;
    int gender = 0; // 0 not given, 1 male, 2 female
    QHash<QString, QString> homeAddress;
    QHash<QString, QString> originAddress;
    QString nickname;
    QString website;
    QString relationship;
    QString language;
    QHash<QString, QString> job;
    QString about;
    QStringList emails;
    QHash<QString, QStringList> phones;
    QHash<QString, QString> interests;
    QHash<QString, QString> pasts;
    QString birthDate;
    QString education;
    QString religion;
    QString sexualOrientation;
    bool online = false;
    QString userType;
    QString statusLine;
    bool authRequired = false;
    bool webAware = false;
    QString displayId;
    QString friendlyName;
};

// An incoming message of the web IM network.
class VAVIncomingMessage : public IMIncomingMessage {
public:
    VAVIncomingMessage() { fromWebIM = true; }
    QString yavId;       // the sender
    QString msgId;       // the server's id, the same across repeats and offline delivery
    QString sourceType;  // "im" or "sms"
    QString messageType; // "text" or "fileLink"
    bool autoResponse = false;

    virtual void clear() { *this = VAVIncomingMessage(); }
};

// One state of an outgoing message, reported by the server after a send.
struct VAVMessageState {
    QString msgId;
    int requestNumber = 0;
    QString state; // "delivered", "offline", "failed"
    QString receiver;
};

// A call event: an invitation, an answer or signalling data.
struct VAVVoipEvent {
    QString kind; // "invite", "accept", "decline", "signal"
    IMUdpMediaConfig config;
    QByteArray data;
    bool video = false;
};

} // namespace MPL
