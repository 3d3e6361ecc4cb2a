/*
 * Gives the conversation screen access to one contact by forwarding to the Buddy it holds and,
 * through it, to the account, the account's message agents and the core contact. Queries answer a
 * missing account or core contact with an empty or substitute value, and actions then do nothing
 * or return false. Data kept by the core is read through a short scoped access on a handle.
 * Changes to the contact lists go to the MMP profile if there is one, else to the WIM profile,
 * each under a new operation number.
 */
#include "Classes/chat/screen/chatcontactport.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mcsmsagent.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "platform/foundation/clock.h"

namespace chatscreen {

namespace {
using Access = IMContactHandle::SafeAccessAs<IIMContact>;
constexpr int kOperationLifetime = 30;

// Each request gets a number of its own, so the two that unblock may send stay apart.
unsigned newOperation() {
    return IMProfilesManager::operationsManagerInstance()->createOperation(kOperationLifetime);
}

// Empty when there is no account or its queue is of another class; the callers take that as being
// unable to send.
std::shared_ptr<MCTextImAgent> textAgentOf(const AccountPtr& account) {
    if (!account) {
        return {};
    }
    OutgoingMessageQueue* queue = account->imAgent();
    auto* agent = dynamic_cast<MCTextImAgent*>(queue);
    if (!agent) {
        return {};
    }
    // The result shares ownership, so the agent stays alive during the caller's work even if the
    // account lets go of it. shared_from_this gives a pointer to a base class, hence the cast, and
    // needs an agent already owned by a shared_ptr.
    return std::static_pointer_cast<MCTextImAgent>(agent->shared_from_this());
}
} // namespace

BuddyChatPort::BuddyChatPort(std::shared_ptr<Buddy> buddy) : buddy_(std::move(buddy)) {}

QString BuddyChatPort::pid() const {
    return buddy_ ? buddy_->pid() : QString();
}
QString BuddyChatPort::uid() const {
    return buddy_ ? buddy_->uid() : QString();
}
QString BuddyChatPort::displayName() const {
    return buddy_ ? buddy_->displayName() : QString();
}

QString BuddyChatPort::statusTitle() const {
    if (!buddy_) {
        return {};
    }
    // A conference counts as online while the account is; one the user was taken out of says so.
    if (buddy_->isRemovedFromConference()) {
        return uikit::loc(QStringLiteral("_chat_status_conference_removed"));
    }
    // Idle and Na read as away, and a state without a case of its own reads as offline.
    switch (buddy_->state()) {
    case Buddy::StateOnline:
        return uikit::loc(QStringLiteral("_chat_status_online"));
    case Buddy::StateAway:
    case Buddy::StateIdle:
    case Buddy::StateNa:
        return uikit::loc(QStringLiteral("_chat_status_away"));
    case Buddy::StateOccupied:
        return uikit::loc(QStringLiteral("_chat_status_busy"));
    case Buddy::StateMobile:
        return uikit::loc(QStringLiteral("_chat_status_mobile"));
    default:
        return uikit::loc(QStringLiteral("_chat_status_offline"));
    }
}

bool BuddyChatPort::isKvim() const {
    return buddy_ && buddy_->isKVIM();
}
bool BuddyChatPort::isVav() const {
    return buddy_ && buddy_->isVAV();
}
bool BuddyChatPort::isConference() const {
    return buddy_ && buddy_->isKVIMConference();
}
bool BuddyChatPort::isPhoneContact() const {
    return buddy_ && buddy_->phoneContact();
}
// Combines the network with the core's phone flag, whereas isPhoneContact asks the buddy, so the
// two answers can differ.
bool BuddyChatPort::isKvimPhone() const {
    return isKvim() && (coreFlags() & ContactFlags::Phone);
}
// The gate for the methods that read or change the core contact: a buddy may exist while its
// handle is null, and they return early then.
bool BuddyChatPort::hasCoreContact() const {
    return buddy_ && !buddy_->cim().isNull();
}

quint32 BuddyChatPort::coreFlags() const {
    if (!hasCoreContact()) {
        return 0;
    }
    // The access object takes the address of the handle, so the handle is kept in a local that
    // outlives it. The other methods that read the core contact do the same.
    const IMContactHandle contact = buddy_->cim();
    Access c(&contact);
    // Even a handle that is not null may give no access, so the access is tested too before it is
    // used.
    return c ? c->flags() : 0;
}

bool BuddyChatPort::isBlocked() const {
    return buddy_ && buddy_->isBuddyBlocked();
}

bool BuddyChatPort::isCallAvailable() const {
    return buddy_ && buddy_->canExecuteCall() && buddy_->supportsVoice();
}

bool BuddyChatPort::isAccountConnected() const {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    return account && account->isConnected();
}

QString BuddyChatPort::accountLogin() const {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    return account ? account->loginUid() : QString();
}

QString BuddyChatPort::ownDisplayId() const {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    if (!account) {
        return {};
    }
    const QString id = account->displayId();
    // An account without a display id goes by its login.
    return id.isEmpty() ? account->loginUid() : id;
}

// An empty uid stands for the contact itself. Without an account there is nobody to ask for a
// nick, so the uid comes back as it is.
QString BuddyChatPort::participantNick(const QString& participantUid) const {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    if (!account) {
        return participantUid.isEmpty() ? displayName() : participantUid;
    }
    if (participantUid.isEmpty()) {
        return displayName();
    }
    // The account was obtained through buddy_, so buddy_ is not null here.
    return account->someNickForParticipant(participantUid, buddy_.get());
}

void BuddyChatPort::connectAccount() {
    if (const AccountPtr account = buddy_ ? buddy_->profile() : nullptr) {
        account->setStatusForGlobalStatus(0);
    }
}

bool BuddyChatPort::sendText(const QString& text) {
    const std::shared_ptr<MCTextImAgent> agent = textAgentOf(buddy_ ? buddy_->profile() : nullptr);
    if (!agent) {
        return false;
    }
    // True means that the agent returned a message, not that the message has arrived.
    return agent->sendText(text, buddy_) != nullptr;
}

// Works like textAgentOf: empty for an account that is missing or has no agent of this class,
// otherwise a pointer that keeps the agent alive while it is used.
static std::shared_ptr<MCSmsAgent> smsAgentOf(const AccountPtr& account) {
    auto* agent = account ? dynamic_cast<MCSmsAgent*>(account->smsAgent()) : nullptr;
    return agent ? std::static_pointer_cast<MCSmsAgent>(agent->shared_from_this()) : nullptr;
}

// Asks only whether the account has an SMS agent; whether the contact has a number is a separate
// question, see smsNumber.
bool BuddyChatPort::canSendSms() const {
    return smsAgentOf(buddy_ ? buddy_->profile() : nullptr) != nullptr;
}

bool BuddyChatPort::sendSms(const QString& text, const QString& number) {
    const std::shared_ptr<MCSmsAgent> agent = smsAgentOf(buddy_ ? buddy_->profile() : nullptr);
    return agent && agent->sendSms(text, buddy_, number) != nullptr;
}

void BuddyChatPort::sendTyping(bool typing) {
    if (const AccountPtr account = buddy_ ? buddy_->profile() : nullptr) {
        account->sendTyping(buddy_->uid(), typing);
    }
}

// The limit of one a minute is not applied here. The caller combines wakeUpSecondsToWait with
// lastAlarmSendTime before the call and stores the new time with setLastAlarmSendTime.
bool BuddyChatPort::sendWakeUp() {
    // Only KVIM carries the wake-up signal; a contact of the other network through KVIM cannot take it.
    if (!buddy_ || !buddy_->isKVIM() || buddy_->isInterop()) {
        return false;
    }
    const std::shared_ptr<MCTextImAgent> agent = textAgentOf(buddy_->profile());
    return agent && agent->sendServiceMessageWithType(MCMsgType::WakeUp, buddy_) != nullptr;
}

bool BuddyChatPort::replyToMicropost(const std::shared_ptr<MCMsg>& post, const QString& text, bool asStatus) {
    // A reply answers a status post, and only KVIM carries them.
    if (!buddy_ || !buddy_->isKVIM() || !post || post->type() != std::int32_t(MCMsgType::Micropost) ||
        text.trimmed().isEmpty()) {
        return false;
    }
    const std::shared_ptr<MCTextImAgent> agent = textAgentOf(buddy_->profile());
    // The text goes out trimmed, as it was tested above: " ok " is sent as "ok", and blanks alone
    // send nothing. kMicropostReplyMaxLength is not checked here.
    return agent && agent->replyToMicropost(*post, text.trimmed(), asStatus) != nullptr;
}

bool BuddyChatPort::requestWebSessionKey(QObject* guard, WebSessionKeyCallback done) {
    const auto kvim = std::dynamic_pointer_cast<OBJCMMP_Profile>(buddy_ ? buddy_->profile() : nullptr);
    // For an account of another class or an empty callback the request is refused, and done is
    // never called.
    if (!kvim || !done) {
        return false;
    }
    // The callback is moved into the closure because the answer may come after this method has
    // returned. The login is read when the key arrives and is empty if no profile comes with it.
    return kvim->requestMPOPSessionKey(guard,
                                       [done = std::move(done)](const QString& key, OBJCMMP_Profile* a) {
                                           done(key, a ? a->loginUid() : QString());
                                       }) != 0;
}

void BuddyChatPort::addLocalServiceRow(const QString& text) {
    const std::shared_ptr<MCTextImAgent> agent = textAgentOf(buddy_ ? buddy_->profile() : nullptr);
    if (!agent) {
        return;
    }
    // The row enters through the agent's receiving side, as an authorization request stamped with
    // the current time and carrying the given text.
    agent->receiveServiceMessageWithType(MCMsgType::AuthRequest, buddy_, platform::Clock::instance().now(),
                                         QString(), text, QString(), int(MCMsgSource::Online));
}

QString BuddyChatPort::phones() const {
    if (!hasCoreContact()) {
        return {};
    }
    const IMContactHandle contact = buddy_->cim();
    Access c(&contact);
    // The QString is built before the access object goes out of scope, so the contact is still
    // held while its text is read.
    return c ? QString(c->phones()) : QString();
}

QString BuddyChatPort::smsNumber() const {
    return buddy_ ? buddy_->buddyInfo().value(QStringLiteral("smsNumber")).toString() : QString();
}

// A contact that cannot be reached also gives 0. wakeUpSecondsToWait lets that pass, since now - 0
// is far more than 60.
double BuddyChatPort::lastAlarmSendTime() const {
    if (!hasCoreContact()) {
        return 0;
    }
    const IMContactHandle contact = buddy_->cim();
    Access c(&contact);
    return c ? c->lastAlarmSendTime() : 0;
}

void BuddyChatPort::setLastAlarmSendTime(double secondsSince1970) {
    if (!hasCoreContact()) {
        return;
    }
    const IMContactHandle contact = buddy_->cim();
    Access c(&contact);
    if (c) {
        c->setLastAlarmSendTime(secondsSince1970);
    }
}

QString BuddyChatPort::lastEnteredText() const {
    if (!hasCoreContact()) {
        return {};
    }
    const IMContactHandle contact = buddy_->cim();
    Access c(&contact);
    return c ? QString(c->lastEnteredTextToChat()) : QString();
}

// Keeps two cases apart: no value means that there is no conversation model, a default state means
// that the model exists but has nothing saved.
std::optional<ConversationInputState> BuddyChatPort::inputState() const {
    const ConversationModelPtr model = ConversationModelCollection::collection()->modelForBuddy(buddy_);
    if (!model) {
        return std::nullopt;
    }
    return model->inputState().value_or(ConversationInputState{});
}

void BuddyChatPort::setInputState(const ConversationInputState& state) {
    // Without a model the state is dropped, and the caller is not told.
    if (const ConversationModelPtr model = ConversationModelCollection::collection()->modelForBuddy(buddy_)) {
        model->setInputState(state);
    }
}

// This text is kept on the core contact, apart from the input state, which belongs to the
// conversation model.
void BuddyChatPort::setLastEnteredText(const QString& text) {
    if (!hasCoreContact()) {
        return;
    }
    const IMContactHandle contact = buddy_->cim();
    Access c(&contact);
    if (c) {
        c->setLastEnteredTextToChat(text);
    }
}

void BuddyChatPort::requestAuth(const QString& text) {
    // Testing the buddy is enough, because the request goes by uid and not by the core handle.
    if (!buddy_) {
        return;
    }
    if (IMMPProfile* mmp = buddy_->pmmp()) {
        mmp->requestAuthorization(buddy_->uid(), text, true);
    } else if (IWIMProfile* wim = buddy_->pwim()) {
        wim->requestAuthorization(buddy_->uid(), text);
    }
}

void BuddyChatPort::ignore() {
    if (!hasCoreContact()) {
        return;
    }
    // The WIM profile is asked only when there is no MMP one; with neither, nothing is sent.
    // removeContact chooses in the same way.
    if (IMMPProfile* mmp = buddy_->pmmp()) {
        mmp->addToIgnoreList(buddy_->cim(), newOperation());
    } else if (IWIMProfile* wim = buddy_->pwim()) {
        wim->addToIgnoreList(buddy_->cim(), newOperation());
    }
}

void BuddyChatPort::unblock() {
    if (!hasCoreContact()) {
        return;
    }
    // For MMP a single removal is sent without looking at marks; the blocked and ignored marks
    // below concern WIM alone.
    if (IMMPProfile* mmp = buddy_->pmmp()) {
        mmp->removeFromIgnoreList(buddy_->cim(), newOperation());
        return;
    }
    IWIMProfile* wim = buddy_->pwim();
    if (!wim) {
        return;
    }
    // A UVO contact is on the deny list as blocked, ignored or both: each mark goes.
    const IMContactHandle contact = buddy_->cim();
    bool blocked = false;
    bool ignored = false;
    {
        // Both marks are read before the first removal could change them, and the block ends the
        // access before the profile is called.
        IMContactHandle::SafeAccessAs<IWIMContact> c(&contact);
        blocked = c && c->blocked();
        ignored = c && c->ignored();
    }
    // Two separate tests, not an else: a contact with both marks sends two requests, one with
    // neither sends none.
    if (blocked) {
        wim->removeFromBlockList(contact, newOperation());
    }
    if (ignored) {
        wim->removeFromIgnoreList(contact, newOperation());
    }
}

void BuddyChatPort::removeContact() {
    if (!hasCoreContact()) {
        return;
    }
    if (IMMPProfile* mmp = buddy_->pmmp()) {
        mmp->removeContact(buddy_->cim(), newOperation());
    } else if (IWIMProfile* wim = buddy_->pwim()) {
        wim->removeBuddy(buddy_->cim(), newOperation());
    }
}

void BuddyChatPort::leaveConference() {
    if (!isConference() || !hasCoreContact()) {
        return;
    }
    // The conversation is ended while the contact is still in the list, since this call needs its
    // handle; the removal follows.
    GenericObserver::instance()->endConversationWithContact(buddy_->cim());
    if (IMMPProfile* mmp = buddy_->pmmp()) {
        mmp->removeContact(buddy_->cim(), newOperation());
    }
}

void BuddyChatPort::requestConferenceMembers() {
    if (!isConference()) {
        return;
    }
    // isConference has already ruled out a null buddy_. A missing account or one of another class
    // makes the cast null, and nothing is requested.
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(buddy_->profile().get())) {
        kvim->sendRequestMultichatParticipants(buddy_.get());
    }
}

QString BuddyChatPort::participantPid(const QString& participantUid, bool* known) {
    const AccountPtr account = buddy_ ? buddy_->profile() : nullptr;
    // Set before the first return, so the caller has a defined answer on each path; known itself
    // may be null.
    if (known) {
        *known = false;
    }
    if (!account || participantUid.isEmpty()) {
        return {};
    }
    const QString pid = account->pidWithUid(participantUid);
    // A participant who is already a buddy needs no new contact, so the core is left alone.
    if (ProfilesManager::shared()->buddyWithPid(pid)) {
        if (known) {
            *known = true;
        }
        return pid;
    }
    // A participant not yet known gets a temporary contact in the core. The pid is returned
    // without checking that a buddy for it exists by now, which is what a false known tells the
    // caller.
    if (IIMProfile* core = account->cpp_profile()) {
        core->createTemporaryContact(participantUid);
    }
    return pid;
}

} // namespace chatscreen
