/*
 * Works out and keeps what a message row shows: the laid-out text of a bubble, its time string,
 * the sentence of a service row, a decoded thumbnail and a simulated transfer progress. Text goes
 * from the message through getPlainTextForMessage(), which yields markup, into a document that
 * prepareStyledTextOfMessage() builds once and afterwards just wraps again. styledTextSize() reads
 * that layout, so it has to be called later. Service rows supply their own markup and fall back to
 * the message's text when they have no sentence. Text and time stay until a caller asks for a
 * reload, while thumbnails sit in one cache shared by the rows.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/chat/conversation/cellpresenterhelpers.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/text/peertext.h"
#include "Classes/uikit/text/xhtmlparsercontext.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/foundation/clock.h"
#include "platform/ui/styledtext.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QTextDocument>
#include <cmath>

using chatcells::pixelFont;
using uikit::loc;

namespace {

QString escaped(const QString& text) {
    return uikit::text::XHTMLParserContext::sanitizeEntities(text);
}

QString bold(const QString& text) {
    return QStringLiteral("<b>%1</b>").arg(text);
}

// peerBuddy() is not a const method, hence the cast. The result is null when the message has no
// peer, so callers test it before use.
std::shared_ptr<OBJCIM_Profile> accountOf(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    return peer ? peer->profile() : nullptr;
}

} // namespace

// ---- Per-row data ----

MCTextIMRowItemCustomData::~MCTextIMRowItemCustomData() = default;

// Index at which a long text is cut for its row, or the full length when it is not cut. The last
// tenth before the limit is searched backwards for white space so that no word is split: were the
// limit 1000, positions 1000 down to 901 would be tried. The space found is itself dropped,
// because callers take text.left(end).
qsizetype MCTextIMRowItemCustomData::rowTextEnd(const QString& text) {
    if (!isCutInRow(text)) {
        return text.size();
    }
    // The first position read is the limit itself, so isCutInRow() may be true only for texts
    // longer than the limit.
    for (qsizetype i = kRowTextLimit; i > kRowTextLimit - kRowTextLimit / 10; --i) {
        if (text.at(i).isSpace()) {
            return i;
        }
    }
    qsizetype end = kRowTextLimit;
    // Without a space the cut falls inside a word. A character stored as a surrogate pair takes
    // two units; if the limit falls between them, the cut moves back by one and the whole
    // character is left out.
    if (text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return end;
}

// The result is markup, ready for setHtml(), in spite of the name. The text is cut before it is
// converted, so that the cut cannot land inside a tag or an entity.
QString MCTextIMRowItemCustomData::getPlainTextForMessage(const MCMsg& message) const {
    // A peer's direction overrides would make one word read as another ("U+202E evil U+202C .exe" reads
    // "live.exe").
    const QString text = uikit::text::withoutBidiOverrides(message.text());
    if (text.isEmpty()) {
        return {};
    }
    const bool phone = uikit::Utils::doesSupportPhoneCalls();
    if (!isCutInRow(text)) {
        return uikit::messageXhtml(text, phone);
    }
    // arg() applies to the link literal alone, not to the joined string, so a "%1" typed in a
    // message stays as it is.
    return uikit::messageXhtml(text.left(rowTextEnd(text)), phone) +
           QStringLiteral("\u2026 <a href=\"%1\">%2</a>")
               .arg(QLatin1String(ChatMsgView::kWholeTextLink),
                    escaped(loc(QStringLiteral("_chat_text_show_all"))));
}

// Returns the height the text needs at maxWidth, 0 when there is none. The message and the font
// size are read only while the document is built: a change in either needs reload set to true,
// whereas a new width takes effect on each call.
double MCTextIMRowItemCustomData::prepareStyledTextOfMessage(const MCMsg& message, double maxWidth,
                                                             double fontSize, bool reload) {
    if (reload) {
        styledText_.reset();
    }
    if (!styledText_) {
        auto doc = std::make_shared<platform::ui::BundleTextDocument>();
        doc->setDocumentMargin(0);
        doc->setDefaultFont(pixelFont(fontSize));
        doc->setDefaultStyleSheet(QStringLiteral("a { color: #1F5E9E; }"));
        doc->setHtml(ChatMsgView::convertBigSmiliesToSmall(getPlainTextForMessage(message)));
        styledText_ = std::move(doc);
    }
    // Wrap at the widest the row allows, then shrink to the longest line so that short texts get
    // short bubbles.
    styledText_->setTextWidth(std::max(1.0, maxWidth));
    // Rounded up so that the longest line still fits and does not wrap again. With maxWidth 200
    // and a longest line of 83.2 the text becomes 84 wide; an ideal width of 200 or more leaves
    // the wrap at 200.
    const double ideal = std::ceil(styledText_->idealWidth());
    if (ideal < maxWidth) {
        styledText_->setTextWidth(std::max(1.0, ideal));
    }
    return styledText_->isEmpty() ? 0 : std::ceil(styledText_->size().height());
}

// Reads the layout left by the last prepareStyledTextOfMessage() and measures nothing itself.
// Before that call, or for an empty text, the size is zero.
QSizeF MCTextIMRowItemCustomData::styledTextSize() const {
    if (!styledText_ || styledText_->isEmpty()) {
        return {0, 0};
    }
    return {std::ceil(styledText_->textWidth()), std::ceil(styledText_->size().height())};
}

// A separate flag tells whether the string was made, so an empty time string is kept too and not
// formatted again on each call.
QString MCRowTimeText::prepare(const MCMsg& message, bool reload) {
    if (reload) {
        set_ = false;
    }
    if (!set_) {
        text_ = MCMessagePresentationUtils::messageTimeString(message);
        set_ = true;
    }
    return text_;
}

// An empty sentence means that this message has none of its own; the row then shows the message's
// text like an ordinary bubble.
QString ServiceTextIMRowCustomData::getPlainTextForMessage(const MCMsg& message) const {
    const QString composed = composedText(message);
    return composed.isEmpty() ? MCTextIMRowItemCustomData::getPlainTextForMessage(message) : composed;
}

// In a conference the name is that of the participant who caused the event, otherwise that of the
// peer. With no peer, no account or a blank name, the general word for a contact stands in, so the
// sentence always has a subject.
QString ServiceTextIMRowCustomData::nickNameForMsg(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    QString name;
    if (peer && peer->isKVIMConference()) {
        if (const auto account = peer->profile()) {
            name = account->nickNameForConferenceParticipantWithUid(message.participantUid(), peer.get());
        }
    } else if (peer) {
        name = peer->displayName();
    }
    if (name.isEmpty()) {
        name = loc(QStringLiteral("_contact"));
    }
    // Names come from peers: they are text, never markup.
    return bold(escaped(name));
}

// Builds the object of a conference event, such as "of users A, B", with the names in bold. A uid
// without a nickname, or without an account to look it up in, is shown as it is.
QString ServiceTextIMRowCustomData::formatParticipantsNickNames(const QStringList& uids,
                                                                const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    const auto account = peer ? peer->profile() : nullptr;
    QStringList names;
    for (const QString& uid : uids) {
        const QString nick =
            account ? account->nickNameForConferenceParticipantWithUid(uid, peer.get()) : QString(uid);
        names << bold(escaped(nick.isEmpty() ? uid : nick));
    }
    // Both arguments are filled in by one arg() call, so a "%2" inside a name is not taken for a
    // placeholder. A list of one, or an empty one, takes the singular word.
    return QStringLiteral("%1 %2").arg(
        loc(uids.size() < 2 ? QStringLiteral("_of_user") : QStringLiteral("_of_users")),
        names.join(QStringLiteral(", ")));
}

// Key 1 is for an event caused by someone else, key 2 for one's own and key 3 for being the
// participant concerned. Type 702 selects the wording for adding, and other types that for
// removing. The text may hold "%@", which composedText() replaces.
QString ServiceTextIMRowCustomData::formatStringForType(int type, int key) {
    const bool added = type == 702;
    switch (key) {
    case 1:
        return loc(added ? QStringLiteral("_added_to_conference")
                         : QStringLiteral("_deleted_from_conference"));
    case 2:
        return bold(loc(QStringLiteral("_you"))) + u' ' +
               loc(added ? QStringLiteral("_you_added_to_conference_suffix")
                         : QStringLiteral("_you_deleted_from_conference_suffix"));
    case 3:
        return loc(added ? QStringLiteral("_added_to_conference_format")
                         : QStringLiteral("_deleted_from_conference_format"));
    default:
        return {};
    }
}

// Returns the sentence of a service message as markup, or an empty string to make
// getPlainTextForMessage() use the message's text. What comes from peers is escaped here, since
// the result goes into the document as HTML.
QString ServiceTextIMRowCustomData::composedText(const MCMsg& message) {
    const std::shared_ptr<Buddy> peer = const_cast<MCMsg&>(message).peerBuddy();
    const bool conference = peer && peer->isKVIMConference();
    const bool out = message.isOutgoing();
    const QString you = bold(loc(QStringLiteral("_you")));
    const auto account = accountOf(message);
    // Conference events name their participants by login, as the account signs in.
    const QString ownUid = account ? account->loginUid() : QString();
    switch (MCMsgType(message.type())) {
    case MCMsgType::AuthRequest:
        if (out) {
            return loc(QStringLiteral("_auth_request_default_text"));
        }
        // Cut first and escaped afterwards: the other way round, the cut could split an entity
        // such as "&amp;".
        return QStringLiteral("%1<br/>%2")
            .arg(nickNameForMsg(message), escaped(message.text().left(rowTextEnd(message.text()))));
    case MCMsgType::WakeUp:
        if (conference) {
            return out ? you + u' ' + loc(QStringLiteral("_you_tried_to_wake_up_conference_suffix"))
                       : loc(QStringLiteral("_user_tried_to_wake_up_conference"));
        }
        return out ? you + u' ' + loc(QStringLiteral("_you_trying_to_wake_up_user_suffix"))
                   : QStringLiteral("%1 %2").arg(nickNameForMsg(message),
                                                 loc(QStringLiteral("_user_trying_to_wake_you_up")));
    case MCMsgType::ParticipantAdd:
    case MCMsgType::ParticipantDelete: {
        const QStringList uids =
            message.operationInfo().value(QStringLiteral("conference_participants")).toStringList();
        if (uids.isEmpty()) {
            return {};
        }
        // Being the single participant concerned gets a sentence about "you". When one's own uid
        // is among several, it is listed by nickname with the others. The test for an empty ownUid
        // keeps a missing account from matching a blank uid.
        if (!out && uids.size() == 1 && !ownUid.isEmpty() && uids.first() == ownUid) {
            return QString(formatStringForType(message.type(), 3))
                .replace(QStringLiteral("%@"), bold(loc(QStringLiteral("_of_you"))));
        }
        if (!out) {
            return formatStringForType(message.type(), 1) + u' ' + formatParticipantsNickNames(uids, message);
        }
        return QString(formatStringForType(message.type(), 2)).replace(QStringLiteral("%@"), you) + u' ' +
               formatParticipantsNickNames(uids, message);
    }
    case MCMsgType::ParticipantLeft:
        if (!ownUid.isEmpty() && message.participantUid() == ownUid) {
            return you + u' ' + loc(QStringLiteral("_you_left_conference_suffix"));
        }
        return loc(QStringLiteral("_user_left_conference_suffix"));
    case MCMsgType::Typing:
        if (conference) {
            // peer cannot be null here, because conference is true only when there is one.
            return escaped(peer->typingParticipantsAsString());
        }
        return {};
    default:
        return {};
    }
}

namespace {

// Decoded thumbnails of the rows shown lately, for all chats (main thread). Keeping every row's picture
// made a chat of 200 photos hold 18 MB of them with four in sight; this keeps a few screens' worth.
constexpr int kRecentThumbnailsKiB = 4096;

// Costs are counted in KiB. A 32-bit picture of 200 by 150 takes 120000 bytes, so it costs 117 and
// about 35 of them fit; beyond that the least recently used go first.
QCache<QString, QImage>& recentThumbnails() {
    static QCache<QString, QImage> cache(kRecentThumbnailsKiB);
    return cache;
}

} // namespace

// Returns a null image when there is no path, the picture is too large or it cannot be read. Such
// failures are not cached, so a thumbnail that arrives later is found by the next call.
QImage MCSharingItemData::prepareThumbnailImageOfMessage(const MCMsg& message) {
    const QString path = MCMessagePresentationUtils::messageThumbnailFilePath(message);
    if (path.isEmpty()) {
        return {};
    }
    // A thumbnail written anew at the same path (a better one made later) is read anew.
    const QFileInfo file(path);
    const QString key = path + u'|' + QString::number(file.lastModified().toMSecsSinceEpoch()) + u'|' +
                        QString::number(file.size());
    if (const QImage* cached = recentThumbnails().object(key)) {
        return *cached;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Thumbnails are small; a file that claims a huge picture is not decoded.
    const QSize size = reader.size();
    // The product is taken in 64 bits, as two large ints could overflow. Exactly 4096 by 4096
    // still passes, and so does a file whose format does not tell its size before decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > 4096LL * 4096LL) {
        return {};
    }
    const QImage image = reader.read();
    if (!image.isNull()) {
        // The cache owns the copy and may delete it at once if it costs more than the whole limit,
        // which is why the local image is returned. The cost is at least 1, since a picture under
        // 1 KiB would otherwise count as free.
        recentThumbnails().insert(key, new QImage(image),
                                  int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    }
    return image;
}

MCSharingItemDataWithPseudoProgress::~MCSharingItemDataWithPseudoProgress() {
    // The timer's callback captures this object, so it must not outlive it.
    timer_.cancel();
}

// Does nothing while a run is pending. The message and the delegate are taken from the first call
// and kept until a reset or the end of the run, so a later call after a plain stop goes on from
// the progress reached. The delegate is held as a raw pointer and has to outlive the run or be
// dropped by a reset.
void MCSharingItemDataWithPseudoProgress::runPseudoProgressForMessage(const MCMsgPtr& message,
                                                                      MCChatConversationPresenter* delegate) {
    if (timer_.isPending()) {
        return;
    }
    if (!message_) {
        message_ = message;
        delegate_ = delegate;
    }
    const double seconds =
        uikit::MCAnimatedProgressBar::timeForProgressAnimation(progress_.current, progress_.max, true);
    timerStartDate_ = platform::Clock::instance().now();
    startProgress_ = progress_.current;
    timer_ = platform::Clock::instance().callAfter(qint64(seconds * 1000), nullptr,
                                                   [this] { stopPseudoProgressAndRememberIt(); });
}

// Without reset just the timer stops, and the progress, message and delegate stay for another run.
void MCSharingItemDataWithPseudoProgress::stopPseudoProgressAndReset(bool reset) {
    timer_.cancel();
    if (reset) {
        progress_ = {};
        message_.reset();
        delegate_ = nullptr;
    }
}

void MCSharingItemDataWithPseudoProgress::onTick() {
    // Progress moves in whole units, the fraction being dropped: 10 with a step of 2.5 gives 12.
    const double next = double(std::uint32_t(progress_.current + progress_.step));
    MCChatConversationPresenter* delegate = delegate_;
    const MCMsgPtr message = message_;
    if (progress_.max <= next) {
        const auto amount = std::uint32_t(progress_.max);
        // The members are cleared before the delegate is told, so that it may start a new run from
        // within the call; the local copies keep the message alive until it returns.
        timer_.cancel();
        message_.reset();
        delegate_ = nullptr;
        if (delegate) {
            delegate->onPseudoProgress(message, amount, true);
        }
        return;
    }
    progress_.current = next;
    if (delegate) {
        delegate->onPseudoProgress(message, std::uint32_t(next), false);
    }
}
