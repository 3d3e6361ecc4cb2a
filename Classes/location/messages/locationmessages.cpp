/*
 * Carries a location through a chat message in both directions, with the record kept as JSON in
 * the message's related data and read back from there at each step. Outgoing messages get a sender
 * that runs as a chain of callbacks: find a position if the message has no record, complete the
 * record, write it to the message, then hand both to the web session. Incoming ones get a
 * responder that titles the record, has it completed and reports the result. Sender and responder
 * hold their message weakly, because the message owns them, and each has its own location service
 * that must outlive the callback it is making. The agent creates these pairs and maps the record
 * to and from database rows.
 */
#include "Classes/location/messages/locationmessages.h"

#include "Classes/contacts/buddy.h"
#include "Classes/location/locationsettings.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

namespace {

// Key of the record in the info maps. Writing, inserting and updating a row must all use this same
// key, or the record is dropped without an error.
const QString kLocationDataKey = QStringLiteral("location_data");

// Replacement for the session hand-over. An empty function, the initial state, means that the real
// session is used.
MCShareLocationAgent::SessionSend& testSend() {
    static MCShareLocationAgent::SessionSend send;
    return send;
}

// The agents by account; an account that is gone takes its agent with it at the next lookup.
QHash<const OBJCIM_Profile*, std::pair<std::weak_ptr<OBJCIM_Profile>, std::shared_ptr<MCShareLocationAgent>>>&
agents() {
    static QHash<const OBJCIM_Profile*,
                 std::pair<std::weak_ptr<OBJCIM_Profile>, std::shared_ptr<MCShareLocationAgent>>>
        map;
    return map;
}

} // namespace

// Parses the stored bytes at each call, so a change to the returned record reaches the message
// only through setLocationDataOfMessage. A message without bytes gives null, which callers use to
// tell that no position is known yet.
LocationDataPtr locationDataOfMessage(const MCMsg& message) {
    if (message.relatedData().isEmpty()) {
        return nullptr;
    }
    return MCLocationData::fromJson(message.relatedData());
}

// Writes record and text together, so that the message text always follows the record's
// "placeNameAddress" property. Changing the related data alone would leave an old address in the
// text.
void setLocationDataOfMessage(MCMsg& message, const MCLocationData& data) {
    message.setRelatedData(data.toJson());
    message.setText(data.getProperty(QStringLiteral("placeNameAddress")));
}

// Returns null for a null account; otherwise the same agent for as long as the account lives.
std::shared_ptr<MCShareLocationAgent>
MCShareLocationAgent::forAccount(const std::shared_ptr<OBJCIM_Profile>& account) {
    if (!account) {
        return nullptr;
    }
    auto& map = agents();
    // Expired entries must go before the lookup. The key is a bare address, and a new account may
    // be allocated where a dead one was; without this sweep it would be given the dead account's
    // agent.
    for (auto it = map.begin(); it != map.end();) {
        it = it->first.expired() ? map.erase(it) : std::next(it);
    }
    auto found = map.find(account.get());
    if (found != map.end()) {
        return found->second;
    }
    std::shared_ptr<MCShareLocationAgent> agent(new MCShareLocationAgent(account));
    map.insert(account.get(), {account, agent});
    return agent;
}

std::shared_ptr<MCShareLocationAgent> MCShareLocationAgent::createForSession() {
    return std::shared_ptr<MCShareLocationAgent>(new MCShareLocationAgent(std::weak_ptr<OBJCIM_Profile>()));
}

void MCShareLocationAgent::setSessionSendForTesting(SessionSend send) {
    testSend() = std::move(send);
}

// Copies the record into the flat request of the session. A replacement set for tests takes over
// completely, before the session or the message is checked. Missing parts become neutral values:
// no buddy gives an empty uid, no course gives -1, and no fix gives a default one, so
// hasCoordinates has to be read along with latitude and longitude.
bool MCShareLocationAgent::sendThroughSession(const MCMsgPtr& message, const MCLocationData& data) {
    if (testSend()) {
        return testSend()(message, data);
    }
    VavSession* session = VavSession::defaultSession();
    if (!session || !message) {
        return false;
    }
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    const DeviceLocation fix = data.location().value_or(DeviceLocation{});
    const PlaceItemPtr item = data.placesItem();
    VavLocationSend send;
    send.peerUid = buddy ? buddy->uid() : QString();
    send.hasCoordinates = data.hasLocationCoordinates();
    send.latitude = fix.coordinate.latitude;
    send.longitude = fix.coordinate.longitude;
    send.horizontalAccuracy = fix.horizontalAccuracy;
    send.course = fix.course.value_or(-1);
    send.placeNameAddress = data.getProperty(QStringLiteral("placeNameAddress"));
    send.reference = item ? item->getString(QStringLiteral("reference")) : QString();
    send.serviceProviderId = MCLocationPlaceItem::serviceProviderId();
    return session->sendLocation(message, send);
}

