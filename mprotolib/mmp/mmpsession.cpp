/*
 * Runs one KVIM session over a socket, from finding the server to saving unfinished work. A
 * connection usually has two legs: an address server sends a host and port as text and closes,
 * then the session dials that address, says hello and exchanges framed packets, which may switch
 * to compression midway. Requests to go online or offline pass through requestProtocolStatus, and
 * socketDisconnected decides whether a close means the next leg or the end. initialize must run
 * before connect, since it creates the socket. Extensions carry messages and searches, and are
 * saved and restored as bytes.
 */
#include "mprotolib/mmp/mmpsession.h"

#include "mprotolib/mmp/mmpparser.h"
#include "mprotolib/mmp/mmpstatuscodes.h"
#include "qmlib/combaselib/system/qmhash.h"
#include "qmlib/combaselib/system/qmplatform.h"

#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <mutex>
#include <optional>

namespace MPL {

namespace {

Q_LOGGING_CATEGORY(lcSession, "tivra.kvim.session")

// Built-in hosts are placeholders; the configuration names the real address server.
QString& defaultHost() {
    // A static inside the function exists from its first use on, and the returned reference lets
    // setDefaultAddressServer overwrite it.
    static QString host = QStringLiteral("kvim-address.invalid");
    return host;
}
int& defaultPort() {
    static int port = MMP::kDefaultAddressPort;
    return port;
}

} // namespace

// Splits at the first colon and trims both halves. The outputs are written on success alone, so a
// refused text leaves the caller's values as they were. " host.example : 02041 " gives
// "host.example" and "2041"; "host.example:0" and "::1" are refused.
bool parseServerAddress(const QString& text, QString& host, QString& port) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString h = text.left(colon).trimmed();
    const QString p = text.mid(colon + 1).trimmed();
    // The reply decides where the login goes: only a plain host name or address and a real port.
    static const QRegularExpression hostPattern(
        QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,252}[A-Za-z0-9])?$"));
    bool ok = false;
    const int number = p.toInt(&ok);
    if (!hostPattern.match(h).hasMatch() || !ok || number < 1 || number > 0xFFFF)
        return false;
    host = h;
    port = QString::number(number);
    return true;
}

MMPInterface* MMPModuleFactory::createInterface() {
    return new MMP();
}

QList<ModuleFactoryInterface*>& moduleFactories() {
    // Both are static, so the pointer in the list stays valid; the list is returned by reference
    // and a caller can extend it.
    static MMPModuleFactory kvim;
    static QList<ModuleFactoryInterface*> factories{&kvim};
    return factories;
}

MMPInterface* createInterfaceForObserver(QList<ModuleFactoryInterface*>& factories, MMPObserver* observer) {
    if (!observer)
        return nullptr;
    for (ModuleFactoryInterface* factory : factories) {
        if (!(factory->uid() == observer->uid()))
            continue;
        MMPInterface* iface = factory->createInterface();
        // The observer must be set before initialize, which asks it for a parser. The first
        // factory with a matching uid wins, and the caller receives the new interface as a plain
        // pointer.
        iface->setObserver(observer);
        observer->setBoundToInterface(true);
        iface->initialize();
        return iface;
    }
    return nullptr;
}

void MMP::setDefaultAddressServer(const QString& host, int port) {
    defaultHost() = host;
    defaultPort() = port;
}

QString MMP::defaultAddressHost() {
    return defaultHost();
}

MMP::MMP()
    : pingTimer_(QMTimer::make()), searchDelayTimer_(QMTimer::make()), packetTimer_(QMTimer::make()),
      userStatus_(std::make_unique<MMPUserStatus>()),
      microblogStatus_(std::make_unique<MMPMicroblogStatus>()) {
    pingTimer_->setObserver(this);
    searchDelayTimer_->setObserver(this);
    packetTimer_->setObserver(this);
    packetTimer_->setRepeating(false);
    // From here on each change of the protocol status also refreshes the published session state,
    // ahead of the status observers.
    protocolStatus_.setChangeHook([this] { publishState(); });
    // The session registers first, so its own observer hears of a status change before the user
    // status, the microblog status and the extensions do.
    protocolStatus_.addObserver(this);
    userStatus_->removeObserver(this);
    userStatus_->addObserver(this);
    // Ids 100001..100003: the user status is attached twice, so the first later extension gets 100004.
    userStatus_->initProtocolInterface(this);
    protocolStatus_.addObserver(userStatus_.get());
    microblogStatus_->initProtocolInterface(this);
    protocolStatus_.addObserver(microblogStatus_.get());
    userStatus_->initProtocolInterface(this);
    reset();
}

