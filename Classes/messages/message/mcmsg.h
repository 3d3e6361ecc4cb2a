// One chat item as screens, agents and the pipeline see it: a text, SMS, file, location or status post, a
// service row, or the fake typing row. Its stored fields are one KVMessage row value; a message made
// from a stored row ("wrapped") and a new one differ only in that they came from the store. Changing a
// field changes the value only: writes reach the store through the agent and the processing queue.
// The message also runs its state machine (sending, receiving, results, host reports, the send time-out)
// and posts the notifications that screens follow. Main thread; the save operation makes and fills
// messages on its own thread, and results may be reported from any thread.
#pragma once

#include "Classes/messages/message/mcmsgsender.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/messages/store/records.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>

class Buddy;
class MCMsgAgent;

// Notifications of a message (sender: the MCMsg).
extern const QString kMsgStateChangedNotification;
extern const QString kMsgSentNotification;
extern const QString kMsgReceivedNotification;
extern const QString kMsgDeletedNotification;
extern const QString kMsgReadNotification;
extern const QString kMsgTimePropertyChangedNotification;
extern const QString kMsgCustomNotification;
extern const QString kMsgProgressDelegateRequiredNotification;
// Posted by a progress delegate that stops listening (sender: the delegate).
extern const QString kMessageListenerDisabledNotification;

// Who draws the progress of a transfer.
class MPProgressDelegate {
public:
    virtual ~MPProgressDelegate() = default;
    virtual void messageProgress(class MCMsg* message, std::uint32_t amount, std::uint32_t total) = 0;
};

class MCMsg : public QObject, public MIMsgProcessSink, public std::enable_shared_from_this<MCMsg> {
    Q_OBJECT
public:
    // A new message with a fresh local id.
    static std::shared_ptr<MCMsg> create();
    // A message over a stored row; it keeps the row's local id (a row without one gets one).
    static std::shared_ptr<MCMsg> wrap(const KVMessage& row);
    // The fake incoming typing row of a chat; never stored.
    static std::shared_ptr<MCMsg> newTypingServiceMessage(const std::shared_ptr<Buddy>& buddy);
    ~MCMsg() override;

    // The row value, and whether it came from the store.
    const KVMessage& row() const { return row_; }
    std::optional<KVMessage> innerMessage() const;
    bool isWrapped() const { return wrapped_; }
    // Replaces the stored row (a newer version stored by the pipeline); cached extras are read again.
    void setInnerMessage(const KVMessage& row);
    // Replaces the stored fields, keeping whether the message came from the store.
    void setFields(const KVMessage& row);

