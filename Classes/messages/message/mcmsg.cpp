#include "Classes/messages/message/mcmsg.h"

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/agents/messageaccount.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msgidcounter.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/text/peertext.h"
#include "platform/foundation/queues.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMsg, "tivra.messages.msg")

namespace {

const QString kRetryCountKey = QStringLiteral("_file_auto_retry_count_");

} // namespace

MCMsg::MCMsg() = default;

MCMsg::~MCMsg() {
    if (sender_) {
        sender_->setMsgProcessSink({});
    }
    if (responder_) {
        responder_->setMsgProcessSink({});
    }
}

std::shared_ptr<MCMsg> MCMsg::create() {
    std::shared_ptr<MCMsg> message(new MCMsg());
    message->row_.localId = KVMessageIdCounter::nextMessageId();
    message->row_.online = true;
    return message;
}

std::shared_ptr<MCMsg> MCMsg::wrap(const KVMessage& row) {
    std::shared_ptr<MCMsg> message(new MCMsg());
    message->row_ = row;
    message->wrapped_ = true;
    if (message->row_.localId == 0) {
        message->row_.localId = KVMessageIdCounter::nextMessageId();
    }
    message->initFromRow();
    return message;
}

std::shared_ptr<MCMsg> MCMsg::newTypingServiceMessage(const std::shared_ptr<Buddy>& buddy) {
    std::shared_ptr<MCMsg> message(new MCMsg());
    message->fake_ = true;
    message->row_.type = std::int32_t(MCMsgType::Typing);
    message->row_.time = platform::Clock::instance().now();
    message->setPeerBuddy(buddy);
    return message;
}

std::optional<KVMessage> MCMsg::innerMessage() const {
    if (!wrapped_ || (removed_ && fake_)) {
        return std::nullopt;
    }
    return row_;
}

void MCMsg::setInnerMessage(const KVMessage& row) {
    setFields(row);
    wrapped_ = true;
}

void MCMsg::setFields(const KVMessage& row) {
    if (row.type != row_.type) {
        agent_.reset();
    }
    row_ = row;
    // What was worked out of the old row is read again from the new one.
    operationInfo_.reset();
    initFromRow();
}

void MCMsg::setMsgId(std::uint32_t id) {
    if (id == row_.msgId) {
        return;
    }
    const bool observing = hostSubscription_.isActive();
    if (observing) {
        observeMessageStateChangeOnHost(false);
    }
    row_.msgId = id;
    if (observing) {
        observeMessageStateChangeOnHost(true);
    }
}

void MCMsg::setType(std::int32_t type) {
    if (type == row_.type) {
        return;
    }
    row_.type = type;
    agent_.reset();
}

void MCMsg::setPeerBuddyPID(const QString& pid) {
    if (pid == row_.peerBuddyPID) {
        return;
    }
    row_.peerBuddyPID = pid;
    if (peerBuddy_ && peerBuddy_->pid() != pid) {
        peerBuddy_.reset();
        agent_.reset();
    }
}

void MCMsg::setIsWasRead(bool read) {
    if (read == row_.wasRead) {
        return;
    }
    row_.wasRead = read;
    row_.dirty = true;
    if (read && state() != MCMsgState::New) {
        post(kMsgReadNotification);
    }
}

void MCMsg::setSendTimeout(double seconds) {
    row_.sendTimeout = seconds;
    if (state() == MCMsgState::InProgress) {
        reinitSendTimeOut();
    }
}

QVariantMap MCMsg::operationInfo() const {
    if (!operationInfo_) {
        QVariantMap info;
        if (!row_.operationInfo.isEmpty()) {
            const auto decoded = msginfo::decode(row_.operationInfo);
            if (decoded && decoded->size() == 1) {
                info = decoded->first();
            }
        }
        operationInfo_ = info;
    }
    return *operationInfo_;
}

