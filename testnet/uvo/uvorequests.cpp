// The UVO server's requests beyond the session itself: messages, typing, list edits, authorization,
// permit lists, the member directory, pictures, call signalling, services, registration and replacement.
#include "testnet/avatars/png.h"
#include "testnet/files/fileserver.h"
#include "testnet/uvo/signing.h"
#include "testnet/uvo/uvoserver.h"
#include "testnet/voip/callservers.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace testnet::uvo {

namespace {
// Compared with QString::size(), so it counts UTF-16 code units: a character outside the basic
// plane counts as two.
constexpr qsizetype kMaxMessageChars = 8000;
// Counted in UTF-8 bytes by signalFits, unlike the message limit.
constexpr qsizetype kMaxSignalBytes = 64 * 1024;
// Lower than the HTTP server's own body limit, so a picture somewhat too large still gets a 400
// reply rather than an aborted connection.
constexpr qsizetype kMaxPictureBytes = 1024 * 1024;

// Decides in sendIM between a phone number and a login. "+12345" is a phone address; "+1234" and
// "12345" are looked up as logins.
bool isPhoneAddress(const QString& text) {
    static const QRegularExpression phone(QStringLiteral("^\\+[0-9]{5,15}$"));
    return phone.match(text).hasMatch();
}

// Drops signs, spaces and brackets, so "+1 (202) 555-0123" becomes "12025550123". The result
// carries no plus; callers that store a phone put it back.
QString digitsOf(const QString& text) {
    QString digits;
    for (QChar c : text) {
        if (c.isDigit()) {
            digits += c;
        }
    }
    return digits;
}

// Full years lived, or -1 when the date is empty or not an ISO date. Someone born on 2000-06-15
// gets 24 from the years on 2024-06-14, then 23, because the birthday in 2024 is still to come.
// For a birth on 29 February, addYears gives 28 February in a common year.
int ageOf(const QString& birthDate) {
    const QDate born = QDate::fromString(birthDate, Qt::ISODate);
    if (!born.isValid()) {
        return -1;
    }
    const QDate today = QDate::currentDate();
    int age = today.year() - born.year();
    if (today < born.addYears(age)) {
        --age;
    }
    return age;
}

// "key=value,key=value" with the values percent-encoded inside.
QList<QPair<QString, QString>> innerPairs(const QString& text) {
    // Splits at the commas before decoding, so a comma inside a value must come as %2C:
    // "friendlyName=A%2CB,lastName=C" gives "A,B" and "C". Request::param has already decoded the
    // whole text once, so on the wire that comma is %252C. Keys are taken as they stand, and parts
    // without a key or without "=" are dropped.
    QList<QPair<QString, QString>> pairs;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq > 0) {
            pairs.append({part.left(eq), QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8())});
        }
    }
    return pairs;
}
} // namespace

// ---- Messages --------------------------------------------------------------------------------------------

QString UvoServer::fileLinkText(const QString& code) {
    // The code goes into the URL without encoding. sendIM lets through only letters, digits, "_"
    // and "-", none of which needs it; another caller has to keep to the same set.
    return QStringLiteral("http://") + files::FileServer::uvoHost() + QStringLiteral("/files/get?fileId=") +
           code;
}

