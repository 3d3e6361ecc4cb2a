#include "Classes/calls/voipmanager.h"

#include "Classes/calls/calllogmanager.h"
#include "Classes/calls/callobservers.h"
#include "Classes/calls/callstathelper.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"
#include "platform/services/proximity.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace {
Q_LOGGING_CATEGORY(lcCalls, "tivra.calls")

constexpr int kMicrophone = 0;
constexpr int kKeyLength = 16;

bool isIdleState(int state) {
    return state == kVoipIdle || state == kVoipDeclined || state == kVoipEnded;
}

// The engine reads a 16-byte relay key; a session id of another length is cut or padded with zeros.
QByteArray relayKey(const QByteArray& sessionId) {
    QByteArray key = sessionId.left(kKeyLength);
    key.append(QByteArray(kKeyLength - key.size(), '\0'));
    return key;
}

// "UDP:" before every UDP relay and "TCP:" before every TCP relay, all joined by ";".
QString relayText(const IMUdpMediaConfig& config) {
    QStringList relays;
    for (const QString& entry : config.udpRelays.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        relays.append(QStringLiteral("UDP:") + entry);
    for (const QString& entry : config.tcpRelays.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        relays.append(QStringLiteral("TCP:") + entry);
    return relays.join(QLatin1Char(';'));
}

// The bytes up to the first zero byte, as UTF-8.
QString textOf(const QByteArray& bytes) {
    const int zero = int(bytes.indexOf('\0'));
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}
} // namespace

struct VoipManager::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Environment e) : env(std::move(e)) {}

    Environment env;
    platform::SerialQueue queue{QStringLiteral("com.uvo.voip.queue")};

    std::atomic<int> state{kVoipIdle};
    std::atomic<bool> muted{false}, speaker{false}, active{false};
    std::atomic<std::int64_t> waitMs{kWaitMs};

    // What other threads read: the accessors, and the engine's signalling thread.
    mutable std::mutex mutex;
    std::shared_ptr<VoipAccount> profile;
    QString buddyUid;
    QString peerClient; // the peer's "ua_ver" and "voip_ver"
    bool isInitiator = false;
    std::optional<IMUdpMediaConfig> config;
    std::optional<std::int64_t> callStartMs, callEndMs;
    QDateTime callStartDate;
    QString pushProfileUid, pushBuddyUid;
    QDateTime pushDate;

    // The call queue's own.
    std::int32_t controlSeq = 0;
    QStringList jsonBuffer;
    qsizetype jsonBufferBytes = 0; // the bytes of the texts in jsonBuffer, as they came
    std::unique_ptr<VoIPObserver> voipObserver;
    std::unique_ptr<CallObserver> callObserver;
    std::unique_ptr<voip::VoIP> voip;
    voip::VoIP_Call* call = nullptr;
    // Each attempt has its number, and every delayed step is tied to the attempt that set it.
    std::uint64_t attempt = 0;
    platform::ScopedDelayedCall waitTimer, sessionTimer, delayedDestroy, pushMissed, serversTimer;
    // An answered call waits for its account's server to name the servers of calls (it knew none).
    bool awaitingServers = false;
    // The servers that each account's own network last named for a call, by account uid (kept in the
    // preferences, so a start knows them before its first call).
    struct KnownServers {
        VoipManager::CallServers servers;
        qint64 learnedMs = 0; // when, in ms since the epoch: the newest stands in for an account without
    };
    std::map<QString, KnownServers> serversByAccount;

    // --- helpers ------------------------------------------------------------------------------------------
    void post(std::function<void(Impl&)> step) {
        std::weak_ptr<Impl> weak = weak_from_this();
        queue.post([weak, step = std::move(step)] {
            if (auto self = weak.lock())
                step(*self);
        });
    }

    // Runs `step` on the queue after `ms` of the app's clock, unless another attempt has begun by then.
    platform::DelayedCall after(std::int64_t ms, std::function<void(Impl&)> step) {
        std::weak_ptr<Impl> weak = weak_from_this();
        const std::uint64_t forAttempt = attempt;
        return platform::Clock::instance().callAfter(ms, queue.contextObject(),
                                                     [weak, forAttempt, step = std::move(step)] {
                                                         auto self = weak.lock();
                                                         if (self && self->attempt == forAttempt)
                                                             step(*self);
                                                     });
    }

    std::int64_t nowMs() const { return platform::Clock::instance().monotonicMs(); }

    double duration() const {
        std::lock_guard lock(mutex);
        if (!callStartMs)
            return 0;
        return double(callEndMs.value_or(nowMs()) - *callStartMs) / 1000.0;
    }

    unsigned wholeSeconds() const { return unsigned(duration()); }

    std::shared_ptr<VoipAccount> account() const {
        std::lock_guard lock(mutex);
        return profile;
    }

    std::optional<IMUdpMediaConfig> record() const {
        std::lock_guard lock(mutex);
        return config;
    }

    bool matches(const QByteArray& sessionId) const {
        std::lock_guard lock(mutex);
        return config && config->sessionId == sessionId;
    }

    void changeState(int next) {
        const int previous = state.exchange(next);
        qCDebug(lcCalls) << "call state" << previous << "->" << next;
        platform::NotificationCenter::instance().post(
            kVoipManagerStateChangedNotification, nullptr,
            {{kVoipNewStateKey, next}, {kVoipOldStateKey, previous}});
    }

    void peerDescribed(const QString& client, const QString& engine) {
        {
            std::lock_guard lock(mutex);
            peerClient = QStringList{client, engine}.join(QLatin1Char(' ')).trimmed();
        }
        platform::NotificationCenter::instance().post(kVoipManagerPeerInfoNotification);
    }

    void resetCallTimer() {
        std::lock_guard lock(mutex);
        callStartMs.reset();
        callEndMs.reset();
        callStartDate = QDateTime();
    }

    // --- engine ---------------------------------------------------------------------------------------
    void createVOIP() {
        if (voip)
            return;
        if (env.createEngine)
            voip = env.createEngine();
        if (!voip) {
            qCWarning(lcCalls) << "the call engine cannot start";
            if (env.stats)
                env.stats->voipInitializationFailedWithHardwareError(false);
            return;
        }
        voipObserver = std::make_unique<VoIPObserver>();
        voip->RegisterObserver(voipObserver.get());
        active = true;
    }

    // --- the servers of calls ------------------------------------------------------------------------
    // What our own side's networks named for calls, by account uid, as they are kept in the preferences.
    void loadKnownServers() {
        if (!env.defaults)
            return;
        const QVariantMap kept = env.defaults->map(kVoipKnownServersKey);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            const QVariantMap entry = it.value().toMap();
            KnownServers known;
            known.servers = {entry.value(QStringLiteral("stun")).toString(),
                             entry.value(QStringLiteral("udp")).toString(),
                             entry.value(QStringLiteral("tcp")).toString()};
            known.learnedMs = entry.value(QStringLiteral("learned")).toLongLong();
            if (!known.servers.stun.isEmpty() || !known.servers.udpRelays.isEmpty() ||
                !known.servers.tcpRelays.isEmpty())
                serversByAccount[it.key()] = known;
        }
    }

    void rememberServers(const QString& uid, const VoipManager::CallServers& servers) {
        if (uid.isEmpty() ||
            (servers.stun.isEmpty() && servers.udpRelays.isEmpty() && servers.tcpRelays.isEmpty()))
            return;
        KnownServers& known = serversByAccount[uid];
        // A list the server left out keeps what it named before.
        if (!servers.stun.isEmpty())
            known.servers.stun = servers.stun;
        if (!servers.udpRelays.isEmpty())
            known.servers.udpRelays = servers.udpRelays;
        if (!servers.tcpRelays.isEmpty())
            known.servers.tcpRelays = servers.tcpRelays;
        known.learnedMs = QDateTime::currentMSecsSinceEpoch();
        if (!env.defaults)
            return;
        QVariantMap kept;
        for (const auto& [account, entry] : serversByAccount)
            kept.insert(account, QVariantMap{{QStringLiteral("stun"), entry.servers.stun},
                                             {QStringLiteral("udp"), entry.servers.udpRelays},
                                             {QStringLiteral("tcp"), entry.servers.tcpRelays},
                                             {QStringLiteral("learned"), entry.learnedMs}});
        env.defaults->setValue(kVoipKnownServersKey, kept);
    }

    // Fills the lists of `servers` that are empty from `from`.
    static void fillFrom(VoipManager::CallServers& servers, const VoipManager::CallServers& from) {
        if (servers.stun.isEmpty())
            servers.stun = from.stun;
        if (servers.udpRelays.isEmpty())
            servers.udpRelays = from.udpRelays;
        if (servers.tcpRelays.isEmpty())
            servers.tcpRelays = from.tcpRelays;
    }

    // The STUN and relay servers of the current call, only ever our own side's: the configuration's,
    // else what our own networks named. A session record that our server answered a call of ours with
    // is its own; so is a UVO invitation, which the server writes. A KVIM offer carries what the caller
    // put in it, which is never used. What our networks named is kept across starts, and a list that
    // the call's own record lacks comes from the account's last record, else from the newest that any
    // account of ours was given: a call never goes without a server while one is known.
    VoipManager::CallServers ownServers(const IMUdpMediaConfig& record) {
        const auto to = account();
        const QString uid = to ? to->uid() : QString();
        bool incoming;
        {
            std::lock_guard lock(mutex);
            incoming = !isInitiator;
        }
        VoipManager::CallServers servers;
        if (!incoming || (to && to->service() == QLatin1String("uvo"))) {
            servers = {record.stun, record.udpRelays, record.tcpRelays};
            rememberServers(uid, servers);
        }
        if (const auto known = serversByAccount.find(uid); known != serversByAccount.end())
            fillFrom(servers, known->second.servers);
        std::vector<const KnownServers*> newestFirst;
        for (const auto& [account, entry] : serversByAccount)
            newestFirst.push_back(&entry);
        std::sort(newestFirst.begin(), newestFirst.end(),
                  [](const KnownServers* a, const KnownServers* b) { return a->learnedMs > b->learnedMs; });
        for (const KnownServers* entry : newestFirst)
            fillFrom(servers, entry->servers);
        const VoipManager::CallServers& configured = env.configuredServers;
        if (!configured.stun.isEmpty())
            servers.stun = configured.stun;
        if (!configured.udpRelays.isEmpty())
            servers.udpRelays = configured.udpRelays;
        if (!configured.tcpRelays.isEmpty())
            servers.tcpRelays = configured.tcpRelays;
        return servers;
    }

    void configureCall(const IMUdpMediaConfig& offered) {
        const VoipManager::CallServers servers = ownServers(offered);
        IMUdpMediaConfig record = offered;
        record.stun = servers.stun;
        record.udpRelays = servers.udpRelays;
        record.tcpRelays = servers.tcpRelays;
        QString stun = record.stun.section(QLatin1Char(';'), 0, 0).trimmed();
        // Some servers write the entry as a URI.
        if (stun.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive))
            stun = stun.mid(5);
        qCDebug(lcCalls) << "stun:" << stun;
        const QByteArray relays = relayText(record).toUtf8();
        const QByteArray key = relayKey(record.sessionId);
        bool initiator;
        {
            std::lock_guard lock(mutex);
            initiator = isInitiator;
        }
        call->PeerAdd(kPeerName, voip::kVoiceCall);
        call->ConfigureSTUN(kPeerName, stun.toUtf8().constData());
        call->ConfigureRelay(kPeerName, relays.constData(), initiator,
                             reinterpret_cast<const unsigned char*>(key.constData()));
        std::weak_ptr<Impl> weak = weak_from_this();
        // A stream event still queued when its call has gone must not reach the next call.
        const std::uint64_t forAttempt = attempt;
        callObserver = std::make_unique<CallObserver>(
            CallObserver::Target{[weak, forAttempt](int audio, int video) {
                                     if (auto self = weak.lock())
                                         self->post([audio, video, forAttempt](Impl& d) {
                                             if (d.attempt == forAttempt)
                                                 d.trafficStarted(audio, video);
                                         });
                                 },
                                 [weak, forAttempt] {
                                     if (auto self = weak.lock())
                                         self->post([forAttempt](Impl& d) {
                                             if (d.attempt == forAttempt)
                                                 d.trafficStopped();
                                         });
                                 },
                                 [weak](const char* text) {
                                     auto self = weak.lock();
                                     return self && self->sendToPeer(QString::fromUtf8(text));
                                 },
                                 [weak, forAttempt](const QString& client, const QString& engine) {
                                     if (auto self = weak.lock())
                                         self->post([client, engine, forAttempt](Impl& d) {
                                             if (d.attempt == forAttempt)
                                                 d.peerDescribed(client, engine);
                                         });
                                 }});
        call->RegisterObserver(callObserver.get());
        call->EnableOutgoingVoice(kPeerName, true);
    }

    // Makes the engine's call session for the current record and starts it, once the call is accepted.
    bool startSession(bool asCaller) {
        const auto held = record();
        if (!voip || !held)
            return false;
        call = voip->CreateCall(buddyUid.toUtf8().constData());
        if (!call) {
            qCWarning(lcCalls) << "the call engine made no call session";
            return false;
        }
        configureCall(*held);
        call->Start(kPeerName, asCaller);
        return true;
    }

    // The call is accepted: its session is made and started, and the peer's texts that waited reach it.
    bool answered(bool asCaller) {
        if (!startSession(asCaller))
            return false;
        drainBuffer();
        return true;
    }

    void drainBuffer() {
        if (!call) {
            return;
        }
        const QStringList texts = std::exchange(jsonBuffer, {});
        jsonBufferBytes = 0;
        for (const QString& text : texts)
            call->OnTransportMsgReceived(kPeerName, text.toUtf8().constData());
    }

    void destroySession() {
        if (voip) {
            voip->SetAudioDeviceMute(kMicrophone, false);
            voip->SetLoudspeakerStatus(false);
            if (call) {
                call->PeerRemove(kPeerName);
                voip->DeleteCall(call);
                call = nullptr;
            }
            voip.reset();
        }
        active = false;
        muted = false;
        speaker = false;
        callObserver.reset();
        voipObserver.reset();
        {
            std::lock_guard lock(mutex);
            config.reset();
        }
        jsonBuffer.clear();
        jsonBufferBytes = 0;
        if (env.stats)
            env.stats->endVoipManagerWithDuration(wholeSeconds());
        waitTimer.cancel();
        sessionTimer.cancel();
        delayedDestroy.cancel();
        serversTimer.cancel();
        awaitingServers = false;
        ++attempt;
        changeState(kVoipIdle);
    }

    void addCallEvent() {
        if (!env.callLog)
            return;
        QString profileUid, peer;
        bool incoming;
        QDateTime date;
        {
            std::lock_guard lock(mutex);
            if (!profile)
                return;
            profileUid = profile->uid();
            peer = buddyUid;
            incoming = !isInitiator;
            date = callStartDate.isValid() ? callStartDate : platform::Clock::instance().now();
        }
        const double seconds = duration();
        const bool lost = state == kVoipIncoming && seconds == 0;
        env.callLog->addCallEventFrom(profileUid, peer, date, unsigned(seconds), incoming, lost);
    }

    void declineToPeer() {
        const auto held = record();
        const auto to = account();
        if (held && to)
            to->sendWebrtcStatusDecline(*held);
    }

    // --- steps -----------------------------------------------------------------------------------------
    void startCall(const QString& peer, bool peerIsUVO) {
        if (!isIdleState(state))
            return;
        const auto to = account();
        if (!to || peer.isEmpty())
            return;
        resetCallTimer();
        ++attempt;
        to->sendWebrtcCallRequest(peer, false);
        {
            std::lock_guard lock(mutex);
            isInitiator = true;
            buddyUid = peer;
            peerClient.clear();
        }
        controlSeq = std::int32_t(QRandomGenerator::global()->generate());
        if (env.stats) {
            env.stats->beginVoipManager(controlSeq, to->uid(), peer, true);
            env.stats->switchToVoice();
            env.stats->setOpponentIsUVO(peerIsUVO);
        }
        createVOIP();
        if (!voip) {
            destroySession();
            return;
        }
        changeState(kVoipOutgoing);
        waitTimer = after(waitMs, [](Impl& d) { d.timeOut(); });
        sessionTimer = after(kSessionWaitMs, [](Impl& d) { d.noSessionRecord(); });
    }

    // The server never answered: an empty record, which ends the attempt as an incomplete one does.
    void noSessionRecord() {
        sessionTimer.cancel();
        auto random = QRandomGenerator::global();
        QByteArray id;
        for (int i = 0; i < 4; ++i) {
            const quint32 word = random->generate();
            for (int b = 0; b < 4; ++b)
                id.append(char((word >> (8 * b)) & 0xFF));
        }
        IMUdpMediaConfig empty(id, id, QByteArray(), QString(), QString(), QString());
        {
            std::lock_guard lock(mutex);
            empty.peer = buddyUid;
        }
        receivedVoipSession(empty);
    }

    void receivedVoipSession(const IMUdpMediaConfig& session) {
        // A record for no peer answers our question for the servers of calls; it invites nobody.
        if (session.peer.isEmpty()) {
            if (awaitingServers)
                serversNamed(VoipManager::CallServers{session.stun, session.udpRelays, session.tcpRelays});
            return;
        }
        QString peer;
        {
            std::lock_guard lock(mutex);
            peer = buddyUid;
        }
        // A record for an attempt that has ended, or for another peer, would connect the wrong call: the
        // peer it invites is told no.
        if (state != kVoipOutgoing || session.peer != peer) {
            qCDebug(lcCalls) << "a session record for no current attempt is declined";
            const auto to = account();
            if (to && !session.corrupted())
                to->sendWebrtcStatusDecline(session);
            return;
        }
        if (session.corrupted()) {
            delayedDestroy = after(kDestroyDelayMs, [](Impl& d) {
                if (d.state == kVoipOutgoing)
                    d.destroySession();
            });
            return;
        }
        sessionTimer.cancel();
        jsonBuffer.clear();
        jsonBufferBytes = 0;
        {
            std::lock_guard lock(mutex);
            config = session;
        }
        // The call's transport starts when the other side accepts: until then nothing of ours goes to
        // where the other side's texts point, and those texts wait.
        changeState(kVoipWaitingAnswer);
    }

    void callAccepted(const QByteArray& sessionId) {
        if (state != kVoipWaitingAnswer || !matches(sessionId))
            return;
        changeState(kVoipAccepted);
        if (!answered(true))
            endHere();
    }

    void udpMediaReceived(const IMUdpMediaConfig& offer, const std::shared_ptr<VoipAccount>& to) {
        {
            std::lock_guard lock(mutex);
            if (pushProfileUid == to->loginUid() && pushBuddyUid == offer.peer) {
                pushProfileUid.clear();
                pushBuddyUid.clear();
                pushDate = QDateTime();
                pushMissed.cancel();
            }
        }
        if (state != kVoipIdle) {
            // Another call is in progress: it stays exactly as it is.
            if (env.callLog)
                env.callLog->addCallEventFrom(to->uid(), offer.peer, platform::Clock::instance().now(), 0,
                                              true, true);
            return;
        }
        ++attempt;
        {
            std::lock_guard lock(mutex);
            isInitiator = false;
            config = offer;
            buddyUid = offer.peer;
            peerClient.clear();
            profile = to;
        }
        jsonBuffer.clear();
        jsonBufferBytes = 0;
        controlSeq = std::int32_t(offer.requestNumber);
        if (env.stats) {
            env.stats->beginVoipManager(controlSeq, to->uid(), offer.peer, false);
            env.stats->switchToVoice();
        }
        resetCallTimer();
        createVOIP();
        if (!voip) {
            // Nothing rings: the offer is logged as missed, and its record and statistics end here, so a
            // later decline of the caller's finds nothing of it.
            if (env.callLog)
                env.callLog->addCallEventFrom(to->uid(), offer.peer, platform::Clock::instance().now(), 0,
                                              true, true);
            {
                std::lock_guard lock(mutex);
                config.reset();
            }
            if (env.stats)
                env.stats->endVoipManagerWithDuration(0);
            return;
        }
        changeState(kVoipIncoming);
        waitTimer = after(waitMs, [](Impl& d) { d.timeOut(); });
        // Nothing starts before the user accepts: a caller cannot make this side send a packet, to its
        // candidates or to any server, by calling.
    }

    void acceptCall() {
        if (state != kVoipIncoming || !voip || !record())
            return;
        {
            std::lock_guard lock(mutex);
            isInitiator = false;
        }
        const auto to = account();
        if (to)
            to->sendWebrtcStatusOk(*record());
        changeState(kVoipAccepted);
        // A KVIM offer names the caller's servers, never used: an account that knows none of its own
        // asks its server first, and the call starts with the answer (or without it after a while).
        if (to && to->service() != QLatin1String("uvo") && !serversByAccount.count(to->uid()) &&
            !fullyConfigured() && to->requestCallServers()) {
            awaitingServers = true;
            serversTimer = after(kServersWaitMs, [](Impl& d) { d.serversNamed(std::nullopt); });
            return;
        }
        if (!answered(false))
            endHere();
    }

    bool fullyConfigured() const {
        const VoipManager::CallServers& c = env.configuredServers;
        return !c.stun.isEmpty() && !c.udpRelays.isEmpty() && !c.tcpRelays.isEmpty();
    }

    // The account's server named the servers of calls (or did not in time): the answered call starts.
    void serversNamed(const std::optional<VoipManager::CallServers>& servers) {
        if (!awaitingServers || state != kVoipAccepted)
            return;
        awaitingServers = false;
        serversTimer.cancel();
        if (servers) {
            const auto to = account();
            rememberServers(to ? to->uid() : QString(), *servers);
        } else {
            qCWarning(lcCalls) << "the account's server named no servers for calls in time";
        }
        if (!answered(false))
            endHere();
    }

    void callDeclined(const QByteArray& sessionId) {
        if (!matches(sessionId))
            return;
        addCallEvent();
        changeState(kVoipDeclined);
        destroySession();
    }

    void jsonReceived(const QByteArray& json, const QByteArray& sessionId) {
        if (!matches(sessionId))
            return;
        if (json.size() > kMaxSignallingTextBytes) {
            qCWarning(lcCalls) << "a peer's signalling text dropped:" << json.size() << "bytes";
            return;
        }
        if (jsonBuffer.size() >= kMaxBufferedTexts || jsonBufferBytes + json.size() > kMaxBufferedBytes) {
            qCWarning(lcCalls) << "a peer's signalling text dropped: too many wait";
            return;
        }
        jsonBuffer.append(textOf(json));
        jsonBufferBytes += json.size();
        // A session that exists takes them at once, also while the call rings.
        drainBuffer();
    }

    void stopCall() {
        platform::services::ProximityMonitor::setMonitoringEnabled(false);
        const int now = state;
        if (now == kVoipIdle && !voip)
            return;
        if (voip) {
            declineToPeer();
            if (now > kVoipWaitingAnswer && env.stats)
                env.stats->setCancelBeforeBroken(waitTimer.isPending());
        }
        changeState(kVoipEnded);
        addCallEvent();
        destroySession();
    }

    // The call could not go on (the engine made no session): it ends here.
    void endHere() {
        declineToPeer();
        changeState(kVoipEnded);
        addCallEvent();
        destroySession();
    }

    void timeOut() {
        waitTimer.cancel();
        // A call that rang out unanswered is a missed call, also when its caller was never heard from
        // again (its app gone): logged as a peer's hang-up would log it. Other time-outs log nothing.
        if (state == kVoipIncoming)
            addCallEvent();
        changeState(kVoipEnded);
        if (voip)
            declineToPeer();
        destroySession();
    }

    void trafficStarted(int audio, int video) {
        // Only an answered call has a session, and so media.
        if (!voip || !call)
            return;
        {
            std::lock_guard lock(mutex);
            // The first media starts the duration; a return after a loss or a change of route goes on.
            if (!callStartMs) {
                callStartMs = nowMs();
                callStartDate = platform::Clock::instance().now();
            }
            callEndMs.reset();
        }
        changeState(kVoipInCall);
        if (env.stats) {
            env.stats->networkConnectionEstablished();
            env.stats->setUDP(audio == voip::kStreamUdp || video == voip::kStreamUdp);
            env.stats->setUseProxy(audio == voip::kStreamRelayed || video == voip::kStreamRelayed);
        }
        waitTimer.cancel();
    }

    void trafficStopped() {
        if (state != kVoipInCall)
            return;
        {
            std::lock_guard lock(mutex);
            callEndMs = nowMs();
        }
        changeState(kVoipMediaLost);
        if (env.stats)
            env.stats->networkConnectionLost();
        waitTimer = after(waitMs, [](Impl& d) { d.timeOut(); });
    }

    bool sendToPeer(const QString& json) {
        std::shared_ptr<VoipAccount> to;
        std::optional<IMUdpMediaConfig> held;
        {
            std::lock_guard lock(mutex);
            to = profile;
            held = config;
        }
        if (!to || !held || !to->connectedToHost())
            return false;
        to->sendWebrtcSignallingJson(*held, json.toUtf8());
        return true;
    }

    void mute() {
        if (!voip)
            return;
        bool on = false;
        voip->GetAudioDeviceMute(kMicrophone, &on);
        voip->SetAudioDeviceMute(kMicrophone, !on);
        on = false;
        voip->GetAudioDeviceMute(kMicrophone, &on);
        muted = on;
    }

    void speak() {
        if (!voip)
            return;
        bool on = false;
        voip->GetLoudspeakerStatus(&on);
        voip->SetLoudspeakerStatus(!on);
        on = false;
        voip->GetLoudspeakerStatus(&on);
        speaker = on;
    }

    // Main thread, 10 s after a login of the announced call's account.
    void logPushCallAsMissing() {
        QString login, peer;
        QDateTime date;
        {
            std::lock_guard lock(mutex);
            login = pushProfileUid;
            peer = pushBuddyUid;
            date = pushDate;
        }
        if (login.isEmpty())
            return;
        const auto announced = env.accountFor ? env.accountFor(login, QStringLiteral("kvim")) : nullptr;
        if (announced && env.callLog)
            env.callLog->addCallEventFrom(announced->uid(), peer, date, 0, true, true);
        std::lock_guard lock(mutex);
        pushProfileUid.clear();
    }
};

