// The KVIM session: one per KVIM account, the one implementation of MMPInterface. It owns the socket,
// the packet parser, the framing and decompression state, the protocol status, the user-status and
// micro-blog extensions with the list of further extensions, the ping and search-delay timers and the
// HTTP side requests. A connection has two stages: an address server answers with the text
// "host:port" and closes, then the session connects there, says hello and logs in. The session never
// reconnects by itself; the profile decides. Everything runs on the "mpl" thread and takes no lock.
//
// What the server requires and this client therefore does: the connection is plain TCP, and the
// password travels as its unsalted MD5 digest, which a listener could replay; the login packet also
// carries the installation's id and the uids and usage counters of the account's UVO profiles.
#pragma once

#include "mprotolib/mmp/mmpframing.h"
#include "mprotolib/mmp/mmpinterface.h"
#include "mprotolib/mmp/mmpobserver.h"
#include "mprotolib/mmp/mmpstream.h"
#include "qmlib/combaselib/net/qmhttprequest.h"
#include "qmlib/combaselib/net/qmsocket.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "qmlib/combaselib/threads/qmtimer.h"

#include <functional>
#include <memory>
#include <vector>

namespace MPL {

class MMPParser;

// Identifies a protocol module by (module, class) and creates its interface.
class ModuleFactoryInterface {
public:
    virtual ~ModuleFactoryInterface() = default;
    virtual CBL::ModuleUid uid() const = 0;
    virtual MMPInterface* createInterface() = 0;
};

class MMPModuleFactory : public ModuleFactoryInterface {
public:
    CBL::ModuleUid uid() const override { return CBL::ModuleUid("mpl", "MMPObserver"); }
    MMPInterface* createInterface() override;
};

// The process's list of protocol module factories; KVIM's comes first.
QList<ModuleFactoryInterface*>& moduleFactories();
// Creates the interface whose factory has the observer's uid, binds the observer to it (broadcasts then
// skip it) and initializes it. Null when no factory matches.
MMPInterface* createInterfaceForObserver(QList<ModuleFactoryInterface*>& factories, MMPObserver* observer);

// Reads an address server's reply "host:port". False when it names no usable host and port.
bool parseServerAddress(const QString& text, QString& host, QString& port);

// Codes of handleConnectingInfo.
enum class MMPConnectingInfo : unsigned int {
    Connecting = 1,
    Reset = 2,
    SocketConnected = 3,
    LoginAccepted = 4,
    LoginRejected = 5,
    LoggedOutElsewhere = 6,
    ReceivingList = 7,
    ParsingList = 8,
    ListReceived = 9,
    LoggedOut = 10,
};

class MMP : public MMPInterface,
            public QMSocketObserver,
            public QMTimerObserver,
            public QMHttpRequestObserver,
            public MMPProtocolStatusObserver,
            public MMPUserStatusObserver {
public:
    static constexpr int kDefaultAddressPort = 2042;
    static constexpr int kHelloValue = 120;
    static constexpr int kSearchDelayMs = 10000;
    // Ping periods outside this range are a broken greeting; 0 means the server named none.
    static constexpr unsigned int kDefaultPingSeconds = 60;
    static constexpr unsigned int kMinPingSeconds = 5;
    static constexpr unsigned int kMaxPingSeconds = 3600;
    // An address server reply longer than this is not an address.
    static constexpr int kMaxServerAddressText = 1024;
    // A packet that has begun must be whole within this time, and a further second for every
    // kPacketBytesPerSecond of its announced body: a server that drips a packet ends the connection.
    static constexpr int kPacketTimeMs = 30000;
    static constexpr int kPacketBytesPerSecond = 32 * 1024;
    static int packetTimeMs(std::uint32_t bodyLength);

    MMP();
    ~MMP() override;

    // The host of the address server used when none was set; overridable by the configuration.
    static void setDefaultAddressServer(const QString& host, int port);
    static QString defaultAddressHost();

    // MMPInterface: life and connection.
    void initialize() override;
    void release() override { delete this; }
    void connect(const QString& login, const QString& password) override;
    void closeConnection() override;
    void disconnectSocket() override;
    void setServer(const QString& host, int port, bool isServer) override;
    void setCredentials(const QString& login, const QString& password) override;
    bool connectedToBos() const override { return connectedToBos_; }
    bool connectedToServer() const override { return connectedToServer_; }
    bool logging() const override { return logging_; }
    bool logined() const override { return logined_; }
    bool connectedToHost() const override;
    bool useCompress() const override { return useCompress_; }
    void setUseCompress(bool on) override { useCompress_ = on; }
    bool statisticMode() const override { return statisticMode_; }
    void setStatisticMode(bool on) override { statisticMode_ = on; }
    unsigned int uniqueCounter() override { return ++uniqueCounter_; }

    // Own status and protocol state.
    void setStatus(unsigned int status, bool invisible, const QString& title, const QString& desc) override;
    unsigned int status() const override { return status_; }
    bool invisible() const override { return invisible_; }
    MMPUserStatus* userStatus() override { return userStatus_.get(); }
    void changeStatus(unsigned int code) override;
    unsigned int statusToWireNumber(unsigned int code) const override;
    unsigned int statusFromUri(const QString& uri) const override;
    void requestProtocolStatus(unsigned int status) override;
    void setProtocolStatusData(const MMPProtocolStatusData& data) override { protocolStatus_.setData(data); }
    MMPProtocolStatusData protocolStatusData() const override { return protocolStatus_.data(); }
    MMPUserStatusData userStatusData() const override { return userStatus_->data(); }
    MMPMicroblogStatusData microblogStatusData() const override { return microblogStatus_->data(); }
    MMPProtocolStatus& protocolStatus() { return protocolStatus_; }

    // Messages.
    unsigned int sendMessage(const QString& to, const QString& text, quint64 reference = 0) override;
    void sendOutgoingTextMessage(MMPOutgoingTextMessage* message) override;
    // The server has the text of extension `id`: the extension leaves now, and the profile's saved
    // settings lose it before anyone hears of the acknowledgement, so a kill after that moment can never
    // send the text again. A text restored at a restart has no operation of the app's any more: its
    // reference is returned (0 for any other), so that its acknowledgement can reach its stored row.
    // The answer (`status`) is kept with the saved settings in the same save, so that a row whose own
    // delivered or failed state a kill lost still gets it at the next start.
    quint64 textAcknowledged(unsigned int id, unsigned int status);
    void sendMessageReceived(const mt_shared_ptr<IMIncomingMessageParams, QMMutex>& params) override;
    void sendTyping(const QString& to) override;
    unsigned int requestAuthorization(const QString& to, const QString& text, bool invite) override;
    unsigned int sendWakeUp(const QString& to) override;
    unsigned int requestMultichatMembers(const QString& conference) override;
    unsigned int addMultichatMembers(const QString& conference, const QStringList& members) override;
    unsigned int removeMultichatMembers(const QString& conference, const QStringList& members) override;
    unsigned int sendSMS(const QString& phone, const QString& text) override;
    unsigned int postMicroblog(const QString& text, unsigned int id1, unsigned int id2,
                               bool updateStatus) override;
    unsigned int changeMicroblogStatus(const QString& text) override;
    unsigned int sendMicroblogStatus() override;
    unsigned int deleteOfflineMessage(const QByteArray& id);
    // The receipt of the offline message `id`: its confirmation, from any thread, sends the deletion on
    // this session's thread, unless the session has gone meanwhile.
    MessageReceiptPtr offlineMessageReceipt(const QByteArray& id);
    unsigned int sendMultichatCommand(const QString& conference, unsigned int type,
                                      const QStringList& members);

    // Contact list, account, cards.
    unsigned int modifyGroup(unsigned int id, unsigned int flags, const QString& name) override;
    unsigned int addGroup(const QString& name, unsigned int index) override;
    unsigned int removeGroup(const QString& name, unsigned int id, unsigned int flags) override;
    unsigned int addContact(const QString& address, const QString& nickname, const QString& authText,
                            unsigned int group, unsigned int authKind, unsigned int flags) override;
    unsigned int removeContact(const QString& address, unsigned int id, unsigned int flags,
                               unsigned int group, const QString& nickname, const QString& phones) override;
    unsigned int modifyContact(const QString& address, unsigned int id, unsigned int flags,
                               unsigned int group, const QString& nickname, const QString& phones) override;
    unsigned int addPhoneContact(const QString& name, const QString& phone1, const QString& phone2,
                                 const QString& phone3) override;
    unsigned int createConference(const QStringList& members, const QString& name, int addSelf) override;
    unsigned int addConference(const QString& address, const QString& name) override;
    unsigned int authorize(const QString& address) override;
    unsigned int requestAnketa(const QString& address) override;
    unsigned int requestMPOPSession() override;
    void setBackgroundPNToken(const QString& platform, const QString& token, const QString& settings,
                              unsigned int timeout) override;
    MMPStream* currentPacketStream() override;

    // Member search.
    unsigned int searchBuddies(const MMPSearchParams& params) override;
    unsigned int searchBuddyByAddress(const QString& address) override;
    unsigned int sendBuddySearchRequest(MMPBuddySearchRequest* request) override;

    // Calls.
    void requestVoiceSession(const QString& peer) override;
    void sendUdpMediaRequest(const IMUdpMediaConfig& config) override;
    void sendUdpMediaStatusOk(const IMUdpMediaConfig& config) override;
    void sendUdpMediaStatusDecline(const IMUdpMediaConfig& config) override;
    void sendUdpMediaSignallingJson(const IMUdpMediaConfig& config, const QByteArray& json) override;
    void sendVoiceSuccess(unsigned int result, unsigned int flags, const QString& opponent,
                          unsigned int duration, bool initiator, bool cancelledBeforeBroken) override;

    // HTTP side requests.
    void unsubscribePush() override;
    int uploadPhoto(const QByteArray& photo, const QByteArray& sessionKey) override;
    static void setHttpEndpoints(const QString& pushHubBase, const QString& photoServiceBase);

    // Asked at a restart about each saved text that names its stored row (its reference): true when
    // that row already shows it delivered. Its acknowledgement then came and only the text's removal
    // was not saved (a kill or a failed save between the two), so the text is dropped, not sent again.
    // Set once by the app; called on the "mpl" thread, so it must be safe to call there.
    using DeliveredCheck = std::function<bool(quint64 reference)>;
    static void setDeliveredCheck(DeliveredCheck check);
    // Told at the end of every restore of the saved texts: the references of those that wait to be sent
    // (again), of the newest ones whose packet left before, and of the newest ones the server answered,
    // with its answer (0: delivered). A reference in none of them never reached the network. Set once by
    // the app; called on the "mpl" thread, so it must be safe to call there.
    using AnsweredTexts = QList<QPair<quint64, quint32>>;
    using RestoredTextsReport = std::function<void(const QList<quint64>& waiting, const QList<quint64>& left,
                                                   const AnsweredTexts& answered)>;
    static void setRestoredTextsReport(RestoredTextsReport report);
    // How many references of texts that left are kept with the saved texts.
    static constexpr int kLeftTextsKept = 256;

    // Extensions.
    void removeXep(MMPProtocolXEPBase* xep) override;
    QByteArray xepsToByteArray() const override;
    void restoreXeps(const QByteArray& bytes) override;
    const QList<MMPProtocolXEPBase*>& xeps() const { return xeps_; }
    const QList<quint64>& leftTexts() const { return leftTexts_; }

    // Used by the parser.
    MMPStream* createPacket(std::uint32_t type);
    std::uint32_t sendPacket(MMPStream* packet);
    void writeToSocket(const QByteArray& bytes);
    void startPing();
    void startSearchDelay();
    void appendClientBlock(MMPStream& packet);
    void sendDeviceInfo();
    void loginAccepted();
    void loginRejected(const QString& reason);
    void serverLogout(std::uint32_t reason);
    void resendStatus();
    void completeStatusOnContactList();
    void raiseConnectingInfo(unsigned int code);
    // Switches decompression on for the rest of the connection; false when zlib refused.
    bool startInflate();
    bool compressionRequested() const { return compressionRequested_; }
    void setCompressionRequested(bool on) { compressionRequested_ = on; }
    bool inflateActive() const { return inflater_.isActive(); }
    void setPingInterval(std::uint32_t seconds) { pingInterval_ = seconds; }
    std::uint32_t pingInterval() const { return pingInterval_; }
    void setGroupCount(std::uint32_t count) { groupCount_ = count; }
    const QString& loginName() const { return login_; }
    const QString& password() const { return password_; }
    MMPParser* parser() const { return parser_.get(); }
    // The key under which the caller filed the command sent with `seq`: the extension id of a text
    // message or member search, else the sequence number itself. Answers report this key.
    std::uint32_t answerKey(std::uint32_t seq) const { return answerKeys_.value(seq, seq); }
    void forgetAnswerKey(std::uint32_t seq) { answerKeys_.remove(seq); }
    // The called address of a voice-session request sent with `seq`, taken once; empty when unknown.
    QString takeVoiceRequest(std::uint32_t seq);
    // Whether an answer for this call session may come from `peer` with `requestNumber`.
    bool isKnownCall(const QByteArray& sessionId, const QString& peer, std::uint32_t requestNumber) const;
    void rememberCall(const IMUdpMediaConfig& config);
    std::uint32_t nextSeq() const { return seq_; }
    void setNextSeq(std::uint32_t seq) { seq_ = seq; }

    // Raises one event: on the own observer first, then on the forwarder, with this session owning
    // every delivery posted meanwhile.
    template <typename... P, typename... A>
    void raise(void (MMPObserver::*method)(MMPInterface*, P...), A&&... args);

    // QMSocketObserver.
    void socketConnected() override;
    void socketDisconnected() override;
    void socketDataReceived(QByteArray data) override;
    // QMTimerObserver.
    void timerEvent(QMTimer* timer) override;
    // QMHttpRequestObserver.
    void requestFinished(QMHttpRequest* request, QByteArray body) override;
    // MMPProtocolStatusObserver.
    void currentMmpProtocolStatusReached(MMPProtocolStatusData data) override;
    void currentMmpProtocolStatusStartPerforming(MMPProtocolStatusData data) override;
    void invalidLoginChanged() override;
    void logoutChanged() override;
    // MMPUserStatusObserver.
    void userStatusReached(MMPUserStatusData data) override;
    void userStatusStartPerforming(MMPUserStatusData data) override;

private:
    void reset();
    void finishDisconnection(bool final);
    void connectSocket();
    void receiveBytes(const QByteArray& data);
    void receivePacketBytes(const QByteArray& data);
    // Starts the time of a packet that has begun and is not whole yet; stops it when none is.
    void watchPacketTime();
    void receiveCompressed(const QByteArray& data);
    void appendServerAddressText(const QByteArray& data);
    void dispatchPacket(const mmppacketfifo& packet);
    void attachXep(MMPProtocolXEPBase* xep);
    void resumeRestoredMessages();
    // Keeps the reference of a text whose packet left (the newest kLeftTextsKept).
    void noteTextLeft(quint64 reference);
    // Keeps the server's answer to a text (the newest kLeftTextsKept).
    void noteTextAnswered(quint64 reference, quint32 status);
    void reportRestoredTexts() const;
    void postToSelf(std::function<void()> call);
    void abortConnection();
    // Hands the session's state to its own observer when it differs from what was handed last. Called
    // wherever the connection, the login or the protocol status changes, and before every event.
    void publishState();

    // Connection stages.
    bool connectedToServer_ = false;
    bool logging_ = false;
    bool logined_ = false;
    bool nextIsServer_ = false;
    bool connectedToBos_ = false;
    bool logoutRequested_ = false;
    bool resendStatusAfterLogin_ = true;
    // Set while a change towards online was asked during another change: connect once it ends.
    bool connectWhenIdle_ = false;
    std::uint32_t pingInterval_ = 0;
    // Bumped by every reset, so a receive loop notices that its connection went away.
    std::uint64_t connectionGeneration_ = 0;

    std::unique_ptr<QMSocket> socket_;
    std::unique_ptr<MMPParser> parser_;
    std::unique_ptr<QMTimer> pingTimer_;
    std::unique_ptr<QMTimer> searchDelayTimer_;
    std::unique_ptr<QMTimer> packetTimer_;
    std::uint64_t packetTimerFor_ = 0; // the packets that were whole when the time started
    QList<MMPBuddySearchRequest*> queuedSearches_;
    std::unique_ptr<QMHttpRequestsManager> httpManager_;

    // Framing.
    std::uint32_t seq_ = 0;
    MMPPacketAssembler assembler_;
    MMPInflater inflater_;
    bool compressionRequested_ = false;
    std::vector<std::unique_ptr<MMPStream>> streamPool_;
    QString serverAddressText_;

    // Settings.
    bool useCompress_ = true;
    bool statisticMode_ = false;
    unsigned int status_ = 0;
    bool invisible_ = false;
    QString statusTitle_;
    QString statusDesc_;
    std::uint32_t groupCount_ = 0;
    QString storedHost_;
    QString storedPort_;
    bool storedIsServer_ = false;
    QString currentHost_;
    QString currentPort_;
    QString login_;
    QString password_;
    unsigned int uniqueCounter_ = 100000;

    MMPProtocolStatus protocolStatus_;
    MMPSessionState published_;
    std::unique_ptr<MMPUserStatus> userStatus_;
    std::unique_ptr<MMPMicroblogStatus> microblogStatus_;
    QList<MMPProtocolXEPBase*> xeps_;
    // The references of the newest texts whose packet left, oldest first (saved with the texts).
    QList<quint64> leftTexts_;
    // The references of the newest texts the server answered, with the answer, oldest first (saved too).
    AnsweredTexts answeredTexts_;
    // This run's texts that left, by extension id, for an answer that comes after the extension is gone.
    QList<QPair<unsigned int, quint64>> leftIds_;
    MMPProtocolXEPFactory factory_;
    // Bounded: answers that never come must not grow them without end.
    static constexpr int kMaxPendingAnswers = 4096;
    void rememberAnswerKey(std::uint32_t seq, std::uint32_t key);
    QHash<std::uint32_t, std::uint32_t> answerKeys_;
    QList<std::uint32_t> answerKeyOrder_;
    QHash<std::uint32_t, QString> voiceRequests_;
    QList<std::uint32_t> voiceRequestOrder_;
    struct KnownCall {
        QByteArray sessionId;
        QString peer;
        std::uint32_t requestNumber = 0;
    };
    QList<KnownCall> calls_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <typename... P, typename... A>
void MMP::raise(void (MMPObserver::*method)(MMPInterface*, P...), A&&... args) {
    // Whoever hears of the event finds the state it followed from already published.
    publishState();
    QMThreadsPool* pool = QMThreadsPool::instance();
    TSLRequestsManager* previous = pool->requestsManager();
    pool->setRequestsManager(this);
    if (MMPObserver* own = observer())
        (own->*method)(this, args...);
    (MMPObserver::instance()->*method)(this, args...);
    if (previous)
        pool->setRequestsManager(previous);
    else
        pool->resetRequestsManager();
}

} // namespace MPL