// Checks the message, builds one event for the receiver and passes it to deliver, then tells the
// sender the state twice if asked: in the reply and as an imState event. A phone address is
// matched against the accounts' phones, anything else must be a login.
UvoServer::Reply UvoServer::sendIM(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    const QString to = request.param(QStringLiteral("t"));
    const QString text = request.param(QStringLiteral("message"));
    // 8000 units are accepted, 8001 are refused.
    if (text.isEmpty() || text.size() > kMaxMessageChars) {
        return Reply{400, 1000, {}, QStringLiteral("Message empty or too long")};
    }
    const Account* sender = account(s->login);
    // Counts by sender and text, so the same text sent twice shows as 2. It comes before the
    // checks below, so a refused file link or a message to an unknown member is counted as well.
    sentTexts_[s->login][text] += 1;
    const bool fileLink = request.param(QStringLiteral("messageType")) == QLatin1String("fileLink");
    QString delivered = text;
    if (fileLink) {
        // A file link carries the file's u-link code and nothing else.
        static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        if (!code.match(text).hasMatch()) {
            return Reply{400, 1000, {}, QStringLiteral("File link without its u-link code")};
        }
        fileLinks_.append({sender->login, to, text});
        delivered = fileLinkText(text);
    }
    const QString msgId = nextId(QStringLiteral("m-"));
    QJsonObject eventData{
        {QStringLiteral("source"), QJsonObject{{QStringLiteral("yavId"), sender->login},
                                               {QStringLiteral("friendly"), sender->friendly},
                                               {QStringLiteral("displayId"), sender->friendly}}},
        {QStringLiteral("sourceType"), QStringLiteral("im")},
        {QStringLiteral("message"), delivered},
        {QStringLiteral("messageType"), fileLink ? QStringLiteral("fileLink") : QStringLiteral("text")},
        {QStringLiteral("msgId"), msgId},
        {QStringLiteral("timestamp"), now()},
        {QStringLiteral("autoresponse"),
         request.param(QStringLiteral("autoResponse")) == QLatin1String("1") ? 1 : 0}};
    // Stays "delivered" for a phone address, whether or not a member with that number has a
    // session. Only a login can turn it into "offline".
    QString state = QStringLiteral("delivered");
    // A login made by smsreg from a phone number begins with "+", so a message to it normally
    // takes this branch too and finds its account by the phone field.
    if (isPhoneAddress(to)) {
        eventData.insert(QStringLiteral("sourceType"), QStringLiteral("sms"));
        eventData.insert(QStringLiteral("sender"), sender->phone.isEmpty() ? sender->login : sender->phone);
        // Several accounts may carry the same phone; each one with a session gets the message.
        for (const Account& member : std::as_const(accounts_)) {
            if (member.phone == to && !sessionsOf(member.login).isEmpty()) {
                deliver(sender->login, member.login, eventData);
            }
        }
    } else {
        const Account* target = account(to);
        if (!target) {
            return Reply{404, 0, {}, QStringLiteral("No such member")};
        }
        // An account marked alwaysOnline counts as reached even without a session. For any other
        // account the message is still passed to deliver; only the reported state differs.
        if (!target->alwaysOnline && sessionsOf(to).isEmpty()) {
            state = QStringLiteral("offline");
        }
        deliver(sender->login, to, eventData);
        if (target->login == QLatin1String("echo")) {
            // Copied into the lambda by value: the request and the sender pointer belong to this
            // call, while the timer fires 300 ms after it. The echo repeats the original text, so
            // a file link comes back as its code in an ordinary text message, not as a link.
            const QString back = sender->login;
            const QString echoed = QStringLiteral("echo: ") + text;
            // With this server as the context object, the timer's call is dropped if the server is
            // destroyed first.
            QTimer::singleShot(300, this, [this, back, echoed] {
                QJsonObject reply{{QStringLiteral("source"),
                                   QJsonObject{{QStringLiteral("yavId"), QStringLiteral("echo")},
                                               {QStringLiteral("friendly"), QStringLiteral("Эхо")},
                                               {QStringLiteral("displayId"), QStringLiteral("Эхо")}}},
                                  {QStringLiteral("sourceType"), QStringLiteral("im")},
                                  {QStringLiteral("message"), echoed},
                                  {QStringLiteral("messageType"), QStringLiteral("text")},
                                  {QStringLiteral("msgId"), nextId(QStringLiteral("m-"))},
                                  {QStringLiteral("timestamp"), now()},
                                  {QStringLiteral("autoresponse"), 0}};
                deliver(QStringLiteral("echo"), back, reply);
            });
        }
    }
    // Goes to the sending session alone, not to the account's other sessions. The request's own
    // "r" comes back as sendReqId, which lets the client match the state to the message it sent.
    if (request.param(QStringLiteral("notifyDelivery")) == QLatin1String("1")) {
        queue(*s, QStringLiteral("imState"),
              {{QStringLiteral("imStates"),
                QJsonArray{QJsonObject{{QStringLiteral("msgId"), msgId},
                                       {QStringLiteral("sendReqId"), request.param(QStringLiteral("r"))},
                                       {QStringLiteral("state"), state},
                                       {QStringLiteral("t"), to}}}}});
    }
    return Reply{200, 0, {{QStringLiteral("msgId"), msgId}, {QStringLiteral("state"), state}}, {}};
}

// Passes the status text on unchanged and stores nothing. The member must exist, but the sender
// gets the same reply whether or not the member has a session.
UvoServer::Reply UvoServer::setTyping(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    const QString to = request.param(QStringLiteral("t"));
    if (!account(to)) {
        return Reply{404, 0, {}, QStringLiteral("No such member")};
    }
    queueToAccount(to, QStringLiteral("typing"),
                   {{QStringLiteral("yavId"), s->login},
                    {QStringLiteral("typingStatus"), request.param(QStringLiteral("typingStatus"))}});
    return Reply{};
}

// ---- Lists -----------------------------------------------------------------------------------------------

UvoServer::Reply UvoServer::listEdit(const QString& path, const http::Request& request) {
    // All edits work on the caller's own account. Every refusal returns from its branch, so the
    // push at the end runs only after an edit was accepted and sends the whole list rather than
    // the change.
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    Account& a = *account(s->login);
    // Group names are compared exactly, with case. The index holds only until a group is added or
    // removed, so each branch looks it up anew.
    const auto groupIndex = [&a](const QString& name) -> qsizetype {
        for (qsizetype i = 0; i < a.groups.size(); ++i) {
            if (a.groups[i].name == name) {
                return i;
            }
        }
        return -1;
    };
    const QString group = request.param(QStringLiteral("group"));
    const QString buddy = request.param(QStringLiteral("buddy"));
    const Reply notFound{404, 0, {}, QStringLiteral("Not found")};
    const Reply missing{400, 1000, {}, QStringLiteral("Missing parameter")};

    if (path == QLatin1String("buddylist/addGroup")) {
        // A name already in use is refused with the same reply as an empty one, since the other
        // edits find a group by its name and would reach only the first of two.
        if (group.isEmpty() || groupIndex(group) >= 0) {
            return missing;
        }
        // The counter only goes up, so the id of a removed group is not given to a later one.
        a.groups.append(Group{group, a.nextGroupId++, {}});
    } else if (path == QLatin1String("buddylist/removeGroup")) {
        const qsizetype i = groupIndex(group);
        if (i < 0) {
            return notFound;
        }
        a.groups.removeAt(i);
    } else if (path == QLatin1String("buddylist/renameGroup")) {
        const qsizetype i = groupIndex(request.param(QStringLiteral("oldGroup")));
        const QString newName = request.param(QStringLiteral("newGroup"));
        if (newName.isEmpty()) {
            return missing;
        }
        if (i < 0) {
            return notFound;
        }
        a.groups[i].name = newName;
    } else if (path == QLatin1String("buddylist/addBuddy")) {
        const qsizetype i = groupIndex(group);
        // Refuses an unknown group, an unknown member and the caller's own login alike.
        if (i < 0 || !account(buddy) || buddy == a.login) {
            return notFound;
        }
        // Adding a buddy twice to one group keeps a single entry and still counts as success. The
        // same buddy may be in several groups.
        if (!a.groups[i].buddies.contains(buddy)) {
            a.groups[i].buddies.append(buddy);
        }
        // The other side is told only while it does not list the caller in any of its groups; two
        // members who already list each other cause no notice. preAuthorized=1 turns the notice
        // into a plain one with authRequested 0.
        Account& member = *account(buddy);
        bool listed = false;
        for (const Group& g : member.groups) {
            listed = listed || g.buddies.contains(a.login);
        }
        if (!listed) {
            queueToAccount(buddy, QStringLiteral("userAddedToBuddyList"),
                           {{QStringLiteral("requester"), a.login},
                            {QStringLiteral("displayId"), a.friendly},
                            {QStringLiteral("msg"), request.param(QStringLiteral("authorizationMsg"))},
                            {QStringLiteral("authRequested"),
                             request.param(QStringLiteral("preAuthorized")) == QLatin1String("1") ? 0 : 1}});
        }
    } else if (path == QLatin1String("buddylist/removeBuddy")) {
        bool removed = false;
        // Without a group name the buddy leaves every group, as with allGroups=1.
        const bool all = group.isEmpty() || request.param(QStringLiteral("allGroups")) == QLatin1String("1");
        for (Group& g : a.groups) {
            if (all || g.name == group) {
                // removeAll must stand on the left of the "or": the other way round, the first hit
                // would short-circuit it and leave the buddy in the groups that follow.
                removed = g.buddies.removeAll(buddy) > 0 || removed;
            }
        }
        if (!removed) {
            return notFound;
        }
    } else if (path == QLatin1String("buddylist/moveBuddy")) {
        const qsizetype from = groupIndex(group);
        const qsizetype to = groupIndex(request.param(QStringLiteral("newGroup")));
        if (from < 0 || to < 0 || !a.groups[from].buddies.contains(buddy)) {
            return notFound;
        }
        // Removing comes before the check of the target group. For a move within one group, the
        // buddy is taken out and appended once at the end; with the steps swapped, the check would
        // find it there and the removal would then lose it.
        a.groups[from].buddies.removeAll(buddy);
        if (!a.groups[to].buddies.contains(buddy)) {
            a.groups[to].buddies.append(buddy);
        }
    } else if (path == QLatin1String("buddylist/setBuddyAttribute")) {
        if (!account(buddy)) {
            return notFound;
        }
        // The name is kept on the caller's account, under the buddy's login, and leaves the
        // buddy's own account untouched. The buddy has to exist but need not be in a group.
        a.friendlyNames.insert(buddy, request.param(QStringLiteral("friendly")));
    } else {
        return Reply{404, 0, {}, QStringLiteral("No such method")};
    }
    pushBuddyList(a.login);
    return Reply{};
}