VoipManager::VoipManager(Environment environment) : d(std::make_shared<Impl>(std::move(environment))) {
    d->loadKnownServers();
}

VoipManager::~VoipManager() {
    d->post([](Impl& i) {
        if (i.voip || i.state != kVoipIdle)
            i.stopCall();
        i.pushMissed.cancel();
    });
    d->queue.stop();
}

void VoipManager::setProfile(std::shared_ptr<VoipAccount> account) {
    // A running call keeps the account it began with: its signalling must not go through another one.
    if (!isIdleState(d->state))
        return;
    std::lock_guard lock(d->mutex);
    d->profile = std::move(account);
}

std::shared_ptr<VoipAccount> VoipManager::profile() const {
    return d->account();
}

void VoipManager::startCall(const QString& buddyUid, bool buddyIsUVO) {
    if (d->env.prepareEngine && platform::isMainThread())
        d->env.prepareEngine();
    d->post([buddyUid, buddyIsUVO](Impl& i) { i.startCall(buddyUid, buddyIsUVO); });
}

void VoipManager::acceptCall() {
    d->post([](Impl& i) { i.acceptCall(); });
}

void VoipManager::setWaitTime(std::int64_t ms) {
    d->waitMs = ms;
}

void VoipManager::stopCall() {
    d->post([](Impl& i) { i.stopCall(); });
}