MMP::~MMP() {
    *alive_ = false;
    inflater_.end();
    pingTimer_.reset();
    searchDelayTimer_.reset();
    packetTimer_.reset();
    // Detached before the socket is destroyed, so that closing it cannot call back into a session
    // that is being torn down.
    if (socket_)
        socket_->observer = nullptr;
    socket_.reset();
    parser_.reset();
    // The loop walks a copy because releasing an extension can lead to removeXep, which edits
    // xeps_.
    const QList<MMPProtocolXEPBase*> xeps = xeps_;
    xeps_.clear();
    for (MMPProtocolXEPBase* xep : xeps) {
        protocolStatus_.removeObserver(xep);
        xep->clearProtocolInterface();
        xep->release();
    }
    userStatus_->clearProtocolInterface();
    microblogStatus_->clearProtocolInterface();
    httpManager_.reset();
    cancelAll();
}

void MMP::initialize() {
    // The observer may supply its own parser, which the session then owns; a null answer selects
    // the standard one.
    if (MMPObserver* own = observer())
        parser_.reset(own->userMMPParser(this));
    if (!parser_)
        parser_ = std::make_unique<MMPParser>(this);
    socket_.reset(QMSocket::create());
    socket_->observer = this;
    httpManager_ = std::make_unique<QMHttpRequestsManager>();
}

void MMP::reset() {
    searchDelayTimer_->stop();
    packetTimer_->stop();
    logoutRequested_ = false;
    status_ = 0;
    resendStatusAfterLogin_ = true;
    serverAddressText_.clear();
    connectedToBos_ = connectedToServer_ = logging_ = logined_ = nextIsServer_ = false;
    currentHost_.clear();
    currentPort_.clear();
    pingInterval_ = 0;
    assembler_.reset();
    inflater_.end();
    compressionRequested_ = false;
    useCompress_ = true;
    // The receiving code remembers this number before it hands out a packet. A different number
    // afterwards means the packet ended the connection, and the rest of the bytes must be dropped.
    ++connectionGeneration_;
    publishState();
}

void MMP::postToSelf(std::function<void()> call) {
    QMThreadsPool* pool = QMThreadsPool::instance();
    // The session is the pool's requests manager just while the call is posted; the previous one,
    // or none, is put back below. The call runs later on the same thread, and is skipped if the
    // session has been destroyed by then.
    TSLRequestsManager* previous = pool->requestsManager();
    pool->setRequestsManager(this);
    std::weak_ptr<bool> alive = alive_;
    pool->currentThread()->post([alive, call = std::move(call)] {
        if (alive.lock())
            call();
    });
    if (previous)
        pool->setRequestsManager(previous);
    else
        pool->resetRequestsManager();
}

// --- connection ---------------------------------------------------------------------------------------

void MMP::connect(const QString& login, const QString& password) {
    // The login is under way from the moment it is announced.
    logging_ = true;
    raiseConnectingInfo(unsigned(MMPConnectingInfo::Connecting));
    login_ = login;
    password_ = password;
    // Without a usable stored address the session starts at the default address server. A port
    // that is not a number counts as 0 here.
    if (storedHost_.isEmpty() || storedPort_.toInt() == 0) {
        storedHost_ = defaultHost();
        storedPort_ = QString::number(defaultPort());
        storedIsServer_ = false;
    }
    // The current address is a working copy. The address server's reply replaces it for the second
    // leg, while the stored one stays, so the next connect starts from the beginning again.
    currentHost_ = storedHost_;
    currentPort_ = storedPort_;
    nextIsServer_ = storedIsServer_;
    if (parser_)
        parser_->setHolding(false);
    connectSocket();
}

void MMP::connectSocket() {
    // A port beyond 16 bits or not a number cannot be dialled; the socket reports the failure.
    bool ok = false;
    const int port = currentPort_.toInt(&ok);
    socket_->connectToHost(currentHost_, (ok && port > 0 && port <= 0xFFFF) ? port : 0);
    // A connection that was still open is gone now.
    publishState();
}

void MMP::closeConnection() {
    // The socket reports exactly one disconnection per call, so the handling below runs once.
    if (socket_)
        socket_->disconnectFromHost();
}

void MMP::disconnectSocket() {
    if (socket_)
        socket_->disconnectFromHost();
}

// An open socket is not enough: logging_ stays set from connect until the login is accepted or the
// session is reset, so a pending login still counts as not connected.
bool MMP::connectedToHost() const {
    return socket_ && socket_->isConnected() && !logging_;
}

void MMP::publishState() {
    const MMPSessionState state{connectedToHost(), logging_, protocolStatus_.data()};
    // Callers may publish as often as they like, since an unchanged state goes no further.
    if (state == published_)
        return;
    // Stored before the observer is called, so a nested publishState from that call does not
    // report the same state twice.
    published_ = state;
    if (MMPObserver* own = observer())
        own->sessionStateChanged(this, state);
}

// Takes effect at the next connect. With isServer true the address leg is left out and the hello
// goes straight to this host.
void MMP::setServer(const QString& host, int port, bool isServer) {
    storedHost_ = host;
    storedPort_ = QString::number(port);
    storedIsServer_ = isServer;
}