void MCMsg::setOperationInfo(const QVariantMap& info) {
    operationInfo_ = info;
    row_.operationInfo = info.isEmpty() ? QByteArray() : msginfo::encode({info});
}

std::uint32_t MCMsg::fileOperationRetryCount() const {
    return operationInfo().value(kRetryCountKey).toUInt();
}

void MCMsg::setFileOperationRetryCount(std::uint32_t count) {
    QVariantMap info = operationInfo();
    info.insert(kRetryCountKey, count);
    setOperationInfo(info);
}

std::shared_ptr<Buddy> MCMsg::peerBuddy() {
    if (!peerBuddy_ && !row_.peerBuddyPID.isEmpty() && ContactAccounts::shared()) {
        peerBuddy_ = ContactAccounts::shared()->buddyWithPid(row_.peerBuddyPID);
    }
    return peerBuddy_;
}

void MCMsg::setPeerBuddy(const std::shared_ptr<Buddy>& buddy) {
    peerBuddy_ = buddy;
    agent_.reset();
    if (buddy) {
        row_.peerBuddyPID = buddy->pid();
    }
}

std::shared_ptr<MCMsgAgent> MCMsg::agent() {
    if (std::shared_ptr<MCMsgAgent> agent = agent_.lock()) {
        return agent;
    }
    const std::shared_ptr<Buddy> buddy = peerBuddy();
    const AccountPtr held = buddy ? buddy->profile() : nullptr;
    const MessageAccount* account = MessageAccount::of(held);
    if (!account) {
        return nullptr;
    }
    OutgoingMessageQueue* queue = msgkinds::isFileType(type())             ? account->fileAgent()
                                  : type() == std::int32_t(MCMsgType::Sms) ? account->smsAgent()
                                                                           : account->imAgent();
    auto* agent = dynamic_cast<MCMsgAgent*>(queue);
    if (!agent) {
        return nullptr;
    }
    agent_ = agent->weak_from_this();
    return agent_.lock();
}

void MCMsg::setAgent(const std::shared_ptr<MCMsgAgent>& agent) {
    agent_ = agent;
}

void MCMsg::setSender(const std::shared_ptr<MCMsgSender>& sender) {
    if (sender_) {
        sender_->setMsgProcessSink({});
    }
    sender_ = sender;
    if (sender_) {
        sender_->setMsgProcessSink(weak_from_this());
    }
}

void MCMsg::setResponder(const std::shared_ptr<MCMsgResponder>& responder) {
    if (responder_) {
        responder_->setMsgProcessSink({});
    }
    responder_ = responder;
    if (responder_) {
        responder_->setMsgProcessSink(weak_from_this());
    }
}

MPProgressDelegate* MCMsg::progressDelegate() const {
    std::lock_guard lock(progressMutex_);
    // A delegate that is a QObject and has been destroyed is forgotten.
    if (progressDelegateIsObject_ && progressDelegateObject_.isNull()) {
        return nullptr;
    }
    return progressDelegate_;
}

void MCMsg::setProgressDelegate(MPProgressDelegate* delegate) {
    std::lock_guard lock(progressMutex_);
    if (delegate == progressDelegate_) {
        return;
    }
    progressDelegate_ = delegate;
    progressDelegateObject_ = dynamic_cast<QObject*>(delegate);
    progressDelegateIsObject_ = !progressDelegateObject_.isNull();
    progressListenerSubscription_.reset();
    if (delegate) {
        progressListenerSubscription_ = platform::NotificationCenter::instance().subscribe(
            kMessageListenerDisabledNotification, this,
            [this, delegate](const platform::Notification&) {
                std::lock_guard lock(progressMutex_);
                if (progressDelegate_ == delegate) {
                    progressDelegate_ = nullptr;
                    progressDelegateObject_ = nullptr;
                }
            },
            delegate);
    }
}

