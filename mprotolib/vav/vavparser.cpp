/*
 * Turns the JSON answers and events of the web IM server into the VAV records, and converts status
 * words and text entities. parseReply opens the outer envelope and yields its data object, which
 * the other parsers take according to the request or event it belongs to. They read members
 * through a Reader, which goes on with empty values after a type error, so a parser reads a batch
 * of members and checks ok() once before using them. A failure gives nullopt and, when the caller
 * passed a place for it, an error text; list parsers return the whole list or nothing.
 */
#include "mprotolib/vav/vavparser.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace MPL {

namespace {

constexpr const char* kVoiceCapability = "094613504c7f11d18222444553540000";
constexpr const char* kVideoCapability = "094613514c7f11d18222444553540000";

// Typed member access that remembers the first type error.
class Reader {
public:
    // The object is held by reference and must outlive the Reader, which is why the parsers put a
    // nested object in a named local before they read it.
    Reader(const QJsonObject& object, QString* error, const char* where)
        : object_(object), error_(error), where_(where) {}

    bool ok() const { return ok_; }

    // A text member; numbers and booleans are taken as their text. Absent or null: empty.
    QString text(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // A whole number is printed as an integer, because the default format for a double
            // keeps six digits: 123456789 would become 1.23457e+08 and no longer match an id sent
            // as text.
            return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
        }
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            return {};
        default:
            fail(key, "a text");
            return {};
        }
    }
    // A number member; absent or null: `fallback`.
    double number(const char* key, double fallback = 0) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isDouble()) {
            return v.toDouble();
        }
        if (v.isBool()) {
            return v.toBool() ? 1 : 0;
        }
        if (!v.isUndefined() && !v.isNull()) {
            fail(key, "a number");
        }
        return fallback;
    }
    qint64 integer(const char* key, qint64 fallback = 0) {
        const double d = number(key, double(fallback));
        // The limit lies just under 2^53 (about 9.007e15), up to which a double holds every
        // integer exactly. Within it a fraction is dropped, so 2.9 gives 2.
        if (d > 9.0e15 || d < -9.0e15) {
            fail(key, "an integer in range");
            return fallback;
        }
        return qint64(d);
    }
    // A flag: true, a non-zero number, "1" or "true".
    bool flag(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isBool()) {
            return v.toBool();
        }
        if (v.isDouble()) {
            return v.toDouble() != 0;
        }
        if (v.isString()) {
            // Any other string, such as "yes", is false without being an error; only an object or
            // an array fails.
            return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
        }
        if (!v.isUndefined() && !v.isNull()) {
            fail(key, "a flag");
        }
        return false;
    }
    // Absent or null gives an empty object, and a Reader on that finds every member absent, so
    // optional nested objects need no branch in the parsers.
    QJsonObject object(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isObject()) {
            return v.toObject();
        }
        if (!v.isUndefined() && !v.isNull()) {
            fail(key, "an object");
        }
        return {};
    }
    bool has(const char* key) const { return object_.contains(QLatin1String(key)); }
    QJsonArray array(const char* key) {
        const QJsonValue v = object_.value(QLatin1String(key));
        if (v.isArray()) {
            return v.toArray();
        }
        if (!v.isUndefined() && !v.isNull()) {
            fail(key, "an array");
        }
        return {};
    }
    // A wrong entry is reported but does not stop the loop, so the list may be incomplete when
    // ok() is false. A null entry is wrong here, while textHash skips it.
    QStringList texts(const char* key) {
        QStringList list;
        for (const QJsonValue& v : array(key)) {
            if (v.isString()) {
                list.append(v.toString());
            } else if (v.isDouble()) {
                list.append(QString::number(qint64(v.toDouble())));
            } else {
                fail(key, "an array of texts");
            }
        }
        return list;
    }
    QHash<QString, QString> textHash(const char* key) {
        QHash<QString, QString> hash;
        const QJsonObject o = object(key);
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.value().isString()) {
                hash.insert(it.key(), it.value().toString());
            } else if (it.value().isDouble()) {
                hash.insert(it.key(), QString::number(it.value().toDouble()));
            } else if (!it.value().isNull()) {
                fail(key, "an object of texts");
            }
        }
        return hash;
    }
    void fail(const char* key, const char* expected) {
        // Only this Reader's first failure writes the text, since later ones often follow from it.
        // The caller may have passed no place for the text.
        if (ok_ && error_) {
            *error_ = QStringLiteral("%1: \"%2\" is not %3")
                          .arg(QLatin1String(where_), QLatin1String(key), QLatin1String(expected));
        }
        ok_ = false;
    }
    // The getters treat an absent member as empty, so one that must be there needs this check as
    // well. A null member counts as present.
    void require(const char* key) {
        if (!has(key)) {
            if (ok_ && error_) {
                *error_ =
                    QStringLiteral("%1: \"%2\" is missing").arg(QLatin1String(where_), QLatin1String(key));
            }
            ok_ = false;
        }
    }