// Builds an outgoing message with its sender attached but does not send it. With null data the
// message carries no record, and that is what makes the sender's doSend look for the own position.
MCMsgPtr MCShareLocationAgent::newMessage(const std::shared_ptr<Buddy>& buddy, const LocationDataPtr& data) {
    MCMsgPtr message = createTextMsg(std::int32_t(MCMsgType::Location), true, buddy, QString(), QByteArray());
    if (!message) {
        return nullptr;
    }
    if (data) {
        setLocationDataOfMessage(*message, *data);
    }
    message->setSender(MCShareLocationSender::create(message));
    return message;
}

MCMsgPtr MCShareLocationAgent::sendLocationWithBuddy(const std::shared_ptr<Buddy>& buddy) {
    return sendLocationDataWithBuddy(buddy, nullptr);
}

// The message is returned whatever send() does; null means only that it could not be created.
MCMsgPtr MCShareLocationAgent::sendLocationDataWithBuddy(const std::shared_ptr<Buddy>& buddy,
                                                         const LocationDataPtr& data) {
    MCMsgPtr message = newMessage(buddy, data);
    if (message) {
        message->send();
    }
    return message;
}

MCMsgPtr MCShareLocationAgent::shareLocationWithBuddy(const std::shared_ptr<Buddy>& buddy,
                                                      platform::ui::Screen* screen) {
    MCMsgPtr message = newMessage(buddy, nullptr);
    if (message) {
        if (auto sender = std::dynamic_pointer_cast<MCShareLocationSender>(message->sender())) {
            sender->shareLocation(screen);
        }
    }
    return message;
}

MCMsgPtr MCShareLocationAgent::handleArrivingLocation(const QVariantMap& info,
                                                      const std::shared_ptr<Buddy>& buddy,
                                                      const QDateTime& time) {
    MCMsgPtr message = createMsg(std::int32_t(MCMsgType::Location), false, buddy, time);
    if (message) {
        receiveMsg(message, info);
    }
    return message;
}

// The dictionary is expected under the text key; a value that is no map reads as an empty one. The
// record has to be on the message before accept(), because the responder's doAccept reads it from
// there and fails without it. The final result follows later through the responder's
// onReceiveResult.
std::int32_t MCShareLocationAgent::doReceiveMsg(const MCMsgPtr& message, const QVariantMap& info) {
    const QVariantMap location = info.value(msginfo::kText).toMap();
    setLocationDataOfMessage(*message, *MCLocationData::initWithDictionary(location));
    message->setChannelData(QByteArray());
    message->setResponder(MCShareLocationResponder::create(message));
    message->accept();
    return MCMsgResult::AcceptedLater;
}

void MCShareLocationAgent::doFillCapabilities(MCMsg& message, std::int32_t) {
    message.setIsProgressionable(false);
    message.setIsPrepareThumbnailAsync(false);
    message.setIsWaitForHostMsgState(true);
    message.setIsResendEnable(true);
    message.setIsReAcceptEnable(false);
}

void MCShareLocationAgent::doHandleMessageDeleted(const MCMsgPtr& message) {
    if (const LocationDataPtr data = locationDataOfMessage(*message)) {
        data->deleteLocalData();
    }
}

// The copy gets a record of its own, so completing or retitling it leaves the forwarded message
// unchanged. The map file's use is counted only once the copy exists, so a failed creation leaves
// the count alone.
std::optional<std::int32_t> MCShareLocationAgent::forwardMsg(const MCMsgPtr& message,
                                                             const std::shared_ptr<Buddy>& buddy) {
    const LocationDataPtr data = locationDataOfMessage(*message);
    MCMsgPtr copy = newMessage(buddy, data ? MCLocationData::createWithLocationData(*data) : nullptr);
    if (!copy) {
        return MCMsgResult::Failed;
    }
    if (data && !data->staticMapFilePath().isEmpty()) {
        // The copy shows the same map file: one more use of it.
        if (LocationResourceCounts::shared().add) {
            LocationResourceCounts::shared().add(data->staticMapFilePath());
        }
    }
    copy->send();
    return MCMsgResult::OK;
}

// Uses a fresh sender, which is attached to the message only when its answer lies in 200 to 230,
// both included. With any other answer, 3100 for example, the message keeps the sender it had and
// the new one is destroyed on return, together with its location service.
std::int32_t MCShareLocationAgent::resendMsg(const MCMsgPtr& message) {
    MCMsgAgent::resendMsg(message);
    auto sender = MCShareLocationSender::create(message);
    const std::int32_t answer = sender->resendWithData(message);
    if (answer >= 200 && answer <= 230) {
        message->setSender(sender);
    }
    return answer;
}

