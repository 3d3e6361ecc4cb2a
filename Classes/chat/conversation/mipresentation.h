// The conversation table's side of the conversation screen: the interfaces through which the message
// presenter talks to the screen that hosts it (its context), to whoever receives the user's actions on
// messages, and to the view that holds the keyboard, with the numbers they exchange. Main thread only.
#pragma once

#include "Classes/messages/message/mcmsg.h"

#include <QRect>
#include <QString>
#include <memory>

class Buddy;

namespace platform::ui {
class TableView;
}

// What the user did to one message row (the screen turns it into a message command).
enum class MCUIAction : int {
    Tap = 1,               // a tap on a bubble, or play
    CancelTransfer = 2,    // the cancel button of a transfer
    ErrorButton = 3,       // the error mark beside a failed message
    Quote = 4,             // bubble menu
    Delete = 5,            // bubble menu
    Forward = 6,           // bubble menu
    Search = 7,            // bubble menu
    ParticipantAvatar = 8, // a conference participant's picture
    MicropostAnswer = 9,   // the answer button of a status post
    MicropostWebPage = 10, // the web button of a status post
};

// Why one message row is refreshed.
enum class MCRowUpdateReason : int {
    None = 0,
    AdjustBeforeDisplay = 1, // about to be shown, or the screen reappears
    StateChanged = 2,
    ThumbnailReady = 3,
    Progress = 4,
    TimeChanged = 5,
    RetryOfFailed = 6,
};

// Receives the user's actions on message rows and the edit-mode check counts (the conversation screen).
class MIMessageCollectionPresenterDelegate {
public:
    virtual ~MIMessageCollectionPresenterDelegate() = default;
    // `actionButtonRect` is in the coordinates of the chat table (empty when no button is involved).
    virtual void handleUIAction(MCUIAction action, const MCMsgPtr& message,
                                const QRect& actionButtonRect) = 0;
    virtual void handleEditStateCheckedMessagesCountChange(int toDelete, int toForward) = 0;
};

// The view that owns the keyboard: when it exists, a bubble menu's actions run through it.
class MIMessageEditActionDelegate {
public:
    virtual ~MIMessageEditActionDelegate() = default;
    virtual bool firstResponderExist() const = 0;
    virtual void setEditActionOwner(bool owner) = 0;
};

// The screen that hosts a message presenter. The presenter reads the first five answers once, when it is
// made; the row width and whether the screen shows are asked each time they matter.
class MIMessageCollectionPresenterContext {
public:
    virtual ~MIMessageCollectionPresenterContext() = default;
    // "Chats" for the conversation screen.
    virtual QString contextId() const = 0;
    virtual MIMessageCollectionPresenterDelegate* presenterDelegate() = 0;
    virtual MIMessageEditActionDelegate* editActionDelegate() = 0;
    virtual std::shared_ptr<Buddy> chatBuddy() const = 0;
    virtual platform::ui::TableView* tableView() = 0;
    virtual int sectionIndex() const = 0;
    // The width of one row of the table, in points.
    virtual double currentRowWidth() const = 0;
    // The screen is showing.
    virtual bool isAppear() const = 0;
};

inline const QString kChatsPresenterContextId = QStringLiteral("Chats");
inline const QString kChatConversationPresenterId = QStringLiteral("ChatConversation");