// An empty argument keeps the value already held, so either one can be changed alone.
void MMP::setCredentials(const QString& login, const QString& password) {
    if (!login.isEmpty())
        login_ = login;
    if (!password.isEmpty())
        password_ = password;
}

void MMP::socketConnected() {
    publishState();
    logoutRequested_ = false;
    raiseConnectingInfo(unsigned(MMPConnectingInfo::SocketConnected));
    // On a server connection the client speaks first. On an address connection it sends nothing
    // and waits for the text.
    if (nextIsServer_) {
        // Each server connection starts at a random sequence number, and sendPacket counts on from
        // there.
        seq_ = QRandomGenerator::system()->generate();
        connectedToServer_ = true;
        MMPStream* hello = createPacket(0x1001);
        hello->writeUL(kHelloValue);
        sendPacket(hello);
        return;
    }
    connectedToBos_ = true;
}

void MMP::socketDisconnected() {
    publishState();
    const std::uint32_t s = protocolStatus_.data().status;
    // Offline was wanted, or the server connection was lost while online was wanted: both settle
    // the status as offline at once. An address server's close while online is wanted goes to the
    // next branch instead, because that close is how its reply ends.
    if (s == 0 || (s == 1 && !connectedToBos_)) {
        protocolStatus_.startPerforming(0, unsigned(MMPStatusReason::ConnectionEnded));
        protocolStatus_.reached(unsigned(MMPStatusReason::ConnectionEnded));
        finishDisconnection(true);
    } else if (connectedToBos_) {
        connectedToBos_ = false;
        QString host;
        QString port;
        // The reply is read here and not on arrival, since it may come in pieces and the close
        // marks it complete. An unusable reply leaves nextIsServer_ false, and the attempt ends
        // below.
        if (parseServerAddress(serverAddressText_, host, port)) {
            currentHost_ = host;
            currentPort_ = port;
            nextIsServer_ = true;
        }
        serverAddressText_.clear();
        // The second leg begins without reset, so logging_ stays set and the login counts as one
        // attempt across both connections.
        if (logging_ && nextIsServer_) {
            connectedToServer_ = false;
            logined_ = false;
            if (pingTimer_->isActive())
                pingTimer_->stop();
            connectSocket();
            return;
        }
        connectedToServer_ = false;
        logined_ = false;
        finishDisconnection(false);
    } else {
        connectedToServer_ = false;
        logined_ = false;
        finishDisconnection(false);
    }
    if (pingTimer_->isActive())
        pingTimer_->stop();
}

// With final true the protocol status has already been settled. Otherwise this asks for offline,
// which posts another close; the disconnection that close reports finds status 0 and comes back
// here with final true. The observer's handleDisconnected is raised on both passes.
void MMP::finishDisconnection(bool final) {
    reset();
    raiseConnectingInfo(unsigned(MMPConnectingInfo::Reset));
    if (!final) {
        userStatus_->setStatus(0);
        requestProtocolStatus(0);
    }
    raise(&MMPObserver::handleDisconnected, 6);
    // Online was asked for while the previous change ran: start it now that the session is idle.
    if (final && connectWhenIdle_) {
        // Cleared before the request, so that one wish to go online starts one connection.
        connectWhenIdle_ = false;
        // The observer may have asked for online itself during handleDisconnected; the status is
        // then 1 and a second connect must not start.
        if (protocolStatus_.data().status == 0)
            requestProtocolStatus(1);
    }
}

void MMP::abortConnection() {
    // The peer sent something that cannot be framed or inflated; nothing after it can be trusted.
    closeConnection();
}

void MMP::requestProtocolStatus(unsigned int t) {
    // A copy, because startPerforming changes the stored values while the tests below need the
    // state from before the request.
    const MMPProtocolStatusData cur = protocolStatus_.data();
    // Asking for the state already aimed at changes nothing. At rest it is reported once more;
    // during a move to offline, a repeated offline request withdraws an online request that was
    // waiting.
    if (t == cur.status) {
        if (!cur.performing)
            postToSelf([this] { protocolStatus_.reached(unsigned(MMPStatusReason::Reported)); });
        else if (t == 0)
            connectWhenIdle_ = false;
        return;
    }
    if (t == 0) {
        connectWhenIdle_ = false;
        protocolStatus_.startPerforming(0, unsigned(MMPStatusReason::Requested));
        // A logged-in session at rest says goodbye with a packet and closes when serverLogout
        // handles the answer. In other states there is no login to end, so the socket is simply
        // closed.
        if (cur.status == 1 && !cur.performing && logined_) {
            logoutRequested_ = true;
            sendPacket(createPacket(0x1013));
        } else {
            // Posted, so that the handling of the disconnection does not run inside the caller's
            // request.
            postToSelf([this] { closeConnection(); });
        }
        return;
    }
    if (t == 1) {
        // Online requested during a move to offline cannot dial yet. The status becomes 1 and
        // connectWhenIdle_ is set; when the old connection ends, socketDisconnected puts the
        // status back to 0 and finishDisconnection then asks for 1 again, this time from rest.
        const bool underWay = cur.performing;
        protocolStatus_.startPerforming(1, unsigned(MMPStatusReason::Requested));
        if (!underWay)
            connect(login_, password_);
        else
            connectWhenIdle_ = true;
    }
}