QString MCMsg::requestId() const {
    return QStringLiteral("%1_%2")
        .arg(double(row_.time.toMSecsSinceEpoch()) / 1000.0, 0, 'f', 6)
        .arg(row_.msgId);
}

bool MCMsg::isReadyToNotify() const {
    if (isOutgoing()) {
        return false;
    }
    return state() == MCMsgState::Received ||
           (msgkinds::isFileType(type()) && fileMessageState() == MCFileMessageState::Thumbnail);
}

QString MCMsg::previewTextForMsgWithType(std::int32_t type, const QString& text) {
    const char* key = nullptr;
    switch (MCMsgType(type)) {
    case MCMsgType::Photo:
        key = "_message_type_photo";
        break;
    case MCMsgType::Video:
        key = "_message_type_video";
        break;
    case MCMsgType::File:
        key = "_message_type_file";
        break;
    case MCMsgType::Location:
        key = "_message_type_location";
        break;
    case MCMsgType::WakeUp:
        key = "_message_type_alarm";
        break;
    case MCMsgType::ParticipantAdd:
        key = "_message_type_participant_add";
        break;
    case MCMsgType::ParticipantDelete:
        key = "_message_type_participant_delete";
        break;
    case MCMsgType::ParticipantLeft:
        key = "_message_type_participant_left";
        break;
    case MCMsgType::AuthRequest:
        if (text.trimmed().isEmpty()) {
            key = "_message_type_participant_auth_request";
        }
        break;
    default:
        break;
    }
    if (key) {
        return uikit::loc(QString::fromLatin1(key));
    }
    if (text.isNull()) {
        return QStringLiteral("");
    }
    // A preview is one line of a row or a notification: the start of a long text is enough, and a peer's
    // direction overrides must not turn it into another text.
    using namespace uikit::text;
    return cappedText(withoutBidiOverrides(cappedText(text, 4 * kPreviewMaxChars)), kPreviewMaxChars);
}

QString MCMsg::makeMsgStateChangedOnHostEventName(std::uint32_t msgId) {
    return QStringLiteral("%1.msgStateChanged.host.messages").arg(msgId);
}

void MCMsg::copyStateFromMsg(const MCMsg& other) {
    if (&other == this) {
        return;
    }
    fake_ = other.fake_;
    removed_ = other.removed_;
    row_ = other.row_;
    resultInfo_ = other.resultInfo_;
    operationInfo_ = other.operationInfo_;
    buddyUid_ = other.buddyUid_;
    service_ = other.service_;
    agent_.reset();
}

// The state machine

bool MCMsg::send() {
    const std::shared_ptr<MCMsgAgent> agent = this->agent();
    if (!agent) {
        qCWarning(lcMsg) << "send: no agent for message" << localId();
        return false;
    }
    const MCMsgPtr self = shared_from_this();
    setIsWasRead(true);
    agent->saveNewMsgToDatabase(*this);
    const std::int32_t r = agent->sendMsg(self);
    if (msgkinds::isSuccess(r)) {
        setState(MCMsgState::InProgress);
        std::weak_ptr<MCMsg> weak = self;
        platform::runOnMainQueue([weak] {
            if (const MCMsgPtr message = weak.lock()) {
                message->post(kMsgSentNotification);
            }
        });
        reinitSendTimeOut();
        observeMessageStateChangeOnHost(true);
    } else {
        setState(MCMsgState::Failed);
        setResult(r);
    }
    return false;
}

void MCMsg::receive() {
    if (state() == MCMsgState::New) {
        setState(MCMsgState::InProgress);
    }
    std::weak_ptr<MCMsg> weak = weak_from_this();
    platform::runOnMainQueue([weak] {
        if (const MCMsgPtr message = weak.lock()) {
            message->post(kMsgReceivedNotification);
        }
    });
}

void MCMsg::receiveNow() {
    if (state() == MCMsgState::New) {
        setState(MCMsgState::InProgress);
    }
    post(kMsgReceivedNotification);
}