// Stores the question with the target account and tells its sessions. authorizeUser looks for this
// stored entry under the asker's login and answers 404 without it, so the insert has to stay
// together with the notice.
UvoServer::Reply UvoServer::requestAuthorization(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    const QString to = request.param(QStringLiteral("t"));
    Account* target = account(to);
    if (!target) {
        return Reply{404, 0, {}, QStringLiteral("No such member")};
    }
    const QString message = request.param(QStringLiteral("msg"));
    target->authRequests.insert(s->login, message);
    queueToAccount(to, QStringLiteral("userAddedToBuddyList"),
                   {{QStringLiteral("requester"), s->login},
                    {QStringLiteral("displayId"), account(s->login)->friendly},
                    {QStringLiteral("msg"), message},
                    {QStringLiteral("authRequested"), 1}});
    return Reply{};
}

UvoServer::Reply UvoServer::authorizeUser(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    Account& a = *account(s->login);
    const QString requester = request.param(QStringLiteral("t"));
    if (!a.authRequests.contains(requester)) {
        return Reply{404, 0, {}, QStringLiteral("No request pending")};
    }
    // A request is used up by either answer; a second authorizeUser for the same member gets 404.
    // A refusal changes nothing else and sends no event to the requester.
    a.authRequests.remove(requester);
    if (request.param(QStringLiteral("authorize")) == QLatin1String("1")) {
        if (!a.allows.contains(requester)) {
            a.allows.append(requester);
        }
        // A member must not be both allowed and blocked after a positive answer, so an earlier
        // block is lifted here.
        a.blocks.removeAll(requester);
        // The requester's account may have gone since it asked, for instance through
        // replaceAccount; the permission is kept, but then there is nobody to send the presence
        // to.
        if (const Account* other = account(requester)) {
            queueToAccount(requester, QStringLiteral("presence"), buddyObject(a, other->login));
        }
    }
    return Reply{};
}

QJsonObject UvoServer::permitData(const Account& a) const {
    // The one form of the permit lists, used for the reading reply and for the reply after a
    // change. dontWantToKnows is always empty, as nothing fills it from the account.
    return {{QStringLiteral("pdMode"), a.pdMode},
            {QStringLiteral("allows"), QJsonArray::fromStringList(a.allows)},
            {QStringLiteral("blocks"), QJsonArray::fromStringList(a.blocks)},
            {QStringLiteral("ignores"), QJsonArray::fromStringList(a.ignores)},
            {QStringLiteral("dontWantToKnows"), QJsonArray()}};
}