void VoipManager::mute() {
    d->post([](Impl& i) {
        i.mute();
        platform::NotificationCenter::instance().post(kVoipManagerAudioChangedNotification);
    });
}

void VoipManager::speak() {
    d->post([](Impl& i) {
        i.speak();
        platform::NotificationCenter::instance().post(kVoipManagerAudioChangedNotification);
    });
}

bool VoipManager::isMute() const {
    return d->active && d->muted;
}

bool VoipManager::isSpeak() const {
    return d->active && d->speaker;
}

int VoipManager::state() const {
    return d->state;
}

QString VoipManager::buddyUID() const {
    std::lock_guard lock(d->mutex);
    return d->buddyUid;
}

QString VoipManager::buddyPid() const {
    std::lock_guard lock(d->mutex);
    return d->profile && !d->buddyUid.isEmpty() ? d->profile->pidWithUid(d->buddyUid) : QString();
}

QString VoipManager::buddyDisplayName() const {
    QString profileUid, peer;
    {
        std::lock_guard lock(d->mutex);
        if (!d->profile)
            return {};
        profileUid = d->profile->uid();
        peer = d->buddyUid;
    }
    return d->env.buddyName ? d->env.buddyName(profileUid, peer) : QString();
}

bool VoipManager::isInitiator() const {
    std::lock_guard lock(d->mutex);
    return d->isInitiator;
}