void MCMsg::insertToChat() {
    service_ = true;
    receive();
}

void MCMsg::accept() {
    const std::shared_ptr<MCMsgAgent> agent = this->agent();
    if (!agent || isOutgoing() || (state() != MCMsgState::New && state() != MCMsgState::InProgress)) {
        return;
    }
    const MCMsgPtr self = shared_from_this();
    setStateAndResult(MCMsgState::InProgress, MCMsgResult::OK, {});
    const std::int32_t a = agent->acceptMsg(self);
    if (a != MCMsgResult::OK) {
        setStateAndResult(calcHandshakeState(a), a, {});
    }
    notifyState();
    if (a != MCMsgResult::AcceptedLater) {
        detachActivators();
    }
}

void MCMsg::reject(std::int32_t code) {
    const std::shared_ptr<MCMsgAgent> agent = this->agent();
    if (!agent || isOutgoing()) {
        return;
    }
    if (state() != MCMsgState::New && state() != MCMsgState::InProgress &&
        result() != MCMsgResult::AcceptedLater) {
        return;
    }
    const MCMsgPtr self = shared_from_this();
    const std::int32_t reason = msgkinds::isCodeForReject(code) ? code : MCMsgResult::Rejected;
    setStateAndResult(MCMsgState::Rejected, reason, {});
    agent->rejectMsg(self, reason);
    notifyState();
    detachActivators();
}

void MCMsg::cancel(std::int32_t code) {
    if (!isOutgoing()) {
        reject(MCMsgResult::Rejected);
        return;
    }
    if (state() != MCMsgState::New && state() != MCMsgState::InProgress) {
        return;
    }
    const MCMsgPtr self = shared_from_this(); // detaching may drop the last other owner
    setStateAndResult(MCMsgState::Cancelled, msgkinds::isCodeForCancel(code) ? code : MCMsgResult::Cancelled,
                      {});
    if (sender_) {
        sender_->cancelSending();
    }
    notifyState();
    detachActivators();
}

std::int32_t MCMsg::retry() {
    const std::shared_ptr<MCMsgAgent> agent = this->agent();
    if (!agent) {
        return MCMsgResult::Failed;
    }
    const MCMsgPtr self = shared_from_this();
    if (isOutgoing() && isResendEnable()) {
        setTime(platform::Clock::instance().now());
        post(kMsgTimePropertyChangedNotification);
        const std::int32_t r = agent->resendMsg(self);
        if (r < 400) {
            setStateAndResult(MCMsgState::InProgress, r, {});
            notifyState();
            reinitSendTimeOut();
            observeMessageStateChangeOnHost(true);
        }
        return r;
    }
    if (!isOutgoing() && isReAcceptEnable()) {
        setStateAndResult(MCMsgState::Received, MCMsgResult::OK, {});
        const std::int32_t a = agent->reAcceptMsg(self);
        if (a != MCMsgResult::OK) {
            setStateAndResult(calcHandshakeState(a), a, {});
        }
        notifyState();
        if (a != MCMsgResult::AcceptedLater) {
            detachActivators();
        }
    }
    return MCMsgResult::Failed;
}

void MCMsg::remove() {
    const MCMsgPtr self = shared_from_this();
    stopTimeOutTimer();
    setStateAndResult(MCMsgState::Removed, MCMsgResult::Removed, {}, false);
    post(kMsgDeletedNotification);
    if (const std::shared_ptr<MCMsgAgent> agent = this->agent()) {
        agent->handleMessageDeleted(self);
    }
    removed_ = true;
    setSender(nullptr);
    setResponder(nullptr);
    setIsWasRead(true);
}

std::int32_t MCMsg::forwardToBuddy(const std::shared_ptr<Buddy>& buddy) {
    const std::shared_ptr<MCMsgAgent> agent = this->agent();
    if (!agent) {
        return MCMsgResult::Failed;
    }
    return agent->forwardMsg(shared_from_this(), buddy).value_or(MCMsgResult::Failed);
}

