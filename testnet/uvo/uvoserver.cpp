/*
 * Runs an in-memory HTTP server for a messaging API, with accounts, tokens, sessions and message
 * queues held in member containers. A request enters handle, which may hold it or fail it on
 * demand, then dispatch picks a method whose Reply is wrapped in a JSON envelope by answer.
 * Sign-in yields a token, a signed startSession turns the token into a session, and later calls
 * name that session. Changes made by one user reach others as numbered events on their sessions,
 * which fetchEvents hands out by long polling. Test hooks change the same state directly, so
 * injected messages and dropped sessions take the paths that real requests take.
 */
#include "testnet/uvo/uvoserver.h"

#include "testnet/avatars/png.h"
#include "testnet/uvo/signing.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

namespace testnet::uvo {

namespace {
// In seconds, like now(): 30 days of 86400 seconds.
constexpr qint64 kTokenLifetime = 2592000;
// Allowed distance in seconds, either way, between a request's ts and now(): 300 passes, 301 is
// refused.
constexpr qint64 kClockTolerance = 300;
// Above this size queue() drops the oldest events of the session first.
constexpr qsizetype kMaxEventsPerSession = 5000;
const QString kFriends = QStringLiteral("Friends");

// Gives two hex digits per byte, so randomHex(12) is 24 characters long. The buffer may start
// uninitialized because the loop writes every byte.
QString randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char& c : raw) {
        // The upper bound is exclusive, so the values run from 0 to 255.
        c = char(QRandomGenerator::global()->bounded(256));
    }
    return QString::fromLatin1(raw.toHex());
}
} // namespace

UvoServer::UvoServer() {
    http_.setHandler([this](const http::Request& request, const http::Responder& responder) {
        handle(request, responder);
    });
    seed();
}

UvoServer::~UvoServer() {
    stop();
}

bool UvoServer::start(QString* error) {
    return http_.listen(error);
}

// Sessions are destroyed directly, not through removeSession, so a waiting poll gets no "Session
// ended" reply. Accounts and tokens stay in place.
void UvoServer::stop() {
    sessions_.clear();
    http_.close();
}

// Passed on to the base class and to the HTTP layer; EndlessFetch is acted on in fetchEvents.
void UvoServer::setFault(Fault fault) {
    Service::setFault(fault);
    http_.setFault(fault);
}

// Ends in a slash so that method paths can be appended without a leading one, as fetchUrl does.
QString UvoServer::apiBase() const {
    return http_.origin() + QLatin1Char('/');
}

void UvoServer::writeConfig(ConfigWriter& config) const {
    config.set(QStringLiteral("uvo"), QStringLiteral("api"), apiBase());
    config.set(QStringLiteral("uvo"), QStringLiteral("auth"), apiBase());
    config.set(QStringLiteral("uvo"), QStringLiteral("web"), http_.origin());
    config.set(QStringLiteral("uvo"), QStringLiteral("key"), QString::fromLatin1(kClientKey));
}

// Must stay in step with seed(), which builds each password as the login plus "-pass".
QStringList UvoServer::demoLogins() const {
    return {QStringLiteral("uvo alice alice-pass"), QStringLiteral("uvo bob bob-pass"),
            QStringLiteral("uvo carol carol-pass")};
}