UvoServer::Reply UvoServer::permitDeny(const QString& path, const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    // These methods need both a session and a signed token. The two are looked up separately, so
    // the logins are compared before anything is read or changed.
    Token* token = nullptr;
    if (auto failure = requireSigned(request, urlOf(request), &token)) {
        return *failure;
    }
    if (token->login != s->login) {
        return Reply{401, 0, {}, QStringLiteral("Token of another account")};
    }
    Account& a = *account(s->login);
    if (path == QLatin1String("preference/getPermitDeny")) {
        return Reply{200, 0, permitData(a), {}};
    }
    if (path != QLatin1String("preference/setPermitDeny")) {
        return Reply{404, 0, {}, QStringLiteral("No such method")};
    }
    static const QStringList modes = {QStringLiteral("permitAll"), QStringLiteral("permitSome"),
                                      QStringLiteral("permitOnList"), QStringLiteral("denySome"),
                                      QStringLiteral("denyAll")};
    // has() rather than an empty check: a request without pdMode keeps the mode, while an empty
    // pdMode is refused as unknown. The mode is checked before any list is edited, so an unknown
    // one leaves the account as it was.
    if (request.has(QStringLiteral("pdMode"))) {
        const QString mode = request.param(QStringLiteral("pdMode"));
        if (!modes.contains(mode)) {
            return Reply{400, 1000, {}, QStringLiteral("Unknown mode")};
        }
        a.pdMode = mode;
    }
    // Reads all the parameters instead of calling param(), because a key may be repeated to name
    // several members and param() returns only the first. Empty values are skipped, and adding
    // keeps each list free of duplicates.
    const auto edit = [&request](const QString& key, QStringList& list, bool add) {
        for (const auto& [k, v] : request.params()) {
            if (k == key && !v.isEmpty()) {
                if (add && !list.contains(v)) {
                    list.append(v);
                } else if (!add) {
                    list.removeAll(v);
                }
            }
        }
    };
    // For each list the additions run before the removals, so a member named in both pdAllow and
    // pdAllowRemove ends up off the list. The lists are independent here: blocking a member does
    // not take it out of allows.
    edit(QStringLiteral("pdAllow"), a.allows, true);
    edit(QStringLiteral("pdAllowRemove"), a.allows, false);
    edit(QStringLiteral("pdBlock"), a.blocks, true);
    edit(QStringLiteral("pdBlockRemove"), a.blocks, false);
    edit(QStringLiteral("pdIgnore"), a.ignores, true);
    edit(QStringLiteral("pdIgnoreRemove"), a.ignores, false);
    announcePresence(a.login);
    return Reply{200, 0, permitData(a), {}};
}

// ---- Directory and pictures ------------------------------------------------------------------------------

QJsonObject UvoServer::memberRecord(const Account& a) const {
    // The profile as the directory, the search and the update reply show it. friendlyName,
    // displayId and nickname all come from the same field. An invisible member is reported as
    // offline, and "online" is a text, not a boolean; an account without a phone gets an empty
    // mobile array.
    return {{QStringLiteral("yavId"), a.login},
            {QStringLiteral("firstName"), a.firstName},
            {QStringLiteral("lastName"), a.lastName},
            {QStringLiteral("friendlyName"), a.friendly},
            {QStringLiteral("displayId"), a.friendly},
            {QStringLiteral("gender"), a.gender},
            {QStringLiteral("birthDate"), a.birthDate},
            {QStringLiteral("homeAddress"), QJsonObject{{QStringLiteral("city"), a.city}}},
            {QStringLiteral("nickname"), a.friendly},
            {QStringLiteral("emails"), QJsonArray{QString(a.login + QStringLiteral("@uvo.test"))}},
            {QStringLiteral("phones"),
             QJsonObject{{QStringLiteral("mobile"), a.phone.isEmpty() ? QJsonArray() : QJsonArray{a.phone}}}},
            {QStringLiteral("online"),
             isOnline(a) && !a.invisible ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("userType"), QStringLiteral("uvo")},
            {QStringLiteral("statusMsg"), a.statusMsg},
            {QStringLiteral("authRequired"), a.authRequired ? 1 : 0},
            {QStringLiteral("webAware"), 0}};
}