bool VoipManager::isStoppedState() const {
    const int now = d->state;
    return now == kVoipDeclined || now == kVoipEnded;
}

bool VoipManager::isActive() const {
    return d->active;
}

QString VoipManager::peerClientVersion() const {
    std::lock_guard lock(d->mutex);
    return d->peerClient;
}

double VoipManager::callDuration() const {
    return d->duration();
}

void VoipManager::registerPushCallToProfile(const QString& loginUid, const QString& buddyUid,
                                            const QDateTime& date) {
    std::lock_guard lock(d->mutex);
    d->pushProfileUid = loginUid;
    d->pushBuddyUid = buddyUid;
    d->pushDate = date;
}

QString VoipManager::pushProfileUid() const {
    std::lock_guard lock(d->mutex);
    return d->pushProfileUid;
}

QString VoipManager::pushBuddyUid() const {
    std::lock_guard lock(d->mutex);
    return d->pushBuddyUid;
}

QDateTime VoipManager::pushDate() const {
    std::lock_guard lock(d->mutex);
    return d->pushDate;
}

void VoipManager::receivedVoipSession(const IMUdpMediaConfig& config) {
    d->post([config](Impl& i) { i.receivedVoipSession(config); });
}

void VoipManager::udpMediaReceived(const IMUdpMediaConfig& config, std::shared_ptr<VoipAccount> account) {
    if (!account || config.peer.isEmpty())
        return;
    // Only a contact of the list may ring.
    if (!d->env.isKnownContact || !d->env.isKnownContact(account->pidWithUid(config.peer)))
        return;
    if (d->env.prepareEngine && platform::isMainThread())
        d->env.prepareEngine();
    d->post([config, account](Impl& i) { i.udpMediaReceived(config, account); });
}