    // Stored fields
    std::uint64_t localId() const { return row_.localId; }
    void setLocalId(std::uint64_t id) { row_.localId = id; }
    std::uint32_t msgId() const { return row_.msgId; }
    void setMsgId(std::uint32_t id);
    QString archiveID() const { return row_.archiveID; }
    void setArchiveID(const QString& id) { row_.archiveID = id; }
    QString hostMsgId() const { return row_.hostMsgId; }
    void setHostMsgId(const QString& id) { row_.hostMsgId = id; }
    std::int32_t type() const { return row_.type; }
    void setType(std::int32_t type);
    QDateTime time() const { return row_.time; }
    void setTime(const QDateTime& time) { row_.time = time.toUTC(); }
    QString text() const { return row_.text; }
    void setText(const QString& text) { row_.text = text; }
    MCMsgState state() const { return MCMsgState(row_.state); }
    void setState(MCMsgState state) { row_.state = std::int32_t(state); }
    std::int32_t result() const { return row_.result; }
    void setResult(std::int32_t result) { row_.result = result; }
    QVariant resultInfo() const { return resultInfo_; }
    QString peerBuddyPID() const { return row_.peerBuddyPID; }
    void setPeerBuddyPID(const QString& pid);
    QString participantUid() const { return row_.participantUid; }
    void setParticipantUid(const QString& uid) { row_.participantUid = uid; }
    bool isOutgoing() const { return row_.outgoing; }
    void setIsOutgoing(bool outgoing) { row_.outgoing = outgoing; }
    bool isWasRead() const { return row_.wasRead; }
    // Marks the message read; a read message that is past state 0 posts "uvo.OnMsgRead".
    void setIsWasRead(bool read);
    bool isOnline() const { return row_.online; }
    void setIsOnline(bool online) { row_.online = online; }
    bool isDirty() const { return row_.dirty; }
    void setIsDirty(bool dirty) { row_.dirty = dirty; }
    MCFileMessageState fileMessageState() const { return MCFileMessageState(row_.fileMessageState); }
    void setFileMessageState(MCFileMessageState state) { row_.fileMessageState = std::int32_t(state); }
    QDateTime fileOperationRetryDate() const { return row_.fileOperationRetryDate; }
    void setFileOperationRetryDate(const QDateTime& date) { row_.fileOperationRetryDate = date; }
    std::uint32_t amount() const { return std::uint32_t(row_.amount); }
    void setAmount(std::uint32_t amount) { row_.amount = std::int32_t(amount); }
    std::uint32_t total() const { return std::uint32_t(row_.total); }
    void setTotal(std::uint32_t total) { row_.total = std::int32_t(total); }
    double sendTimeout() const { return row_.sendTimeout; }
    // While the message is being sent, a new time-out is armed at once.
    void setSendTimeout(double seconds);
    bool isResendEnable() const { return row_.resendEnable; }
    void setIsResendEnable(bool on) { row_.resendEnable = on; }
    bool isReAcceptEnable() const { return row_.reAcceptEnable; }
    void setIsReAcceptEnable(bool on) { row_.reAcceptEnable = on; }
    bool isProgressionable() const { return row_.progressionable; }
    void setIsProgressionable(bool on) { row_.progressionable = on; }
    bool isPrepareThumbnailAsync() const { return row_.prepareThumbnailAsync; }
    void setIsPrepareThumbnailAsync(bool on) { row_.prepareThumbnailAsync = on; }
    bool isWaitForHostMsgState() const { return row_.waitForHostMsgState; }
    void setIsWaitForHostMsgState(bool on) { row_.waitForHostMsgState = on; }
    QByteArray relatedData() const { return row_.relatedData; }
    void setRelatedData(const QByteArray& data) { row_.relatedData = data; }
    QByteArray channelData() const { return row_.channelData; }
    void setChannelData(const QByteArray& data) { row_.channelData = data; }
    // File sharing's working data, kept in the row as a typed record.
    QVariantMap operationInfo() const;
    void setOperationInfo(const QVariantMap& info);
    std::uint32_t fileOperationRetryCount() const;
    void setFileOperationRetryCount(std::uint32_t count);

    // Fields of the object only
    QString buddyUid() const { return buddyUid_; }
    void setBuddyUid(const QString& uid) { buddyUid_ = uid; }
    bool isService() const { return service_; }
    void setService(bool service) { service_ = service; }
    bool isFake() const { return fake_; }
    bool isRemoved() const { return removed_; }
    // The chat's contact, looked up by pid in the merged list when not set.
    std::shared_ptr<Buddy> peerBuddy();
    void setPeerBuddy(const std::shared_ptr<Buddy>& buddy);
    // The agent of the message's type for its contact's account; null when there is none.
    std::shared_ptr<MCMsgAgent> agent();
    void setAgent(const std::shared_ptr<MCMsgAgent>& agent);
    std::shared_ptr<MCMsgSender> sender() const { return sender_; }
    void setSender(const std::shared_ptr<MCMsgSender>& sender);
    std::shared_ptr<MCMsgResponder> responder() const { return responder_; }
    void setResponder(const std::shared_ptr<MCMsgResponder>& responder);
    MPProgressDelegate* progressDelegate() const;
    // The delegate is not owned: when it is a QObject, a destroyed one is forgotten.
    void setProgressDelegate(MPProgressDelegate* delegate);