// --- status -------------------------------------------------------------------------------------------

void MMP::setStatus(unsigned int status, bool invisible, const QString& title, const QString& desc) {
    status_ = status;
    invisible_ = invisible;
    statusTitle_ = title;
    statusDesc_ = desc;
    userStatus_->setStatus(status);
    // Each nonzero status needs a connection, so the protocol status knows just 0 and 1. While
    // already online and at rest, this leads to a repeated report and not to a new login.
    requestProtocolStatus(status != 0 ? 1 : 0);
}

unsigned int MMP::statusToWireNumber(unsigned int code) const {
    return MPL::statusToWireNumber(code);
}

unsigned int MMP::statusFromUri(const QString& uri) const {
    // Starts at 0, which is what the caller gets if the lookup leaves it untouched.
    std::uint32_t status = 0;
    MPL::statusFromUri(uri, status);
    return status;
}

void MMP::changeStatus(unsigned int code) {
    MMPStream* p = createPacket(0x1022);
    const MMPWireStatus wire = wireStatusForCode(code);
    p->writeUL(wire.word);
    p->writeLPS(statusNameForCode(wire.nameCode));
    p->writeLPSUtf16(statusTitle_);
    p->writeLPSUtf16(statusDesc_);
    appendClientBlock(*p);
    sendPacket(p);
    // Sending counts as reaching the status; no answer from the server is awaited.
    if (!userStatus_->performed())
        userStatus_->markReached();
}

void MMP::resendStatus() {
    changeStatus(userStatus_->data().status);
}

void MMP::appendClientBlock(MMPStream& packet) {
    packet.writeUL(0x4896);
    const QString client =
        QStringLiteral("client=\"%1\" version=\"%2\" build=\"%3\"")
            .arg(QMPlatform::applicationName(), QMPlatform::shortVersion(), QMPlatform::buildNumber());
    packet.writeLPSBytes(client.toLatin1());
    packet.writeLPSBytes(QByteArrayLiteral("ru"));
    MMPStream caps;
    caps.writeLPSBytes(QByteArrayLiteral("geo-list"));
    packet.writeNested(caps);
    packet.writeLPS(QMPlatform::clientDescription());
}

void MMP::sendDeviceInfo() {
    MMPStream* p = createPacket(0x1090);
    p->writeUL(4);
    p->writeUL(6);
    // The packet carries the MD5 hex digest of the device id in place of the id itself.
    p->writeLPSBytes(qmMd5Hex(QMPlatform::deviceId().toLatin1()));
    p->writeUL(2);
    p->writeLPS(QString());
    p->writeUL(0);
    p->writeLPS(QString());
    p->writeUL(4);
    p->writeLPS(QStringLiteral("1"));
    sendPacket(p);
}

void MMP::startPing() {
    if (pingTimer_->isActive())
        return;
    std::uint32_t seconds = pingInterval_ == 0 ? kDefaultPingSeconds : pingInterval_;
    // Limited before the conversion to milliseconds: 5000000 seconds times 1000 would no longer
    // fit in 32 bits. An interval of 0 has already been replaced by the default.
    seconds = std::clamp(seconds, kMinPingSeconds, kMaxPingSeconds);
    pingTimer_->start(int(seconds * 1000));
}

void MMP::startSearchDelay() {
    // Each call starts the wait afresh, so queued searches go out once no further call has come
    // for kSearchDelayMs.
    searchDelayTimer_->stop();
    searchDelayTimer_->start(kSearchDelayMs);
}

void MMP::loginAccepted() {
    // Must be cleared before publishState, because connectedToHost is false while it is set. The
    // protocol status stays under way until completeStatusOnContactList.
    logging_ = false;
    logined_ = true;
    publishState();
    // The flag is set again by reset, so the status goes out once per connection even if
    // acceptance is signalled twice.
    if (resendStatusAfterLogin_) {
        resendStatusAfterLogin_ = false;
        changeStatus(userStatus_->data().status);
    }
}

void MMP::loginRejected(const QString& reason) {
    raiseConnectingInfo(unsigned(MMPConnectingInfo::LoginRejected));
    userStatus_->setStatus(0);
    const bool rateLimit = reason == QLatin1String("LogIn rate limit");
    // Going from online to offline applies this reason, which sets invalidLogin or rateLimited.
    // The reached call after it replaces the reason with Requested, but the condition stays set
    // until a login completes.
    protocolStatus_.startPerforming(
        0, unsigned(rateLimit ? MMPStatusReason::RateLimited : MMPStatusReason::LoginRejected));
    protocolStatus_.reached(unsigned(MMPStatusReason::Requested));
    // Must be cleared before the close, or finishDisconnection would log in again at once with the
    // same credentials.
    connectWhenIdle_ = false;
    raise(&MMPObserver::handleLoginRejected, reason);
    closeConnection();
}