void VoipManager::callAccepted(const QByteArray& sessionId) {
    d->post([sessionId](Impl& i) { i.callAccepted(sessionId); });
}

void VoipManager::callDeclined(const QByteArray& sessionId) {
    d->post([sessionId](Impl& i) { i.callDeclined(sessionId); });
}

void VoipManager::jsonReceived(const QByteArray& json, const QByteArray& sessionId) {
    d->post([json, sessionId](Impl& i) { i.jsonReceived(json, sessionId); });
}

void VoipManager::onProfileLoggedIn(const QString&) {
    const QString login = pushProfileUid();
    if (login.isEmpty() || !d->env.accountFor || !d->env.accountFor(login, QStringLiteral("kvim")))
        return;
    std::weak_ptr<Impl> weak = d;
    std::lock_guard lock(d->mutex);
    d->pushMissed = platform::Clock::instance().callAfter(kPushMissedDelayMs, nullptr, [weak] {
        if (auto self = weak.lock())
            self->logPushCallAsMissing();
    });
}

void VoipManager::profileRemoved(const QString& accountUid) {
    d->post([accountUid](Impl& i) {
        const auto carrying = i.account();
        if (!carrying || carrying->uid() != accountUid)
            return;
        if (i.voip || i.state != kVoipIdle)
            i.stopCall();
        std::lock_guard lock(i.mutex);
        i.profile.reset();
    });
    d->queue.drain();
}

void VoipManager::trafficStartedAudio(int audioState, int videoState) {
    d->post([audioState, videoState](Impl& i) { i.trafficStarted(audioState, videoState); });
}

void VoipManager::trafficStopped() {
    d->post([](Impl& i) { i.trafficStopped(); });
}

bool VoipManager::sendJsonToKvim(const QString& json) {
    return d->sendToPeer(json);
}

void VoipManager::waitForQueue() {
    d->queue.drain();
}