void UvoServer::seed() {
    const QStringList people = {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")};
    for (const QString& login : people) {
        // Each person lists the two others and echo; alice, for example, gets bob, carol and echo.
        QStringList others = people;
        others.removeAll(login);
        others.append(QStringLiteral("echo"));
        addAccount(login, login + QStringLiteral("-pass"), others);
    }
    // The loop above has created these entries, so operator[] finds them here and inserts nothing.
    Account& alice = accounts_[QStringLiteral("alice")];
    alice.friendly = QStringLiteral("Alice");
    alice.firstName = QStringLiteral("Алиса");
    alice.lastName = QStringLiteral("Иванова");
    alice.birthDate = QStringLiteral("1990-04-12");
    alice.city = QStringLiteral("Москва");
    alice.gender = QStringLiteral("female");
    Account& bob = accounts_[QStringLiteral("bob")];
    bob.friendly = QStringLiteral("Bob");
    bob.firstName = QStringLiteral("Борис");
    bob.lastName = QStringLiteral("Петров");
    bob.phone = QStringLiteral("+79990000001");
    bob.gender = QStringLiteral("male");
    bob.birthDate = QStringLiteral("1985-11-02");
    accounts_[QStringLiteral("carol")].friendly = QStringLiteral("Carol");
    // Echo has no password, so clientLogin refuses it, and alwaysOnline makes isOnline report it
    // as present without a session.
    Account echo;
    echo.login = QStringLiteral("echo");
    echo.friendly = QStringLiteral("Эхо");
    echo.state = QStringLiteral("online");
    echo.alwaysOnline = true;
    echo.avatar = avatars::generatedPng(echo.login);
    // A fixed time keeps the picture's timestamp the same from run to run.
    echo.avatarTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    accounts_.insert(echo.login, echo);
}

// Creates the account or updates an existing one. A friendly name already set is kept, and an
// empty buddy list leaves the groups as they were; otherwise all groups are replaced by the single
// default one.
void UvoServer::addAccount(const QString& login, const QString& password, const QStringList& buddies) {
    Account& account = accounts_[login];
    account.login = login;
    account.password = password;
    if (account.friendly.isEmpty()) {
        account.friendly = login;
    }
    if (!buddies.isEmpty()) {
        account.groups = {Group{kFriends, account.nextGroupId++, buddies}};
    }
    // Logins with these prefixes get no generated picture, so a new account of that kind has no
    // buddyIcon in buddyObject.
    if (!login.startsWith(QLatin1String("noavatar")) && !login.startsWith(QLatin1String("broken"))) {
        account.avatar = avatars::generatedPng(login);
        account.avatarTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    }
}

// Replaces the whole list and tells the user's open sessions. Each group takes a new id from
// nextGroupId, so ids from the old list are not used again. An unknown login is ignored.
void UvoServer::setGroups(const QString& login, const QList<QPair<QString, QStringList>>& groups) {
    Account* a = account(login);
    if (!a) {
        return;
    }
    a->groups.clear();
    for (const auto& [name, members] : groups) {
        a->groups.append(Group{name, a->nextGroupId++, members});
    }
    pushBuddyList(login);
}

QStringList UvoServer::groupNames(const QString& login) const {
    QStringList names;
    // value() returns a copy, which the range-for keeps alive for the loop; an unknown login gives
    // a default account.
    for (const Group& group : accounts_.value(login).groups) {
        names.append(group.name);
    }
    return names;
}

// The first group with a matching name wins. An unknown login or group gives an empty list.
QStringList UvoServer::buddiesOf(const QString& login, const QString& group) const {
    for (const Group& g : accounts_.value(login).groups) {
        if (g.name == group) {
            return g.buddies;
        }
    }
    return {};
}

QString UvoServer::phoneOf(const QString& login) const {
    return accounts_.value(login).phone;
}

// Counts sessions whether or not they are live, so the result can be above zero while isOnline
// says no.
int UvoServer::sessionCount(const QString& login) const {
    int count = 0;
    for (const auto& [id, s] : sessions_) {
        count += s->login == login ? 1 : 0;
    }
    return count;
}

int UvoServer::offlineCount(const QString& login) const {
    return int(accounts_.value(login).offline.size());
}

// Applies to one request only, because handle takes the entry out when it uses it. The path is
// written without a leading slash, and a second call for the same path replaces the first.
void UvoServer::failNext(const QString& path, int status, int detail) {
    failures_.insert(path, {status, detail});
}

// An empty path holds every method except expressions/get, which handle serves before it looks at
// holds. Releasing any path replays all the held requests, not just those for that path.
void UvoServer::holdAnswers(const QString& path, bool hold) {
    if (hold) {
        held_.insert(path);
        return;
    }
    held_.remove(path);
    // The list is moved out before the replay because handle appends to heldRequests_ again when a
    // request's path is still held, which would disturb a loop over the member itself.
    const auto pending = std::move(heldRequests_);
    heldRequests_.clear();
    for (const auto& [request, responder] : pending) {
        handle(request, responder);
    }
}

void UvoServer::dropSessions(const QString& login) {
    // Ids are gathered first because removeSession erases from sessions_, which must not happen
    // while the loop walks it.
    QStringList ids;
    for (const auto& [id, s] : sessions_) {
        if (s->login == login) {
            ids.append(id);
        }
    }
    for (const QString& id : ids) {
        removeSession(id);
    }
    // Announced once all sessions are gone, so that watchers are sent the resulting state.
    announcePresence(login);
}

// Only marks the tokens. Sessions built on them stay until their next request, when requireSession
// or fetchEvents sees the mark, removes the session and replies 462.
void UvoServer::revokeTokens(const QString& login) {
    for (Token& token : tokens_) {
        if (token.login == login) {
            token.revoked = true;
        }
    }
}

// Old session ids then get 440 and old tokens 401, as if the server had never issued them. Polls
// that were waiting get no answer.
void UvoServer::forgetSessionsAndTokens() {
    sessions_.clear();
    tokens_.clear();
}

// Token expiry, the ts check and the age of stored messages all use this clock, so changing
// clockOffset_ shifts them together.
qint64 UvoServer::now() const {
    return QDateTime::currentSecsSinceEpoch() + clockOffset_;
}

QString UvoServer::nextId(const QString& prefix) {
    return prefix + QString::number(++counter_);
}

// The number is the first event the client still wants. Session ids are plain hex, so the first
// arg() cannot bring in a stray placeholder for the second.
QString UvoServer::fetchUrl(const QString& session, qint64 seq) const {
    return apiBase() + QStringLiteral("yav/fetchEvents?yavsid=%1&seqNum=%2").arg(session).arg(seq);
}

// Encoding keeps a login with characters such as & or = inside the one t parameter.
QString UvoServer::pictureUrl(const QString& login) const {
    return apiBase() + QStringLiteral("expressions/get?t=%1&f=native&type=buddyIcon")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(login)));
}

// Gives the URL that requireSigned checks the signature against. It takes rawPath rather than the
// path that handle strips for dispatch.
QString UvoServer::urlOf(const http::Request& request) const {
    return http_.origin() + QString::fromUtf8(request.rawPath);
}

// Null for an unknown login. The pointer refers into accounts_, so don't keep it across changes to
// that container.
UvoServer::Account* UvoServer::account(const QString& login) {
    auto it = accounts_.find(login);
    return it == accounts_.end() ? nullptr : &it.value();
}