// Serves get, update and search. Get returns one profile wrapped in the same infoArray form as a
// search, and update can change only the account of the session, whatever other member the request
// names.
UvoServer::Reply UvoServer::memberDir(const QString& path, const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    if (path == QLatin1String("memberDir/get")) {
        const Account* member = account(request.param(QStringLiteral("t")));
        if (!member) {
            return Reply{404, 0, {}, QStringLiteral("No such member")};
        }
        return Reply{200,
                     0,
                     {{QStringLiteral("infoArray"),
                       QJsonArray{QJsonObject{{QStringLiteral("profile"), memberRecord(*member)}}}}},
                     {}};
    }
    if (path == QLatin1String("memberDir/update")) {
        Account& a = *account(s->login);
        for (const auto& [key, value] : innerPairs(request.param(QStringLiteral("set")))) {
            if (key == QLatin1String("friendlyName")) {
                a.friendly = value;
            } else if (key == QLatin1String("firstName")) {
                a.firstName = value;
            } else if (key == QLatin1String("lastName")) {
                a.lastName = value;
            } else if (key == QLatin1String("birthDate")) {
                a.birthDate = value;
            } else {
                return Reply{400, 1000, {}, QStringLiteral("Unknown field")};
            }
        }
        // The presence tells others about the new name; the myInfo event that follows goes to the
        // account's own sessions, so they all learn of a change made in one of them.
        announcePresence(a.login);
        queueToAccount(a.login, QStringLiteral("myInfo"), myInfo(a));
        return Reply{200, 0, {{QStringLiteral("profile"), memberRecord(a)}}, {}};
    }
    if (path != QLatin1String("memberDir/search")) {
        return Reply{404, 0, {}, QStringLiteral("No such method")};
    }
    const auto pairs = innerPairs(request.param(QStringLiteral("match")));
    // An empty or unreadable match would otherwise fit every account, since a search with no
    // conditions rejects nobody.
    if (pairs.isEmpty()) {
        return Reply{400, 1000, {}, QStringLiteral("Nothing to match")};
    }
    // Tests one condition against one account. Fields are compared whole and without regard to
    // case; only keyword looks for a part of the text, in the login and the names.
    const auto matches = [this](const Account& a, const QString& key, const QString& value) {
        const auto same = [&value](const QString& field) {
            return field.compare(value, Qt::CaseInsensitive) == 0;
        };
        if (key == QLatin1String("keyword")) {
            return a.login.contains(value, Qt::CaseInsensitive) ||
                   a.friendly.contains(value, Qt::CaseInsensitive) ||
                   a.firstName.contains(value, Qt::CaseInsensitive) ||
                   a.lastName.contains(value, Qt::CaseInsensitive);
        }
        if (key == QLatin1String("email")) {
            return same(a.login + QStringLiteral("@uvo.test"));
        }
        if (key == QLatin1String("uin")) {
            return same(a.login);
        }
        if (key == QLatin1String("firstName")) {
            return same(a.firstName);
        }
        if (key == QLatin1String("lastName")) {
            return same(a.lastName);
        }
        if (key == QLatin1String("friendlyName")) {
            return same(a.friendly);
        }
        // For this key, as for online and photo, the value is not looked at: naming the key is the
        // condition.
        if (key == QLatin1String("authRequired")) {
            return a.authRequired;
        }
        if (key == QLatin1String("online")) {
            return isOnline(a) && !a.invisible;
        }
        if (key == QLatin1String("photo")) {
            return !a.avatar.isEmpty();
        }
        if (key == QLatin1String("gender")) {
            return same(a.gender);
        }
        if (key == QLatin1String("homeAddress.city")) {
            return same(a.city);
        }
        if (key == QLatin1String("age")) {
            // Both ends are included: "18-25" takes ages 18 and 25. The value must split into
            // exactly two parts, so "18" alone matches nobody. The age of an account without a
            // valid birth date is -1, which lies below any lower end the split can give.
            const QStringList range = value.split(QLatin1Char('-'));
            const int age = ageOf(a.birthDate);
            return range.size() == 2 && age >= range[0].toInt() && age <= range[1].toInt();
        }
        // An unknown key fits no account, so the search succeeds with an empty list where update
        // would refuse it.
        return false;
    };
    // A missing, zero, negative or non-numeric nToGet means 20, and 500 is cut to 100. A negative
    // nToSkip counts as 0.
    const int toGet = qBound(1,
                             request.param(QStringLiteral("nToGet")).toInt() > 0
                                 ? request.param(QStringLiteral("nToGet")).toInt()
                                 : 20,
                             100);
    const int toSkip = qMax(0, request.param(QStringLiteral("nToSkip")).toInt());
    QJsonArray found;
    int total = 0;
    // A record has to meet every condition to be counted.
    for (const Account& a : std::as_const(accounts_)) {
        bool all = true;
        for (const auto& [key, value] : pairs) {
            all = all && matches(a, key, value);
        }
        if (!all) {
            continue;
        }
        // total counts the matches met so far, including those skipped and those past the page.
        // With 45 matches, nToSkip 20 and nToGet 10, the page holds the 21st to the 30th and
        // numResults says 45.
        if (total >= toSkip && found.size() < toGet) {
            found.append(QJsonObject{{QStringLiteral("profile"), memberRecord(a)}});
        }
        ++total;
    }
    return Reply{200, 0, {{QStringLiteral("infoArray"), found}, {QStringLiteral("numResults"), total}}, {}};
}

UvoServer::Reply UvoServer::uploadExpression(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    // The picture is the raw body of the request, so type and the session's parameters have to
    // come in the query. Its format is not checked here; getExpression looks at the first bytes
    // when it serves the picture.
    if (request.param(QStringLiteral("type")) != QLatin1String("buddyIcon") || request.body.isEmpty() ||
        request.body.size() > kMaxPictureBytes) {
        return Reply{400, 1000, {}, QStringLiteral("Picture empty or too large")};
    }
    Account& a = *account(s->login);
    a.avatar = request.body;
    // Built from whole seconds, because Last-Modified carries no fractions. With a stored time of
    // 10.4 s the client would send back 10, which is earlier, and would never get a 304.
    a.avatarTime = QDateTime::fromSecsSinceEpoch(now(), Qt::UTC);
    announcePresence(a.login);
    return Reply{
        200, 0, {{QStringLiteral("id"), QString(QStringLiteral("buddyIcon-") + nextId(QString()))}}, {}};
}

