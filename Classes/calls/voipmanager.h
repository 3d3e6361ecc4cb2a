// The one owner of the app's voice call: it asks an account's network for a call session, creates the
// call engine for the call and destroys it afterwards, answers and declines through the account, and
// carries the engine's signalling texts to the peer and back. The call's state is a small number that
// every change announces by kVoipManagerStateChangedNotification. Only one call exists at a time: an
// offer that comes during a call is logged as missed and otherwise ignored. Voice only. Nothing of a
// call's transport starts before the call is answered: the engine's session is made and started when
// the user accepts on the called side and when the called side's acceptance arrives on the calling
// side, so a caller learns nothing of this side's addresses from a call that is not taken.
//
// Threads: the public operations may be called from any thread (normally the main one); the call's
// steps run one at a time on the serial queue "com.uvo.voip.queue", the engine's events arrive on its
// own threads, and the state notification is posted on whichever thread changed the state, so
// listeners give it a context object on their own thread. The accessors are safe from any thread.
#pragma once

#include "qmlib/combaselib/observers/imudpmediaconfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class Buddy;
class CallLogManager;
class OBJCIM_Profile;
class VOIPCallStatHelper;
namespace platform {
class UserDefaults;
}
namespace voip {
class VoIP;
}

// Posted at every change of the call state (also when the new state equals the old one), no sender;
// user info: kVoipNewStateKey and kVoipOldStateKey, both ints.
inline const QString kVoipManagerStateChangedNotification =
    QStringLiteral("com.korvel.voip.VoipManagerStateChangedNotification");
inline const QString kVoipNewStateKey = QStringLiteral("newState");
// Posted once the engine has carried out a mute or loudspeaker change, or refused it: isMute() and
// isSpeak() then say what the devices are. No sender, no user info.
inline const QString kVoipManagerAudioChangedNotification =
    QStringLiteral("com.korvel.voip.VoipManagerAudioChangedNotification");
// The peer of the running call described its client (peerClientVersion()); posted on the call queue.
inline const QString kVoipManagerPeerInfoNotification =
    QStringLiteral("com.korvel.voip.VoipManagerPeerInfoNotification");
inline const QString kVoipOldStateKey = QStringLiteral("oldState");
// The preferences key of the STUN and relay servers that our own networks named for calls, by account
// uid: a map of {"stun", "udp", "tcp", "learned"}.
inline const QString kVoipKnownServersKey = QStringLiteral("VoipManagerKnownServers");

// The call states. They travel as plain ints in the notification; the numbers are fixed (5, 9 and 10 are
// not used; 7 and 8 pass at once to 0).
enum VoipCallState : int {
    kVoipIdle = 0,          // no engine, no call
    kVoipOutgoing = 1,      // call requested, waiting for the server's session record
    kVoipWaitingAnswer = 2, // session record here, waiting for the called side to accept
    kVoipAccepted = 3,      // the engine's call session exists and connects
    kVoipIncoming = 4,      // ringing
    kVoipInCall = 6,        // media flows
    kVoipDeclined = 7,      // declined or closed by the peer
    kVoipEnded = 8,         // ended here or by a time-out
    kVoipMediaLost = 11,    // media lost: waiting up to 120 s for it to return
};

// What the call manager needs of an account. The app's accounts are adapted to it (see
// VoipManager::setProfile(OBJCIM_Profile)); tests give their own. Called on the call queue.
class VoipAccount {
public:
    virtual ~VoipAccount() = default;
    // Login and protocol joined by "|" ("123456|mmp"): the statistics' profile id and the log's account.
    virtual QString uid() const = 0;
    virtual QString loginUid() const = 0;
    // "kvim" or "uvo".
    virtual QString service() const = 0;
    virtual bool connectedToHost() const = 0;
    // The contact pid of a peer of this account (login, service and uid joined by "|").
    virtual QString pidWithUid(const QString& contactUid) const = 0;
    virtual void sendWebrtcCallRequest(const QString& buddyUid, bool video) = 0;
    virtual void sendWebrtcStatusOk(const IMUdpMediaConfig& config) = 0;
    virtual void sendWebrtcStatusDecline(const IMUdpMediaConfig& config) = 0;
    virtual void sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json) = 0;
    // Asks the account's own server for the STUN and relay servers of calls; its answer comes as a
    // session record that names no peer (receivedVoipSession). False when the network has no such
    // question.
    virtual bool requestCallServers() { return false; }
    // The app's account object behind this one, when there is one.
    virtual std::shared_ptr<OBJCIM_Profile> appAccount() const { return nullptr; }
};

class VoipManager {
public:
    // What a manager is made with. Every member may be empty: no engine factory (or one that gives
    // null) refuses every call, as an engine that cannot start does; no contact lookup takes no offer.
    // STUN and relay servers of calls, each a ";"-separated list as in a session record.
    struct CallServers {
        QString stun;
        QString udpRelays;
        QString tcpRelays;
    };

    struct Environment {
        // Called on the call queue for every call.
        std::function<std::unique_ptr<voip::VoIP>()> createEngine;
        // Called on the main thread before the first step of a call or an offer is queued (the app loads
        // the engine's module there).
        std::function<void()> prepareEngine;
        // True when the contact pid names a contact of the merged contact list.
        std::function<bool(const QString& pid)> isKnownContact;
        // The account with this uid (or login and service), or null. Main thread.
        std::function<std::shared_ptr<VoipAccount>(const QString& uid, const QString& service)> accountFor;
        // The display name of a peer of an account (empty when unknown).
        std::function<QString(const QString& profileUid, const QString& buddyUid)> buddyName;
        // The servers that the configuration names ([voip]); each list that is not empty takes the place
        // of what the account's server gave.
        CallServers configuredServers;
        // Where the servers that our own networks named are kept across starts (none: for this run only).
        platform::UserDefaults* defaults = nullptr;
        // Not owned; must outlive the manager.
        CallLogManager* callLog = nullptr;
        VOIPCallStatHelper* stats = nullptr;
    };

