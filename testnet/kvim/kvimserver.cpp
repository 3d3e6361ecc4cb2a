#include "testnet/kvim/kvimserver.h"
#include "testnet/voip/callservers.h"

#include "testnet/kvim/kvimstate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <zlib.h>

namespace testnet::kvim {

struct KvimServer::Session {
    QPointer<QTcpSocket> socket;
    Framer framer;
    QString login; // set once the login was accepted
    int packets = 0;
    bool listSent = false;
    // Own status, from 0x1022.
    bool statusSet = false;
    quint32 status = 0;
    QString uri, title, desc, client;
    quint32 features = 0;
    // After 0x1087 every byte to the client goes through one deflate stream.
    bool compressing = false;
    z_stream deflater{};
    QByteArray oneByteQueue;

    ~Session() {
        if (compressing)
            deflateEnd(&deflater);
    }
};

namespace {

constexpr quint32 kFirstContactId = 20;
constexpr quint32 kRemoved = 0x1;
constexpr quint32 kGroupFlag = 0x2;
constexpr quint32 kConferenceFlag = 0x80;
constexpr quint32 kUnicode = 0x200;
constexpr quint32 kPhoneFlag = 0x100000;
constexpr quint32 kMultichat = 0x400000;
constexpr quint32 kTyping = 0x400;
// The features a client that takes voice calls announces with its status.
constexpr quint32 kVoiceFeatures = 0x4896;
constexpr quint32 kAuthRequest = 0x8;
constexpr quint32 kWakeUp = 0x4000;
constexpr quint32 kIgnoreFlag = 0x10;

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The client shows an archive id as the 8 bytes read as a little-endian number, in hex.
QString archiveIdText(const QByteArray& bytes) {
    return QString::number(qFromLittleEndian<quint64>(bytes.constData()), 16)
        .rightJustified(16, QLatin1Char('0'));
}

QString normalized(const QString& address) {
    return address.trimmed().toLower();
}

QByteArray utf16le(const QString& text) {
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray mimeDate() {
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000"))
        .toLatin1();
}

const QStringList kCardColumns = {
    QStringLiteral("Username"),    QStringLiteral("Domain"),     QStringLiteral("Nickname"),
    QStringLiteral("FirstName"),   QStringLiteral("LastName"),   QStringLiteral("Sex"),
    QStringLiteral("Birthday"),    QStringLiteral("Location"),   QStringLiteral("Phone"),
    QStringLiteral("MMP_status"),  QStringLiteral("status_uri"), QStringLiteral("status_title"),
    QStringLiteral("status_desc"), QStringLiteral("City_ID"),    QStringLiteral("Country_id"),
};

} // namespace

KvimServer::KvimServer() {
    seed();
    web_.setHandler([this](const http::Request& request, const http::Responder& responder) {
        handleWeb(request, responder);
    });
}

KvimServer::~KvimServer() {
    stop();
}

bool KvimServer::start(QString* error) {
    if (server_)
        return true;
    addressHold_.release();
    serverHold_.release();
    addressServer_ = new QTcpServer(this);
    server_ = new QTcpServer(this);
    if (!addressServer_->listen(QHostAddress::LocalHost, addressPort_) ||
        !server_->listen(QHostAddress::LocalHost, serverPort_)) {
        if (error)
            *error = addressServer_->isListening() ? server_->errorString() : addressServer_->errorString();
        stop();
        return false;
    }
    if (!web_.listen(error)) {
        stop();
        return false;
    }
    addressPort_ = addressServer_->serverPort();
    serverPort_ = server_->serverPort();
    connect(addressServer_, &QTcpServer::newConnection, this, &KvimServer::onAddressConnection);
    connect(server_, &QTcpServer::newConnection, this, &KvimServer::onServerConnection);
    return true;
}

void KvimServer::stop() {
    web_.close();
    dropConnections();
    const bool wasListening = server_ && server_->isListening();
    delete addressServer_;
    delete server_;
    addressServer_ = nullptr;
    server_ = nullptr;
    if (wasListening) {
        addressHold_.hold(addressPort_);
        serverHold_.hold(serverPort_);
    }
}

void KvimServer::writeConfig(ConfigWriter& config) const {
    const QString host = QStringLiteral("127.0.0.1:");
    config.set(QStringLiteral("kvim"), QStringLiteral("server"), host + QString::number(addressPort_));
    config.set(QStringLiteral("kvim"), QStringLiteral("direct"), host + QString::number(serverPort_));
    config.set(QStringLiteral("kvim"), QStringLiteral("domains"), QString::fromLatin1(kDomain));
    config.set(QStringLiteral("kvim"), QStringLiteral("push"), web_.origin());
    config.set(QStringLiteral("kvim"), QStringLiteral("photo"), web_.origin());
    config.set(QStringLiteral("kvim"), QStringLiteral("signup"), web_.origin());
    config.set(QStringLiteral("kvim"), QStringLiteral("webmail"), web_.origin());
    config.set(QStringLiteral("profiles"), QStringLiteral("zelvo"), web_.origin());
}

void KvimServer::handleWeb(const http::Request& request, const http::Responder& responder) {
    http::Response response;
    response.contentType = "text/plain; charset=utf-8";
    if (request.path == QLatin1String("/mpnc-cgi/unsubscribe.cgi") && request.method == "GET") {
        unsubscriptions_.append(
            {request.param(QStringLiteral("account")), request.param(QStringLiteral("token"))});
        response.status = pushStatus_;
        response.body = pushStatus_ == 200 ? "OK" : "Error";
    } else if (handleSignup(request, response)) {
    } else if (request.path == QLatin1String("/my/friends-history/") && request.method == "GET") {
        postPages_.append(QString::fromUtf8(request.rawQuery));
        response.contentType = "text/html; charset=utf-8";
        const QString from = request.param(QStringLiteral("frommail")).toHtmlEscaped();
        response.body = QStringLiteral("<html><head><title>Записи друзей</title></head><body>"
                                       "<h1>Записи друзей</h1><p>Записи %1</p></body></html>")
                            .arg(from)
                            .toUtf8();
    } else if (const Account* owner = profilePageOwner(request.path); owner && request.method == "GET") {
        // A member's own page on the social site (the app opens it from the account's photo): the
        // name, the photo and the form that changes it, which posts to the photo service.
        response.contentType = "text/html; charset=utf-8";
        const QString name =
            QString(owner->firstName + QLatin1Char(' ') + owner->lastName).trimmed().toHtmlEscaped();
        response.body =
            QStringLiteral("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>%1</title>"
                           "<meta name=\"viewport\" content=\"width=device-width\"></head>"
                           "<body style=\"font-family: sans-serif; margin: 16px\"><h1>%1</h1>"
                           "<p>Фото профиля</p><form method=\"post\" enctype=\"multipart/form-data\""
                           " action=\"/cgi-bin/photo/addphoto\"><input type=\"file\" name=\"photo\""
                           " accept=\"image/*\"> <button type=\"submit\">Загрузить фото</button></form>"
                           "</body></html>")
                .arg(name)
                .toUtf8();
    } else if (request.path == QLatin1String("/cgi-bin/photo/addphoto") && request.method == "POST") {
        ++photoUploads_;
        lastPhoto_ = request.body;
        response.body = "OK";
    } else {
        response.status = 404;
        response.body = "Not found";
    }
    responder.send(response);
}

const KvimServer::Account* KvimServer::profilePageOwner(const QString& path) const {
    // "/<domain without .test>/<name>", as the app builds a member's page address.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return nullptr;
    const auto it = accounts_.find(parts[1] + QLatin1Char('@') + parts[0] + QStringLiteral(".test"));
    return it == accounts_.end() || it->second->bot ? nullptr : it->second.get();
}

QStringList KvimServer::demoLogins() const {
    QStringList lines;
    for (const auto& [login, account] : accounts_)
        // The gateway's members are found, not signed in to.
        if (!account->bot && !login.endsWith(QLatin1String("@uin.uvo")))
            lines << QStringLiteral("kvim %1 %2").arg(login, account->password);
    return lines;
}

void KvimServer::setFault(Fault fault) {
    Service::setFault(fault);
    web_.setFault(fault);
}

// --- accounts -----------------------------------------------------------------------------------

void KvimServer::addAccount(const QString& login, const QString& password, const QString& nickname) {
    auto& account = accounts_[normalized(login)];
    if (!account)
        account = std::make_unique<Account>();
    account->login = normalized(login);
    account->password = password;
    account->nickname = nickname.isEmpty() ? login.section(QLatin1Char('@'), 0, 0) : nickname;
}

void KvimServer::setCardNames(const QString& login, const QString& nickname, const QString& firstName,
                              const QString& lastName) {
    auto it = accounts_.find(normalized(login));
    if (it == accounts_.end())
        return;
    it->second->nickname = nickname;
    it->second->firstName = firstName;
    it->second->lastName = lastName;
}

bool KvimServer::hasAccount(const QString& login) const {
    return accounts_.count(normalized(login)) > 0;
}

void KvimServer::setContactList(const QString& login, const QList<Group>& groups,
                                const QList<Contact>& contacts) {
    auto it = accounts_.find(normalized(login));
    if (it == accounts_.end())
        return;
    it->second->groups = groups;
    it->second->contacts = contacts;
}

QList<KvimServer::Group> KvimServer::groups(const QString& login) const {
    auto it = accounts_.find(normalized(login));
    return it == accounts_.end() ? QList<Group>() : it->second->groups;
}

QList<KvimServer::Contact> KvimServer::contacts(const QString& login) const {
    QList<Contact> live;
    auto it = accounts_.find(normalized(login));
    if (it != accounts_.end())
        for (const Contact& contact : it->second->contacts)
            if (!(contact.flags & kRemoved))
                live.append(contact);
    return live;
}

int KvimServer::offlineCount(const QString& login) const {
    auto it = accounts_.find(normalized(login));
    return it == accounts_.end() ? 0 : static_cast<int>(it->second->offline.size());
}

// --- connections --------------------------------------------------------------------------------

void KvimServer::onAddressConnection() {
    while (QTcpSocket* socket = addressServer_->nextPendingConnection()) {
        ++addressConnections_;
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        switch (fault_) {
        case Fault::Silence:
            continue; // holds the connection and says nothing
        case Fault::Cut:
            socket->abort();
            continue;
        case Fault::Garbage:
            socket->write(randomBytes(64));
            socket->disconnectFromHost();
            continue;
        case Fault::OneByteWrites: {
            // Byte by byte, then close.
            auto rest = std::make_shared<QByteArray>(QByteArrayLiteral("127.0.0.1:") +
                                                     QByteArray::number(serverPort_));
            auto pump = [socket, rest] {
                if (socket->bytesToWrite() > 0)
                    return;
                if (rest->isEmpty()) {
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(rest->left(1));
                rest->remove(0, 1);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            pump();
            continue;
        }
        case Fault::None:
        case Fault::EndlessFetch: // a UVO fault
        case Fault::HugeList:     // the sign-in is as usual
            break;
        }
        socket->write(QByteArrayLiteral("127.0.0.1:") + QByteArray::number(serverPort_));
        socket->disconnectFromHost();
    }
}

void KvimServer::onServerConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto session = std::make_unique<Session>();
        session->socket = socket;
        Session* raw = session.get();
        sessions_.push_back(std::move(session));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadable(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { onClosed(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw] { pumpOneByte(raw); });
    }
}

void KvimServer::onReadable(Session* session) {
    if (!session->socket)
        return;
    session->framer.feed(session->socket->readAll());
    while (auto packet = session->framer.next()) {
        handle(session, *packet);
        // The handler may have closed this session.
        if (std::none_of(sessions_.begin(), sessions_.end(),
                         [session](auto& s) { return s.get() == session; }))
            return;
        if (!session->socket || session->socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    if (session->framer.error())
        closeSession(session); // a body too large to be real
}

void KvimServer::onClosed(Session* session) {
    const QString login = session->login;
    auto it =
        std::find_if(sessions_.begin(), sessions_.end(), [session](auto& s) { return s.get() == session; });
    if (it == sessions_.end())
        return;
    if (QTcpSocket* socket = session->socket)
        socket->deleteLater();
    sessions_.erase(it);
    if (!login.isEmpty() && sessionsOf(login).isEmpty())
        announceStatus(login);
}

void KvimServer::closeSession(Session* session) {
    if (session->socket)
        session->socket->abort(); // reports disconnected, which removes the session
}

void KvimServer::dropConnections() {
    const auto sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets)
        socket->abort();
    sessions_.clear();
    for (QTcpSocket* socket : sockets)
        socket->deleteLater();
}

QList<KvimServer::Session*> KvimServer::sessionsOf(const QString& login) const {
    QList<Session*> found;
    const QString wanted = normalized(login);
    for (const auto& session : sessions_)
        if (session->login == wanted && session->socket)
            found.append(session.get());
    return found;
}

bool KvimServer::isOnline(const QString& login) const {
    return !sessionsOf(login).isEmpty();
}

int KvimServer::sessionCount(const QString& login) const {
    return static_cast<int>(sessionsOf(login).size());
}

QList<quint32> KvimServer::receivedTypes(const QString& login) const {
    QList<quint32> types;
    for (const ReceivedPacket& packet : received_)
        if (packet.login == normalized(login))
            types.append(packet.type);
    return types;
}

// --- writing ------------------------------------------------------------------------------------

void KvimServer::send(Session* session, quint32 type, const QByteArray& body, quint32 seq) {
    if (fault_ == Fault::Silence)
        return;
    if (fault_ == Fault::Garbage) {
        write(session, randomBytes(kHeaderSize + static_cast<int>(body.size())));
        return;
    }
    write(session, frame(seq ? seq : nextSeq_++, type, body));
}

void KvimServer::write(Session* session, const QByteArray& plain) {
    if (!session->socket)
        return;
    QByteArray bytes = plain;
    if (session->compressing) {
        // One zlib stream for the whole connection, flushed at every packet so the client can read it.
        QByteArray out;
        session->deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
        session->deflater.avail_in = static_cast<uInt>(plain.size());
        char chunk[16384];
        do {
            session->deflater.next_out = reinterpret_cast<Bytef*>(chunk);
            session->deflater.avail_out = sizeof chunk;
            deflate(&session->deflater, Z_SYNC_FLUSH);
            out.append(chunk, static_cast<int>(sizeof chunk - session->deflater.avail_out));
        } while (session->deflater.avail_out == 0);
        bytes = out;
    }
    if (fault_ == Fault::OneByteWrites) {
        session->oneByteQueue.append(bytes);
        pumpOneByte(session);
        return;
    }
    session->socket->write(bytes);
}

void KvimServer::pumpOneByte(Session* session) {
    if (!session->socket || session->oneByteQueue.isEmpty() || session->socket->bytesToWrite() > 0)
        return;
    // No flush here: the socket writes at the next turn and reports bytesWritten, which sends the next byte.
    session->socket->write(session->oneByteQueue.left(1));
    session->oneByteQueue.remove(0, 1);
}

bool KvimServer::inject(const QString& login, quint32 type, const QByteArray& body, quint32 seq) {
    const auto sessions = sessionsOf(login);
    for (Session* session : sessions)
        send(session, type, body, seq);
    return !sessions.isEmpty();
}

bool KvimServer::injectRaw(const QString& login, const QByteArray& bytes) {
    const auto sessions = sessionsOf(login);
    for (Session* session : sessions)
        write(session, bytes);
    return !sessions.isEmpty();
}

// --- dispatch -----------------------------------------------------------------------------------

void KvimServer::handle(Session* session, const Packet& packet) {
    ReceivedPacket record{session->login, packet.seq, packet.type, packet.body};
    received_.append(record);
    Q_EMIT packetReceived(record);
    if (packet.magic != kMagic)
        return;
    if (fault_ == Fault::Cut && ++session->packets == 1) {
        closeSession(session);
        return;
    }
    switch (packet.type) {
    case Hello:
        send(session, HelloAck, Writer().ul(pingSeconds_).bytes(), packet.seq);
        return;
    case CompressionRequest:
        if (!compression_) {
            send(session, CompressionRefused, {}, packet.seq);
            return;
        }
        send(session, CompressionAccepted, {}, packet.seq);
        if (!session->compressing && deflateInit(&session->deflater, Z_DEFAULT_COMPRESSION) == Z_OK)
            session->compressing = true;
        return;
    case Login:
        handleLogin(session, packet);
        return;
    case Ping:
    case DeviceInfo:
        return;
    default:
        break;
    }
    if (session->login.isEmpty())
        return; // everything else needs a login
    Account& self = *accounts_.at(session->login);
    Reader body(packet.body);
    switch (packet.type) {
    case ChangeStatus: {
        session->status = body.ul();
        session->uri = body.latin1();
        session->title = body.w();
        session->desc = body.w();
        session->features = body.ul();
        session->client = QString::fromUtf8(body.s());
        session->statusSet = true;
        announceStatus(session->login);
        return;
    }
    case MessageOut:
        handleMessage(session, packet);
        return;
    case Logout:
        send(session, Logout, Writer().ul(0).bytes(), packet.seq);
        session->statusSet = false;
        announceStatus(session->login);
        return;
    case AddContact:
        handleAdd(session, packet);
        return;
    case ModifyContact:
        handleModify(session, packet);
        return;
    case Authorize: {
        const QString requester = normalized(body.latin1());
        self.authRequestsFrom.remove(requester);
        auto it = accounts_.find(requester);
        if (it != accounts_.end()) {
            for (Contact& contact : it->second->contacts)
                if (normalized(contact.address) == session->login)
                    contact.serverFlags = 0;
            for (Session* other : sessionsOf(requester))
                send(other, AuthorizeAck, Writer().utf8(session->login).bytes());
        }
        return;
    }
    case DeleteOffline: {
        const QByteArray id = packet.body.left(8);
        for (const Offline& o : std::as_const(self.offline))
            if (o.id == id && !o.text.isEmpty())
                ++deliveries_[session->login][o.text].acknowledged;
        self.offline.removeIf([&id](const Offline& o) { return o.id == id; });
        return;
    }
    case MessageReceived: {
        Reader body(packet.body);
        body.latin1();
        const auto live = liveTexts_.constFind(body.ul());
        if (live != liveTexts_.constEnd() && live->first == session->login)
            ++deliveries_[live->first][live->second].acknowledged;
        return;
    }
    case CardRequest:
        handleCardRequest(session, packet);
        return;
    case MpopRequest:
        // Status 1 is a granted key; any other status comes with no key.
        send(session, MpopKey, Writer().ul(1).utf8(QString::fromLatin1(randomBytes(16).toHex())).bytes(),
             packet.seq);
        return;
    case Sms: {
        body.ul();
        const QString phone = body.latin1();
        const QString text = body.w();
        send(session, SmsAck, Writer().ul(1).bytes(), packet.seq); // bit 0: delivered
        // The seeded phone contact answers.
        if (phone == QLatin1String("+79161234567")) {
            const QString to = session->login;
            QTimer::singleShot(echoDelayMs_, this, [this, to, phone, text] {
                deliverMessage(phone, to, 0x800, QStringLiteral("Получила: ") + text);
            });
        }
        return;
    }
    case MicroblogPost: {
        const quint32 kind = body.ul();
        const QString text = body.w().left(1000);
        const quint32 first = body.ul();
        const quint32 second = body.ul();
        const quint32 now = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
        const QByteArray post = Writer()
                                    .ul(kind)
                                    .utf8(session->login)
                                    .ul(first ? first : nextMessageId_++)
                                    .ul(second)
                                    .ul(now)
                                    .w(text)
                                    .bytes();
        for (const auto& other : sessions_)
            if (!other->login.isEmpty() && watches(other->login, session->login))
                send(other.get(), Microblog, post);
        return;
    }
    case VoiceSessionRequest: {
        // The loopback network's own STUN and relay servers, as numeric addresses.
        const testnet::voip::CallServerAddresses servers = testnet::voip::callServerAddresses();
        const QByteArray answer = Writer()
                                      .s(randomBytes(16))
                                      .s(randomBytes(8))
                                      .utf8(servers.stun)
                                      .utf8(servers.udpRelay)
                                      .utf8(servers.tcpRelay)
                                      .bytes();
        send(session, VoiceSessionAnswer, answer, packet.seq);
        return;
    }
    case UdpMedia:
    case UdpMediaAck:
        handleCallRelay(session, packet);
        return;
    default:
        return; // 0x1011, 0x1034, 0x1099 and unknown types need no answer
    }
}

void KvimServer::handleLogin(Session* session, const Packet& packet) {
    Reader body(packet.body);
    const QString login = normalized(body.latin1());
    const QByteArray proof = body.s();
    if (rateLimited_) {
        send(session, LoginRejected, Writer().utf8(QStringLiteral("LogIn rate limit")).bytes(), packet.seq);
        return;
    }
    auto it = accounts_.find(login);
    const bool valid =
        it != accounts_.end() && !it->second->bot && proof.size() == 16 &&
        proof == QCryptographicHash::hash(it->second->password.toLatin1(), QCryptographicHash::Md5);
    if (!valid) {
        send(session, LoginRejected, Writer().utf8(QStringLiteral("Invalid login or password")).bytes(),
             packet.seq);
        return;
    }
    // One session per account: the older one hears why it ends.
    for (Session* older : sessionsOf(login)) {
        send(older, Logout, Writer().ul(0x10).bytes());
        older->login.clear();
        if (older->socket)
            older->socket->disconnectFromHost();
    }
    session->login = login;
    session->listSent = false;
    const Account& account = *it->second;
    send(session, LoginAck, {}, packet.seq);
    send(session, UserInfo,
         Writer()
             .utf8(QStringLiteral("KVIM.NICKNAME"))
             .w(account.nickname)
             .utf8(QStringLiteral("MESSAGES.UNREAD"))
             .w(QStringLiteral("0"))
             .bytes());
    if (!holdLists_)
        releaseContactList(login);
}

void KvimServer::releaseContactList(const QString& login) {
    for (Session* session : sessionsOf(login)) {
        if (session->listSent)
            continue;
        session->listSent = true;
        send(session, ContactList, contactListBody(session->login, 0));
        sendOfflineMessages(session);
    }
}

void KvimServer::sendContactList(const QString& login, quint32 result) {
    for (Session* session : sessionsOf(login)) {
        session->listSent = true;
        send(session, ContactList, contactListBody(session->login, result));
    }
}

QByteArray KvimServer::contactListBody(const QString& login, quint32 result) const {
    if (fault_ == Fault::HugeList) {
        // A list larger than any client takes: what a hostile or broken server might send.
        QByteArray huge = listBody(login, result);
        huge.append(QByteArray((16 << 20) + 4096, '\0'));
        return huge;
    }
    return listBody(login, result);
}

QByteArray KvimServer::listBody(const QString& login, quint32 result) const {
    Writer out;
    out.ul(result);
    if (result != 0)
        return out.bytes();
    const Account& account = *accounts_.at(login);
    const bool anyRemoved = std::any_of(account.contacts.begin(), account.contacts.end(),
                                        [](const Contact& c) { return c.flags & kRemoved; });
    // Removed contacts stay in place, in a deleted group that the client drops, so every later
    // contact keeps the id (20 + position) it had.
    const quint32 graveyard = static_cast<quint32>(account.groups.size());
    out.ul(graveyard + (anyRemoved ? 1 : 0));
    out.latin1(QStringLiteral("us")).latin1(QStringLiteral("uussuussssus"));
    for (const Group& group : account.groups)
        out.ul(group.flags | kUnicode).w(group.name);
    if (anyRemoved)
        out.ul(kRemoved | kUnicode).w(QString());
    for (const Contact& contact : account.contacts) {
        quint32 word = 0, features = 0;
        QString uri, title, desc, client;
        if (!(contact.flags & (kPhoneFlag | kConferenceFlag | kRemoved)))
            statusOf(normalized(contact.address), &word, &uri, &title, &desc, &features, &client);
        const bool removed = contact.flags & kRemoved;
        out.ul((contact.flags & ~kRemoved) | kUnicode)
            .ul(removed ? graveyard : contact.group)
            .utf8(contact.address)
            .w(contact.nickname)
            .ul(contact.serverFlags)
            .ul(word)
            .utf8(contact.phones)
            .utf8(uri)
            .w(title)
            .w(desc)
            .ul(features)
            .utf8(client);
    }
    return out.bytes();
}

// --- presence -----------------------------------------------------------------------------------

void KvimServer::statusOf(const QString& login, quint32* word, QString* uri, QString* title, QString* desc,
                          quint32* features, QString* client) const {
    *word = 0;
    *uri = QStringLiteral("status_offline");
    title->clear();
    desc->clear();
    *features = 0;
    client->clear();
    auto it = accounts_.find(login);
    if (it != accounts_.end() && it->second->bot) {
        *word = 1;
        *uri = QStringLiteral("status_online");
        *title = QStringLiteral("Отвечаю всем");
        *client = QStringLiteral("client=\"echo\"");
        *features = echoCalls_ == EchoCalls::Declines ? 0 : kVoiceFeatures;
        return;
    }
    for (Session* session : sessionsOf(login)) {
        if (!session->statusSet || (session->status & 0x80000000u))
            continue; // no status yet, or invisible: offline to others
        *word = session->status;
        *uri = session->uri;
        *title = session->title;
        *desc = session->desc;
        *features = session->features;
        *client = session->client;
        return;
    }
}

QByteArray KvimServer::statusBody(const QString& about) const {
    quint32 word, features;
    QString uri, title, desc, client;
    statusOf(about, &word, &uri, &title, &desc, &features, &client);
    return Writer().ul(word).utf8(uri).w(title).w(desc).utf8(about).ul(features).utf8(client).bytes();
}

bool KvimServer::watches(const QString& watcher, const QString& about) const {
    auto it = accounts_.find(watcher);
    if (it == accounts_.end())
        return false;
    for (const Contact& contact : it->second->contacts)
        if (!(contact.flags & (kRemoved | kConferenceFlag)) && normalized(contact.address) == about)
            return true;
    return false;
}

void KvimServer::announceStatus(const QString& login) {
    const QByteArray body = statusBody(login);
    for (const auto& session : sessions_)
        if (!session->login.isEmpty() && session->listSent && watches(session->login, login))
            send(session.get(), UserStatus, body);
}

// --- messages -----------------------------------------------------------------------------------

void KvimServer::deliverText(const QString& from, const QString& to, const QString& text) {
    deliverMessage(normalized(from), normalized(to), 0, text);
}

void KvimServer::deliverAuthorizationRequest(const QString& from, const QString& to, const QString& text) {
    const QString sender = normalized(from);
    const QString receiver = normalized(to);
    auto it = accounts_.find(receiver);
    if (it == accounts_.end())
        return;
    it->second->authRequestsFrom.insert(sender);
    // The request's block: kind 2, the sender's name and the text, both UTF-16, in Base64.
    const QByteArray block = Writer().ul(2).w(sender).w(text).bytes().toBase64();
    deliverMessage(sender, receiver, kAuthRequest | 0x4, QString::fromLatin1(block));
}

void KvimServer::deliverTyping(const QString& from, const QString& to) {
    deliverMessage(normalized(from), normalized(to), kTyping | 0x4, QStringLiteral(" "));
}

void KvimServer::deliverGeoPoint(const QString& from, double latitude, double longitude) {
    // One entry: a number, the key, then the point's two parts, each a length-prefixed text.
    const QByteArray parts =
        Writer().latin1(QString::number(latitude, 'f', 6)).latin1(QString::number(longitude, 'f', 6)).bytes();
    const QByteArray entries =
        Writer().ul(1).ul(0).latin1(QStringLiteral("geo-point")).ul(quint32(parts.size())).raw(parts).bytes();
    const QByteArray body = Writer().utf8(normalized(from)).ul(quint32(entries.size())).raw(entries).bytes();
    for (const auto& other : sessions_)
        if (!other->login.isEmpty() && watches(other->login, normalized(from)))
            send(other.get(), UserExtStatus, body);
}

quint32 KvimServer::deliverMicropost(const QString& from, const QString& text) {
    const quint32 id = nextMessageId_++;
    const QByteArray post = Writer()
                                .ul(1)
                                .utf8(normalized(from))
                                .ul(id)
                                .ul(0)
                                .ul(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()))
                                .w(text)
                                .bytes();
    for (const auto& other : sessions_)
        if (!other->login.isEmpty() && watches(other->login, normalized(from)))
            send(other.get(), Microblog, post);
    return id;
}

void KvimServer::deliverWakeUp(const QString& from, const QString& to) {
    deliverMessage(normalized(from), normalized(to), kWakeUp, QString());
}

QByteArray KvimServer::nextArchiveId() {
    // Archive ids grow with time, as the archive hands them out: the time in milliseconds, then a counter
    // for the messages of one millisecond.
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch()) << 16;
    lastArchiveNumber_ = std::max(now, lastArchiveNumber_ + 1);
    QByteArray bytes(8, '\0');
    qToLittleEndian(lastArchiveNumber_, bytes.data());
    return bytes;
}

// The stored form of an offline message: mail-like headers, then the text.
QByteArray KvimServer::offlineDocument(const QString& from, quint32 flags, const QByteArray& archive,
                                       const QString& text) {
    QByteArray document;
    document += "From: " + from.toUtf8() + "\r\n";
    document += "Sender: " + from.toUtf8() + "\r\n";
    document += "Date: " + mimeDate() + "\r\n";
    document += "X-KVIM-Flags: " + QByteArray::number(flags, 16).rightJustified(8, '0') + "\r\n";
    document += "X-KVIM-Arch-Id: " + archiveIdText(archive).toLatin1() + "\r\n";
    if (flags & kAuthRequest) {
        // The text of an authorization request is already the Base64 block.
        document += "Content-Type: application/x-kvim-auth-req\r\n\r\n" + text.toLatin1() + "\r\n";
    } else {
        document += "Content-Type: text/plain; charset=UTF-16LE\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n" +
                    utf16le(text).toBase64() + "\r\n";
    }
    return document;
}

void KvimServer::deliverMessage(const QString& from, const QString& to, quint32 flags, const QString& text,
                                const QByteArray& rich, const QByteArray& extension) {
    const QByteArray archive = nextArchiveId();
    const auto sessions = sessionsOf(to);
    if (sessions.isEmpty()) {
        // Only texts and authorization requests wait for an offline user.
        if (flags & (kTyping | kMultichat | kWakeUp | 0x800))
            return;
        lastArchiveId_ = archiveIdText(archive);
        storeOffline(from, to, offlineDocument(from, flags, archive, text), flags == 0 ? text : QString());
        return;
    }
    lastArchiveId_ = archiveIdText(archive);
    const quint32 id = nextMessageId_++;
    const QByteArray body =
        Writer().ul(id).ul(flags).utf8(from).w(text).s(rich).s(extension).raw(archive).bytes();
    if (flags == 0) {
        liveTexts_.insert(id, {to, text});
        Deliveries& counts = deliveries_[to][text];
        for (qsizetype i = 0; i < sessions.size(); ++i)
            counts.reachedNow();
    }
    for (Session* session : sessions)
        send(session, MessageIn, body);
}

void KvimServer::storeOffline(const QString&, const QString& to, const QByteArray& document,
                              const QString& text) {
    auto it = accounts_.find(to);
    if (it == accounts_.end())
        return;
    it->second->offline.append(Offline{randomBytes(8), document, text});
    if (!text.isEmpty())
        deliveries_[to][text]; // accepted: counted from now on, even before it reaches anyone
}

void KvimServer::sendOfflineMessages(Session* session) {
    const Account& account = *accounts_.at(session->login);
    // They stay stored until the client deletes them with 0x101E.
    for (const Offline& offline : account.offline) {
        if (!offline.text.isEmpty()) {
            Deliveries& counts = deliveries_[session->login][offline.text];
            counts.reachedNow();
        }
        send(session, OfflineMessage, Writer().raw(offline.id).s(offline.document).bytes());
    }
}

void KvimServer::addOfflineBacklog(const QString& from, const QString& to, const QString& prefix, int count,
                                   int first) {
    const QString sender = normalized(from);
    const QString receiver = normalized(to);
    for (int n = first; n < first + count; ++n) {
        const QString text = prefix + QLatin1Char(' ') + QString::number(n);
        storeOffline(sender, receiver, offlineDocument(sender, 0, nextArchiveId(), text), text);
    }
}

QMap<QString, KvimServer::Deliveries> KvimServer::deliveries(const QString& login) const {
    return deliveries_.value(normalized(login));
}

QMap<QString, KvimServer::Deliveries> KvimServer::textsSentBy(const QString& login) const {
    return sentTexts_.value(normalized(login));
}

QList<KvimServer::SentPost> KvimServer::postsSentBy(const QString& login) const {
    QList<SentPost> posts;
    for (const ReceivedPacket& p : received_) {
        if (p.login != normalized(login) || p.type != MicroblogPost)
            continue;
        Reader body(p.body);
        SentPost post;
        post.kind = body.ul();
        post.text = body.w();
        post.firstId = body.ul();
        post.secondId = body.ul();
        posts << post;
    }
    return posts;
}

// The answer to a text for a conference that the sender is no member of (any more).
constexpr quint32 kNotInConference = 0x8001;

bool KvimServer::ignores(const QString& login, const QString& sender) const {
    auto it = accounts_.find(login);
    if (it == accounts_.end())
        return false;
    for (const Contact& contact : it->second->contacts)
        if ((contact.flags & (kIgnoreFlag | kRemoved)) == kIgnoreFlag &&
            normalized(contact.address) == sender)
            return true;
    return false;
}

void KvimServer::echoBot(const QString& to, const QString& text) {
    const QString bot = QString::fromLatin1(kEchoBot);
    if (ignores(to, bot))
        return;
    deliverMessage(bot, to, 0x404, QStringLiteral(" ")); // typing first
    QTimer::singleShot(echoDelayMs_, this,
                       [this, bot, to, text] { deliverMessage(bot, to, 0, QStringLiteral("Эхо: ") + text); });
}

void KvimServer::holdTextAnswers(const QString& login, bool hold) {
    if (hold)
        heldTextAnswers_.insert(normalized(login));
    else
        heldTextAnswers_.remove(normalized(login));
}

void KvimServer::handleMessage(Session* session, const Packet& packet) {
    Reader body(packet.body);
    const quint32 flags = body.ul();
    const QString to = normalized(body.latin1());
    const QString from = session->login;
    auto ack = [&](quint32 status) {
        if (!heldTextAnswers_.contains(from))
            send(session, MessageStatus, Writer().ul(status).bytes(), packet.seq);
    };
    auto conference = conferences_.find(to);
    const bool toConference = conference != conferences_.end();

    if (flags & kMultichat) {
        handleMultichatCommand(session, packet, to, body);
        return;
    }
    if (flags & kTyping) {
        if (toConference) {
            for (const QString& member : conference->second->members)
                if (member != from)
                    sendMultichat(member, *conference->second, 0, Writer().utf8(from).bytes(),
                                  kMultichat | 0x404);
        } else if (accounts_.count(to) && !ignores(to, from)) {
            deliverMessage(from, to, 0x404, QStringLiteral(" "));
        }
        return; // typing is never acknowledged
    }
    if (flags & kAuthRequest) {
        // The request leaves the client as bytes but is read as UTF-16 text: carry the same characters.
        const QString block = QString::fromLatin1(body.s());
        auto it = accounts_.find(to);
        if (it == accounts_.end()) {
            ack(1);
            return;
        }
        ack(0);
        if (ignores(to, from))
            return;
        if (it->second->bot) {
            // The echo bot grants at once.
            for (Contact& contact : accounts_.at(from)->contacts)
                if (normalized(contact.address) == to)
                    contact.serverFlags = 0;
            send(session, AuthorizeAck, Writer().utf8(to).bytes());
            return;
        }
        it->second->authRequestsFrom.insert(from);
        deliverMessage(from, to, flags, block);
        return;
    }
    if (flags & kWakeUp) {
        Reader tail(body.rest());
        const QString text = tail.w();
        const QByteArray rich = tail.s();
        const bool online = isOnline(to);
        ack(online ? 0 : 1);
        if (online && !ignores(to, from))
            deliverMessage(from, to, flags, text, rich);
        return;
    }
    const QString text = body.w();
    if (toConference) {
        Conference& chat = *conference->second;
        if (!chat.members.contains(from)) {
            ack(kNotInConference);
            return;
        }
        ack(0);
        for (const QString& member : chat.members)
            if (member != from)
                sendMultichat(member, chat, 0, Writer().utf8(from).bytes(), kMultichat, text);
        return;
    }
    auto it = accounts_.find(to);
    if (it == accounts_.end()) {
        ack(1); // no such user
        return;
    }
    ack(0);
    Deliveries& sent = sentTexts_[from][text];
    sent.reachedNow();
    ++sent.acknowledged;
    if (it->second->bot) {
        echoBot(from, text);
        return;
    }
    // A text to someone who ignores the sender is taken and dropped: the sender is not told.
    if (ignores(to, from))
        return;
    deliverMessage(from, to, flags & ~kRemoved, text);
}

void KvimServer::sendMultichat(const QString& to, const Conference& conference, quint32 kind,
                               const QByteArray& data, quint32 flags, const QString& text) {
    const QByteArray block = Writer().ul(kind).w(conference.name).raw(data).bytes();
    deliverMessage(conference.address, to, flags, text, {}, block);
}

void KvimServer::addMembers(Conference& chat, const QString& from, const QStringList& listed) {
    QStringList changed;
    for (const QString& member : listed)
        if (!chat.members.contains(normalized(member)) && !changed.contains(normalized(member)))
            changed << normalized(member);
    for (const QString& member : chat.members)
        sendMultichat(member, chat, 3, Writer().utf8(from).s(stringListBlock(changed)).bytes());
    chat.members += changed;
    for (const QString& member : changed)
        sendMultichat(member, chat, 7, Writer().utf8(from).bytes());
}

void KvimServer::removeMembers(Conference& chat, const QString& from, const QStringList& listed) {
    QStringList changed;
    for (const QString& member : listed)
        if (chat.members.removeAll(normalized(member)) > 0)
            changed << normalized(member);
    for (const QString& member : chat.members)
        sendMultichat(member, chat, 8, Writer().utf8(from).s(stringListBlock(changed)).bytes());
    for (const QString& member : changed)
        sendMultichat(member, chat, 9, Writer().utf8(from).bytes());
}

QString KvimServer::createConference(const QString& owner, const QString& name, const QStringList& members) {
    auto chat = std::make_unique<Conference>();
    chat->address = QStringLiteral("chat-%1@%2").arg(nextConference_++).arg(QLatin1String(kConferenceDomain));
    chat->name = name;
    chat->members = QStringList{normalized(owner)};
    const QString address = chat->address;
    Conference& created = *chat;
    conferences_[address] = std::move(chat);
    addMembers(created, normalized(owner), members);
    return address;
}

void KvimServer::changeConferenceMembers(const QString& conference, const QString& by,
                                         const QStringList& added, const QStringList& removed) {
    auto it = conferences_.find(normalized(conference));
    if (it == conferences_.end())
        return;
    if (!added.isEmpty())
        addMembers(*it->second, normalized(by), added);
    if (!removed.isEmpty())
        removeMembers(*it->second, normalized(by), removed);
}

void KvimServer::leaveConference(const QString& conference, const QString& who) {
    auto it = conferences_.find(normalized(conference));
    if (it == conferences_.end() || it->second->members.removeAll(normalized(who)) == 0)
        return;
    for (const QString& member : it->second->members)
        sendMultichat(member, *it->second, 5, Writer().utf8(normalized(who)).bytes());
}

QStringList KvimServer::conferenceMembers(const QString& conference) const {
    auto it = conferences_.find(normalized(conference));
    return it == conferences_.end() ? QStringList{} : it->second->members;
}

void KvimServer::handleMultichatCommand(Session* session, const Packet& packet, const QString& address,
                                        Reader& body) {
    body.s();
    body.s();
    Reader command(body.s());
    const quint32 kind = command.ul();
    const QStringList listed = readStringListBlock(command.s());
    auto ack = [&](quint32 status) { send(session, MessageStatus, Writer().ul(status).bytes(), packet.seq); };
    auto it = conferences_.find(address);
    if (it == conferences_.end() || !it->second->members.contains(session->login)) {
        ack(1);
        return;
    }
    Conference& chat = *it->second;
    const QString from = session->login;
    switch (kind) {
    case 1: // member list
        ack(0);
        sendMultichat(from, chat, 2,
                      Writer().utf8(chat.members.value(0)).s(stringListBlock(chat.members)).bytes());
        return;
    case 3: // add members
        ack(0);
        addMembers(chat, from, listed);
        return;
    case 8: // remove members
        ack(0);
        removeMembers(chat, from, listed);
        return;
    default:
        ack(1);
        return;
    }
}

// --- list edits ---------------------------------------------------------------------------------

void KvimServer::handleAdd(Session* session, const Packet& packet) {
    Reader body(packet.body);
    const quint32 flags = body.ul();
    const quint32 group = body.ul();
    const QString address = normalized(body.latin1());
    const QString name = body.w();
    const QString phones = body.latin1();
    body.s(); // authorization block
    body.ul();
    Account& self = *accounts_.at(session->login);
    auto ack = [&](quint32 result, quint32 id, const QString& conference = {}) {
        Writer out;
        out.ul(result).ul(id).utf8(QString());
        if (flags & kConferenceFlag)
            out.utf8(conference);
        send(session, AddContactAck, out.bytes(), packet.seq);
    };
    auto append = [&](const Contact& contact) {
        self.contacts.append(contact);
        return kFirstContactId + static_cast<quint32>(self.contacts.size() - 1);
    };

    if (flags & kGroupFlag) {
        self.groups.append(Group{name, kUnicode});
        ack(0, static_cast<quint32>(self.groups.size() - 1));
        return;
    }
    if (flags & kConferenceFlag) {
        if (address.isEmpty()) {
            // A new conference: the listed members and its creator.
            Reader extra(body.s());
            QStringList members{session->login};
            for (const QString& member : readStringListBlock(extra.s()))
                if (!members.contains(normalized(member)))
                    members << normalized(member);
            auto chat = std::make_unique<Conference>();
            chat->address =
                QStringLiteral("chat-%1@%2").arg(nextConference_++).arg(QLatin1String(kConferenceDomain));
            chat->name = name.isEmpty() ? QStringLiteral("Конференция") : name;
            chat->members = members;
            const QString chatAddress = chat->address;
            Conference& created = *chat;
            conferences_[chatAddress] = std::move(chat);
            ack(0, append(Contact{kConferenceFlag | kUnicode, 0, chatAddress, created.name, {}, 0}),
                chatAddress);
            for (const QString& member : created.members)
                if (member != session->login)
                    sendMultichat(member, created, 7, Writer().utf8(session->login).bytes());
            return;
        }
        auto it = conferences_.find(address);
        if (it == conferences_.end() || !it->second->members.contains(session->login)) {
            ack(1, 0, address);
            return;
        }
        ack(0,
            append(Contact{
                kConferenceFlag | kUnicode, 0, address, name.isEmpty() ? it->second->name : name, {}, 0}),
            address);
        return;
    }
    if (flags & kPhoneFlag) {
        ack(0, append(Contact{kPhoneFlag | kUnicode, 0, QString(), name, phones, 0}));
        return;
    }
    for (qsizetype i = 0; i < self.contacts.size(); ++i) {
        const Contact& existing = self.contacts[i];
        if (!(existing.flags & kRemoved) && normalized(existing.address) == address) {
            ack(0, kFirstContactId + static_cast<quint32>(i));
            return;
        }
    }
    auto target = accounts_.find(address);
    const bool bot = target != accounts_.end() && target->second->bot;
    const quint32 id = append(Contact{
        (flags & ~kRemoved) | kUnicode, group, address, name.isEmpty() ? address : name, {}, bot ? 0u : 1u});
    ack(0, id);
    qCInfo(kvimJournal).noquote() << session->login << "added" << address << "to"
                                  << (group < quint32(self.groups.size()) ? self.groups[group].name
                                                                          : QString());
    if (isOnline(address) || bot)
        send(session, UserStatus, statusBody(address));
}

void KvimServer::handleModify(Session* session, const Packet& packet) {
    Reader body(packet.body);
    const quint32 id = body.ul();
    const quint32 flags = body.ul();
    const quint32 group = body.ul();
    body.latin1();
    const QString nickname = body.w();
    const QString phones = body.latin1();
    Account& self = *accounts_.at(session->login);
    auto ack = [&](quint32 result) {
        send(session, ModifyContactAck, Writer().ul(result).bytes(), packet.seq);
    };

    if (flags & kGroupFlag) {
        if (id >= static_cast<quint32>(self.groups.size()) || (self.groups[id].flags & kRemoved)) {
            ack(1);
            return;
        }
        if (flags & kRemoved)
            self.groups[id].flags |= kRemoved; // keeps its number
        else
            self.groups[id].name = nickname;
        ack(0);
        return;
    }
    const qint64 index = static_cast<qint64>(id) - kFirstContactId;
    if (index < 0 || index >= self.contacts.size() || (self.contacts[index].flags & kRemoved)) {
        ack(1);
        return;
    }
    Contact& contact = self.contacts[index];
    if (flags & kRemoved) {
        contact.flags |= kRemoved;
        ack(0);
        auto chat = conferences_.find(normalized(contact.address));
        if ((contact.flags & kConferenceFlag) && chat != conferences_.end()) {
            chat->second->members.removeAll(session->login);
            for (const QString& member : chat->second->members)
                sendMultichat(member, *chat->second, 5, Writer().utf8(session->login).bytes());
        }
        return;
    }
    contact.flags = (flags & ~kRemoved) | kUnicode;
    if (!(contact.flags & (kPhoneFlag | kConferenceFlag)))
        contact.group = group;
    contact.nickname = nickname;
    contact.phones = phones;
    ack(0);
    if (!(contact.flags & (kPhoneFlag | kConferenceFlag)))
        qCInfo(kvimJournal).noquote()
            << session->login << "keeps" << contact.address << "in"
            << (contact.group < quint32(self.groups.size()) ? self.groups[contact.group].name : QString());
}

// --- cards and search ---------------------------------------------------------------------------

QByteArray KvimServer::cardRow(const Account& account, const QStringList& columns) const {
    quint32 word, features;
    QString uri, title, desc, client;
    statusOf(account.login, &word, &uri, &title, &desc, &features, &client);
    Writer row;
    for (const QString& column : columns) {
        if (column == QLatin1String("Username"))
            row.utf8(account.login.section(QLatin1Char('@'), 0, 0));
        else if (column == QLatin1String("Domain"))
            row.utf8(account.login.section(QLatin1Char('@'), 1));
        else if (column == QLatin1String("Nickname"))
            row.w(account.nickname);
        else if (column == QLatin1String("FirstName"))
            row.w(account.firstName);
        else if (column == QLatin1String("LastName"))
            row.w(account.lastName);
        else if (column == QLatin1String("Sex"))
            row.utf8(QString::number(account.sex));
        else if (column == QLatin1String("Birthday"))
            row.utf8(account.birthday);
        else if (column == QLatin1String("Location"))
            row.w(account.location);
        else if (column == QLatin1String("Phone"))
            row.utf8(account.phone);
        else if (column == QLatin1String("MMP_status"))
            row.utf8(QString::number(word));
        else if (column == QLatin1String("status_uri"))
            row.utf8(uri);
        else if (column == QLatin1String("status_title"))
            row.w(title);
        // The finest place the person gave, and the country, by their ids in the places table.
        else if (column == QLatin1String("City_ID"))
            row.utf8(account.placeIds.size() > 1 ? QString::number(account.placeIds.last()) : QString());
        else if (column == QLatin1String("Country_id"))
            row.utf8(account.placeIds.isEmpty() ? QString() : QString::number(account.placeIds.first()));
        else
            row.w(desc);
    }
    return row.bytes();
}

namespace {

// Age in whole years and zodiac sign (1 Aries .. 12 Pisces) of a "YYYY-MM-DD" birthday.
int ageOn(const QDate& birthday, const QDate& today) {
    int years = today.year() - birthday.year();
    if (today.month() < birthday.month() ||
        (today.month() == birthday.month() && today.day() < birthday.day()))
        --years;
    return years;
}

int zodiacOf(const QDate& d) {
    // The day of each month on which a new sign begins.
    static const int starts[] = {20, 19, 21, 20, 21, 21, 23, 23, 23, 23, 22, 22};
    static const int signFrom[] = {11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; // the sign that begins that month
    const int m = d.month() - 1;
    if (d.day() >= starts[m])
        return signFrom[m];
    return signFrom[(m + 11) % 12];
}

} // namespace

bool KvimServer::matchesQuestionnaire(const Account& account, const QHash<quint32, QString>& fields) {
    const QDate birthday = QDate::fromString(account.birthday, Qt::ISODate);
    const int age = birthday.isValid() ? ageOn(birthday, QDate::currentDate()) : -1;
    if (fields.contains(7) && (age < 0 || age < fields.value(7).toInt()))
        return false;
    if (fields.contains(8) && (age < 0 || age > fields.value(8).toInt()))
        return false;
    if (fields.contains(12) && (!birthday.isValid() || zodiacOf(birthday) != fields.value(12).toInt()))
        return false;
    // A region or city matches the people who live within it.
    if (fields.contains(11) && !account.placeIds.contains(fields.value(11).toInt()))
        return false;
    if (fields.contains(15) && !account.placeIds.contains(fields.value(15).toInt()))
        return false;
    return true;
}

void KvimServer::handleCardRequest(Session* session, const Packet& packet) {
    Reader body(packet.body);
    QHash<quint32, QString> fields;
    while (body.remaining() >= 8) {
        const quint32 key = body.ul();
        const QByteArray value = body.s();
        if (body.failed())
            break;
        // Names are sent as UTF-16, everything else as Latin-1.
        fields.insert(key, (key >= 2 && key <= 4) ? Reader(Writer().s(value).bytes()).w()
                                                  : QString::fromLatin1(value));
    }
    // The journal names the fields asked for, by key, so that a test sees what was sent.
    QList<quint32> keys = fields.keys();
    std::sort(keys.begin(), keys.end());
    QStringList asked;
    for (quint32 key : keys)
        asked << QStringLiteral("%1=%2").arg(key).arg(fields.value(key));
    qCInfo(kvimJournal).noquote() << session->login << "searched" << asked.join(QLatin1Char(' '));
    QList<const Account*> rows;
    if (fields.contains(0) || fields.contains(1)) {
        const QString login = normalized(fields.value(0) + QLatin1Char('@') + fields.value(1));
        auto it = accounts_.find(login);
        if (it != accounts_.end())
            rows.append(it->second.get());
    } else {
        for (const auto& [login, account] : accounts_) {
            auto matches = [&](quint32 key, const QString& value) {
                return !fields.contains(key) ||
                       value.contains(fields.value(key).trimmed(), Qt::CaseInsensitive);
            };
            if (!matches(2, account->nickname) || !matches(3, account->firstName) ||
                !matches(4, account->lastName))
                continue;
            if (fields.contains(5) && fields.value(5).toInt() != account->sex)
                continue;
            if (fields.contains(9) && !isOnline(login) && !account->bot)
                continue;
            if (!matchesQuestionnaire(*account, fields))
                continue;
            rows.append(account.get());
        }
    }
    Writer out;
    out.ul(0)
        .ul(static_cast<quint32>(kCardColumns.size()))
        .ul(100)
        .ul(static_cast<quint32>(QDateTime::currentSecsSinceEpoch()));
    for (const QString& column : kCardColumns)
        out.utf8(column);
    for (const Account* account : rows)
        out.raw(cardRow(*account, kCardColumns));
    send(session, CardResult, out.bytes(), packet.seq);
}

// --- calls --------------------------------------------------------------------------------------

namespace {

// What an answer to a call offer names: the offer's request number and the call's id.
struct CallOffer {
    quint32 request = 0;
    QByteArray callId;
};

CallOffer readCallOffer(const QByteArray& rest) {
    Reader offer(rest);
    CallOffer read;
    read.request = offer.ul();
    offer.ul();
    Reader outer(offer.s());
    outer.ul();
    outer.ul();
    outer.ul();
    read.callId = outer.s();
    return read;
}

// The body of 0x1060 from `peer` with `status` about `offer`: a block of `kind` carrying `item`.
QByteArray callAnswer(const QString& peer, quint32 status, const CallOffer& offer, quint32 kind,
                      const QByteArray& item) {
    const QByteArray block = Writer().ul(4).ul(4).ul(0).s(offer.callId).ul(4).ul(kind).s(item).bytes();
    return Writer().utf8(peer).ul(status).ul(offer.request).ul(8).s(block).bytes();
}

} // namespace

void KvimServer::handleCallRelay(Session* session, const Packet& packet) {
    Reader body(packet.body);
    const QString peer = normalized(body.latin1());
    const QByteArray rest = body.rest();
    const auto sessions = sessionsOf(peer);
    // The peer hears who calls; everything after the address passes byte for byte.
    const QByteArray relayed = Writer().utf8(session->login).raw(rest).bytes();
    for (Session* other : sessions)
        send(other, packet.type, relayed);
    if (!sessions.isEmpty() || packet.type != UdpMedia)
        return;
    auto it = accounts_.find(peer);
    const bool bot = it != accounts_.end() && it->second->bot;
    if (bot && echoCalls_ == EchoCalls::Rings)
        return; // rings on
    if (bot && echoCalls_ == EchoCalls::Answers) {
        answerAsEchoBot(session, rest);
        return;
    }
    // An offer nobody can take: tell the caller the call is closed (the bot declines).
    send(session, UdpMediaAck, callAnswer(peer, bot ? 0 : 6, readCallOffer(rest), 1, Writer().ul(0).bytes()));
}

void KvimServer::answerAsEchoBot(Session* caller, const QByteArray& rest) {
    const CallOffer offer = readCallOffer(rest);
    const QString bot = QString::fromLatin1(kEchoBot);
    // Taken at once, then the bot's side of the call: a peer that sends voice, reached at the relay's
    // phone gateway, which answers the caller's checks and sends its media back.
    send(caller, UdpMediaAck, callAnswer(bot, 1, offer, 1, Writer().ul(0).bytes()));
    send(caller, UdpMediaAck, callAnswer(bot, 1, offer, 3, testnet::voip::echoCallSignalling()));
}

QByteArray KvimServer::offerCall(const QString& from, const QString& to, const QString& stun,
                                 const QString& udpRelays, const QString& tcpRelays) {
    const QByteArray sessionId = randomBytes(16);
    const quint32 request = QRandomGenerator::global()->generate();
    const QByteArray inner =
        Writer().ul(5).s(sessionId).s(randomBytes(8)).utf8(stun).utf8(udpRelays).utf8(tcpRelays).bytes();
    const QByteArray block = Writer().ul(4).ul(4).ul(0).s(sessionId).ul(4).ul(1).s(inner).bytes();
    const QByteArray body = Writer().utf8(normalized(from)).ul(request).ul(8).s(block).bytes();
    if (!inject(normalized(to), UdpMedia, body))
        return {};
    offeredCalls_.insert(sessionId, request);
    return sessionId;
}

bool KvimServer::sendCallText(const QString& from, const QString& to, const QByteArray& sessionId,
                              const QByteArray& text) {
    const auto it = offeredCalls_.constFind(sessionId);
    if (it == offeredCalls_.cend())
        return false;
    return inject(normalized(to), UdpMediaAck,
                  callAnswer(normalized(from), 1, CallOffer{*it, sessionId}, 3, text));
}

void KvimServer::setEchoBotCalls(EchoCalls calls) {
    echoCalls_ = calls;
    announceStatus(QString::fromLatin1(kEchoBot));
}

void KvimServer::signInElsewhere(const QString& login) {
    for (Session* session : sessionsOf(login)) {
        send(session, Logout, Writer().ul(0x10).bytes());
        session->login.clear();
        if (session->socket)
            session->socket->disconnectFromHost();
    }
    announceStatus(normalized(login));
}

TESTNET_REGISTER_SERVICE("kvim", KvimServer);

} // namespace testnet::kvim