void MCMsg::markAsSent() {
    setStateAndResult(MCMsgState::Sent, MCMsgResult::OK, {});
    notifyState();
    detachActivators();
}

void MCMsg::markAsDelivered() {
    setStateAndResult(MCMsgState::Delivered, MCMsgResult::OK, {});
    notifyState();
    detachActivators();
}

void MCMsg::markAsFailed() {
    setStateAndResult(MCMsgState::Failed, MCMsgResult::OK, {});
    notifyState();
    detachActivators();
}

void MCMsg::onResult(std::int32_t code, const QVariant& info) {
    const MCMsgPtr self = shared_from_this();
    if (isOutgoing()) {
        if (msgkinds::isSuccess(code) && isWaitForHostMsgState()) {
            detachActivators();
            return;
        }
    } else if (state() != MCMsgState::New && state() != MCMsgState::InProgress &&
               result() != MCMsgResult::AcceptedLater) {
        return;
    }
    setStateAndResult(calcHandshakeState(code), code, info);
    notifyState();
    detachActivators();
}

void MCMsg::onProgress(std::uint32_t amount, std::uint32_t total) {
    MPProgressDelegate* delegate = progressDelegate();
    if (!delegate) {
        notifyAboutProgressDelegateRequired();
        return;
    }
    setAmount(amount);
    setTotal(total);
    delegate->messageProgress(this, amount, total);
}

void MCMsg::detachActivators() {
    const MCMsgPtr self = shared_from_this();
    if (isOutgoing()) {
        stopTimeOutTimer();
        setSender(nullptr);
    } else {
        setResponder(nullptr);
    }
}

void MCMsg::setStateByResult(std::int32_t result, const QVariant& info) {
    setStateAndResult(calcHandshakeState(result), result, info);
}

void MCMsg::setStateAndResult(MCMsgState state, std::int32_t result, const QVariant& info, bool updateDb) {
    if (state == this->state() && result == this->result() && info == resultInfo_) {
        return;
    }
    setState(state);
    setResult(result);
    resultInfo_ = info;
    if (isOutgoing() && isInFinalState()) {
        observeMessageStateChangeOnHost(false);
    }
    if (updateDb) {
        updatePropertiesInDb({msginfo::kState, msginfo::kStatusCode, msginfo::kDate}, false);
    }
}

void MCMsg::updateState(MCMsgState state, std::int32_t result, const QVariant& info) {
    if (state == this->state() && result == this->result() && info == resultInfo_) {
        return;
    }
    const std::shared_ptr<MCMsgAgent> agent = this->agent();
    if (!agent) {
        return;
    }
    QVariantMap change = agent->generateInfoFromMessage(*this, {msginfo::kIsOutgoing});
    change.insert(msginfo::kState, int(state));
    change.insert(msginfo::kStatusCode, result);
    change.insert(msginfo::kMarkAsUpdate, true);
    KVMsgProcessingManager::processMessageWithInfo(change);
}

void MCMsg::notifyState() {
    postOnMainThread(kMsgStateChangedNotification);
}

void MCMsg::notifyAboutProgressDelegateRequired() {
    postOnMainThread(kMsgProgressDelegateRequiredNotification);
}

void MCMsg::postOnMainThread(const QString& name) {
    std::weak_ptr<MCMsg> weak = weak_from_this();
    auto postIt = [weak, name] {
        if (const MCMsgPtr message = weak.lock()) {
            message->post(name);
        }
    };
    if (platform::isMainThread()) {
        platform::runOnMainQueue(postIt);
    } else {
        platform::runOnMainQueueAndWait(postIt);
    }
}