QVariantMap MCShareLocationAgent::generateInfoFromMessage(const MCMsg& message,
                                                          const QStringList& properties) const {
    QVariantMap info = MCAccountMsgAgent::generateInfoFromMessage(message, properties);
    // An empty property list stands for all properties, so the record is included then too.
    if (properties.isEmpty() || properties.contains(kLocationDataKey)) {
        info.insert(kLocationDataKey, message.relatedData());
    }
    return info;
}

bool MCShareLocationAgent::fillNewMessage(KVMessage& row, const QVariantMap& info) const {
    if (!MCAccountMsgAgent::fillNewMessage(row, info)) {
        return false;
    }
    row.relatedData = info.value(kLocationDataKey).toByteArray();
    return true;
}

// A partial update: a column is touched only when its key is in the info. Reading a missing key as
// fillNewMessage does would give empty bytes and wipe the stored record.
void MCShareLocationAgent::doUpdateMessage(KVMessage& row, const QVariantMap& info) const {
    fillLightKeepingText(row, info);
    if (info.contains(msginfo::kText)) {
        row.text = info.value(msginfo::kText).toString();
    }
    if (info.contains(kLocationDataKey)) {
        row.relatedData = info.value(kLocationDataKey).toByteArray();
    }
}

// ---- Sender ----

std::shared_ptr<MCShareLocationSender> MCShareLocationSender::create(const MCMsgPtr& message) {
    return std::make_shared<MCShareLocationSender>(message);
}

MCShareLocationSender::~MCShareLocationSender() = default;

// Only remembers the screen; doSend uses it. The pointer is guarded, so if the screen is destroyed
// in between, doSend finds null and detects the position without one.
bool MCShareLocationSender::shareLocation(platform::ui::Screen* screen) {
    screen_ = screen;
    return true;
}

// Starts whichever step the message still needs. A record that already has the wanted info is
// handed over at once; an incomplete one is completed first, or goes out as it is if that request
// cannot start. Without a record a position is sought, and OK then means only that the search has
// begun: the rest happens in the callbacks.
std::int32_t MCShareLocationSender::doSend() {
    const MCMsgPtr message = message_.lock();
    if (!message) {
        return MCMsgResult::Failed;
    }
    if (const LocationDataPtr data = locationDataOfMessage(*message)) {
        if (data->hasRequestedInfo(3)) {
            return internalSendData();
        }
        return requestInfo(data) == MCMsgResult::OK ? MCMsgResult::OK : internalSendData();
    }
    service_ = std::make_unique<MCLocationService>();
    LocStatus status;
    if (screen_) {
        QPointer<platform::ui::Screen> screen = screen_;
        // Used once: a later doSend on this sender does not go back to the screen.
        screen_.clear();
        status = service_->detectLocationWithPlaces(message->peerBuddy(), this, screen);
        if (status != LocStatus::Done) {
            onSendResult(MCMsgResult::Failed);
        }
    } else {
        status = service_->detectLocation(this);
    }
    if (status == LocStatus::Done) {
        return MCMsgResult::OK;
    }
    return status == LocStatus::NoProvider ? kLocationNoProviderResult : MCMsgResult::Failed;
}

// The service is moved out of service_ before it is cancelled, so an error callback made during
// the cancel finds nothing to release, and the service is destroyed just once, at the end of this
// block.
void MCShareLocationSender::doCancelSending() {
    if (service_) {
        // A cancel is no answer: nothing is sent after it.
        std::unique_ptr<MCLocationService> service = std::move(service_);
        service->cancelDetectLocation();
        service->cancelDetectInfoByLocation();
    }
}

std::int32_t MCShareLocationSender::resendWithData(const MCMsgPtr& message) {
    message_ = message;
    const LocationDataPtr data = locationDataOfMessage(*message);
    if (!data || !data->hasLocationCoordinates()) {
        return doSend();
    }
    if (data->hasRequestedInfo(3)) {
        return internalSendData();
    }
    requestInfo(data);
    return MCMsgResult::OK;
}

// Reuses the service that found the position, if there is one, since this is also called from
// within that service's own callback, where replacing it would destroy it while it runs.
std::int32_t MCShareLocationSender::requestInfo(const LocationDataPtr& data) {
    if (!service_) {
        service_ = std::make_unique<MCLocationService>();
    }
    return service_->detectInfoByLocation(data, data->getMinimalRequiredFlagsForSending(), this) ==
                   LocStatus::Done
               ? MCMsgResult::OK
               : MCMsgResult::Failed;
}