void MMP::serverLogout(std::uint32_t reason) {
    userStatus_->setStatus(0);
    // The answer to the session's own logout packet: the observer gets 0 in place of the server's
    // reason, and the protocol status is settled by the disconnection that follows.
    if (logoutRequested_) {
        logoutRequested_ = false;
        closeConnection();
        raiseConnectingInfo(unsigned(MMPConnectingInfo::LoggedOut));
        raise(&MMPObserver::handleLogout, 0);
        return;
    }
    connectWhenIdle_ = false;
    // The reason is tested as a bit, so 0x10 and 0x11 both count as a login from elsewhere. The
    // logout condition is recorded here, and the disconnection is handled when the socket reports
    // it.
    if (reason & 0x10) {
        protocolStatus_.startPerforming(0, unsigned(MMPStatusReason::LoggedInElsewhere));
        protocolStatus_.reached(unsigned(MMPStatusReason::Requested));
        raiseConnectingInfo(unsigned(MMPConnectingInfo::LoggedOutElsewhere));
        raise(&MMPObserver::handleLogout, int(reason));
        return;
    }
    closeConnection();
    raiseConnectingInfo(unsigned(MMPConnectingInfo::LoggedOut));
    raise(&MMPObserver::handleLogout, int(reason));
}

void MMP::completeStatusOnContactList() {
    // Online counts as reached when the contact list is in, not when the login is accepted. A
    // later list finds performing false and changes nothing. LoginComplete also clears the
    // refused, logged-out and rate-limit conditions.
    const MMPProtocolStatusData d = protocolStatus_.data();
    if (d.status == 1 && d.performing)
        protocolStatus_.reached(unsigned(MMPStatusReason::LoginComplete));
}

void MMP::raiseConnectingInfo(unsigned int code) {
    raise(&MMPObserver::handleConnectingInfo, code, 0u, 0u, 0u);
}

// --- framing ------------------------------------------------------------------------------------------

MMPStream* MMP::createPacket(std::uint32_t type) {
    // Reuses a sent packet's stream where there is one. Either way the caller holds a plain
    // pointer and must pass it to sendPacket, which takes it back into the pool.
    if (!streamPool_.empty()) {
        MMPStream* s = streamPool_.back().release();
        streamPool_.pop_back();
        s->reset(type);
        return s;
    }
    return new MMPStream(type);
}

std::uint32_t MMP::sendPacket(MMPStream* packet) {
    // The packet belongs to the pool after this call and must not be touched again. The number
    // returned is the one it was sent with; it is used up even if no connection was open to carry
    // the bytes.
    const std::uint32_t s = seq_;
    packet->setSequence(s);
    // After 0xFFFFFFFF the count goes on at 1, leaving out 0.
    seq_ = s + 1 == 0 ? 1 : s + 1;
    // The length can be filled in just now, when the whole body has been written.
    packet->setDataLength();
    writeToSocket(packet->data());
    streamPool_.emplace_back(packet);
    return s;
}

void MMP::writeToSocket(const QByteArray& bytes) {
    // Packets built while no connection is open are lost anyway; keeping them would only grow memory.
    if (socket_ && socket_->isConnected())
        socket_->write(bytes);
}

bool MMP::startInflate() {
    return inflater_.start();
}

void MMP::socketDataReceived(QByteArray data) {
    if (inflater_.isActive())
        receiveCompressed(data);
    else
        receiveBytes(data);
}

void MMP::receiveCompressed(const QByteArray& data) {
    const std::uint64_t generation = connectionGeneration_;
    const bool ok = inflater_.inflate(data, [this, generation](const QByteArray& plain) {
        receiveBytes(plain);
        return generation == connectionGeneration_;
    });
    // Inflating also stops when the callback returns false because the connection has gone. The
    // unchanged generation singles out damaged data, so a connection that has already been
    // replaced is not closed by mistake.
    if (!ok && generation == connectionGeneration_)
        abortConnection();
}

void MMP::receiveBytes(const QByteArray& data) {
    // The leg decides the format: packets from the server, plain text from the address server.
    // Bytes that arrive in neither state are dropped.
    if (connectedToServer_)
        receivePacketBytes(data);
    else if (connectedToBos_)
        appendServerAddressText(data);
}

void MMP::appendServerAddressText(const QByteArray& data) {
    // Text counts up to the first zero byte of the piece. Pieces add up, so "kvim.exam" followed
    // by "ple:2041" gives one address.
    const int zero = int(data.indexOf('\0'));
    serverAddressText_ += QString::fromLatin1(zero >= 0 ? data.left(zero) : data);
    if (serverAddressText_.size() > kMaxServerAddressText) {
        // Not an address: drop it, so the close that follows ends the attempt.
        serverAddressText_.clear();
        // With this flag off, socketDisconnected settles the status as offline and does not look
        // for an address to dial.
        connectedToBos_ = false;
        closeConnection();
    }
}

