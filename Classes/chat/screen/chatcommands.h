// The decisions of the conversation screen that need no widget: which command a row's action on a
// message means, the title of the retry sheet, the entries of the chat menu for a contact, how a quote
// joins the text being typed, the SMS length limit and the wake-up rate limit. Pure functions; any thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace chatscreen {

// What the screen does with the message.
enum class MessageCommand : int {
    None = 0,
    InDelivery = 1,
    CancelTransfer = 2,
    Quote = 3,
    Retry = 4,
    Open = 8,
    OpenParticipantChat = 10,
    AnswerMicropost = 11,
    OpenMicropostPage = 12,
};

// The facts of a message that decide its command.
struct MessageFacts {
    bool outgoing = false;
    int state = 0;
    int type = 0;
    int result = 0;
    int fileMessageState = 0;
};
// `action` is a row's MCUIAction.
MessageCommand commandForAction(int action, const MessageFacts& message);
// Commands that do something with a message that is not removed.
bool isPerformableCommand(MessageCommand command);

// The string key of the retry sheet's title; empty for a sheet without title.
QString retryTitleKey(bool outgoing, int type);

// The chat menu's commands, in the numbers the menu carries.
enum class MenuCommand : int {
    ContactInfo = 1,
    RequestAuth = 2,
    Ignore = 3,
    Unblock = 4,
    Call = 6,
    AddParticipants = 8,
    RemoveParticipant = 9,
    AddToList = 12,
    ExitConference = 17,
    Delete = 19,
    ClearHistory = 20,
};
struct ContactFacts {
    bool conference = false;
    bool phone = false;       // core contact flag 16
    bool temporary = false;   // 0x100: not in the list
    bool authAwaited = false; // 0x2000
    bool blocked = false;
    bool callAvailable = false;
    bool hasMessages = false;
    bool canAddParticipants = false; // a conference whose member picker the app offers
};
QList<MenuCommand> chatMenuCommands(const ContactFacts& contact);
// The string key of a command's entry.
QString menuTitleKey(MenuCommand command);

// The input after a quote: the current text, a line break when it does not end in one, then the quote.
QString textWithQuote(const QString& current, const QString& quote);

// The most characters of an SMS: 70 with a Cyrillic letter, else 140, less the account's login and two
// more for the signature the network adds; never below 0.
int smsMaxLength(const QString& text, int loginLength);
// A reply to a status post may be 500 characters long.
inline constexpr int kMicropostReplyMaxLength = 500;
bool hasCyrillicLetter(const QString& text);

// Wake-ups are allowed once a minute: the seconds to wait (at least 1) when the last one, at `last`
// seconds since 1970 (0 for never), was less than a minute before `now`; nothing when allowed.
std::optional<int> wakeUpSecondsToWait(double last, double now);

// The quote of a message: the author, its time as "dd.MM.yy, HH:mm" and its text, in the string table's
// format.
QString quoteText(const QString& author, const QDateTime& time, const QString& text);
// The string table's "%@" and "%d" places filled in order; inserted values are never scanned again.
QString fillPlaces(const QString& format, const QStringList& values);

} // namespace chatscreen
