/*
 * Turns plain facts about a message, a contact, a text or a time into the conversation screen's
 * decisions, keeping nothing between calls but a compiled pattern. A row's action becomes a
 * command, and a contact's facts become an ordered menu whose titles are looked up separately by
 * key. The text helpers build on each other: the SMS limit rests on the Cyrillic test, and the
 * quote is put together by the general place filler. Unknown actions, message types and menu
 * commands give None or an empty key.
 */
#include "Classes/chat/screen/chatcommands.h"

#include "Classes/chat/conversation/mipresentation.h"
#include "Classes/uikit/strings/localization.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>

namespace chatscreen {

namespace {
constexpr int kStateReceived = 2;
constexpr int kStateFailed = 5;
constexpr int kResultOk = 200;
constexpr int kFileStateReady = 1;

bool isFileType(int type) {
    return type == 500 || type == 501 || type == 510;
}
} // namespace

// For a tap the order of checks decides. An incoming photo (500) in state 5 opens, while a text
// (100) in state 5 passes every check and ends in None. States 0 and 1 give InDelivery.
MessageCommand commandForAction(int action, const MessageFacts& m) {
    switch (MCUIAction(action)) {
    case MCUIAction::Tap:
        if (m.outgoing) {
            return MessageCommand::Open;
        }
        if (m.state == kStateFailed && isFileType(m.type)) {
            return MessageCommand::Open; // a failed download: opening it fetches it again
        }
        if (m.state < kStateReceived) {
            return MessageCommand::InDelivery;
        }
        if (m.state == kStateReceived) {
            // A ready file opens whatever its result: type 500 with file state 1 and result 0
            // opens, a text with result 0 does not.
            if (isFileType(m.type) && m.fileMessageState == kFileStateReady) {
                return MessageCommand::Open;
            }
            return m.result == kResultOk ? MessageCommand::Open : MessageCommand::None;
        }
        return MessageCommand::None;
    case MCUIAction::CancelTransfer:
        return MessageCommand::CancelTransfer;
    case MCUIAction::ErrorButton:
        return MessageCommand::Retry;
    case MCUIAction::Quote:
        return MessageCommand::Quote;
    case MCUIAction::ParticipantAvatar:
        return MessageCommand::OpenParticipantChat;
    case MCUIAction::MicropostAnswer:
        return MessageCommand::AnswerMicropost;
    case MCUIAction::MicropostWebPage:
        return MessageCommand::OpenMicropostPage;
    default:
        return MessageCommand::None;
    }
}

bool isPerformableCommand(MessageCommand c) {
    const int v = int(c);
    // Leaves out None and InDelivery. The range also covers numbers without a command, such as 5,
    // and a command added above 12 needs a wider bound.
    return v >= 2 && v <= 12;
}

// The two directions cover different types: an outgoing 510 and an incoming 100 or 600 get an
// empty key.
QString retryTitleKey(bool outgoing, int type) {
    if (outgoing) {
        switch (type) {
        case 100:
            return QStringLiteral("actionSheetTitle_TextNotSent");
        case 500:
            return QStringLiteral("actionSheetTitle_PhotoNotSent");
        case 501:
            return QStringLiteral("actionSheetTitle_VideoNotSent");
        case 600:
            return QStringLiteral("actionSheetTitle_LocationNotSent");
        default:
            return {};
        }
    }
    switch (type) {
    case 500:
        return QStringLiteral("actionSheetTitle_PhotoNotLoaded");
    case 501:
        return QStringLiteral("actionSheetTitle_VideoNotLoaded");
    case 510:
        return QStringLiteral("actionSheetTitle_FileNotLoaded");
    default:
        return {};
    }
}

QList<MenuCommand> chatMenuCommands(const ContactFacts& c) {
    QList<MenuCommand> out;
    // A conference returns early and so never gets Delete, Call or Ignore. Without messages and
    // without the picker it has ExitConference and RemoveParticipant.
    if (c.conference) {
        if (c.hasMessages) {
            out.append(MenuCommand::ClearHistory);
        }
        out.append(MenuCommand::ExitConference);
        if (c.canAddParticipants) {
            out.append(MenuCommand::AddParticipants);
        }
        out.append(MenuCommand::RemoveParticipant);
        return out;
    }
    // A phone contact with no other fact set ends up with Delete alone.
    if (!c.phone) {
        out.append(MenuCommand::ContactInfo);
    }
    if (c.temporary) {
        out.append(MenuCommand::AddToList);
    }
    if (c.callAvailable) {
        out.append(MenuCommand::Call);
    }
    // A temporary contact is offered AddToList above instead of this.
    if (!c.temporary && c.authAwaited) {
        out.append(MenuCommand::RequestAuth);
    }
    if (c.hasMessages) {
        out.append(MenuCommand::ClearHistory);
    }
    if (!c.phone) {
        out.append(c.blocked ? MenuCommand::Unblock : MenuCommand::Ignore);
    }
    out.append(MenuCommand::Delete);
    return out;
}

QString menuTitleKey(MenuCommand command) {
    // There is no default case, so a compiler that warns about unhandled enum values points out a
    // command added without a title.
    switch (command) {
    case MenuCommand::ContactInfo:
        return QStringLiteral("Contact Info");
    case MenuCommand::RequestAuth:
        return QStringLiteral("rereequest auth");
    case MenuCommand::Ignore:
        return QStringLiteral("_ignore_button");
    case MenuCommand::Unblock:
        return QStringLiteral("Unblock");
    case MenuCommand::Call:
        return QStringLiteral("Call");
    case MenuCommand::AddToList:
        return QStringLiteral("Add to buddy list");
    case MenuCommand::ExitConference:
        return QStringLiteral("exit from conference");
    case MenuCommand::AddParticipants:
        return QStringLiteral("_conference_add_participants");
    case MenuCommand::RemoveParticipant:
        return QStringLiteral("_conference_remove_participant");
    case MenuCommand::Delete:
        return QStringLiteral("_delete");
    case MenuCommand::ClearHistory:
        return QStringLiteral("_clear_history");
    }
    return {};
}

QString textWithQuote(const QString& current, const QString& quote) {
    // "Hi" gets a line break before the quote; an empty input or "Hi" with a break after it gets
    // none, so no blank line appears.
    const QString separator =
        !current.isEmpty() && !current.endsWith(u'\n') ? QStringLiteral("\n") : QString();
    return current + separator + quote;
}

bool hasCyrillicLetter(const QString& text) {
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // If the pattern does not compile, the text counts as Cyrillic, which leads smsMaxLength to
    // the lower limit.
    if (!cyrillic.isValid()) {
        return true;
    }
    return cyrillic.match(text).hasMatch();
}

// With a login of 9 characters, Latin text gets 140 - 9 - 2 = 129, and one Cyrillic letter lowers
// that to 70 - 9 - 2 = 59.
int smsMaxLength(const QString& text, int loginLength) {
    const int base = hasCyrillicLetter(text) ? 70 : 140;
    // The limit is unsigned on the wire side; a long login must give 0, not wrap around.
    return std::max(0, base - loginLength - 2);
}

std::optional<int> wakeUpSecondsToWait(double last, double now) {
    const double elapsed = now - last;
    // A last time in the future, as after the clock was set back, gives a negative difference and
    // does not block. The negated form also treats NaN as allowed.
    if (!(elapsed > 0 && elapsed < 60)) {
        return std::nullopt;
    }
    // The fraction is cut: 15.5 seconds elapsed leave 44. At 59.5 the cast gives 0, which the next
    // line lifts to 1.
    const int left = int(60 - elapsed);
    return std::max(1, left);
}

QString fillPlaces(const QString& format, const QStringList& values) {
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size() &&
            (format.at(i + 1) == u'@' || format.at(i + 1) == u'd')) {
            // A place without a value becomes empty and surplus values are ignored: "%@-%d" with
            // the single value "a" gives "a-".
            out += next < values.size() ? values.at(next) : QString();
            ++next;
            ++i;
            continue;
        }
        out += format.at(i);
    }
    return out;
}

QString quoteText(const QString& author, const QDateTime& time, const QString& text) {
    const QString when = time.toLocalTime().toString(QStringLiteral("dd.MM.yy, HH:mm"));
    // The places are filled as author, time, text. fillPlaces knows no numbered places, so a
    // translated format has to keep this order.
    return fillPlaces(uikit::loc(QStringLiteral("_chat_quote_format")), {author, when, text});
}

} // namespace chatscreen