private:
    const QJsonObject& object_;
    QString* error_;
    const char* where_;
    bool ok_ = true;
};

// Unlike Reader::fail this overwrites what is there, so the parsers check ok() first and return
// with the Reader's text before they come to their own checks.
void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// Packs the date into one decimal number: 1990-05-07 gives 19900000 + 500 + 7 = 19900507. Empty or
// unreadable text gives 0.
int birthDateNumber(const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : 0;
}

} // namespace

// Checks the form of the envelope only. An answer in which the server refuses the request is still
// a reply here, so the caller must look at its status before it uses the data.
std::optional<VAVReply> parseReply(const QByteArray& body, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setError(error, QStringLiteral("the answer is not a JSON object"));
        return std::nullopt;
    }
    const QJsonValue response = document.object().value(QLatin1String("response"));
    if (!response.isObject()) {
        setError(error, QStringLiteral("the answer has no \"response\" object"));
        return std::nullopt;
    }
    const QJsonObject object = response.toObject();
    Reader r(object, error, "response");
    // Without this an answer lacking the code would pass with status 0.
    r.require("statusCode");
    VAVReply reply;
    reply.status = int(r.integer("statusCode"));
    reply.detail = int(r.integer("statusDetailCode"));
    reply.statusText = r.text("statusText");
    reply.requestId = r.text("requestId");
    const QJsonValue data = object.value(QLatin1String("data"));
    if (data.isObject()) {
        // An empty string or an empty array stands for no data and leaves reply.data empty, as
        // absent and null do. A filled string or array, a number or a boolean is an error.
        reply.data = data.toObject();
    } else if (!data.isUndefined() && !data.isNull() && !(data.isString() && data.toString().isEmpty()) &&
               !(data.isArray() && data.toArray().isEmpty())) {
        r.fail("data", "an object");
    }
    if (!r.ok()) {
        return std::nullopt;
    }
    return reply;
}

// The token is an object of its own inside the answer, so it gets a second Reader, and both must
// be ok. The expiry, host time and login id may be absent and then stay 0 or empty.
std::optional<VAVLoginResult> parseLogin(const QJsonObject& data, QString* error) {
    Reader r(data, error, "clientLogin");
    VAVLoginResult result;
    const QJsonObject token = r.object("token");
    Reader t(token, error, "token");
    result.token = t.text("a");
    result.expiresIn = t.integer("expiresIn");
    result.sessionSecret = r.text("sessionSecret");
    result.hostTime = r.integer("hostTime");
    result.loginId = r.text("loginId");
    if (!r.ok() || !t.ok()) {
        return std::nullopt;
    }
    // Either one missing makes the login a failure, even though the answer was well formed.
    if (result.token.isEmpty() || result.sessionSecret.isEmpty()) {
        setError(error, QStringLiteral("clientLogin: no token or session secret"));
        return std::nullopt;
    }
    return result;
}