void MMP::receivePacketBytes(const QByteArray& data) {
    const std::uint64_t generation = connectionGeneration_;
    const bool wasInflating = inflater_.isActive();
    QByteArray rest;
    const auto result = assembler_.receive(
        data,
        [&](const mmppacketfifo& packet) {
            dispatchPacket(packet);
            // Stop when the connection went away, or when this packet switched compression on: the
            // bytes after it are already compressed.
            return generation == connectionGeneration_ && inflater_.isActive() == wasInflating;
        },
        &rest);
    // The packet just handled ended this connection. The assembler has been reset since, so
    // neither the leftover bytes nor the packet timer may be touched on its behalf.
    if (generation != connectionGeneration_)
        return;
    if (result == MMPPacketAssembler::Result::TooLarge) {
        qCWarning(lcSession) << "the server announced a packet over" << kMMPMaxBodyLength
                             << "bytes: the connection ends";
        abortConnection();
        return;
    }
    // If 300 bytes arrive and the first 40 are the packet that starts compression, the other 260
    // come back in rest and must go through the inflater, not the assembler.
    if (result == MMPPacketAssembler::Result::Stopped && !wasInflating && inflater_.isActive() &&
        !rest.isEmpty()) {
        receiveCompressed(rest);
        return;
    }
    watchPacketTime();
}

int MMP::packetTimeMs(std::uint32_t bodyLength) {
    // The division drops fractions: a body of two and a half times kPacketBytesPerSecond adds 2000
    // ms to the base time, and one below that rate adds nothing.
    return kPacketTimeMs + int(bodyLength / kPacketBytesPerSecond) * 1000;
}

void MMP::watchPacketTime() {
    if (!assembler_.hasPartialPacket()) {
        packetTimer_->stop();
        return;
    }
    // The time runs from a packet's first byte: more bytes of the same packet do not start it again.
    if (packetTimer_->isActive() && packetTimerFor_ == assembler_.packetsDone())
        return;
    packetTimer_->stop();
    // The count of finished packets names the one being timed. If packet 8 completes and packet 9
    // begins within one read, the count moves from 7 to 8 and the timer starts anew for packet 9.
    packetTimerFor_ = assembler_.packetsDone();
    packetTimer_->start(packetTimeMs(assembler_.partialBodyLength()));
}

void MMP::dispatchPacket(const mmppacketfifo& packet) {
    if (parser_)
        parser_->dispatch(packet);
}

MMPStream* MMP::currentPacketStream() {
    return parser_ ? parser_->body() : nullptr;
}

// --- timers, observers --------------------------------------------------------------------------------

void MMP::timerEvent(QMTimer* timer) {
    if (timer == packetTimer_.get()) {
        packetTimer_->stop();
        // Checked again on expiry, because the timed packet may have completed in the meantime.
        if (assembler_.hasPartialPacket() && packetTimerFor_ == assembler_.packetsDone()) {
            qCWarning(lcSession) << "a packet did not arrive in its time: the connection ends";
            abortConnection();
        }
        return;
    }
    if (timer == pingTimer_.get()) {
        sendPacket(createPacket(0x1006));
        return;
    }
    if (timer == searchDelayTimer_.get()) {
        searchDelayTimer_->stop();
        // Taken over and cleared before sending, so a search queued during the loop waits for the
        // next round. The test against xeps_ skips a request that was removed while an earlier one
        // was being sent.
        const QList<MMPBuddySearchRequest*> queued = queuedSearches_;
        queuedSearches_.clear();
        for (MMPBuddySearchRequest* r : queued) {
            if (xeps_.contains(r))
                sendBuddySearchRequest(r);
        }
    }
}

// The start and the end of a change reach the observer through the same call; the performing field
// tells them apart.
void MMP::currentMmpProtocolStatusReached(MMPProtocolStatusData data) {
    raise(&MMPObserver::protocolStatusChanged, data);
}

void MMP::currentMmpProtocolStatusStartPerforming(MMPProtocolStatusData data) {
    raise(&MMPObserver::protocolStatusChanged, data);
}

// This condition is part of the saved bytes, so a change of it asks the observer to save.
void MMP::invalidLoginChanged() {
    raise(&MMPObserver::saveInterface);
}

void MMP::logoutChanged() {
    raise(&MMPObserver::saveInterface);
}

void MMP::userStatusReached(MMPUserStatusData data) {
    raise(&MMPObserver::userStatusChanged, data);
}

void MMP::userStatusStartPerforming(MMPUserStatusData data) {
    raise(&MMPObserver::userStatusChanged, data);
}

// --- extensions ---------------------------------------------------------------------------------------