void MCMsg::observeMessageStateChangeOnHost(bool observe) {
    if (!observe) {
        hostSubscription_.reset();
        return;
    }
    if (hostSubscription_.isActive() && observedMsgId_ == msgId()) {
        return;
    }
    observedMsgId_ = msgId();
    hostSubscription_ = platform::NotificationCenter::instance().subscribe(
        makeMsgStateChangedOnHostEventName(msgId()), this,
        [this](const platform::Notification& report) { messageStateDidChangeOnHost(report.userInfo); });
}

void MCMsg::messageStateDidChangeOnHost(const QVariantMap& report) {
    const QString hostState = report.value(QStringLiteral("state")).toString();
    if (hostState.isEmpty()) {
        return;
    }
    const MCMsgPtr self = shared_from_this();
    MCMsgState newState;
    std::int32_t newResult = MCMsgResult::OK;
    if (hostState == QLatin1String("sent")) {
        newState = MCMsgState::Sent;
    } else if (hostState == QLatin1String("delivered")) {
        if (state() == MCMsgState::Sent) {
            newState = MCMsgState::Delivered;
        } else {
            // Some hosts report "delivered" before "sent": show "sent" now and "delivered" shortly after.
            newState = MCMsgState::Sent;
            deliveredRepeat_ = platform::Clock::instance().callAfter(
                kDeliveredRepeatMs, this, [this, report] { messageStateDidChangeOnHost(report); });
        }
    } else if (hostState == QLatin1String("failed")) {
        newResult = report.value(QStringLiteral("errorCode")).toInt();
        if (const std::shared_ptr<MCMsgAgent> agent = this->agent()) {
            agent->hostFailToDeliverMessage(self);
        }
        newState = MCMsgState::Failed;
    } else {
        return;
    }
    setStateAndResult(newState, newResult, {});
    notifyState();
    setIsDirty(true);
}

void MCMsg::reinitSendTimeOut() {
    stopTimeOutTimer();
    if (sendTimeout() > 0) {
        timeout_ = platform::Clock::instance().callAfter(std::int64_t(sendTimeout() * 1000), this,
                                                         [this] { onTimeOut(); });
    }
}

void MCMsg::stopTimeOutTimer() {
    timeout_.cancel();
    deliveredRepeat_.cancel();
}

void MCMsg::fireCustomNotification(const QString& name, const QVariantMap& info) {
    QVariantMap userInfo = info;
    if (!name.isEmpty()) {
        userInfo.insert(kMsgCustomNotification, name);
    }
    post(kMsgCustomNotification, userInfo);
}

void MCMsg::saveToDb() {
    if (const std::shared_ptr<MCMsgAgent> agent = this->agent()) {
        agent->saveMsgToDatabase(*this);
    }
}

void MCMsg::updatePropertiesInDb(const QStringList& keys, bool notify) {
    if (fake_) {
        return;
    }
    if (const std::shared_ptr<MCMsgAgent> agent = this->agent()) {
        agent->updateMsgInDatabase(*this, keys, notify);
    }
}

void MCMsg::post(const QString& name, const QVariantMap& info) {
    platform::NotificationCenter::instance().post(name, this, info);
}

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString kMsgStateChangedNotification = QStringLiteral("uvo.OnMsgStateChanged");
const QString kMsgSentNotification = QStringLiteral("uvo.OnMsgSent");
const QString kMsgReceivedNotification = QStringLiteral("uvo.OnMsgReceived");
const QString kMsgDeletedNotification = QStringLiteral("uvo.OnMsgDeleted");
const QString kMsgReadNotification = QStringLiteral("uvo.OnMsgRead");
const QString kMsgTimePropertyChangedNotification = QStringLiteral("uvo.OnMsgTimePropertyChanged");
const QString kMsgCustomNotification = QStringLiteral("uvo.OnMsgCustomNotification");
const QString kMsgProgressDelegateRequiredNotification = QStringLiteral("uvo.OnMsgProgressDelegateRequried");
const QString kMessageListenerDisabledNotification =
    QStringLiteral("onMessageListenerEventListeningDisabled");