// Answers through the responder itself instead of returning a Reply, since it needs its own
// status, content type and headers, and a body that is not JSON. It asks for no session. For HEAD
// the same answer is built and headOnly keeps the body back.
void UvoServer::getExpression(const http::Request& request, const http::Responder& responder) {
    http::Response out;
    out.headOnly = request.method == "HEAD";
    const Account* a = account(request.param(QStringLiteral("t")));
    // A login that begins with "broken" gets a 500 even if it has a picture, which gives a test a
    // server error on demand. An unknown member and one without a picture both get 404.
    if (a && a->login.startsWith(QLatin1String("broken"))) {
        out.status = 500;
    } else if (!a || a->avatar.isEmpty()) {
        out.status = 404;
    }
    if (out.status != 200) {
        out.contentType = "text/html; charset=utf-8";
        out.body = avatars::errorPage(out.status);
        responder.send(out);
        return;
    }
    // The C locale keeps the English day and month names that HTTP dates use, whatever the
    // system's language.
    const QByteArray lastModified =
        QLocale::c().toString(a->avatarTime.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
        " GMT";
    out.headers.append({"Last-Modified", lastModified});
    const QByteArray since = request.header("if-modified-since");
    // Cuts off the four characters of " GMT" before parsing; qMin keeps the cut within a shorter
    // or empty header. A date that does not parse is ignored and the picture is sent in full.
    const QDateTime sinceTime =
        QLocale::c().toDateTime(QString::fromLatin1(since).chopped(qMin<qsizetype>(4, since.size())),
                                QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    if (!since.isEmpty() && sinceTime.isValid()) {
        QDateTime utc = sinceTime;
        // The text was parsed as local time. This keeps the clock reading and only relabels it as
        // UTC; a conversion would shift it by the local offset and spoil the comparison.
        utc.setTimeSpec(Qt::UTC);
        // An equal time counts as unchanged, which is the usual case: the client sends back the
        // Last-Modified it was given.
        if (utc >= a->avatarTime) {
            out.status = 304;
            out.contentType.clear();
            responder.send(out);
            return;
        }
    }
    // Recognises a PNG by its first four bytes; anything else goes out as JPEG.
    out.contentType = a->avatar.startsWith("\x89PNG") ? "image/png" : "image/jpeg";
    out.body = a->avatar;
    responder.send(out);
}

// ---- Calls and services ----------------------------------------------------------------------------------

UvoServer::Reply UvoServer::voip(const QString& path, const http::Request& request) {
    // The server only passes call events between the two accounts. requestSession makes the
    // session id and invites the other side; accept, decline and signal then name that id and
    // become voip events for the member in "t", with the caller as peer.
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    const QString to = request.param(QStringLiteral("t"));
    if (!account(to)) {
        return Reply{404, 0, {}, QStringLiteral("No such member")};
    }
    if (path == QLatin1String("voip/requestSession")) {
        QJsonObject record =
            inviteToCall(s->login, to, request.param(QStringLiteral("video")) == QLatin1String("1"));
        if (to == QLatin1String("echo")) {
            answerAsEcho(s->login, record.value(QStringLiteral("sessionId")).toString());
        }
        // The invitation sent to the callee names the caller as peer, so inviteToCall leaves the
        // field out of the record it returns, and the caller's copy gets the callee here.
        record.insert(QStringLiteral("peer"), to);
        return Reply{200, 0, record, {}};
    }
    const QString sessionId = request.param(QStringLiteral("sessionId"));
    if (sessionId.isEmpty()) {
        return Reply{400, 1000, {}, QStringLiteral("Missing session id")};
    }
    // The session id is passed on as given; there is no list of running calls it is compared with.
    QJsonObject event{{QStringLiteral("sessionId"), sessionId}, {QStringLiteral("peer"), s->login}};
    if (path == QLatin1String("voip/accept")) {
        event.insert(QStringLiteral("kind"), QStringLiteral("accept"));
    } else if (path == QLatin1String("voip/decline")) {
        event.insert(QStringLiteral("kind"), QStringLiteral("decline"));
    } else if (path == QLatin1String("voip/signal")) {
        const QString data = request.param(QStringLiteral("data"));
        if (!signalFits(data)) {
            return Reply{400, 1000, {}, QStringLiteral("Signal empty or too large")};
        }
        event.insert(QStringLiteral("kind"), QStringLiteral("signal"));
        event.insert(QStringLiteral("data"), data);
    } else {
        return Reply{404, 0, {}, QStringLiteral("No such method")};
    }
    queueToAccount(to, QStringLiteral("voip"), event);
    return Reply{};
}

QJsonObject UvoServer::inviteToCall(const QString& from, const QString& to, bool video) {
    // A random 64-bit number in hexadecimal without leading zeros, so up to 16 digits and not
    // always 16.
    const QString id = QString::fromLatin1(QByteArray::number(QRandomGenerator::global()->generate64(), 16));
    // The loopback network's own STUN and relay servers, as numeric addresses.
    const testnet::voip::CallServerAddresses servers = testnet::voip::callServerAddresses();
    QJsonObject record{{QStringLiteral("sessionId"), id},
                       {QStringLiteral("stun"), QString(QStringLiteral("stun:") + servers.stun)},
                       {QStringLiteral("udpRelays"), servers.udpRelay},
                       {QStringLiteral("tcpRelays"), servers.tcpRelay},
                       {QStringLiteral("video"), video ? 1 : 0}};
    // A copy, so that kind and peer go to the callee alone while the caller's reply and offerCall
    // get the bare record. Both sides receive the same id and the same relay addresses.
    QJsonObject invite = record;
    invite.insert(QStringLiteral("kind"), QStringLiteral("invite"));
    invite.insert(QStringLiteral("peer"), from);
    queueToAccount(to, QStringLiteral("voip"), invite);
    return record;
}

bool UvoServer::signalFits(const QString& data) {
    // The text is measured as UTF-8, so 40000 Cyrillic letters make 80000 bytes and are refused
    // although they are fewer than 65536 characters.
    return !data.isEmpty() && data.toUtf8().size() <= kMaxSignalBytes;
}

// Starts a call without a request from a client. Returns an empty text when the called member does
// not exist or has no session; otherwise it remembers the id, which sendCallText requires before
// it sends anything for the call.
QString UvoServer::offerCall(const QString& from, const QString& to) {
    if (!account(to) || sessionsOf(to).isEmpty()) {
        return {};
    }
    const QString id = inviteToCall(from, to, false).value(QStringLiteral("sessionId")).toString();
    offeredCalls_.insert(id);
    return id;
}

bool UvoServer::sendCallText(const QString& from, const QString& to, const QString& sessionId,
                             const QString& text) {
    // Ids from voip/requestSession are not in offeredCalls_, so text can be sent this way only
    // into calls begun by offerCall. False means that nothing was queued.
    if (!offeredCalls_.contains(sessionId) || !signalFits(text) || sessionsOf(to).isEmpty()) {
        return false;
    }
    queueToAccount(to, QStringLiteral("voip"),
                   QJsonObject{{QStringLiteral("sessionId"), sessionId},
                               {QStringLiteral("peer"), from},
                               {QStringLiteral("kind"), QStringLiteral("signal")},
                               {QStringLiteral("data"), text}});
    return true;
}

void UvoServer::answerAsEcho(const QString& caller, const QString& sessionId) {
    // A moment later, once the caller holds the session this answer names: the echo takes the call, and
    // its side of the call is a peer reached at the relay's phone gateway, which sends the caller's
    // media back to it.
    QTimer::singleShot(kEchoAnswerDelayMs, this, [this, caller, sessionId] {
        // The part both events share; each is a copy with its own kind. The accept is queued
        // before the signal, so the caller learns that the call was taken before it gets the
        // echo's side of it.
        const QJsonObject from{{QStringLiteral("sessionId"), sessionId},
                               {QStringLiteral("peer"), QStringLiteral("echo")}};
        QJsonObject accept = from;
        accept.insert(QStringLiteral("kind"), QStringLiteral("accept"));
        queueToAccount(caller, QStringLiteral("voip"), accept);
        QJsonObject signal = from;
        signal.insert(QStringLiteral("kind"), QStringLiteral("signal"));
        signal.insert(QStringLiteral("data"), QString::fromUtf8(testnet::voip::echoCallSignalling()));
        queueToAccount(caller, QStringLiteral("voip"), signal);
    });
}

UvoServer::Reply UvoServer::service(const QString& path, const http::Request& request) {
    // Needs a signed token but no session: the account is the token's.
    Token* token = nullptr;
    if (auto failure = requireSigned(request, urlOf(request), &token)) {
        return *failure;
    }
    Account& a = *account(token->login);
    const QString name = request.param(QStringLiteral("serviceName"));
    if (name.isEmpty()) {
        return Reply{400, 1000, {}, QStringLiteral("Missing service")};
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < a.services.size(); ++i) {
        if (a.services[i].toObject().value(QStringLiteral("name")).toString() == name) {
            index = i;
        }
    }
    // Objects in a QJsonArray come out as copies, so the entry is changed here and written back
    // below. A service not seen before starts with its name alone and is appended. An unknown
    // method returns before the write and leaves the list as it was.
    QJsonObject entry =
        index >= 0 ? a.services[index].toObject() : QJsonObject{{QStringLiteral("name"), name}};
    if (path == QLatin1String("service/setCredentials")) {
        // Any non-empty service token counts as connected and an empty one as disconnected; the
        // token itself is not stored.
        entry.insert(QStringLiteral("connected"),
                     request.param(QStringLiteral("serviceToken")).isEmpty() ? 0 : 1);
    } else if (path == QLatin1String("service/setConnection")) {
        entry.insert(QStringLiteral("connected"),
                     request.param(QStringLiteral("connected")) == QLatin1String("1") ? 1 : 0);
    } else if (path == QLatin1String("service/setAttributes")) {
        entry.insert(QStringLiteral("autoLogin"),
                     request.param(QStringLiteral("autoLogin")) == QLatin1String("1") ? 1 : 0);
    } else {
        return Reply{404, 0, {}, QStringLiteral("No such method")};
    }
    if (index >= 0) {
        a.services[index] = entry;
    } else {
        a.services.append(entry);
    }
    // The account's sessions get the whole list of services, not just the changed entry.
    queueToAccount(a.login, QStringLiteral("service"), {{QStringLiteral("services"), a.services}});
    return Reply{};
}

// ---- Registration and replacement ------------------------------------------------------------------------

UvoServer::Reply UvoServer::smsreg(const QString& path, const http::Request& request) {
    // The phone steps depend on each other: requestPhoneValidation hands out a trans_id and makes
    // a code, and loginWithPhoneNumber or attachPhoneNumber then has to present both with the same
    // number. Everything up to the login works without a token, because the login is what issues
    // one; attaching and replacing need a signed request.
    if (request.method != "POST" || request.param(QStringLiteral("k")) != QLatin1String(kClientKey)) {
        return Reply{400, 1000, {}, QStringLiteral("POST with the client key required")};
    }
    const Reply missing{400, 1000, {}, QStringLiteral("Missing or wrong parameter")};
    if (path == QLatin1String("smsreg/normalizePhoneNumber.php")) {
        const QString country = digitsOf(request.param(QStringLiteral("countryCode")));
        QString number = digitsOf(request.param(QStringLiteral("phoneNumber")));
        if (number.size() < 5) {
            return missing;
        }
        // Up to ten digits are taken as a national number and get the country code, even if they
        // happen to begin with its digits. With country 1, "2025550123" becomes "12025550123",
        // while "12025550123" has eleven digits, starts with 1 and stays.
        if (!number.startsWith(country) || number.size() <= 10) {
            number = country + number;
        }
        return Reply{200, 0, {{QStringLiteral("msisdn"), number}, {QStringLiteral("smsEnabled"), 1}}, {}};
    }
    if (path == QLatin1String("smsreg/requestPhoneValidation.php")) {
        const QString msisdn = digitsOf(request.param(QStringLiteral("msisdn")));
        if (msisdn.size() < 5) {
            return missing;
        }
        const QString transId = nextId(QStringLiteral("t"));
        // bounded(9000) gives 0 to 8999, so the code runs from 1000 to 9999 and always has four
        // digits. lastSmsCode_ holds only the newest one, while each validation keeps its own.
        lastSmsCode_ = QString::number(1000 + QRandomGenerator::global()->bounded(9000));
        validations_.insert(transId, Validation{msisdn, lastSmsCode_});
        return Reply{200, 0, {{QStringLiteral("msisdn"), msisdn}, {QStringLiteral("trans_id"), transId}}, {}};
    }
    // Gives the number only if the transaction is known and both the code and the number belong to
    // it. The number is compared as sent, so it has to be the digits that requestPhoneValidation
    // returned, without a plus.
    const auto validated = [this, &request]() -> std::optional<QString> {
        const auto it = validations_.constFind(request.param(QStringLiteral("trans_id")));
        if (it == validations_.cend() || it->code != request.param(QStringLiteral("sms_code")) ||
            it->msisdn != request.param(QStringLiteral("msisdn"))) {
            return std::nullopt;
        }
        return it->msisdn;
    };
    if (path == QLatin1String("smsreg/loginWithPhoneNumber.php")) {
        const auto msisdn = validated();
        if (!msisdn) {
            return missing;
        }
        // A validation is good for one successful use. A wrong code returns earlier and leaves it
        // in place, so the client can try again.
        validations_.remove(request.param(QStringLiteral("trans_id")));
        // Accounts keep the phone with its plus, the form that isPhoneAddress accepts and sendIM
        // compares.
        const QString phone = QLatin1Char('+') + *msisdn;
        QString login;
        for (const Account& a : std::as_const(accounts_)) {
            if (a.phone == phone) {
                login = a.login;
            }
        }
        const bool created = login.isEmpty();
        // The first login with a number creates an account whose login is the phone itself; later
        // logins find it by its phone field and report newUser as 0.
        if (created) {
            login = phone;
            addAccount(login, QString());
            accounts_[login].phone = phone;
        }
        Token token;
        // Two random 64-bit numbers in hexadecimal, joined. This text is the key in tokens_ and
        // what the client sends back as "a".
        token.a = QString::fromLatin1(QByteArray::number(QRandomGenerator::global()->generate64(), 16)) +
                  QString::fromLatin1(QByteArray::number(QRandomGenerator::global()->generate64(), 16));
        token.login = login;
        // 24 random bytes make 32 Base64 characters without padding. The client gets the same
        // text, and it serves as the HMAC key for both sides.
        QByteArray key(24, Qt::Uninitialized);
        for (char& c : key) {
            c = char(QRandomGenerator::global()->bounded(256));
        }
        token.sessionKey = key.toBase64();
        // 30 days in seconds. The reply states the same number as expiresIn, so the two have to
        // change together.
        token.expires = now() + 2592000;
        tokens_.insert(token.a, token);
        return Reply{200,
                     0,
                     {{QStringLiteral("newUser"), created ? 1 : 0},
                      {QStringLiteral("sessionKey"), QString::fromLatin1(token.sessionKey)},
                      {QStringLiteral("hostTime"), QString::number(now())},
                      {QStringLiteral("loginId"), login},
                      {QStringLiteral("autoCreated"), created ? 1 : 0},
                      {QStringLiteral("token"),
                       QJsonObject{{QStringLiteral("a"), token.a},
                                   {QStringLiteral("expiresIn"), QStringLiteral("2592000")}}}},
                     {}};
    }
    Token* token = nullptr;
    if (auto failure = requireSigned(request, urlOf(request), &token)) {
        return *failure;
    }
    if (path == QLatin1String("smsreg/attachPhoneNumber.php")) {
        const auto msisdn = validated();
        if (!msisdn) {
            return missing;
        }
        validations_.remove(request.param(QStringLiteral("trans_id")));
        // Replaces any earlier phone of the account. Other accounts are not searched for the same
        // number.
        account(token->login)->phone = QLatin1Char('+') + *msisdn;
        return Reply{};
    }
    if (path != QLatin1String("smsreg/replaceAccount.php")) {
        return Reply{404, 0, {}, QStringLiteral("No such method")};
    }
    // The inner URL proves that the caller also holds the phone account it replaces.
    const QByteArray inner =
        QByteArray::fromPercentEncoding(request.param(QStringLiteral("fromUinSignedUrl")).toUtf8());
    const qsizetype q = inner.indexOf('?');
    // The address must be exactly this server's, because the same text before the "?" goes into
    // the signature check below.
    if (q < 0 || QString::fromUtf8(inner.left(q)) != http_.origin() + QStringLiteral("/replaceAccount")) {
        return missing;
    }
    const http::Pairs innerParams = http::parsePairs(inner.mid(q + 1));
    QString fromToken;
    for (const auto& [key, value] : innerParams) {
        if (key == QLatin1String("a") && fromToken.isEmpty()) {
            fromToken = value;
        }
    }
    auto from = tokens_.find(fromToken);
    // Replacing an account by itself is refused: its own tokens would be revoked and its sessions
    // dropped at the end.
    if (from == tokens_.end() || from->revoked || from->login == token->login) {
        return Reply{401, 0, {}, QStringLiteral("Unknown account to replace")};
    }
    // The inner URL is never requested; it is only signed, with POST as its method and the session
    // key of the account to be replaced.
    if (checkSignature("POST", QString::fromUtf8(inner.left(q)), innerParams, from->sessionKey) !=
        SignatureCheck::Good) {
        return Reply{400, 1014, {}, QStringLiteral("Signature invalid")};
    }
    const QString phoneLogin = from->login;
    // A copy, because the account may be removed from accounts_ further down while its phone,
    // password and groups are still being read.
    Account phoneAccount = accounts_.value(phoneLogin);
    Account& target = *account(token->login);
    // Groups are matched by name. If both accounts have "Friends", with a and b on the phone
    // account and b on the target, the target ends with b, a. A group the target lacks is created
    // with an id from the target's own counter, since ids of two accounts may coincide.
    for (const Group& group : phoneAccount.groups) {
        qsizetype index = -1;
        for (qsizetype i = 0; i < target.groups.size(); ++i) {
            if (target.groups[i].name == group.name) {
                index = i;
            }
        }
        if (index < 0) {
            target.groups.append(Group{group.name, target.nextGroupId++, {}});
            index = target.groups.size() - 1;
        }
        for (const QString& buddy : group.buddies) {
            // The phone account may have listed the target itself, which must not become its own
            // buddy.
            if (!target.groups[index].buddies.contains(buddy) && buddy != target.login) {
                target.groups[index].buddies.append(buddy);
            }
        }
    }
    if (!phoneAccount.phone.isEmpty()) {
        target.phone = phoneAccount.phone;
    }
    // The old account's tokens and sessions end even if the account itself stays.
    revokeTokens(phoneLogin);
    dropSessions(phoneLogin);
    // Only an account without a password is removed; one with a password remains, with its groups
    // and phone as they were.
    if (phoneAccount.password.isEmpty()) {
        accounts_.remove(phoneLogin);
    }
    pushBuddyList(target.login);
    return Reply{};
}

} // namespace testnet::uvo