void MMP::attachXep(MMPProtocolXEPBase* xep) {
    // The extension gets its session before it can be told of any status change.
    xep->initProtocolInterface(this);
    protocolStatus_.addObserver(xep);
    xeps_.append(xep);
}

void MMP::removeXep(MMPProtocolXEPBase* xep) {
    // All places that hold the pointer have to let go of it: the status observers, the extension
    // list and the queued searches.
    protocolStatus_.removeObserver(xep);
    xeps_.removeAll(xep);
    // Called from the extension's destructor, when the object is no longer a search request, so neither
    // side may be converted: compare the addresses (the extension base is the request's only base).
    const void* gone = xep;
    queuedSearches_.removeIf(
        [gone](MMPBuddySearchRequest* search) { return static_cast<const void*>(search) == gone; });
    // A text that leaves was sent: saving now keeps it from being sent again after a restart.
    if (xep->persistent())
        raise(&MMPObserver::saveInterface);
}

QByteArray MMP::xepsToByteArray() const {
    QByteArray list;
    {
        QDataStream out(&list, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        // The count and entries form one block of their own, and each entry's data is a byte array
        // with its own length. restoreXeps can therefore pass over an extension it cannot create
        // and still find the next one.
        out << qint32(xeps_.size());
        for (const MMPProtocolXEPBase* xep : xeps_)
            out << xep->xepName() << xep->toByteArray();
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    // The references of texts that left and of those answered come last: a reader of an earlier build
    // stops before them.
    out << list << protocolStatus_.data().toSavedBytes() << leftTexts_ << answeredTexts_;
    return bytes;
}

namespace {
// Guards both callbacks below. Readers copy the shared pointer under the lock and call it after
// unlocking, so a callback replaced meanwhile stays alive until its call returns.
std::mutex deliveredCheckMutex;
std::shared_ptr<const MMP::DeliveredCheck> deliveredCheckInstance;

std::shared_ptr<const MMP::RestoredTextsReport> restoredTextsReportInstance;

std::shared_ptr<const MMP::DeliveredCheck> deliveredCheck() {
    std::lock_guard<std::mutex> lock(deliveredCheckMutex);
    return deliveredCheckInstance;
}

std::shared_ptr<const MMP::RestoredTextsReport> restoredTextsReport() {
    std::lock_guard<std::mutex> lock(deliveredCheckMutex);
    return restoredTextsReportInstance;
}

// Reads a list saved in its own form (a count, then the entries of `entryBytes` each) by hand: a damaged
// count must not ask for gigabytes before the stream runs dry. Nothing when the bytes do not hold it.
template <typename Entry, typename ReadEntry>
std::optional<QList<Entry>> readSavedList(QDataStream& in, qint64 entryBytes, ReadEntry readEntry) {
    quint32 count = 0;
    in >> count;
    // The product is taken in 64 bits: a count of 0xFFFFFFFF with 8-byte entries asks for over 34
    // billion bytes and is refused before anything is reserved.
    if (in.status() != QDataStream::Ok || qint64(count) * entryBytes > in.device()->bytesAvailable())
        return std::nullopt;
    QList<Entry> entries;
    entries.reserve(qsizetype(count));
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i)
        entries.append(readEntry(in));
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return entries;
}

template <typename Entry>
QList<Entry> newest(const QList<Entry>& entries) {
    // The newest entries stand at the end, so a list three over the limit loses its first three.
    return entries.mid(std::max<qsizetype>(0, entries.size() - MMP::kLeftTextsKept));
}
} // namespace

void MMP::setDeliveredCheck(DeliveredCheck check) {
    std::lock_guard<std::mutex> lock(deliveredCheckMutex);
    // An empty function removes the check, and readers then find a null pointer.
    deliveredCheckInstance = check ? std::make_shared<const DeliveredCheck>(std::move(check)) : nullptr;
}

void MMP::setRestoredTextsReport(RestoredTextsReport report) {
    std::lock_guard<std::mutex> lock(deliveredCheckMutex);
    restoredTextsReportInstance =
        report ? std::make_shared<const RestoredTextsReport>(std::move(report)) : nullptr;
}

void MMP::restoreXeps(const QByteArray& bytes) {
    // With nothing saved the report is still made, so its receiver learns that no saved texts were
    // restored.
    if (bytes.isEmpty()) {
        reportRestoredTexts();
        return;
    }
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_8);
    QByteArray list;
    QByteArray status;
    in >> list >> status;
    // Saved by earlier builds without the texts that left, or without those answered.
    if (!in.atEnd()) {
        const std::optional<QList<quint64>> left = readSavedList<quint64>(in, 8, [](QDataStream& s) {
            quint64 reference = 0;
            s >> reference;
            return reference;
        });
        if (left)
            leftTexts_ = newest(*left);
        // Tried only after the first list was read whole, since a failed read leaves the stream at
        // an unknown place. Each entry takes 12 bytes: 8 for the reference and 4 for the status.
        const std::optional<AnsweredTexts> answered =
            left && !in.atEnd() ? readSavedList<QPair<quint64, quint32>>(in, 12,
                                                                         [](QDataStream& s) {
                                                                             QPair<quint64, quint32> entry;
                                                                             s >> entry.first >> entry.second;
                                                                             return entry;
                                                                         })
                                : std::nullopt;
        if (answered)
            answeredTexts_ = newest(*answered);
    }
    QDataStream items(list);
    items.setVersion(QDataStream::Qt_4_8);
    qint32 count = 0;
    items >> count;
    // Each entry takes at least 8 bytes, so a count beyond what the bytes can hold is damage.
    for (qint32 i = 0; i < count && items.status() == QDataStream::Ok; ++i) {
        QString name;
        QByteArray data;
        items >> name >> data;
        if (items.status() != QDataStream::Ok)
            break;
        // An unknown name or unreadable data costs that one entry; the loop goes on with the next.
        MMPProtocolXEPBase* xep = factory_.create(name);
        if (!xep)
            continue;
        if (!xep->fromByteArray(data)) {
            xep->release();
            continue;
        }
        // The mark separates these extensions from any that were attached before the restore; the
        // clean-up below passes over the unmarked ones.
        xep->setRestored(true);
        attachXep(xep);
    }
    MMPProtocolStatusData d = protocolStatus_.data();
    // The copy takes over the two saved conditions and keeps its other values. setData does not
    // tell the observers, so restoring does not set off a save.
    if (d.readSavedBytes(status))
        protocolStatus_.setData(d);
    // A text restored as already sent was delivered before the restart: drop it.
    const QList<MMPProtocolXEPBase*> restored = xeps_;
    const std::shared_ptr<const DeliveredCheck> delivered = deliveredCheck();
    for (MMPProtocolXEPBase* xep : restored) {
        // The loop runs over a copy of the list, because a release can take the extension out of
        // xeps_.
        if (!xep->restored())
            continue;
        if (xep->performed()) {
            // The reference is noted before the release: the extension may be gone afterwards, and
            // a save raised by its removal should already contain the reference.
            if (xep->xepName() == MMPOutgoingTextMessage::name())
                noteTextLeft(static_cast<MMPOutgoingTextMessage*>(xep)->data().reference);
            xep->release();
            continue;
        }
        if (delivered && xep->xepName() == MMPOutgoingTextMessage::name()) {
            const quint64 reference = static_cast<MMPOutgoingTextMessage*>(xep)->data().reference;
            // A text without a reference (0) cannot be looked up, so it stays and will be sent.
            if (reference != 0 && (*delivered)(reference))
                xep->release();
        }
    }
    reportRestoredTexts();
    // Resuming waits 100 ms, and the weak pointer cancels it if the session is destroyed first.
    std::weak_ptr<bool> alive = alive_;
    QMSingleShot::create(
        [this, alive] {
            if (alive.lock())
                resumeRestoredMessages();
        },
        100, nullptr, this);
}