    explicit VoipManager(Environment environment);
    // Ends a running call (decline to the peer, engine destroyed) and stops the call queue.
    ~VoipManager();
    VoipManager(const VoipManager&) = delete;
    VoipManager& operator=(const VoipManager&) = delete;

    // The app's manager, made on first use (not at launch) over the app's accounts, contact list, call
    // log and statistics.
    static VoipManager& sharedInstance();

    // --- the screens' operations ---------------------------------------------------------------------
    // The account that carries the next call. Ignored unless the manager is idle (state 0, 7 or 8): a
    // running call keeps its account.
    void setProfile(std::shared_ptr<VoipAccount> account);
    void setProfile(const std::shared_ptr<OBJCIM_Profile>& account);
    std::shared_ptr<VoipAccount> profile() const;
    // Calls the peer `buddyUid` of profile(); `buddyIsUVO` for a user of the UVO network (statistics).
    // Does nothing unless idle.
    void startCall(const QString& buddyUid, bool buddyIsUVO);
    // Sets the buddy's account, then calls it.
    void startCall(Buddy* buddy);
    // Answers the ringing call (state 4 only).
    void acceptCall();
    // Declines a ringing call or hangs up; does nothing when idle.
    void stopCall();
    void cancelCall() { stopCall(); }
    void declineCall() { stopCall(); }
    // Toggle the microphone mute and the loudspeaker; they act only while an engine exists.
    void mute();
    void speak();
    bool isMute() const;
    bool isSpeak() const;

    // --- accessors -------------------------------------------------------------------------------------
    int state() const;
    // The peer of the current (or last) call, in profile()'s network.
    QString buddyUID() const;
    // profile()->pidWithUid(buddyUID()), or empty.
    QString buddyPid() const;
    // The peer's display name from the contact list (empty when unknown).
    QString buddyDisplayName() const;
    bool isInitiator() const;
    // State 7 or 8.
    bool isStoppedState() const;
    // An engine exists.
    bool isActive() const;
    // Seconds of media: 0 before media flowed; else until the loss or the end (or now while it flows).
    double callDuration() const;
    // What the peer of the current (or last) call said of its client and its engine ("ua_ver" and
    // "voip_ver"), joined by a space; empty until it has said it.
    QString peerClientVersion() const;
    // The engine's build text, known without loading the engine's module (the crash report holds it).
    static QString version();

    // --- calls announced by push -------------------------------------------------------------------------
    void registerPushCallToProfile(const QString& loginUid, const QString& buddyUid, const QDateTime& date);
    QString pushProfileUid() const;
    QString pushBuddyUid() const;
    QDateTime pushDate() const;

    // --- the networks' events (the handler nodes, main thread) ------------------------------------------
    void receivedVoipSession(const IMUdpMediaConfig& config);
    void udpMediaReceived(const IMUdpMediaConfig& config, std::shared_ptr<VoipAccount> account);
    void callAccepted(const QByteArray& sessionId);
    void callDeclined(const QByteArray& sessionId);
    void jsonReceived(const QByteArray& json, const QByteArray& sessionId);

    // --- the accounts' life ------------------------------------------------------------------------------
    // An account logged in: a push-announced call of it whose offer never comes is logged as missed 10 s
    // later. Main thread.
    void onProfileLoggedIn(const QString& accountUid);
    // An account is going away: a call it carries ends first (with a decline to the peer).
    void profileRemoved(const QString& accountUid);

    // --- the engine's events (the call observer) ----------------------------------------------------------
    void trafficStartedAudio(int audioState, int videoState);
    void trafficStopped();
    // Sends one engine text to the peer; false (not sent) while the account is not connected.
    bool sendJsonToKvim(const QString& json);

    // How long a phase without media (ringing, connecting, lost) may last before the call ends, for
    // the phases that begin from now on: kWaitMs unless the end-to-end tests' control shortens it.
    void setWaitTime(std::int64_t ms);

    // Waits until every call step queued so far has run (tests, shutdown).
    void waitForQueue();

    // The most signalling texts of the peer that wait for the engine, and the most bytes they hold in
    // all; later ones are dropped.
    static constexpr int kMaxBufferedTexts = 256;
    static constexpr qsizetype kMaxBufferedBytes = 2 * 1024 * 1024;
    // The longest signalling text taken from the peer, waiting or not (a client's texts are a few
    // kilobytes; one network's server takes none over 64 KiB from a client).
    static constexpr qsizetype kMaxSignallingTextBytes = 256 * 1024;
    // The name the engine keys the call's one peer by.
    static constexpr const char* kPeerName = "peer@call.invalid";
    // Time-outs, in milliseconds of the app's clock.
    static constexpr std::int64_t kWaitMs = 120'000;       // no media: ringing, connecting, lost
    static constexpr std::int64_t kSessionWaitMs = 10'000; // no session record from the server
    static constexpr std::int64_t kDestroyDelayMs = 500;   // after an incomplete session record
    static constexpr std::int64_t kPushMissedDelayMs = 10'000;
    // How long an answered call waits for its account's server to name the servers of calls.
    static constexpr std::int64_t kServersWaitMs = 3'000;

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