    // Derived
    QString requestId() const;
    bool isReadyToNotify() const;
    bool isInFinalState() const { return msgkinds::isFinal(state()); }
    // Longest preview of a text, in UTF-16 units.
    static constexpr qsizetype kPreviewMaxChars = 500;
    QString previewText() const { return previewTextForMsgWithType(type(), text()); }
    // The kind's name for a file, a place, a wake-up and the like; a text's start otherwise, without
    // direction overrides.
    static QString previewTextForMsgWithType(std::int32_t type, const QString& text);
    // The notification name under which the web host reports the state of message `msgId`.
    static QString makeMsgStateChangedOnHostEventName(std::uint32_t msgId);
    // Copies the other message's state and fields onto this one.
    void copyStateFromMsg(const MCMsg& other);

    // The state machine
    bool send(); // always false; the outcome arrives later
    void receive();
    void receiveNow(); // as receive(), posting on the calling thread
    void insertToChat();
    void accept();
    void reject(std::int32_t code);
    void cancel() { cancel(MCMsgResult::Cancelled); }
    void cancel(std::int32_t code);
    std::int32_t retry();
    void remove();
    std::int32_t forwardToBuddy(const std::shared_ptr<Buddy>& buddy);
    void markAsSent();
    void markAsDelivered();
    void markAsFailed();
    void onResult(std::int32_t code, const QVariant& info) override;
    void onProgress(std::uint32_t amount, std::uint32_t total) override;
    void resetProgress() override { setAmount(0); }
    void detachActivators();

    void setStateByResult(std::int32_t result, const QVariant& info);
    void setStateAndResult(MCMsgState state, std::int32_t result, const QVariant& info, bool updateDb = true);
    // Has the change stored through the queue without changing this object.
    void updateState(MCMsgState state, std::int32_t result, const QVariant& info);
    MCMsgState calcHandshakeState(std::int32_t result) const {
        return msgkinds::stateForResult(result, isOutgoing());
    }
    void notifyState();
    void notifyAboutProgressDelegateRequired();
    void observeMessageStateChangeOnHost(bool observe);
    void messageStateDidChangeOnHost(const QVariantMap& report);
    void reinitSendTimeOut();
    void stopTimeOutTimer();
    void onTimeOut() { cancel(MCMsgResult::Timeout); }
    void fireCustomNotification(const QString& name, const QVariantMap& info);

    // Store writes through the agent and the processing queue.
    void saveToDb();
    void updatePropertiesInDb(const QStringList& keys, bool notify);
    void updateInDb() { updatePropertiesInDb({}, true); }

    // Time-outs and delayed reports move with this clock's time (tests set a fake one).
    static constexpr std::int64_t kDeliveredRepeatMs = 2500;

protected:
    MCMsg();
    virtual void initFromRow() {}

private:
    void post(const QString& name, const QVariantMap& info = {});
    void postOnMainThread(const QString& name);

    KVMessage row_;
    bool wrapped_ = false;
    QVariant resultInfo_;
    mutable std::optional<QVariantMap> operationInfo_;
    QString buddyUid_;
    bool service_ = false;
    bool fake_ = false;
    bool removed_ = false;
    std::shared_ptr<Buddy> peerBuddy_;
    std::weak_ptr<MCMsgAgent> agent_;
    std::shared_ptr<MCMsgSender> sender_;
    std::shared_ptr<MCMsgResponder> responder_;
    mutable std::mutex progressMutex_;
    MPProgressDelegate* progressDelegate_ = nullptr;
    QPointer<QObject> progressDelegateObject_;
    bool progressDelegateIsObject_ = false;
    platform::Subscription progressListenerSubscription_;
    platform::Subscription hostSubscription_;
    std::uint32_t observedMsgId_ = 0;
    platform::ScopedDelayedCall timeout_;
    platform::ScopedDelayedCall deliveredRepeat_;
};

using MCMsgPtr = std::shared_ptr<MCMsg>;