void MMP::noteTextLeft(quint64 reference) {
    if (reference == 0)
        return;
    // Removing before appending keeps each reference once and moves a repeated one to the newest
    // place, so it is the last to fall out at the limit.
    leftTexts_.removeAll(reference);
    leftTexts_.append(reference);
    while (leftTexts_.size() > kLeftTextsKept)
        leftTexts_.removeFirst();
}

void MMP::noteTextAnswered(quint64 reference, quint32 status) {
    if (reference == 0)
        return;
    // A later answer replaces the earlier one for the same text, so at most one status is kept per
    // reference.
    answeredTexts_.removeIf([reference](const QPair<quint64, quint32>& e) { return e.first == reference; });
    answeredTexts_.append({reference, status});
    while (answeredTexts_.size() > kLeftTextsKept)
        answeredTexts_.removeFirst();
}

void MMP::reportRestoredTexts() const {
    const std::shared_ptr<const RestoredTextsReport> report = restoredTextsReport();
    if (!report)
        return;
    // Collects the texts still to be sent; those with reference 0 are left out because the
    // receiver could not identify them.
    QList<quint64> waiting;
    for (const MMPProtocolXEPBase* xep : xeps_) {
        if (xep->xepName() != MMPOutgoingTextMessage::name())
            continue;
        if (const quint64 reference = static_cast<const MMPOutgoingTextMessage*>(xep)->data().reference)
            waiting.append(reference);
    }
    (*report)(waiting, leftTexts_, answeredTexts_);
}

void MMP::resumeRestoredMessages() {
    for (MMPProtocolXEPBase* xep : xeps_) {
        if (xep->xepName() == MMPOutgoingTextMessage::name()) {
            // One waiting text is enough to go online, and a single request serves all of them.
            // Returning at once also means the list is not walked further after a call that may
            // change it.
            requestProtocolStatus(1);
            return;
        }
    }
}

} // namespace MPL