// Only the session id is demanded. An absent "myInfo" reads as an empty object, which parseMyInfo
// accepts, so the session starts with empty own info; one of the wrong type fails the start.
std::optional<VAVStartResult> parseStart(const QJsonObject& data, QString* error) {
    Reader r(data, error, "startSession");
    VAVStartResult result;
    result.yavsid = r.text("yavsid");
    result.fetchBaseUrl = r.text("fetchBaseURL");
    result.ts = r.integer("ts");
    result.renewToken = r.flag("renewToken");
    const QJsonObject info = r.object("myInfo");
    if (!r.ok()) {
        return std::nullopt;
    }
    if (result.yavsid.isEmpty()) {
        setError(error, QStringLiteral("startSession: no session id"));
        return std::nullopt;
    }
    const auto myInfo = parseMyInfo(info, error);
    if (!myInfo) {
        return std::nullopt;
    }
    result.myInfo = *myInfo;
    return result;
}

// Reads the frame of each event and hands its "eventData" on unread. One malformed event fails the
// whole fetch, so the caller never gets a list with silent gaps.
std::optional<VAVFetchResult> parseFetch(const QJsonObject& data, QString* error) {
    Reader r(data, error, "fetchEvents");
    VAVFetchResult result;
    // The wait is held between 0 and ten minutes, so -5 becomes 0 and 3600000 becomes 600000.
    // Bounding it before the cast also keeps it within an int.
    result.timeToNextFetchMs = int(qBound<qint64>(qint64(0), r.integer("timeToNextFetch"), qint64(600000)));
    result.ts = r.integer("ts");
    result.fetchBaseUrl = r.text("fetchBaseURL");
    const QJsonArray events = r.array("events");
    if (!r.ok()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : events) {
        if (!value.isObject()) {
            setError(error, QStringLiteral("fetchEvents: an event is not an object"));
            return std::nullopt;
        }
        // The Reader below refers to this local, which therefore has to live through the whole
        // loop body.
        const QJsonObject object = value.toObject();
        Reader e(object, error, "event");
        VAVEvent event;
        event.type = e.text("type");
        event.seq = e.integer("seqNum");
        event.data = e.object("eventData");
        if (!e.ok()) {
            return std::nullopt;
        }
        if (event.type.isEmpty()) {
            setError(error, QStringLiteral("fetchEvents: an event has no type"));
            return std::nullopt;
        }
        result.events.append(event);
    }
    return result;
}

// Tells whether a fetch URL points at the fetch call of the given API base: scheme, host and port
// must agree, the path must be exactly the expected one and a query must be present. User info or
// a fragment rules it out.
bool isFetchUrlOf(const QString& url, const QString& apiBase) {
    const QUrl u(url, QUrl::StrictMode);
    const QUrl base(apiBase);
    if (!u.isValid() || u.scheme() != base.scheme() ||
        u.host().compare(base.host(), Qt::CaseInsensitive) != 0 ||
        u.port(u.scheme() == QLatin1String("https") ? 443 : 80) !=
            base.port(base.scheme() == QLatin1String("https") ? 443 : 80) ||
        !u.userInfo().isEmpty() || !u.fragment().isEmpty()) {
        return false;
    }
    QString basePath = base.path();
    // The slash is added only when it is missing, so a base path of /api and one of /api/ both
    // lead to /api/yav/fetchEvents.
    if (!basePath.endsWith(QLatin1Char('/'))) {
        basePath += QLatin1Char('/');
    }
    return u.path() == basePath + QLatin1String("yav/fetchEvents") && u.hasQuery();
}

// Reads one contact and demands only its id. Absent coordinates become 0, so a place at 0, 0
// cannot be told from none.
std::optional<VAVContactData> parseBuddy(const QJsonObject& buddy, QString* error) {
    Reader r(buddy, error, "buddy");
    VAVContactData c;
    c.yavId = r.text("yavId");
    c.friendly = r.text("friendly");
    c.displayId = r.text("displayId");
    c.state = r.text("state");
    c.statusMsg = r.text("statusMsg");
    c.userType = r.text("userType");
    c.service = r.text("service");
    c.smsNumber = r.text("smsNumber");
    c.nonBuddy = r.text("nonBuddy");
    c.workNumber = r.text("workNumber");
    c.phoneNumber = r.text("phoneNumber");
    c.latitude = r.number("lat");
    c.longitude = r.number("lon");
    c.moodIcon = r.text("moodIcon");
    c.moodTitle = r.text("moodTitle");
    c.buddyIcon = r.text("buddyIcon");
    c.lastSeen = r.integer("lastSeen");
    for (const QString& capability : r.texts("capabilities")) {
        // Each flag is joined with its earlier value, so one match anywhere in the list sets it
        // and later capabilities cannot clear it. The ids are hexadecimal, hence the comparison
        // without regard to case.
        c.voice = c.voice || capability.compare(QLatin1String(kVoiceCapability), Qt::CaseInsensitive) == 0;
        c.video = c.video || capability.compare(QLatin1String(kVideoCapability), Qt::CaseInsensitive) == 0;
    }
    if (!r.ok()) {
        return std::nullopt;
    }
    if (c.yavId.isEmpty()) {
        setError(error, QStringLiteral("buddy: no yavId"));
        return std::nullopt;
    }
    // A contact without a friendly name is shown by its id, so the name is never empty in a
    // returned record.
    if (c.friendly.isEmpty()) {
        c.friendly = c.yavId;
    }
    return c;
}

