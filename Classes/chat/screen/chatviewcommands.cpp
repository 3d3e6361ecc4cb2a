/*
 * Carries out what the user asks of an open chat, from the options menu and from taps on messages.
 * The menu path turns contactFacts() into a command list, and runMenuCommand() acts on the chosen
 * command at once or through a confirmation sheet. The message path turns a tap and factsOf() into
 * a command, which performCommand() runs unless handleUIAction() deals with it first. Both paths
 * share popup_, the last popup shown, and the message path keeps its subject in actionMessage_
 * while a sheet or a session key is awaited. Actions that end the chat leave through closeChat().
 */
#include "Classes/chat/screen/chatviewcontroller.h"

#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/screens/modifycl.h"
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/chatcontactport.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/chatviewhooks.h"
#include "Classes/chat/screen/wholetextscreen.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/filerecords.h"
#include "Classes/filesharing/screens/fileviewers.h"
#include "Classes/filesharing/screens/pickerpreview.h"
#include "Classes/location/chatlocations.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/message/mcmicropostmsg.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/foundation/clock.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>

using platform::ui::ActionSheet;
using platform::ui::AlertView;
using uikit::loc;

namespace chatscreen {

namespace {
// Copies the message's state into plain values, so that commandForAction() decides from numbers
// and flags and needs no message object. The enum states are cast to int for the same reason.
MessageFacts factsOf(const MCMsgPtr& m) {
    MessageFacts f;
    f.outgoing = m->isOutgoing();
    f.state = int(m->state());
    f.type = m->type();
    f.result = m->result();
    f.fileMessageState = int(m->fileMessageState());
    return f;
}
} // namespace

// Three outcomes: a file that is on disk and complete goes to the viewer, an incoming one that
// waits or failed is asked for again, and anything else, such as a download still running, is left
// alone.
void ChatViewController::openFileMessage(const MCMsgPtr& message) {
    const auto descriptor = filerecords::descriptorOf(*message);
    const QString path = descriptor ? descriptor->filePath() : QString();
    // A file on disk is not enough for an incoming message, because a download in progress may
    // already have a partial file at that path; Done is required too. An outgoing file needs just
    // to exist. Without a descriptor the path is empty and no file is found.
    const bool here = QFileInfo(path).isFile() &&
                      (message->isOutgoing() || message->fileMessageState() == MCFileMessageState::Done);
    if (!here) {
        // A file that waits for the user, or whose download failed, is fetched now.
        if (!message->isOutgoing() && (message->fileMessageState() == MCFileMessageState::WaitForAccept ||
                                       message->state() == MCMsgState::Failed)) {
            // The agent may be gone by now, in which case the tap does nothing. Otherwise the
            // viewer does not open from here: the method returns below, and the user taps again
            // once the file has come.
            if (const std::shared_ptr<MCMsgAgent> agent = message->agent()) {
                agent->reAcceptMsg(message);
            }
        }
        return;
    }
    presentFileViewer(message->type(), path);
    if (message->type() == std::int32_t(MCMsgType::Photo)) {
        // How long after its download a photo was first looked at, and how often.
        QVariantMap info = message->operationInfo();
        info.insert(QStringLiteral("InteractionCount"),
                    info.value(QStringLiteral("InteractionCount")).toInt());
        const QDateTime ready = info.value(QStringLiteral("readyTime")).toDateTime();
        // Seconds with a fraction: ready at 12:00:00.000 and opened at 12:00:02.500 gives 2500 ms,
        // so 2.5. A message with no valid ready time reports 0 and not a meaningless span.
        info.insert(QStringLiteral("TimeAfterDownload"),
                    ready.isValid() ? double(ready.msecsTo(platform::Clock::instance().now())) / 1000.0
                                    : 0.0);
        message->setOperationInfo(info);
        reportFileSharingEvent(QStringLiteral("FileDownload"), QStringLiteral("ContentOpened"), info);
    }
}

// Photos and videos have viewers of their own, chosen by message type and not by file name. Any
// other type goes to the system's program if maySystemOpen() agrees to the path, and otherwise
// ends in the alert at the bottom.
void ChatViewController::presentFileViewer(std::int32_t type, const QString& path) {
    if (type == std::int32_t(MCMsgType::Photo)) {
        loadPhotoThen(path, [this, path](const QImage& image) {
            // A null image means that the file could not be read as a picture, so the alert takes
            // the place of an empty viewer.
            if (image.isNull()) {
                showPopup(new AlertView(loc(QStringLiteral("_chat_photo_unreadable_title")),
                                        loc(QStringLiteral("_chat_photo_unreadable_message")),
                                        loc(QStringLiteral("OK"))));
                return;
            }
            auto* viewer = new filesharing::PickerPreviewViewController;
            viewer->setImagePreview(image);
            viewer->setSourcePath(path);
            viewer->playAnimation(path);
            viewer->setCloseButtonTitle(port_->displayName());
            present(viewer, true);
        });
        return;
    }
    if (type == std::int32_t(MCMsgType::Video)) {
        present(
            new platform::ui::NavigationStack(new filesharing::VideoPlayerScreen(path, port_->displayName())),
            true);
        return;
    } else if (filesharing::maySystemOpen(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    showPopup(new AlertView(loc(QStringLiteral("_chat_photo_unreadable_title")),
                            loc(QStringLiteral("_chat_photo_unreadable_message")),
                            loc(QStringLiteral("OK"))));
}

// The popup is remembered so that viewWillDisappear() can dismiss it with its cancel button; one
// shown without this method would stay up after the chat has left the screen.
void ChatViewController::showPopup(platform::ui::Popup* popup) {
    popup_ = popup;
    popup->show(hostWindow());
}

// Menu

ContactFacts ChatViewController::contactFacts() const {
    // The facts are gathered afresh for each opening of the menu, so the list follows the
    // contact's present state.
    ContactFacts f;
    const quint32 flags = port_->coreFlags();
    f.conference = port_->isConference();
    // Each mask tests one bit, and the bits are independent: flags of 0x110 make the contact both
    // phone and temporary.
    f.phone = flags & 0x10;
    f.temporary = flags & 0x100;
    f.authAwaited = port_->isKvim() && (flags & 0x2000);
    f.blocked = port_->isBlocked();
    f.callAvailable = callAvailable();
    f.hasMessages = presenter_ && presenter_->messageCount() > 0;
    // offersAddParticipants() is asked just for a conference, because && stops at the first false.
    f.canAddParticipants = f.conference && offersAddParticipants();
    return f;
}

// Without a core contact there is nothing for the commands to act on, so no sheet is shown.
void ChatViewController::showChatMenu() {
    if (!port_->hasCoreContact()) {
        return;
    }
    auto* sheet = new ActionSheet(loc(QStringLiteral("Options")));
    sheet->setObjectName(QStringLiteral("chatMenu"));
    // The buttons are added in the order of this list, which makes a button's index the index of
    // its command. Cancel has to stay last, or the two would no longer match.
    const QList<MenuCommand> commands = chatMenuCommands(contactFacts());
    for (MenuCommand c : commands) {
        sheet->addButton(loc(menuTitleKey(c)));
    }
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    // The list is captured by value, so a contact that changes while the sheet is open cannot
    // shift the meaning of a row. With four commands, indexes 0 to 3 run one, while 4 (Cancel) or
    // a negative index counts as a cancel.
    connect(sheet, &platform::ui::Popup::clicked, this, [this, commands](int index) {
        if (index >= 0 && index < commands.size()) {
            runMenuCommand(commands[index]);
        } else {
            reportHit(QStringLiteral("Cancel"));
        }
    });
    showPopup(sheet);
}

// Two conditions: the application has given a call hook, and the port says that this contact can
// be called now. The menu, the input panel's options and startCall() share this one answer.
bool ChatViewController::callAvailable() const {
    return contactActionHooks().call && port_->isCallAvailable();
}

// The input panel's call button leads here as well, and the state may have changed since the
// button was drawn, so availability is asked again at the moment of the call.
void ChatViewController::startCall() {
    // The menu offers the call only when one can be made.
    if (callAvailable()) {
        contactActionHooks().call(buddy_);
    }
}

// The hooks are tested before use, so a command whose hook is not set does nothing more than its
// report, if it has one. Ignore, ExitConference, Delete and ClearHistory change nothing here; they
// open a confirmation whose answer does the work.
void ChatViewController::runMenuCommand(MenuCommand command) {
    switch (command) {
    case MenuCommand::ContactInfo:
        reportHit(QStringLiteral("Anketa"));
        if (contactActionHooks().info) {
            contactActionHooks().info(buddy_, this);
        }
        break;
    case MenuCommand::AddToList:
        // The contact's own account adds it, so that account must be connected.
        if (!port_->isAccountConnected()) {
            showPopup(new AlertView({}, loc(QStringLiteral("_add_buddy_need_connection")),
                                    loc(QStringLiteral("OK"))));
            break;
        }
        if (contactActionHooks().add) {
            contactActionHooks().add(buddy_, this);
        }
        break;
    case MenuCommand::Call:
        startCall();
        reportHit(QStringLiteral("Call"));
        break;
    case MenuCommand::RequestAuth:
        port_->requestAuth(loc(QStringLiteral("_auth_request_default_text")));
        break;
    case MenuCommand::Ignore:
        confirmIgnore();
        reportChatAction(QStringLiteral("Block Buddy"));
        break;
    case MenuCommand::Unblock:
        // The report keeps its old spelling: the reports already received use it.
        reportChatAction(QStringLiteral("Unbloak Buddy"));
        unblock();
        break;
    case MenuCommand::AddParticipants:
        if (contactActionHooks().addParticipants) {
            contactActionHooks().addParticipants(buddy_, this);
        }
        break;
    case MenuCommand::RemoveParticipant: {
        // The member sheet lives with its editor, which this screen owns while the sheet is open.
        delete memberEditor_;
        // The previous editor was deleted just above, so at most one is held at a time. On the
        // first use that pointer is null, and deleting null does nothing.
        memberEditor_ = new ModifyCL(this);
        memberEditor_->initForRemoveContactFromConference(buddy_, this);
        break;
    }
    case MenuCommand::ExitConference:
        confirmExitConference();
        break;
    case MenuCommand::Delete:
        confirmDelete();
        break;
    case MenuCommand::ClearHistory:
        showClearHistoryConfirmation();
        break;
    }
}

// Refused while the account is offline, before any question is put. After a confirmed ignore the
// chat closes, since the contact has just been blocked.
void ChatViewController::confirmIgnore() {
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_ignore_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    auto* alert =
        new AlertView(loc(QStringLiteral("_ignore_warning_title")),
                      fillPlaces(loc(QStringLiteral("_ignore_warning_message")), {port_->displayName()}),
                      loc(QStringLiteral("Cancel")), {loc(QStringLiteral("_ignore"))});
    // Cancel is button 0, so the one extra button is 1. The click handler compares with the same
    // number, and both must change if a button is added before it.
    alert->setDestructiveButtonIndex(1);
    alert->setTag(32);
    connect(alert, &platform::ui::Popup::clicked, this, [this](int index) {
        if (index == 1) {
            port_->ignore();
            closeChat();
        } else {
            reportHit(QStringLiteral("Cancel"));
        }
    });
    showPopup(alert);
}

void ChatViewController::unblock() {
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_unblock_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    port_->unblock();
}

// Follows the same steps as confirmIgnore(): connection first, then the question, then the action
// and the closing of the chat. A declined question is reported as Cancel.
void ChatViewController::confirmDelete() {
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_remove_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    auto* alert =
        new AlertView(loc(QStringLiteral("_delete_warning_title")),
                      fillPlaces(loc(QStringLiteral("_delete_warning_message")), {port_->displayName()}),
                      loc(QStringLiteral("Cancel")), {loc(QStringLiteral("_delete"))});
    alert->setDestructiveButtonIndex(1);
    alert->setTag(31);
    connect(alert, &platform::ui::Popup::clicked, this, [this](int index) {
        if (index == 1) {
            port_->removeContact();
            closeChat();
            reportHit(QStringLiteral("Delete"));
        } else {
            reportHit(QStringLiteral("Cancel"));
        }
    });
    showPopup(alert);
}

void ChatViewController::confirmExitConference() {
    // A repeated request is dropped while the pointer to an earlier sheet is still set, so two
    // sheets cannot stand over each other and both leave the conference.
    if (exitConferenceSheet_) {
        return;
    }
    // Leaving removes the conference with its history on the server's side too: refused offline.
    if (!port_->isAccountConnected()) {
        showPopup(new AlertView({}, loc(QStringLiteral("_remove_buddy_need_connection")),
                                loc(QStringLiteral("OK"))));
        return;
    }
    auto* sheet =
        new ActionSheet(loc(QStringLiteral("Exit from conference mind delete conf from cl.continue?")));
    const int exit = sheet->addButton(loc(QStringLiteral("Exit")));
    sheet->setDestructiveButtonIndex(exit);
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    // The connection is tested a second time because it may have dropped while the sheet was open.
    // In that case the click does nothing and the chat stays.
    connect(sheet, &platform::ui::Popup::clicked, this, [this, exit](int index) {
        if (index == exit && port_->isAccountConnected()) {
            port_->leaveConference();
            closeChat();
        }
    });
    exitConferenceSheet_ = sheet;
    showPopup(sheet);
}

// Unlike the other confirmations this one asks for no connection and leaves the chat open; after
// the deletion the same screen shows the emptied conversation.
void ChatViewController::showClearHistoryConfirmation() {
    auto* sheet = new ActionSheet(
        loc(QStringLiteral("Deleting the history will clear all messages between you and this contact")));
    const int del = sheet->addButton(loc(QStringLiteral("Delete History")));
    sheet->setDestructiveButtonIndex(del);
    sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
    sheet->setTag(79);
    connect(sheet, &platform::ui::Popup::clicked, this, [this, del](int index) {
        if (index == del) {
            clearHistory();
            reportHit(QStringLiteral("ClearHistory"));
        }
    });
    showPopup(sheet);
}

// The presenter drops its messages first and the table is reloaded after it, because
// numberOfRows() takes its count from the presenter. In the other order the table would be built
// from the rows about to go.
void ChatViewController::clearHistory() {
    reportChatAction(QStringLiteral("delete history"));
    if (presenter_) {
        presenter_->clearDataAndReloadSection(true);
    }
    table_->reloadData();
}

// The typing notice is withdrawn before the screen goes back, while the sender is certain to
// exist; otherwise the other side could go on seeing a notice from a closed chat.
void ChatViewController::closeChat() {
    sender_->sendTypingIndication(false);
    onBack();
}

// Message actions

void ChatViewController::handleUIAction(MCUIAction action, const MCMsgPtr& message, const QRect& rect) {
    if (!message) {
        return;
    }
    // The end of a text that its row shows in part: the whole text, whatever the message's state.
    if (action == MCUIAction::Tap && !msgkinds::isFileType(message->type()) &&
        message->type() != std::int32_t(MCMsgType::Location) &&
        MCTextIMRowItemCustomData::isCutInRow(message->text())) {
        openWholeText(message);
        return;
    }
    // The decision is left to commandForAction(), which sees the action and the facts alone. None
    // means that this action has no effect on a message in this state.
    const MessageCommand command = commandForAction(int(action), factsOf(message));
    if (command == MessageCommand::None) {
        return;
    }
    // Kept as a member because two commands finish later: the answer to the retry sheet and the
    // session key for a micropost page both come back to this message.
    actionMessage_ = message;
    if (command == MessageCommand::Retry) {
        Q_UNUSED(rect);
        // A file that did not come (or go) says why under its title.
        QString title = loc(retryTitleKey(message->isOutgoing(), message->type()));
        // The reason goes on a second line of the title, and just for file messages. A result
        // without a known text leaves the title as it was.
        if (MCFileMessageStates::isFileSharingMsg(message.get())) {
            if (const QString reason = MCFileAgent::failureReasonText(message->result()); !reason.isEmpty()) {
                title += QLatin1Char('\n') + reason;
            }
        }
        auto* sheet = new ActionSheet(title);
        sheet->setObjectName(QStringLiteral("retrySheet"));
        const int again = sheet->addButton(loc(QStringLiteral("Try Again")));
        sheet->setCancelButtonIndex(sheet->addButton(loc(QStringLiteral("Cancel"))));
        sheet->setTag(77);
        // The message is released after either answer, so that a cancelled retry does not hold on
        // to it.
        connect(sheet, &platform::ui::Popup::clicked, this, [this, again](int index) {
            if (index == again && actionMessage_) {
                performCommand(MessageCommand::Retry, actionMessage_);
            }
            actionMessage_.reset();
        });
        showPopup(sheet);
        return;
    }
    if (command == MessageCommand::OpenParticipantChat) {
        // Opening the sender's chat makes sense in a conference alone, where the message names its
        // participant; an empty uid gives nobody to open.
        if (!port_->isConference() || message->participantUid().isEmpty()) {
            return;
        }
        bool known = false;
        const QString pid = port_->participantPid(message->participantUid(), &known);
        // When the port does not know the participant yet, the opening waits
        // kTemporaryContactDelayMs so that a contact can appear under that pid. The destructor
        // cancels the pending call, which captures this.
        if (known) {
            tryOpenChatForPid(pid);
        } else {
            openParticipantCall_ = platform::Clock::instance().callAfter(
                kTemporaryContactDelayMs, this, [this, pid] { tryOpenChatForPid(pid); });
        }
        return;
    }
    performCommand(command, message);
}

void ChatViewController::performCommand(MessageCommand command, const MCMsgPtr& m) {
    // The check is repeated here because time may have passed since the command was chosen: a
    // message can be removed while its retry sheet is open.
    if (!m || m->state() == MCMsgState::Removed || !isPerformableCommand(command)) {
        return;
    }
    switch (command) {
    case MessageCommand::CancelTransfer:
        m->cancel();
        break;
    case MessageCommand::Quote:
        quoteMessage(m);
        break;
    case MessageCommand::Retry: {
        const std::int32_t result = m->retry();
        // Results from 200 to 230 inclusive count as accepted. With 199 or 231 the presenter is
        // told of the failure at once; 200 and 230 themselves pass.
        if ((result < 200 || result > 230) && presenter_) {
            presenter_->onSynchFailRetryMessage(m);
        }
        break;
    }
    case MessageCommand::Open:
        if (m->type() != std::int32_t(MCMsgType::Location)) {
            reportLabeledEvent(QStringLiteral("FileTransfer"), QStringLiteral("UI"),
                               m->isOutgoing() ? QStringLiteral("press view on upload file")
                                               : QStringLiteral("press view on download file"));
        }
        // Open means something different for each kind: a file goes to its viewer, a place to the
        // location screen, and a text to the whole-text screen if its row cuts it. A text that
        // fits its row has nothing more to show.
        if (msgkinds::isFileType(m->type())) {
            openFileMessage(m);
        } else if (m->type() == std::int32_t(MCMsgType::Location)) {
            // A failed place, or one without a position, is not opened.
            location::openLocationMessage(m, port_->displayName(), this);
        } else if (MCTextIMRowItemCustomData::isCutInRow(m->text())) {
            openWholeText(m);
        }
        break;
    case MessageCommand::AnswerMicropost:
        openMicropostReplyEntry(m);
        break;
    case MessageCommand::OpenMicropostPage:
        openMicroPostUrlWithCurrentActionMessage();
        break;
    // Commands handled before this method, such as OpenParticipantChat, have no case here.
    default:
        break;
    }
}

void ChatViewController::openWholeText(const MCMsgPtr& m) {
    auto* screen = new WholeTextScreen(m->text(), port_->displayName());
    present(new platform::ui::NavigationStack(screen), true);
}

// A message that yields no text, such as one textFromMessage() has no words for, leaves the field
// and the panel untouched.
void ChatViewController::quoteMessage(const MCMsgPtr& m) {
    const QString text = MCChatConversationPresenter::textFromMessage(m);
    if (text.isEmpty()) {
        return;
    }
    // One's own messages are signed with the account's display id, the others with the
    // participant's nick.
    const QString author =
        m->isOutgoing() ? port_->ownDisplayId() : port_->participantNick(m->participantUid());
    const QString quote = quoteText(author, m->time(), text);
    showKeyboard();
    // setText() replaces the whole content, so what was already typed is read first and joined
    // with the quote; passing the quote alone would lose the draft.
    panel_->textView()->setText(textWithQuote(panel_->textView()->text(), quote));
}

namespace {
// Accepts null, so it can be asked of actionMessage_ after that has been reset.
bool isMicropost(const MCMsgPtr& m) {
    return m && m->type() == std::int32_t(MCMsgType::Micropost);
}
} // namespace

// Opens the page in two steps: a web session key is requested here, and processMPOPSessionKey()
// continues when it arrives. The message is not passed along; it waits in actionMessage_.
void ChatViewController::openMicroPostUrlWithCurrentActionMessage() {
    if (!isMicropost(actionMessage_) || !port_->isKvim()) {
        return;
    }
    reportChatEvent(QStringLiteral("MicropostUserTapToShowInWebView"), {});
    // The answer may come after the chat has been closed, and the guarded pointer is then null and
    // the key is dropped.
    QPointer<ChatViewController> self(this);
    port_->requestWebSessionKey(this, [self](const QString& key, const QString& loginUid) {
        if (self) {
            self->processMPOPSessionKey(key, loginUid);
        }
    });
}

void ChatViewController::processMPOPSessionKey(const QString& key, const QString& loginUid) {
    if (key.isEmpty()) {
        reportChatEvent(QStringLiteral("MicropostShowInWebView"),
                        {{QStringLiteral("State"), QStringLiteral("InvalidSessionKey")}});
        return;
    }
    // Another tap may have replaced or released actionMessage_ while the key was on its way, so
    // its type is checked again.
    if (!isMicropost(actionMessage_)) {
        return;
    }
    reportChatEvent(QStringLiteral("MicropostShowInWebView"),
                    {{QStringLiteral("State"), QStringLiteral("OK")}});
    // The page address is taken from the message, so it must be built before actionMessage_ is
    // reset below.
    const QString page = MCMicropostMsg::buidWebURL(*actionMessage_);
    const QUrl link(accounts::MPopCookieRequest::MPOPCookieRequestURLForUid(loginUid, key, page, false));
    actionMessage_.reset();
    accounts::MPopCookieRequest::removePreviousMPopCookieForURL(QUrl(ProfilesManager::zelvoOrigin() + u'/'));
    platform::ui::NavigationStack* stack = navigationStack();
    // A chat that is on no navigation stack has nowhere to push the page, and the request ends
    // here.
    if (!stack) {
        return;
    }
    auto* web = new uikit::WebViewController;
    web->setObjectName(QStringLiteral("micropostPage"));
    web->setToolbarHidden(false);
    web->setCookiesToRemove({QStringLiteral("Mpop")}, link);
    web->setUrl(link);
    stack->push(web);
}

// A handler in openChat_ takes over the opening completely. Without one the pid is looked up in
// the profiles, and a pid that belongs to no buddy opens nothing.
void ChatViewController::tryOpenChatForPid(const QString& pid) {
    reportChatEvent(QStringLiteral("AvatarClick"), {});
    if (openChat_) {
        openChat_(pid);
        return;
    }
    if (const BuddyPtr buddy =
            ProfilesManager::exists() ? ProfilesManager::shared()->buddyWithPid(pid) : nullptr) {
        openChatForBuddy(buddy);
    }
}

// The conversation model has to exist before the new chat is pushed; if none can be added, the
// current chat stays on top.
void ChatViewController::openChatForBuddy(const std::shared_ptr<Buddy>& buddy) {
    if (!buddy || !ConversationModelCollection::collection()->addModelForBuddy(buddy)) {
        return;
    }
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        Options o;
        o.openedFromChats = true;
        stack->push(new ChatViewController(buddy, o), isVisible());
    }
}

// Edit actions

void ChatViewController::handleEditStateCheckedMessagesCountChange(int, int) {
    // Selection mode is not offered by this screen's menu.
}

// The panel does not exist until loadView() has run, and until then the answer is false.
bool ChatViewController::firstResponderExist() const {
    return panel_ && panel_->textView()->hasFocus();
}

// Decides whose menu the field serves: its own edit actions with true, the relayed message actions
// with false. A call made before the panel exists is dropped.
void ChatViewController::setEditActionOwner(bool owner) {
    if (panel_) {
        panel_->textView()->setEditActionOwner(owner);
    }
}

} // namespace chatscreen