// Null for an unknown id. sessions_ owns the object through a unique_ptr, so the pointer survives
// the adding of other sessions but dangles once removeSession has run for this one.
UvoServer::Session* UvoServer::session(const QString& id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

// Returns a snapshot of non-owning pointers, in which no session may be used after it is removed.
QList<UvoServer::Session*> UvoServer::sessionsOf(const QString& login) {
    QList<Session*> list;
    for (auto& [id, s] : sessions_) {
        if (s->login == login) {
            list.append(s.get());
        }
    }
    return list;
}

// ---- Dispatch ---------------------------------------------------------------------------------------

void UvoServer::handle(const http::Request& request, const http::Responder& responder) {
    QString path = request.path;
    // All leading slashes go, so "//auth/getInfo" matches the same names in dispatch, holds and
    // failures as "auth/getInfo".
    while (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    // Recorded before any hold or failure, so tests also see requests that have not been answered
    // yet.
    requestCounts_[path] += 1;
    lastBodies_.insert(path, request.body);
    // This method answers through the responder itself, bypassing the JSON envelope, holds and
    // injected failures.
    if (path == QLatin1String("expressions/get")) {
        getExpression(request, responder);
        return;
    }
    // An empty entry in held_ stands for every path.
    if (held_.contains(path) || held_.contains(QString())) {
        heldRequests_.append({request, responder});
        return;
    }
    if (failures_.contains(path)) {
        // take() removes the entry, so the next request for this path is served normally. After
        // failNext("im/sendIM", 500, 7), one reply has statusCode 500 and statusDetailCode 7.
        const auto [status, detail] = failures_.take(path);
        answer(request, responder, Reply{status, detail, {}, QStringLiteral("Injected failure")});
        return;
    }
    // A method that keeps or uses the responder itself sets this flag; its returned Reply is then
    // ignored, and the request is not answered twice.
    bool deferred = false;
    const Reply reply = dispatch(path, request, responder, &deferred);
    if (!deferred) {
        answer(request, responder, reply);
    }
}

// The status goes into the JSON body as statusCode; no HTTP status is set here. An empty text
// becomes "OK" for 200 and "Error" for anything else.
void UvoServer::answer(const http::Request& request, const http::Responder& responder, const Reply& reply) {
    QJsonObject response;
    response.insert(QStringLiteral("statusCode"), reply.status);
    response.insert(QStringLiteral("statusText"),
                    reply.text.isEmpty()
                        ? (reply.status == 200 ? QStringLiteral("OK") : QStringLiteral("Error"))
                        : reply.text);
    if (reply.detail != 0) {
        response.insert(QStringLiteral("statusDetailCode"), reply.detail);
    }
    response.insert(QStringLiteral("requestId"), request.param(QStringLiteral("r")));
    response.insert(QStringLiteral("data"), reply.data);
    http::Response out;
    out.body =
        QJsonDocument(QJsonObject{{QStringLiteral("response"), response}}).toJson(QJsonDocument::Compact);
    responder.send(out);
}

// Exact names and prefixes are tried from top to bottom, and the first match wins. Only
// fetchEvents is given the responder and the deferred flag.
UvoServer::Reply UvoServer::dispatch(const QString& path, const http::Request& request,
                                     const http::Responder& responder, bool* deferred) {
    if (path == QLatin1String("auth/clientLogin")) {
        return clientLogin(request);
    }
    if (path == QLatin1String("auth/getInfo")) {
        return getInfo(request);
    }
    if (path.startsWith(QLatin1String("smsreg/"))) {
        return smsreg(path, request);
    }
    if (path == QLatin1String("yav/startSession")) {
        return startSession(request);
    }
    if (path == QLatin1String("yav/fetchEvents")) {
        return fetchEvents(request, responder, deferred);
    }
    if (path == QLatin1String("yav/endSession")) {
        return endSession(request);
    }
    if (path == QLatin1String("yav/setSessionParam")) {
        return setSessionParam(request);
    }
    if (path == QLatin1String("presence/setState")) {
        return setState(request);
    }
    if (path == QLatin1String("presence/setStatus")) {
        return setStatus(request);
    }
    if (path == QLatin1String("presence/get")) {
        return presenceGet(request);
    }
    if (path == QLatin1String("im/sendIM")) {
        return sendIM(request);
    }
    if (path == QLatin1String("im/setTyping")) {
        return setTyping(request);
    }
    // This name and authorizeUser must be tested before the "buddylist/" prefix below, or listEdit
    // would receive them.
    if (path == QLatin1String("buddylist/requestAuthorization")) {
        return requestAuthorization(request);
    }
    if (path == QLatin1String("buddylist/authorizeUser")) {
        return authorizeUser(request);
    }
    if (path.startsWith(QLatin1String("buddylist/"))) {
        return listEdit(path, request);
    }
    if (path.startsWith(QLatin1String("preference/"))) {
        return permitDeny(path, request);
    }
    if (path.startsWith(QLatin1String("memberDir/"))) {
        return memberDir(path, request);
    }
    if (path == QLatin1String("expressions/upload")) {
        return uploadExpression(request);
    }
    if (path.startsWith(QLatin1String("voip/"))) {
        return voip(path, request);
    }
    if (path.startsWith(QLatin1String("service/"))) {
        return service(path, request);
    }
    return Reply{404, 0, {}, QStringLiteral("No such method")};
}

// Returns a Reply to send on failure, or nullopt with *out set. Callers must return the failure at
// once, since *out is not assigned then. The checks run in order: client key, session, token.
std::optional<UvoServer::Reply> UvoServer::requireSession(const http::Request& request, Session** out) {
    if (request.param(QStringLiteral("k")) != QLatin1String(kClientKey)) {
        return Reply{400, 1000, {}, QStringLiteral("Unknown client key")};
    }
    Session* s = session(request.param(QStringLiteral("yavsid")));
    if (!s) {
        return Reply{440, 0, {}, QStringLiteral("Session does not exist")};
    }
    const Token token = tokens_.value(s->token);
    if (token.revoked) {
        // If a poll is waiting on this session it ends with 440, while the present caller gets
        // 462.
        removeSession(s->id);
        return Reply{462, 0, {}, QStringLiteral("Token revoked")};
    }
    *out = s;
    return std::nullopt;
}

// Same contract as requireSession, but for calls that prove themselves with a token and a
// signature. The cheap checks come first, so a stale clock is reported as 1015 even if the
// signature is wrong as well. *out points into tokens_.
std::optional<UvoServer::Reply> UvoServer::requireSigned(const http::Request& request, const QString& url,
                                                         Token** out) {
    const http::Pairs pairs = request.params();
    if (request.param(QStringLiteral("k")) != QLatin1String(kClientKey)) {
        return Reply{400, 1000, {}, QStringLiteral("Unknown client key")};
    }
    auto it = tokens_.find(request.param(QStringLiteral("a")));
    // A token still works in the second in which it expires, since only expires < now() is
    // refused.
    if (it == tokens_.end() || it->expires < now()) {
        return Reply{401, 0, {}, QStringLiteral("Authentication required")};
    }
    if (it->revoked) {
        return Reply{462, 0, {}, QStringLiteral("Token revoked")};
    }
    bool ok = false;
    const qint64 ts = request.param(QStringLiteral("ts")).toLongLong(&ok);
    // A ts that is not a number is treated like one that is too far off. The reply carries the
    // server's time: with now() at 1400, a ts of 1000 differs by 400, so the client gets detail
    // 1015 and ts 1400.
    if (!ok || qAbs(ts - now()) > kClockTolerance) {
        return Reply{400, 1015, {{QStringLiteral("ts"), now()}}, QStringLiteral("Client time invalid")};
    }
    switch (checkSignature(request.method, url, pairs, it->sessionKey)) {
    case SignatureCheck::Good:
        break;
    // All three failures give the same reply, so a client can't tell a missing signature from a
    // wrong one.
    case SignatureCheck::Missing:
    case SignatureCheck::Bad:
    case SignatureCheck::Unsafe:
        return Reply{400, 1014, {}, QStringLiteral("Signature invalid")};
    }
    *out = &it.value();
    return std::nullopt;
}

// ---- Sign-in and session -------------------------------------------------------------------------------

UvoServer::Reply UvoServer::clientLogin(const http::Request& request) {
    if (request.method != "POST") {
        return Reply{400, 1000, {}, QStringLiteral("POST required")};
    }
    if (request.param(QStringLiteral("devId")) != QLatin1String(kClientKey)) {
        return Reply{400, 1000, {}, QStringLiteral("Unknown client key")};
    }
    if (loginRateLimited_) {
        return Reply{607, 0, {}, QStringLiteral("Rate limited")};
    }
    const QString login = request.param(QStringLiteral("s"));
    const QString password = request.param(QStringLiteral("pwd"));
    // has() separates a missing password, which is a bad request, from an empty one, which goes on
    // to the login check and fails there with 330.
    if (login.isEmpty() || !request.has(QStringLiteral("pwd"))) {
        return Reply{400, 1000, {}, QStringLiteral("Missing parameter")};
    }
    const Account* a = account(login);
    // An account without a password can't sign in at all, not even with an empty one. An unknown
    // login and a wrong password get the same reply.
    if (!a || a->password.isEmpty() || a->password != password) {
        return Reply{330, 0, {}, QStringLiteral("Invalid login or password")};
    }
    Token token;
    token.a = randomHex(16);
    token.login = login;
    const QString secret = randomHex(12);
    // The key is derived from the password and a new secret. Only the secret is sent back, so the
    // client has to derive the same key itself to sign later requests.
    token.sessionKey = sessionKeyFor(password, secret);
    token.expires = now() + kTokenLifetime;
    tokens_.insert(token.a, token);
    // hostTime gives the client the server's clock, from which it can produce a ts inside the
    // tolerance.
    QJsonObject data{{QStringLiteral("token"), QJsonObject{{QStringLiteral("a"), token.a},
                                                           {QStringLiteral("expiresIn"), kTokenLifetime}}},
                     {QStringLiteral("sessionSecret"), secret},
                     {QStringLiteral("hostTime"), now()},
                     {QStringLiteral("loginId"), login}};
    return Reply{200, 0, data, {}};
}

UvoServer::Reply UvoServer::getInfo(const http::Request& request) {
    Token* token = nullptr;
    if (auto failure = requireSigned(request, urlOf(request), &token)) {
        return *failure;
    }
    // A signed call extends the same token: its expiry moves to 30 days from now, and its id and
    // session key don't change.
    token->expires = now() + kTokenLifetime;
    return Reply{200,
                 0,
                 {{QStringLiteral("token"), QJsonObject{{QStringLiteral("a"), token->a},
                                                        {QStringLiteral("expiresIn"), kTokenLifetime}}}},
                 {}};
}

// Creates the session, then fills its queue in a fixed order: own info, buddy list, presence of
// visible buddies, pending authorization requests, stored messages. The client thus has the list
// before the events that refer to it.
UvoServer::Reply UvoServer::startSession(const http::Request& request) {
    Token* token = nullptr;
    if (auto failure = requireSigned(request, urlOf(request), &token)) {
        return *failure;
    }
    Account* a = account(token->login);
    if (!a) {
        return Reply{460, 0, {}, QStringLiteral("Account removed")};
    }
    auto s = std::make_unique<Session>();
    s->id = randomHex(12);
    s->login = a->login;
    s->token = token->a;
    // Moving the unique_ptr into the map leaves the Session where it is on the heap, so this
    // reference stays valid.
    Session& created = *s;
    const QString id = s->id;
    sessions_.emplace(id, std::move(s));

    const QString view = request.param(QStringLiteral("view"));
    // Without a view the account keeps its former state and the session is not live, so it doesn't
    // make the user online until setState is called.
    if (!view.isEmpty()) {
        a->state = view;
        a->invisible = request.param(QStringLiteral("invisible")) == QLatin1String("1");
    }
    queue(created, QStringLiteral("myInfo"), myInfo(*a));
    queue(created, QStringLiteral("buddylist"), buddyListData(*a));
    for (const Group& group : a->groups) {
        for (const QString& buddy : group.buddies) {
            const Account* member = account(buddy);
            // Only buddies visible to this user get a presence event; the others are already shown
            // as offline in the buddy list.
            if (member && visibleState(*member, a->login) != QLatin1String("offline")) {
                queue(created, QStringLiteral("presence"), buddyObject(*member, a->login));
            }
        }
    }
    // Requests are not removed here, so every new session is told again while they are pending. A
    // requester without an account is shown by login.
    for (auto it = a->authRequests.cbegin(); it != a->authRequests.cend(); ++it) {
        const Account* requester = account(it.key());
        queue(created, QStringLiteral("userAddedToBuddyList"),
              {{QStringLiteral("requester"), it.key()},
               {QStringLiteral("displayId"), requester ? requester->friendly : it.key()},
               {QStringLiteral("msg"), it.value()},
               {QStringLiteral("authRequested"), 1}});
    }
    // Stored messages go to the first session that starts and are then gone; a second session gets
    // none of them. clear() puts the moved-from list into a known empty state.
    const auto kept = std::move(a->offline);
    a->offline.clear();
    for (const StoredMessage& message : kept) {
        // Messages kept for more than 30 days are dropped without notice.
        if (message.time + 30 * 86400 >= now()) {
            queue(created, QStringLiteral("offlineIM"), message.eventData);
        }
    }
    if (!view.isEmpty()) {
        // Must be set before the announcement, because isOnline counts live sessions only.
        created.live = true;
        announcePresence(a->login);
    }
    QJsonObject data{{QStringLiteral("yavsid"), created.id},
                     {QStringLiteral("fetchBaseURL"), fetchUrl(created.id, 1)},
                     {QStringLiteral("ts"), now()},
                     {QStringLiteral("myInfo"), myInfo(*a)},
                     {QStringLiteral("renewToken"), 0}};
    return Reply{200, 0, data, {}};
}

// Discards the events the client has acknowledged, ends an older poll if one is waiting, and then
// either answers at once or parks the responder. A parked poll is completed by a new event, by its
// timer, by a newer poll or by the removal of the session.
UvoServer::Reply UvoServer::fetchEvents(const http::Request& request, const http::Responder& responder,
                                        bool* deferred) {
    Session* s = session(request.param(QStringLiteral("yavsid")));
    if (!s) {
        return Reply{440, 0, {}, QStringLiteral("Session does not exist")};
    }
    if (tokens_.value(s->token).revoked) {
        removeSession(s->id);
        return Reply{462, 0, {}, QStringLiteral("Token revoked")};
    }
    if (fault_ == Fault::EndlessFetch) {
        // A hostile server: the answer starts as JSON would and never ends.
        http::Response endless;
        endless.endless = true;
        endless.endlessBound = endlessFetchBound_;
        endless.body = QByteArray(64 * 1024, ' ');
        ++endlessFetches_;
        // The responder is used up here, so the request is marked as deferred to keep handle from
        // sending a second answer.
        responder.send(endless);
        *deferred = true;
        return {};
    }
    bool ok = false;
    const qint64 from = request.param(QStringLiteral("seqNum")).toLongLong(&ok);
    // Asking from a number confirms everything below it: with events 3, 4 and 5 queued, seqNum=5
    // discards 3 and 4. Without a valid number nothing is discarded.
    if (ok) {
        while (!s->events.isEmpty() && s->events.first().seq < from) {
            s->events.removeFirst();
        }
    }
    if (s->waiting) {
        // A newer poll replaces the waiting one, which ends with no events.
        const http::Responder previous = *s->waiting;
        // The old timer must go along with the old responder, or it would later cut the new poll
        // short. The reply repeats the old starting number in fetchBaseURL, so that client skips
        // no events.
        s->waiting.reset();
        s->pollTimer.reset();
        http::Request empty;
        answer(empty, previous,
               Reply{200,
                     0,
                     {{QStringLiteral("events"), QJsonArray()},
                      {QStringLiteral("timeToNextFetch"), 0},
                      {QStringLiteral("ts"), now()},
                      {QStringLiteral("fetchBaseURL"), fetchUrl(s->id, s->waitingFrom)}},
                     {}});
    }
    // Without a valid seqNum the poll starts at the oldest event still kept, or at the next one to
    // be created if there is none.
    s->waitingFrom = ok ? from : (s->events.isEmpty() ? s->nextSeq : s->events.first().seq);
    s->waiting = responder;
    *deferred = true;
    // A missing or non-numeric timeout becomes 0, which means an answer straight away even with no
    // events.
    const int timeout = qBound(0, request.param(QStringLiteral("timeout")).toInt(), maxPollMs_);
    bool hasEvents = false;
    for (const Event& event : s->events) {
        hasEvents = hasEvents || event.seq >= s->waitingFrom;
    }
    if (hasEvents || timeout == 0) {
        answerFetch(*s);
        return {};
    }
    s->pollTimer = std::make_unique<QTimer>();
    s->pollTimer->setSingleShot(true);
    // The lambda keeps the id, not the pointer, because the session may have been removed by the
    // time the timer fires.
    const QString id = s->id;
    connect(s->pollTimer.get(), &QTimer::timeout, this, [this, id] {
        if (Session* waiting = session(id)) {
            answerFetch(*waiting);
        }
    });
    s->pollTimer->start(timeout);
    return {};
}

// Completes the waiting poll, and does nothing if there is none, so several scheduled calls for
// one batch of events are harmless. The responder is copied and cleared first, which means it is
// used only once.
void UvoServer::answerFetch(Session& s) {
    if (!s.waiting) {
        return;
    }
    const http::Responder responder = *s.waiting;
    s.waiting.reset();
    if (s.pollTimer) {
        s.pollTimer->stop();
        // This may be running inside the timer's own timeout signal, where deleting the sender at
        // once would be unsafe; deleteLater waits for the event loop.
        s.pollTimer.release()->deleteLater();
    }
    QJsonArray events;
    // Ends up one past the last event sent, or stays at the requested number if nothing was sent:
    // after events 4 and 5 the next URL asks for 6. Sent events stay queued until a later seqNum
    // passes them, so a lost answer can be fetched again.
    qint64 next = s.waitingFrom;
    for (const Event& event : s.events) {
        if (event.seq >= s.waitingFrom) {
            events.append(event.json);
            next = event.seq + 1;
        }
    }
    const QJsonObject data{{QStringLiteral("events"), events},
                           {QStringLiteral("timeToNextFetch"), events.isEmpty() ? 0 : 50},
                           {QStringLiteral("ts"), now()},
                           {QStringLiteral("fetchBaseURL"), fetchUrl(s.id, next)}};
    http::Request none;
    answer(none, responder, Reply{200, 0, data, {}});
}

// Gives the event the session's next number, so the same news can carry different numbers in two
// sessions of one user.
void UvoServer::queue(Session& s, const QString& type, const QJsonObject& data) {
    const qint64 seq = s.nextSeq++;
    s.events.append(Event{seq, QJsonObject{{QStringLiteral("type"), type},
                                           {QStringLiteral("seqNum"), seq},
                                           {QStringLiteral("eventData"), data}}});
    // With 5000 events queued, one more pushes out the oldest, and a client that had not fetched
    // it never sees it.
    while (s.events.size() > kMaxEventsPerSession) {
        s.events.removeFirst();
    }
    if (s.waiting && seq >= s.waitingFrom) {
        // Answer on the next turn, so events raised together travel together.
        const QString id = s.id;
        QTimer::singleShot(0, this, [this, id] {
            if (Session* waiting = session(id)) {
                answerFetch(*waiting);
            }
        });
    }
}

// Reaches open sessions only; for an account with none, the event is not kept.
void UvoServer::queueToAccount(const QString& login, const QString& type, const QJsonObject& data) {
    for (Session* s : sessionsOf(login)) {
        queue(*s, type, data);
    }
}

// Sends a raw event as the test wrote it, except that seqNum is set or overwritten to keep the
// numbering unbroken. Unlike queue(), it answers a waiting poll at once, so each injected event
// can travel alone.
void UvoServer::injectEvent(const QString& login, const QJsonObject& event) {
    for (Session* s : sessionsOf(login)) {
        const qint64 seq = s->nextSeq++;
        QJsonObject json = event;
        json.insert(QStringLiteral("seqNum"), seq);
        s->events.append(Event{seq, json});
        if (s->waiting) {
            answerFetch(*s);
        }
    }
}

// An unknown id is ignored. Pointers to the session are invalid after the call.
void UvoServer::removeSession(const QString& id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        return;
    }
    // Taking ownership before the erase keeps the Session alive to the end of the function. That
    // matters because callers pass s->id by reference, and the waiting responder is still needed
    // below.
    std::unique_ptr<Session> s = std::move(it->second);
    sessions_.erase(it);
    if (s->waiting) {
        http::Request none;
        answer(none, *s->waiting, Reply{440, 0, {}, QStringLiteral("Session ended")});
    }
}

UvoServer::Reply UvoServer::endSession(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    // Copied because removeSession destroys the session that holds the string, and the
    // announcement needs it afterwards.
    const QString login = s->login;
    removeSession(s->id);
    announcePresence(login);
    return Reply{};
}

// Checks the session and accepts the call; no parameter is stored.
UvoServer::Reply UvoServer::setSessionParam(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    return Reply{};
}

UvoServer::Reply UvoServer::setState(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    static const QStringList words = {QStringLiteral("online"), QStringLiteral("away"),
                                      QStringLiteral("occupied"), QStringLiteral("invisible"),
                                      QStringLiteral("offline")};
    const QString view = request.param(QStringLiteral("view"));
    if (!words.contains(view)) {
        return Reply{400, 1000, {}, QStringLiteral("Unknown state")};
    }
    Account* a = account(s->login);
    a->state = view;
    // Either form hides the user: view=invisible, or another view with invisible=1. In the second
    // case the chosen state is kept in the account, while others see offline.
    a->invisible = view == QLatin1String("invisible") ||
                   request.param(QStringLiteral("invisible")) == QLatin1String("1");
    // has() lets a client clear a text by sending it empty, while leaving it out keeps the old
    // value. The two mood fields work the same way.
    if (request.has(QStringLiteral("statusMsg"))) {
        a->statusMsg = request.param(QStringLiteral("statusMsg"));
    }
    if (request.has(QStringLiteral("moodIcon"))) {
        a->moodIcon = request.param(QStringLiteral("moodIcon"));
    }
    if (request.has(QStringLiteral("moodTitle"))) {
        a->moodTitle = request.param(QStringLiteral("moodTitle"));
    }
    // Set before the announcement, so a session started without a view now counts as online.
    s->live = true;
    announcePresence(a->login);
    return Reply{200, 0, {{QStringLiteral("myInfo"), myInfo(*a)}}, {}};
}

UvoServer::Reply UvoServer::setStatus(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    account(s->login)->statusMsg = request.param(QStringLiteral("statusMsg"));
    announcePresence(s->login);
    return Reply{};
}

UvoServer::Reply UvoServer::presenceGet(const http::Request& request) {
    Session* s = nullptr;
    if (auto failure = requireSession(request, &s)) {
        return *failure;
    }
    const Account* a = account(s->login);
    // With bl=1 the list arrives as an event through fetchEvents, and the reply itself carries no
    // list.
    if (request.param(QStringLiteral("bl")) == QLatin1String("1")) {
        queue(*s, QStringLiteral("buddylist"), buddyListData(*a));
        return Reply{};
    }
    QJsonArray users;
    // t may be repeated, once per login asked about, so all the pairs are scanned. Logins without
    // an account are left out of the answer.
    for (const auto& [key, value] : request.params()) {
        if (key == QLatin1String("t")) {
            if (const Account* member = account(value)) {
                users.append(buddyObject(*member, a->login));
            }
        }
    }
    return Reply{200, 0, {{QStringLiteral("users"), users}}, {}};
}

// ---- Presence ------------------------------------------------------------------------------------------

bool UvoServer::isOnline(const Account& a) const {
    if (a.alwaysOnline) {
        return true;
    }
    for (const auto& [id, s] : sessions_) {
        // A session that has not declared a state yet is not live and doesn't count.
        if (s->login == a.login && s->live) {
            return true;
        }
    }
    return false;
}

// Works out what one viewer may see of a member. Every reason for hiding gives the same "offline",
// so the viewer can't tell a block from a real absence.
QString UvoServer::visibleState(const Account& member, const QString& viewer) const {
    const QString offline = QStringLiteral("offline");
    if (!isOnline(member) || member.invisible || member.state == offline) {
        return offline;
    }
    // Tested before the allow list, so a viewer who is on both lists is blocked.
    if (member.blocks.contains(viewer) || member.pdMode == QLatin1String("denyAll")) {
        return offline;
    }
    // In both modes only viewers on the allow list get past this point.
    if ((member.pdMode == QLatin1String("permitSome") || member.pdMode == QLatin1String("permitOnList")) &&
        !member.allows.contains(viewer)) {
        return offline;
    }
    return member.state;
}

QJsonObject UvoServer::buddyObject(const Account& member, const QString& viewer) const {
    const QString state = visibleState(member, viewer);
    const bool online = state != QLatin1String("offline");
    // The viewer's own name for the member takes precedence over the member's friendly name;
    // displayId below always carries the member's own.
    const QString friendly = accounts_.value(viewer).friendlyNames.value(member.login, member.friendly);
    QJsonObject buddy{{QStringLiteral("yavId"), member.login},
                      {QStringLiteral("friendly"), friendly},
                      {QStringLiteral("displayId"), member.friendly},
                      {QStringLiteral("state"), state},
                      {QStringLiteral("statusMsg"), online ? member.statusMsg : QString()},
                      {QStringLiteral("userType"), QStringLiteral("uvo")},
                      {QStringLiteral("phoneNumber"), member.phone},
                      {QStringLiteral("moodIcon"), online ? member.moodIcon : QString()},
                      {QStringLiteral("moodTitle"), online ? member.moodTitle : QString()}};
    // Status text, mood and capabilities are given only when the viewer may see the member as
    // online, so that they don't contradict an offline state.
    if (online) {
        buddy.insert(QStringLiteral("capabilities"),
                     QJsonArray{QStringLiteral("094613504c7f11d18222444553540000"),
                                QStringLiteral("094613514c7f11d18222444553540000")});
    }
    if (!member.avatar.isEmpty()) {
        buddy.insert(QStringLiteral("buddyIcon"), pictureUrl(member.login));
    }
    return buddy;
}

// The user's own view, which shows "invisible" where buddyObject would tell others "offline".
QJsonObject UvoServer::myInfo(const Account& a) const {
    return {{QStringLiteral("yavId"), a.login},
            {QStringLiteral("displayId"), a.friendly},
            {QStringLiteral("friendly"), a.friendly},
            {QStringLiteral("state"), a.invisible ? QStringLiteral("invisible") : a.state},
            {QStringLiteral("statusMsg"), a.statusMsg},
            {QStringLiteral("moodIcon"), a.moodIcon},
            {QStringLiteral("moodTitle"), a.moodTitle},
            {QStringLiteral("firstName"), a.firstName},
            {QStringLiteral("lastName"), a.lastName},
            {QStringLiteral("birthDate"), a.birthDate},
            {QStringLiteral("attachedPhoneNumber"), a.phone},
            {QStringLiteral("userType"), QStringLiteral("uvo")},
            {QStringLiteral("buddyIcon"), a.avatar.isEmpty() ? QString() : pictureUrl(a.login)}};
}

QJsonObject UvoServer::buddyListData(const Account& a) const {
    QJsonArray groups;
    for (const Group& group : a.groups) {
        QJsonArray buddies;
        for (const QString& login : group.buddies) {
            // A listed login without an account still appears, as a bare offline entry, so the
            // client's list keeps every name in its group.
            if (accounts_.contains(login)) {
                buddies.append(buddyObject(accounts_[login], a.login));
            } else {
                buddies.append(
                    QJsonObject{{QStringLiteral("yavId"), login}, {QStringLiteral("state"), "offline"}});
            }
        }
        groups.append(QJsonObject{{QStringLiteral("name"), group.name},
                                  {QStringLiteral("id"), group.id},
                                  {QStringLiteral("service"), QString()},
                                  {QStringLiteral("smart"), 0},
                                  {QStringLiteral("buddies"), buddies}});
    }
    return {{QStringLiteral("groups"), groups}};
}

// Sends the member's presence to every account that lists them. The object is built per watcher,
// because blocks, allow lists and private names can make it differ.
void UvoServer::announcePresence(const QString& login) {
    const Account* member = account(login);
    if (!member) {
        return;
    }
    // as_const makes the loop use const iterators; non-const ones could detach the shared Qt
    // container and leave member pointing at other data.
    for (const Account& watcher : std::as_const(accounts_)) {
        bool lists = false;
        for (const Group& group : watcher.groups) {
            // Collected into one flag, so a watcher with the login in two groups still gets a
            // single event.
            lists = lists || group.buddies.contains(login);
        }
        if (lists) {
            queueToAccount(watcher.login, QStringLiteral("presence"), buddyObject(*member, watcher.login));
        }
    }
}

void UvoServer::pushBuddyList(const QString& login) {
    if (const Account* a = account(login)) {
        queueToAccount(login, QStringLiteral("buddylist"), buddyListData(*a));
    }
}

// The sender need not have an account; the login then serves as the name. The text is
// HTML-escaped, so markup characters in it arrive as plain text.
void UvoServer::injectMessage(const QString& from, const QString& to, const QString& text) {
    const Account* sender = account(from);
    const QJsonObject eventData{
        {QStringLiteral("source"),
         QJsonObject{{QStringLiteral("yavId"), from},
                     {QStringLiteral("friendly"), sender ? sender->friendly : from},
                     {QStringLiteral("displayId"), sender ? sender->friendly : from}}},
        {QStringLiteral("sourceType"), QStringLiteral("im")},
        {QStringLiteral("message"), text.toHtmlEscaped()},
        {QStringLiteral("messageType"), QStringLiteral("text")},
        {QStringLiteral("msgId"), nextId(QStringLiteral("m-"))},
        {QStringLiteral("timestamp"), now()},
        {QStringLiteral("autoresponse"), 0}};
    deliver(from, to, eventData);
}

// Gives the message to every open session of the recipient, or stores it if there is none. An
// unknown recipient, or one who ignores the sender, makes it vanish without any report to the
// caller.
void UvoServer::deliver(const QString& from, const QString& to, const QJsonObject& eventData) {
    Account* target = account(to);
    if (!target || target->ignores.contains(from)) {
        return;
    }
    const QList<Session*> sessions = sessionsOf(to);
    if (sessions.isEmpty()) {
        // Once 1000 messages are stored, new ones are discarded and the old ones kept. The time
        // saved with each is what startSession uses to drop those older than 30 days.
        if (target->offline.size() < 1000) {
            target->offline.append(StoredMessage{eventData, now()});
        }
        return;
    }
    for (Session* s : sessions) {
        queue(*s, QStringLiteral("im"), eventData);
    }
}

TESTNET_REGISTER_SERVICE("uvo", UvoServer);

} // namespace testnet::uvo