// Groups and contacts share one record type: a group has isGroup set and carries its contacts in
// buddies, in the server's order. An absent "groups" gives an empty list, not a failure, while one
// bad contact discards the whole list.
std::optional<QList<VAVContactData>> parseBuddyList(const QJsonObject& data, QString* error) {
    Reader r(data, error, "buddylist");
    const QJsonArray groups = r.array("groups");
    if (!r.ok()) {
        return std::nullopt;
    }
    QList<VAVContactData> list;
    for (const QJsonValue& value : groups) {
        if (!value.isObject()) {
            setError(error, QStringLiteral("buddylist: a group is not an object"));
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        Reader g(object, error, "group");
        VAVContactData group;
        group.isGroup = true;
        group.name = g.text("name");
        group.id = int(g.integer("id"));
        group.service = g.text("service");
        group.smart = int(g.integer("smart"));
        const QJsonArray buddies = g.array("buddies");
        if (!g.ok()) {
            return std::nullopt;
        }
        for (const QJsonValue& b : buddies) {
            if (!b.isObject()) {
                setError(error, QStringLiteral("buddylist: a buddy is not an object"));
                return std::nullopt;
            }
            // On failure parseBuddy has already written the error text, so it is passed up as it
            // is.
            auto buddy = parseBuddy(b.toObject(), error);
            if (!buddy) {
                return std::nullopt;
            }
            group.buddies.append(*buddy);
        }
        list.append(group);
    }
    return list;
}

// No member is demanded here, not even the id, so an empty object gives an empty record. That is
// what lets parseStart accept an answer without own info.
std::optional<VAVMyInfo> parseMyInfo(const QJsonObject& data, QString* error) {
    Reader r(data, error, "myInfo");
    VAVMyInfo info;
    info.yavId = r.text("yavId");
    info.displayId = r.text("displayId");
    info.friendly = r.text("friendly");
    info.state = r.text("state");
    info.statusMsg = r.text("statusMsg");
    info.moodIcon = r.text("moodIcon");
    info.moodTitle = r.text("moodTitle");
    info.firstName = r.text("firstName");
    info.lastName = r.text("lastName");
    info.birthDate = birthDateNumber(r.text("birthDate"));
    info.attachedPhoneNumber = r.text("attachedPhoneNumber");
    info.userType = r.text("userType");
    info.buddyIcon = r.text("buddyIcon");
    if (!r.ok()) {
        return std::nullopt;
    }
    return info;
}

// Serves both live and stored messages; `offline` sets the flag in the record and the name used in
// error texts.
std::optional<VAVIncomingMessage> parseIncomingMessage(const QJsonObject& data, bool offline,
                                                       QString* error) {
    Reader r(data, error, offline ? "offlineIM" : "im");
    const QJsonObject source = r.object("source");
    Reader s(source, error, "source");
    VAVIncomingMessage m;
    m.yavId = s.text("yavId");
    m.nickname = s.text("friendly");
    m.sourceType = r.text("sourceType");
    m.from = r.text("sender");
    m.text = decodeEntities(r.text("message"));
    m.messageType = r.text("messageType");
    m.msgId = r.text("msgId");
    // The time is bounded to 32 bits before the cast: a negative value becomes 0 and one that is
    // too large becomes 0xffffffff, where a plain cast would wrap around.
    m.date = unsigned(qBound<qint64>(qint64(0), r.integer("timestamp"), qint64(0xffffffffLL)));
    m.autoResponse = r.flag("autoresponse");
    m.offline = offline;
    m.sms = m.sourceType == QLatin1String("sms");
    if (!r.ok() || !s.ok()) {
        return std::nullopt;
    }
    // An SMS may name its sender by "sender" or by the source's id, while any other message needs
    // the id.
    if (m.sms ? (m.from.isEmpty() && m.yavId.isEmpty()) : m.yavId.isEmpty()) {
        setError(error, QStringLiteral("im: no sender"));
        return std::nullopt;
    }
    // An SMS prefers "sender" and falls back to the id. The check above guarantees that the chosen
    // one is not empty.
    m.sender = m.sms && !m.from.isEmpty() ? m.from : m.yavId;
    // A message that names no type is treated as plain text, so messageType is never empty in the
    // result.
    if (m.messageType.isEmpty()) {
        m.messageType = QStringLiteral("text");
    }
    return m;
}

std::optional<QList<VAVMessageState>> parseImStates(const QJsonObject& data, QString* error) {
    Reader r(data, error, "imState");
    const QJsonArray states = r.array("imStates");
    if (!r.ok()) {
        return std::nullopt;
    }
    QList<VAVMessageState> list;
    for (const QJsonValue& value : states) {
        if (!value.isObject()) {
            setError(error, QStringLiteral("imState: an entry is not an object"));
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        Reader e(object, error, "imState");
        VAVMessageState state;
        state.msgId = e.text("msgId");
        // text() accepts the number 42 as well as the string "42", and both give 42. An absent or
        // non-numeric id gives 0, so 0 cannot be matched to a request.
        state.requestNumber = e.text("sendReqId").toInt();
        state.state = e.text("state");
        state.receiver = e.text("t");
        if (!e.ok()) {
            return std::nullopt;
        }
        list.append(state);
    }
    return list;
}

std::optional<VAVTyping> parseTyping(const QJsonObject& data, QString* error) {
    Reader r(data, error, "typing");
    VAVTyping typing;
    typing.yavId = r.text("yavId");
    const QString status = r.text("typingStatus");
    if (!r.ok()) {
        return std::nullopt;
    }
    if (typing.yavId.isEmpty()) {
        setError(error, QStringLiteral("typing: no yavId"));
        return std::nullopt;
    }
    // 2 means typing now and 1 means text was typed but not sent. Any other word, or none, gives
    // 0, so an unknown status ends the typing display instead of failing the event.
    typing.status = status == QLatin1String("typing") ? 2 : status == QLatin1String("typed") ? 1 : 0;
    return typing;
}

// The requester is demanded because there would be nobody to answer without one. The message may
// be empty, and its entities are decoded as in an instant message.
std::optional<VAVAddedNotice> parseAddedNotice(const QJsonObject& data, QString* error) {
    Reader r(data, error, "userAddedToBuddyList");
    VAVAddedNotice notice;
    notice.requester = r.text("requester");
    notice.displayId = r.text("displayId");
    notice.message = decodeEntities(r.text("msg"));
    notice.authRequested = r.flag("authRequested");
    if (!r.ok()) {
        return std::nullopt;
    }
    if (notice.requester.isEmpty()) {
        setError(error, QStringLiteral("userAddedToBuddyList: no requester"));
        return std::nullopt;
    }
    return notice;
}

std::optional<VAVPermitDeny> parsePermitDeny(const QJsonObject& data, QString* error) {
    Reader r(data, error, "permitDeny");
    VAVPermitDeny pd;
    pd.mode = r.text("pdMode");
    pd.allows = r.texts("allows");
    pd.blocks = r.texts("blocks");
    pd.ignores = r.texts("ignores");
    // The list is not kept, but the call still checks its type: a malformed one makes the whole
    // answer fail at ok() below.
    r.texts("dontWantToKnows");
    if (!r.ok()) {
        return std::nullopt;
    }
    return pd;
}

// Reads one profile and demands only its id; whatever else the member left out stays empty.
// Address, job, interest and past entries keep the server's own keys.
std::optional<VAVContactInfoData> parseMemberRecord(const QJsonObject& profile, QString* error) {
    Reader r(profile, error, "profile");
    VAVContactInfoData info;
    info.yavId = r.text("yavId");
    info.firstName = r.text("firstName");
    info.lastName = r.text("lastName");
    const QString gender = r.text("gender");
    // An absent or unknown gender gives 0 and is no error.
    info.gender = gender == QLatin1String("male") ? 1 : gender == QLatin1String("female") ? 2 : 0;
    info.homeAddress = r.textHash("homeAddress");
    info.originAddress = r.textHash("originAddress");
    info.nickname = r.text("nickname");
    info.website = r.text("website");
    info.relationship = r.text("relationshipStatus");
    info.language = r.text("language");
    info.job = r.textHash("jobs");
    info.about = r.text("aboutMe");
    info.emails = r.texts("emails");
    const QJsonObject phones = r.object("phones");
    // "phones" maps a kind of number to an array of numbers, a shape that no Reader getter covers,
    // so it is walked by hand. Failures go through r.fail and are caught by the common ok() check.
    for (auto it = phones.begin(); it != phones.end(); ++it) {
        if (!it.value().isArray()) {
            r.fail("phones", "an object of text arrays");
            break;
        }
        QStringList numbers;
        for (const QJsonValue& n : it.value().toArray()) {
            if (!n.isString()) {
                r.fail("phones", "an object of text arrays");
            }
            numbers.append(n.toString());
        }
        info.phones.insert(it.key(), numbers);
    }
    info.interests = r.textHash("interests");
    info.pasts = r.textHash("pasts");
    info.birthDate = r.text("birthDate");
    info.education = r.text("education");
    info.religion = r.text("religion");
    info.sexualOrientation = r.text("sexualOrientation");
    info.online = r.text("online") == QLatin1String("true");
    info.userType = r.text("userType");
    info.statusLine = r.text("statusMsg");
    info.authRequired = r.flag("authRequired");
    info.webAware = r.flag("webAware");
    info.displayId = r.text("displayId");
    info.friendlyName = r.text("friendlyName");
    if (!r.ok()) {
        return std::nullopt;
    }
    if (info.yavId.isEmpty()) {
        setError(error, QStringLiteral("profile: no yavId"));
        return std::nullopt;
    }
    return info;
}

std::optional<QList<VAVContactInfoData>> parseMemberList(const QJsonObject& data, QString* error) {
    Reader r(data, error, "memberDir");
    const QJsonArray entries = r.array("infoArray");
    if (!r.ok()) {
        return std::nullopt;
    }
    QList<VAVContactInfoData> list;
    for (const QJsonValue& value : entries) {
        if (!value.isObject()) {
            setError(error, QStringLiteral("memberDir: an entry is not an object"));
            return std::nullopt;
        }
        const QJsonObject entry = value.toObject();
        Reader e(entry, error, "infoArray");
        // An entry without a profile is passed over, whereas a profile that is present but
        // malformed or without an id fails the whole list. The result can thus be shorter than
        // "infoArray".
        if (!e.has("profile")) {
            continue;
        }
        const QJsonObject profile = e.object("profile");
        if (!e.ok()) {
            return std::nullopt;
        }
        auto record = parseMemberRecord(profile, error);
        if (!record) {
            return std::nullopt;
        }
        list.append(*record);
    }
    return list;
}

// Reads the list of attached services, marking each as listed. The type check comes before the
// name check, so a malformed entry fails the list even when it has no name, while a well-formed
// nameless one is left out.
std::optional<VAVSocialNetworksList> parseServices(const QJsonObject& data, QString* error) {
    Reader r(data, error, "service");
    const QJsonArray services = r.array("services");
    if (!r.ok()) {
        return std::nullopt;
    }
    VAVSocialNetworksList list;
    for (const QJsonValue& value : services) {
        if (!value.isObject()) {
            setError(error, QStringLiteral("service: an entry is not an object"));
            return std::nullopt;
        }
        const QJsonObject object = value.toObject();
        Reader s(object, error, "service");
        VAVSocialNetworkInfo info;
        info.name = s.text("name");
        info.connected = s.flag("connected");
        info.autoLogin = s.flag("autoLogin");
        info.listed = true;
        // textHash returns a QHash and the record takes a QMap, so the entries are copied over one
        // by one.
        QMap<QString, QString> client;
        const auto hash = s.textHash("clientInfo");
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            client.insert(it.key(), it.value());
        }
        info.setClientInfo(client);
        if (!s.ok()) {
            return std::nullopt;
        }
        if (!info.name.isEmpty()) {
            list.networks.append(info);
        }
    }
    return list;
}

// Reads a call event. The kind is handed on unchecked, and absent relay lists or peer stay empty,
// but a session id is demanded because nothing else ties the event to its call.
std::optional<VAVVoipEvent> parseVoip(const QJsonObject& data, QString* error) {
    Reader r(data, error, "voip");
    VAVVoipEvent event;
    event.kind = r.text("kind");
    const QByteArray id = r.text("sessionId").toLatin1();
    event.config =
        IMUdpMediaConfig(id, id, QByteArray(), r.text("stun"), r.text("udpRelays"), r.text("tcpRelays"));
    event.config.peer = r.text("peer");
    event.video = r.flag("video");
    // The payload stays text here, only encoded as UTF-8 bytes, and is not parsed.
    event.data = r.text("data").toUtf8();
    if (!r.ok()) {
        return std::nullopt;
    }
    if (id.isEmpty()) {
        setError(error, QStringLiteral("voip: no session id"));
        return std::nullopt;
    }
    return event;
}

// Several words share code 1, so the way back through wordFromStatus is not exact: "mobile" gives
// 1, which gives "online". "offline" and unknown words give 0.
int statusFromWord(const QString& word) {
    if (word == QLatin1String("online") || word == QLatin1String("idle") || word == QLatin1String("mobile")) {
        return 1;
    }
    if (word == QLatin1String("away")) {
        return 3;
    }
    if (word == QLatin1String("occupied")) {
        return 4;
    }
    if (word == QLatin1String("invisible")) {
        return 5;
    }
    return 0;
}

QString wordFromStatus(int status) {
    switch (status) {
    case 1:
        return QStringLiteral("online");
    case 3:
        return QStringLiteral("away");
    case 4:
        return QStringLiteral("occupied");
    case 5:
        return QStringLiteral("invisible");
    // Code 2 has no word and falls here with 0 and the negative codes, so it gives "offline",
    // while 6 gives "online".
    default:
        // A mood, a code above invisible's, is worn online.
        return status > 5 ? QStringLiteral("online") : QStringLiteral("offline");
    }
}

// Decodes in one pass and never rescans its output, so an escaped ampersand followed by lt;
// becomes the literal text &lt; and not a bracket. Unknown entities and a lone ampersand are
// copied unchanged.
QString decodeEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    static const QList<QPair<QString, QChar>> entities = {
        {QStringLiteral("&lt;"), QLatin1Char('<')},    {QStringLiteral("&gt;"), QLatin1Char('>')},
        {QStringLiteral("&quot;"), QLatin1Char('"')},  {QStringLiteral("&#39;"), QLatin1Char('\'')},
        {QStringLiteral("&apos;"), QLatin1Char('\'')}, {QStringLiteral("&amp;"), QLatin1Char('&')}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            bool replaced = false;
            for (const auto& [entity, ch] : entities) {
                if (QStringView(text).mid(i).startsWith(entity)) {
                    out += ch;
                    // The loop's own ++i steps over the last character: for the four characters of
                    // &lt; this adds 3 and the loop adds 1.
                    i += entity.size() - 1;
                    replaced = true;
                    break;
                }
            }
            if (replaced) {
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Each source character is escaped once, so a<b&c becomes a&lt;b&amp;c and decodeEntities restores
// it exactly. Quotes pass unescaped, which suits text between tags but not attribute values.
QString encodeEntities(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&')) {
            out += QLatin1String("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QLatin1String("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QLatin1String("&gt;");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace MPL