void MCShareLocationSender::onLocationResponse(const LocationDataPtr& data) {
    const MCMsgPtr message = message_.lock();
    if (!message || !data) {
        return;
    }
    // The message needs the record before the next step, as internalSendData reads it from the
    // message and not from `data`. A record already there is kept.
    if (message->relatedData().isEmpty()) {
        setLocationDataOfMessage(*message, *data);
    }
    if (data->hasRequestedInfo(3) || requestInfo(data) != MCMsgResult::OK) {
        internalSendData();
    }
}

void MCShareLocationSender::onLocationError(const LocationError& error) {
    releaseServiceLater();
    onSendResult(MCMsgResult::Failed,
                 QVariantMap{{QStringLiteral("domain"), error.domain}, {QStringLiteral("code"), error.code}});
}

void MCShareLocationSender::onLocationInfoResponse(const LocationDataPtr& data) {
    // The completed record goes to the message and its database row before the hand-over, which
    // reads it from the message again.
    if (const MCMsgPtr message = message_.lock(); message && data) {
        setLocationDataOfMessage(*message, *data);
        if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
            agent->updateMsgInDatabase(*message, {msginfo::kText, kLocationDataKey});
        }
    }
    releaseServiceLater();
    internalSendData();
}

// Failing to complete the record does not fail the message: apart from a cancel, the record is
// sent with what it has.
void MCShareLocationSender::onLocationInfoError(const LocationError& error) {
    releaseServiceLater();
    // A cancelled request is the end of the sending, not a reason to send what there is.
    if (error.domain == kLocationInfoErrorDomain && error.code == kLocationCancelledCode) {
        return;
    }
    internalSendData();
}

// These callbacks are made by the service itself, so deleting it here would destroy an object
// whose method is still running. Ownership is released now, and the deletion waits for the event
// loop.
void MCShareLocationSender::releaseServiceLater() {
    if (service_) {
        QObject* service = service_.release();
        QTimer::singleShot(0, [service] { delete service; });
    }
}

std::int32_t MCShareLocationSender::internalSendData() {
    const MCMsgPtr message = message_.lock();
    const LocationDataPtr data = message ? locationDataOfMessage(*message) : nullptr;
    if (!message || !data) {
        onSendResult(MCMsgResult::Failed);
        return MCMsgResult::Failed;
    }
    // The flag is set on a parsed copy, so the record is written back to the message before
    // sending.
    data->setSender(true);
    setLocationDataOfMessage(*message, *data);
    message->setSendTimeout(MCAccountMsgAgent::kSendTimeoutSeconds);
    if (!MCShareLocationAgent::sendThroughSession(message, *data)) {
        onSendResult(MCMsgResult::Failed);
        return MCMsgResult::Failed;
    }
    // OK says that the session took the message, not that it was delivered.
    return MCMsgResult::OK;
}

// ---- Responder ----

std::shared_ptr<MCShareLocationResponder> MCShareLocationResponder::create(const MCMsgPtr& message) {
    return std::make_shared<MCShareLocationResponder>(message);
}

// Titles the record, stores it and starts completing it; one of the two info callbacks then
// reports the result. The name is put in after translation, so a translated text may place "%@"
// where its grammar wants it: with the English text and a buddy shown as "Anna" the title is
// "Anna's location".
std::int32_t MCShareLocationResponder::doAccept() {
    const MCMsgPtr message = message_.lock();
    const LocationDataPtr data = message ? locationDataOfMessage(*message) : nullptr;
    if (!data) {
        return MCMsgResult::Failed;
    }
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    data->setCustomTitle(uikit::loc(QStringLiteral("%@'s location"))
                             .replace(QStringLiteral("%@"), buddy ? buddy->displayName() : QString()));
    setLocationDataOfMessage(*message, *data);
    service_ = std::make_unique<MCLocationService>();
    return service_->detectInfoByLocation(data, 131, this) == LocStatus::Done ? MCMsgResult::AcceptedLater
                                                                              : MCMsgResult::Failed;
}

void MCShareLocationResponder::onLocationInfoResponse(const LocationDataPtr& data) {
    if (const MCMsgPtr message = message_.lock(); message && data) {
        setLocationDataOfMessage(*message, *data);
        if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
            agent->updateMsgInDatabase(*message, {msginfo::kText, kLocationDataKey});
        }
    }
    // Deleted from the event loop for the same reason as in the sender: the service is still
    // executing this callback.
    if (service_) {
        QObject* service = service_.release();
        QTimer::singleShot(0, [service] { delete service; });
    }
    onReceiveResult(MCMsgResult::OK);
}

// The message keeps the titled record that doAccept stored, even though the receipt is reported as
// failed.
void MCShareLocationResponder::onLocationInfoError(const LocationError&) {
    if (service_) {
        QObject* service = service_.release();
        QTimer::singleShot(0, [service] { delete service; });
    }
    onReceiveResult(MCMsgResult::Failed);
}
