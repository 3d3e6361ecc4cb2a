// The open chat in a real table: what the rows show (bubbles, times, error marks, avatars and nicknames,
// the typing row), how the presenter follows sent messages, blocks, typing and state changes, and what
// reaches the screen from the rows.
#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatconversationmessagelistener.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/msginfo.h"
#include "tests/Classes/chat/conversation/chatrowstestsupport.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QTextDocument>

using namespace chatrowstest;
using tivra::test::waitUntil;

namespace {

// Tests here follow one pattern: messages go into the store first, openChat shows them in a table,
// and the test then drives the chat with notifications or direct presenter calls and reads back
// rows, cells and recorded actions.
class PresenterTest : public ChatRowsFixture {
protected:
    void SetUp() override {
        ChatRowsFixture::SetUp();
        maria = contact(QStringLiteral("maria@example.test"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use maria
        // without checking her again.
        ASSERT_TRUE(maria);
    }
    // The order matters for a chat with history: the buddy's model is registered and its count
    // refreshed from the store before the screen opens, so messages stored earlier are there for
    // the first layout. The caller owns the screen, and the chat stays open as long as the
    // returned pointer lives.
    std::unique_ptr<TestScreen> openChat(const std::shared_ptr<Buddy>& buddy, QSize size = {360, 640}) {
        auto screen = std::make_unique<TestScreen>(buddy, size);
        ConversationModelCollection::collection()->addModelForBuddy(buddy)->refreshImCountFromStore();
        screen->open();
        return screen;
    }
    // Gives null both when the table has no cell for the row and when the cell is of another
    // class. A row that was just added needs a round of events before its cell is asked for.
    static MCChatConversationTableCell* cellAt(TestScreen& s, int row) {
        return qobject_cast<MCChatConversationTableCell*>(s.table->cellForRow({0, row}));
    }
    // Gives -1 for an empty chat, so callers need at least one row.
    static int lastRow(TestScreen& s) { return s.presenter->rowCount() - 1; }
    // The message travels as the sender, by its raw address, not in the info map. The caller's
    // shared pointer keeps it alive during the call.
    static void post(const QString& name, const MCMsgPtr& m, const QVariantMap& info = {}) {
        platform::NotificationCenter::instance().post(name, m.get(), info);
    }
    // Builds the info of a block notification: content, then the chat's pid, then the lists of new
    // incoming, new outgoing and updated messages. An entry carries nothing but a local id, so a
    // message must be in the store before a block can name it.
    static QVariantMap block(const QString& pid, const QList<MCMsgPtr>& incoming,
                             const QList<MCMsgPtr>& updated = {}) {
        const auto infos = [](const QList<MCMsgPtr>& list) {
            QVariantList out;
            for (const MCMsgPtr& m : list) {
                out << QVariantMap{{QStringLiteral("localId"), qulonglong(m->localId())}};
            }
            return out;
        };
        // The outgoing list is present but empty, so a block made here announces incoming and
        // updated messages alone.
        return {{QStringLiteral("content"),
                 QVariantMap{{pid, QVariantMap{{msginfo::kNewIncomingMessages, infos(incoming)},
                                               {msginfo::kNewOutgoingMessages, QVariantList{}},
                                               {msginfo::kUpdatedMessages, infos(updated)}}}}}};
    }
    std::shared_ptr<Buddy> maria;
};

} // namespace

TEST_F(PresenterTest, ASentTextBecomesARightHandBubbleWithItsEmoticonAndTime) {
    stored(maria, QStringLiteral("Привет!"), false, now().addSecs(-300));
    auto screen = openChat(maria);
    ASSERT_EQ(screen->presenter->rowCount(), 1);

    // The message the sending path stores and hands to the network.
    const MCMsgPtr sent = stored(maria, QStringLiteral("hi :)"), true, now(), MCMsgState::Sent);
    // Storing the message does not announce it; this notification does, with the very object the
    // test holds as its sender.
    post(kMsgSentNotification, sent);
    ASSERT_EQ(screen->presenter->rowCount(), 2);
    // The row count changes at once, while the table may still have layout work queued. Running
    // the events lets the new cell exist before it is looked up.
    QApplication::processEvents();
    MCChatConversationTableCell* cell = cellAt(*screen, 1);
    ASSERT_TRUE(cell);
    auto* text = dynamic_cast<MCTextIMChatCellPresenter*>(cell->currentPresenter());
    ASSERT_TRUE(text);
    CustomImageView* bubble = cell->bubbleImageView();
    EXPECT_EQ(bubble->bubbleImageType(), 102);
    EXPECT_TRUE(bubble->isRightImage());
    // The bubble ends near the right edge; the emoticon is a picture of the bundle inside the text.
    const QRect inTable(bubble->mapTo(screen->table->viewport(), QPoint(0, 0)), bubble->size());
    // Both coordinates are taken in the viewport, not in the cell. With a viewport 360 wide the
    // bubble must end right of 340 and begin right of 180, so a short text may not stretch across
    // the row.
    EXPECT_GT(inTable.right(), screen->table->viewport()->width() - 20);
    EXPECT_GT(inTable.left(), screen->table->viewport()->width() / 2);
    ASSERT_TRUE(text->textView()->styledText());
    // The typed \":)\" has become an image whose source uses the bundle scheme; had it stayed as
    // characters, the document's HTML would hold no such address.
    EXPECT_TRUE(text->textView()->styledText()->toHtml().contains(QStringLiteral("bundle://")));
    ASSERT_TRUE(text->timeLabel());
    EXPECT_TRUE(text->timeLabel()->isVisible());
    EXPECT_EQ(text->timeLabel()->text(), sent->time().toLocalTime().toString(QStringLiteral("HH:mm")));
    // The same message announced again adds no row.
    post(kMsgSentNotification, sent);
    EXPECT_EQ(screen->presenter->rowCount(), 2);
}

TEST_F(PresenterTest, PeerTextStaysTextAndLinksOpenOnlyForSafeSchemes) {
    // The sample mixes tags with an entity that is already escaped. Text that is not escaped would
    // lose its tags, and text unescaped once too often would turn \"&amp;\" into \"&\"; the
    // comparison with the raw string catches both.
    const QString raw = QStringLiteral("<a href=x>y</a> <b>bold</b> &amp;");
    stored(maria, raw, false);
    auto screen = openChat(maria);
    auto* text = dynamic_cast<MCTextIMChatCellPresenter*>(cellAt(*screen, 0)->currentPresenter());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->textView()->plainText(), raw);

    // An empty value in opens means that the link must be refused.
    struct Case {
        const char* href;
        const char* opens;
    };
    const Case cases[] = {
        {"https://example.test/a?b=1", "https://example.test/a?b=1"},
        {"www.example.test", "http://www.example.test"},
        {"mailto:maria@example.test", "mailto:maria@example.test"},
        {"tel:+79001234567", "tel:+79001234567"},
        {"file:///etc/passwd", ""},
        {"/home/user/run.desktop", ""},
        {"javascript:alert(1)", ""},
        {"smb://host/share", ""},
    };
    for (const Case& c : cases) {
        // Qt compares a null and an empty QString as equal, so either result counts as a refusal.
        EXPECT_EQ(ChatMsgView::openableLink(QString::fromUtf8(c.href)), QString::fromUtf8(c.opens)) << c.href;
    }
    // The suffix goes from the image's source and nowhere else: smile_big.png becomes smile.png,
    // while the words a_big and b_big around the tag keep theirs.
    EXPECT_EQ(ChatMsgView::convertBigSmiliesToSmall(
                  QStringLiteral("a_big <img src=\"bundle://smile_big.png\"> b_big")),
              QStringLiteral("a_big <img src=\"bundle://smile.png\"> b_big"));
}

TEST_F(PresenterTest, ARefusedMessageShowsTheErrorMarkThatReportsItsPlace) {
    const MCMsgPtr failed = stored(maria, QStringLiteral("не дошло"), true, now(), MCMsgState::Failed);
    auto screen = openChat(maria);
    MCChatConversationTableCell* cell = cellAt(*screen, 0);
    ASSERT_TRUE(cell);
    // The cast also proves the choice of presenter: a failed outgoing text must get the error
    // variant, since the plain text presenter would give null here.
    auto* text = dynamic_cast<MCErrorTextIMChatCellPresenter*>(cell->currentPresenter());
    ASSERT_TRUE(text);
    EXPECT_EQ(cell->bubbleImageView()->bubbleImageType(), 109);
    QWidget* error = text->errorButton();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    // The mark stands 8 points in from the right edge, the bubble left of it.
    EXPECT_EQ(error->x() + error->width(), int(text->contentWidth()) - 8);
    EXPECT_LT(cell->bubbleImageView()->geometry().right(), error->x());
    QTest::mouseClick(error, Qt::LeftButton);
    ASSERT_EQ(screen->actions.size(), 1);
    EXPECT_EQ(screen->actions[0].action, MCUIAction::ErrorButton);
    EXPECT_EQ(screen->actions[0].message, failed);
    EXPECT_EQ(screen->actions[0].rect.size(), error->size());
    // The reported rectangle has to be in the table's coordinates, because it is compared with the
    // row's own rectangle there. A rectangle relative to the button would not show where in the
    // table the mark stands.
    const QRect row = screen->table->rectForRow({0, 0});
    EXPECT_TRUE(row.contains(screen->actions[0].rect.center()));

    // A state change with the too-fast result shows its alert once per event.
    int alerts = 0;
    // The handler is static and outlives this screen, and it captures a local counter by
    // reference. It must be taken off again before the test returns, or a later alert would write
    // to a variable that is gone.
    MCChatConversationPresenter::setTooFastAlertHandler([&] { ++alerts; });
    // The result is set before the state change is reported, since the presenter finds the reason
    // for the alert on the message itself.
    failed->setResult(MCMsgResult::TooFast);
    screen->presenter->onMessageStateChanged(failed);
    EXPECT_EQ(alerts, 1);
    MCChatConversationPresenter::setTooFastAlertHandler(nullptr);
}

// A file link shown while its description is asked for turns out to be no photo or video and becomes a
// text while its chat is open: its row is laid out again as a text bubble with the link (it used to be
// laid out with the photo's row data, and the app crashed).
TEST_F(PresenterTest, AFileLinkThatBecomesATextInTheOpenChatShowsAsATextBubble) {
    const QString link = QStringLiteral("http://files.kvim.test/get/paper");
    const MCMsgPtr file = stored(maria, link, false, now(), MCMsgState::InProgress, MCMsgType::File);
    file->setFileMessageState(MCFileMessageState::HostInfo);
    auto screen = openChat(maria);
    QApplication::processEvents();
    ASSERT_TRUE(cellAt(*screen, 0));
    // The row must not start as a text row, or the check after the change would pass without any
    // switch of presenter.
    ASSERT_FALSE(dynamic_cast<MCTextIMChatCellPresenter*>(cellAt(*screen, 0)->currentPresenter()));

    // Type, state and file state are all changed before the presenter is told, so the single call
    // below meets a message that is a received text in every respect.
    file->setType(std::int32_t(MCMsgType::Text));
    file->setState(MCMsgState::Received);
    file->setFileMessageState(MCFileMessageState::None);
    screen->presenter->onMessageStateChanged(file);
    QApplication::processEvents();
    MCChatConversationTableCell* cell = cellAt(*screen, 0);
    ASSERT_TRUE(cell);
    auto* text = dynamic_cast<MCTextIMChatCellPresenter*>(cell->currentPresenter());
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->textView());
    EXPECT_EQ(text->textView()->plainText(), link);
    EXPECT_TRUE(cell->bubbleImageView()->isVisible());
    // The row must have been measured again for its new content: a height left from the file row
    // need not leave room for the text view and the bubble around it.
    EXPECT_GT(screen->table->rectForRow({0, 0}).height(), text->textView()->height());
}

TEST_F(PresenterTest, ThePeersTypingIsTheLastRowAndFollowsTheScreenComingBack) {
    stored(maria, QStringLiteral("a"), false);
    auto screen = openChat(maria);
    ASSERT_EQ(screen->presenter->rowCount(), 1);
    maria->setTyping(true);
    // The typing row need not appear within the call that sets the flag, so the test runs on until
    // the count has changed.
    ASSERT_TRUE(waitUntil([&] { return screen->presenter->rowCount() == 2; }));
    QApplication::processEvents();
    MCChatConversationTableCell* cell = cellAt(*screen, 1);
    ASSERT_TRUE(cell);
    auto* typing = dynamic_cast<KVChatTypingCellPresenter*>(cell->currentPresenter());
    ASSERT_TRUE(typing);
    // A typing row may have no time label or a hidden one; both pass, as a reused cell can still
    // hold a label from an earlier row.
    EXPECT_FALSE(typing->timeLabel() && typing->timeLabel()->isVisible());
    ASSERT_TRUE(typing->typingAnimation());
    EXPECT_TRUE(typing->typingAnimation()->isAnimating());

    // The peer stops while the chat is away: the row goes when the chat shows again.
    screen->appear = false;
    screen->presenter->onContextWillDisappearIsBeforeDestroy(false);
    maria->setTyping(false);
    QApplication::processEvents();
    // A hidden chat keeps its rows as they were, so the typing row is still counted although the
    // peer has stopped. The presenter catches up when it is told that the chat will appear.
    EXPECT_EQ(screen->presenter->rowCount(), 2);
    screen->appear = true;
    screen->presenter->onContextWillAppearIsFirstTime(false);
    EXPECT_EQ(screen->presenter->rowCount(), 1);
}

TEST_F(PresenterTest, AConferenceShowsAvatarAndNicknameAtEachChangeOfSpeaker) {
    const std::shared_ptr<Buddy> room = contact(QStringLiteral("room@conference.example.test"), true);
    // A speaker's id is chosen outside the app, so this one looks like a link. The nickname label
    // must show it letter for letter, which is why its text format is checked along with its text.
    const QString odd = QStringLiteral("<a href=x>y</a>");
    const auto said = [&](const QString& who, const QString& text, int secs) {
        // The message is built without being stored, because the speaker must be set before row()
        // is taken for the insert. Set afterwards, it would be missing from the store, and the
        // chat opened later would not know who spoke.
        MCMsgPtr m = message(room, text, false, now().addSecs(secs));
        m->setParticipantUid(who);
        EXPECT_EQ(store->write([&](MessageDatabase::Transaction& t) { return t.insert(m->row()); }),
                  StoreStatus::Ok);
    };
    // The seconds fix the order of the rows: two by the first speaker, one by Petr, one by the
    // user. Row 1 is thus the one row that continues the same speaker, and the one expected to
    // show no avatar.
    said(odd, QStringLiteral("раз"), -30);
    said(odd, QStringLiteral("два"), -29);
    said(QStringLiteral("petr@example.test"), QStringLiteral("три"), -28);
    // What the user's own login said in the room (from another device) reads as said by "Вы".
    said(account->loginUid(), QStringLiteral("четыре"), -27);
    auto screen = openChat(room);
    ASSERT_EQ(screen->presenter->rowCount(), 4);
    const auto timed = [&](int row) {
        return dynamic_cast<MCChatTimedItemCellPresenter*>(cellAt(*screen, row)->currentPresenter());
    };
    MCChatTimedItemCellPresenter* first = timed(0);
    ASSERT_TRUE(first && first->avatarImageView() && first->nickNameLabel());
    EXPECT_TRUE(first->avatarImageView()->isVisible());
    EXPECT_EQ(first->avatarImageView()->pos(), QPoint(10, 3));
    EXPECT_EQ(first->nickNameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(first->nickNameLabel()->text(), odd);
    EXPECT_EQ(first->nickNameLabel()->x(), 64);
    // In a row with a nickname the time follows the name on the same line, so its text begins with
    // a comma and a space.
    EXPECT_TRUE(first->timeLabel()->text().startsWith(QStringLiteral(", ")));
    EXPECT_EQ(first->currentContentOrigin().x(), 55);
    MCChatTimedItemCellPresenter* second = timed(1);
    // A presenter without an avatar view and one whose view is hidden both count as showing none.
    EXPECT_FALSE(second->avatarImageView() && second->avatarImageView()->isVisible());
    MCChatTimedItemCellPresenter* own = timed(3);
    ASSERT_TRUE(own && own->nickNameLabel());
    EXPECT_EQ(own->nickNameLabel()->text(), QStringLiteral("Вы"));
    MCChatTimedItemCellPresenter* third = timed(2);
    ASSERT_TRUE(third->avatarImageView());
    EXPECT_TRUE(third->avatarImageView()->isVisible());
    // The speaker's own userpic, the default one until it comes; its arrival redraws the speaker's rows.
    auto* avatar = qobject_cast<ImageButton*>(third->avatarImageView());
    ASSERT_TRUE(avatar);
    // Equal cache keys mean that the button shares the default picture's data, which is a stricter
    // check than two pictures that merely look alike.
    EXPECT_EQ(avatar->image().cacheKey(), KVUserpicsController::shared()->defaultUserpic().cacheKey());
    const int before = screen->cellRequests;
    // The notification has no sender; the key alone tells whose picture came. It is built for size
    // 90 from the pid that the account makes of Petr's id, and it has to match the key of the
    // rows.
    platform::NotificationCenter::instance().post(
        kNewAvatarNotification, nullptr,
        {{QStringLiteral("key"), KVUserpicsController::cacheKeyForPid(
                                     account->pidWithUid(QStringLiteral("petr@example.test")), 90, true)}});
    QApplication::processEvents();
    EXPECT_GT(screen->cellRequests, before);
    QTest::mouseClick(third->avatarImageView(), Qt::LeftButton);
    ASSERT_EQ(screen->actions.size(), 1);
    EXPECT_EQ(screen->actions[0].action, MCUIAction::ParticipantAvatar);
    EXPECT_EQ(screen->actions[0].message->participantUid(), QStringLiteral("petr@example.test"));
}

TEST_F(PresenterTest, BlocksKeepReachingTheOpenChatAfterAMemoryWarning) {
    const MCMsgPtr first = stored(maria, QStringLiteral("first"), false, now().addSecs(-60));
    auto screen = openChat(maria);
    // Dropping memory may clear what can be rebuilt, but the chat must stay subscribed, or the
    // block posted next would add no row.
    screen->presenter->flushUnnecessaryMemory();
    const MCMsgPtr next = stored(maria, QStringLiteral("next"), false);
    platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, nullptr,
                                                  block(maria->pid(), {next}));
    EXPECT_EQ(screen->presenter->rowCount(), 2);
    // A block of another chat changes nothing.
    platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, nullptr,
                                                  block(QStringLiteral("x|mmp|y"), {first}));
    // The message named in this block does belong to the open chat, but it stands under a foreign
    // pid. The pid of the block decides, so the count stays at 2.
    EXPECT_EQ(screen->presenter->rowCount(), 2);
    // While hidden, a block only marks the table for a refresh.
    screen->appear = false;
    const MCMsgPtr hidden = stored(maria, QStringLiteral("hidden"), false);
    platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, nullptr,
                                                  block(maria->pid(), {hidden}));
    // The rows are updated even while the chat is hidden; what waits for its return is the refresh
    // of the table.
    EXPECT_EQ(screen->presenter->rowCount(), 3);
    EXPECT_TRUE(screen->presenter->needRefreshOnReappear());
}

TEST_F(PresenterTest, AChatHoldsWhatItShowsAndGivesItsRowsBackWhenLeft) {
    auto screen = openChat(maria);
    const ConversationModelPtr model = ConversationModelCollection::collection()->modelForBuddy(maria);
    // A weak pointer does not keep the message alive, so it shows whether the model, the rows or a
    // cell still own it once the loop's own pointer has gone.
    std::weak_ptr<MCMsg> firstReceived;
    // Each message is followed by its block, as in a live chat. The times run from 200 to 71
    // seconds ago, so each new message is also the latest one.
    for (int i = 0; i < 130; ++i) {
        const MCMsgPtr m =
            stored(maria, QStringLiteral("сообщение %1").arg(i), false, now().addSecs(i - 200));
        if (i == 0) {
            firstReceived = m;
        }
        platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, nullptr,
                                                      block(maria->pid(), {m}));
        // Never more than two pages (and their date rows), and the newest always at the end.
        ASSERT_LE(model->messageHistory().size(), 2 * MCMessageCollectionData::kPageSize);
        ASSERT_LE(screen->presenter->rowCount(), 2 * MCMessageCollectionData::kPageSize + 2);
        ASSERT_EQ(model->messageHistory().last()->localId(), m->localId());
    }
    // Table work still queued could hold on to an old row, so the events run before ownership is
    // tested.
    QApplication::processEvents();
    EXPECT_TRUE(firstReceived.expired()); // let go, not only hidden
    // The older ones are still there for whoever scrolls back.
    EXPECT_TRUE(model->hasEarlierMessages());
    EXPECT_GT(model->loadEarlierMessages(), 0);
    EXPECT_GT(model->messageHistory().size(), MCMessageCollectionData::kPageSize);
    // Leaving the chat keeps one page, and the chat comes back at it.
    screen->presenter->onContextWillDisappearIsBeforeDestroy(false);
    EXPECT_EQ(model->messageHistory().size(), MCMessageCollectionData::kPageSize);
    // The history was cut to a page behind the table's back, so the rows the table laid out no
    // longer match it and have to be loaded anew.
    EXPECT_TRUE(screen->presenter->needReloadOnReappear());
}

TEST_F(PresenterTest, AChatWithoutAScreenKeepsNoMoreThanAPageOfWhatArrives) {
    const ConversationModelPtr model = ConversationModelCollection::collection()->addModelForBuddy(maria);
    for (int i = 0; i < 120; ++i) {
        // The messages go straight into the model, with no presenter to trim the history, so the
        // limit has to be kept by the model itself.
        model->appendMessageToHistory(stored(maria, QStringLiteral("%1").arg(i), false, now().addSecs(i)));
    }
    EXPECT_EQ(model->messageHistory().size(), MCMessageCollectionData::kPageSize);
    EXPECT_EQ(model->messageHistory().last()->text(), QStringLiteral("119"));
    // The count covers the whole conversation and not the loaded page: all 120 messages are
    // counted although the history holds fewer.
    EXPECT_EQ(model->imCount(), 120u);
}

TEST_F(PresenterTest, HeightsBelongToRowsAndARebuildNeverReusesAnotherRowsHeight) {
    // Twenty repeats of 18 characters make 360, which wraps over many lines in the table and gives
    // a height far from that of the one-word message.
    const QString longText = QString(QStringLiteral("длинное сообщение ")).repeated(20);
    const MCMsgPtr a = stored(maria, QStringLiteral("коротко"), false, now().addSecs(-120));
    const MCMsgPtr b = stored(maria, longText, false, now().addSecs(-60));
    auto screen = openChat(maria);
    const int shortHeight = screen->presenter->heightForRowAtIndex(0);
    const int longHeight = screen->presenter->heightForRowAtIndex(1);
    EXPECT_GT(longHeight, shortHeight + 50);
    // The rows are rebuilt in another order (a resend moved the short one to the end).
    screen->presenter->conversationData()->reloadWithMessages({b, a});
    // Index 0 now belongs to the long message. A height remembered by index would still give the
    // short one here, and the check of index 1 would fail the other way round.
    const int wide = screen->presenter->heightForRowAtIndex(0);
    EXPECT_GT(wide, shortHeight + 50);
    EXPECT_LT(screen->presenter->heightForRowAtIndex(1), longHeight - 50);
    // A narrower table measures again.
    screen->table->resize(200, 480);
    // The new width has to reach the presenter through the resize events before heights are asked
    // for. At 200 instead of 360 the same text needs more lines.
    QApplication::processEvents();
    EXPECT_GT(screen->presenter->heightForRowAtIndex(0), wide);
}

// A chat opened before its window had its size (a widget is 100 px wide until laid out) measures its
// rows one word a line; once the table is wide, every row is placed at its height for that width.
TEST_F(PresenterTest, AChatOpenedNarrowIsLaidOutAgainAtTheWidthItGets) {
    for (int i = 0; i < 4; ++i) {
        stored(maria, QStringLiteral("текст номер %1").arg(i), i % 2 == 0, now().addSecs(-60 * (4 - i)));
    }
    // The table starts 100 wide, so the first heights are measured for very short lines.
    auto screen = openChat(maria, {100, 640});
    const int narrow = screen->table->rectForRow({0, lastRow(*screen)}).height();
    screen->window->resize(800, 640);
    screen->table->setGeometry(0, 0, 800, 640);
    // Compares the height at which the table has placed each row with the one the presenter gives
    // for it now. A mismatch in a single row means that the table still stands on old
    // measurements.
    const auto placedAtTheirHeights = [&] {
        for (int row = 0; row <= lastRow(*screen); ++row) {
            if (screen->table->rectForRow({0, row}).height() != screen->presenter->heightForRowAtIndex(row)) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(placedAtTheirHeights, 5000));
    // The two heights could also agree if both were still those of the narrow table, so the last
    // row must in addition have become clearly lower.
    EXPECT_LT(screen->table->rectForRow({0, lastRow(*screen)}).height(), narrow - 30);
}

TEST_F(PresenterTest, EditModeCountsCheckedRowsAndIsRefusedForAnEmptyChat) {
    auto empty = openChat(contact(QStringLiteral("nobody@example.test")));
    empty->presenter->setEdit(true, true);
    EXPECT_FALSE(empty->presenter->isEdit());

    for (int i = 0; i < 3; ++i) {
        stored(maria, QString::number(i), i == 1, now().addSecs(-100 + i));
    }
    auto screen = openChat(maria);
    screen->presenter->setEdit(true, true);
    ASSERT_TRUE(screen->presenter->isEdit());
    QApplication::processEvents();
    // A click anywhere on a row checks it, its bubble included.
    MCChatConversationTableCell* firstCell = cellAt(*screen, 0);
    ASSERT_TRUE(firstCell);
    QWidget* bubble = firstCell->bubbleImageView();
    // The centre of the bubble is turned into viewport coordinates to ask which widget lies on top
    // there. In edit mode that must be another widget than the bubble, or the click would go to
    // the bubble and not check the row.
    const QPoint at = bubble->mapTo(screen->table->viewport(), bubble->rect().center());
    QWidget* target = screen->table->viewport()->childAt(at);
    ASSERT_TRUE(target);
    EXPECT_NE(target, bubble);
    // mouseClick takes a position in the target's own coordinates, so the viewport point is mapped
    // back into it.
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(screen->table->viewport(), at));
    // The first number agrees with the messages that can be deleted and the second with those that
    // can be forwarded, as the two lists below confirm: two entries and none.
    EXPECT_EQ(screen->counts, std::make_pair(1, 0));
    EXPECT_TRUE(screen->actions.isEmpty());
    EXPECT_TRUE(screen->presenter->didSelectRowAtIndex(2));
    EXPECT_EQ(screen->counts, std::make_pair(2, 0));
    ASSERT_EQ(screen->presenter->checkedMessagesToDelete().size(), 2);
    // Rows 0 and 2 are checked and row 1 is not, so the second message to delete is the one with
    // the text \"2\".
    EXPECT_EQ(screen->presenter->checkedMessagesToDelete()[1]->text(), QStringLiteral("2"));
    EXPECT_TRUE(screen->presenter->checkedMessagesToForward().isEmpty());
    screen->presenter->setEdit(false, true);
    // Leaving edit mode drops the checks as well, so the next time it is entered nothing is still
    // chosen for deletion.
    EXPECT_EQ(screen->presenter->checkedMessageCountToDelete(), 0);
    QApplication::processEvents();
    MCChatConversationTableCell* cell = cellAt(*screen, 0);
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->inEdit());
    // isHidden asks about the icon's own flag, so the check does not pass merely because some
    // parent widget is out of sight.
    EXPECT_TRUE(cell->editCheckIcon()->isHidden());
}

TEST_F(PresenterTest, CopyTakesTheVisibleRowsTextAndDeletionReloadsTheRowsBelow) {
    const MCMsgPtr a = stored(maria, QStringLiteral("скопируй меня"), false, now().addSecs(-30));
    const MCMsgPtr b = stored(maria, QStringLiteral("второе"), true, now().addSecs(-20));
    const MCMsgPtr c = stored(maria, QStringLiteral("третье"), false, now().addSecs(-10));
    auto screen = openChat(maria);
    screen->presenter->copyClicked(0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("скопируй меня"));
    // Unlike copying, quoting does not end in the presenter: it is passed on as an action with the
    // message, for the screen to carry out.
    screen->presenter->quoteClicked(1);
    ASSERT_EQ(screen->actions.size(), 1);
    EXPECT_EQ(screen->actions[0].action, MCUIAction::Quote);
    EXPECT_EQ(screen->actions[0].message, b);

    screen->presenter->onMessageDeleted(b);
    EXPECT_EQ(screen->presenter->rowCount(), 2);
    // With the second of three rows gone, the last one moves from index 2 to 1. The table must
    // follow, so the height it gives that row is compared with the presenter's.
    EXPECT_EQ(screen->presenter->conversationData()->rowIndexOfMessage(c.get()), 1);
    QApplication::processEvents();
    EXPECT_EQ(screen->table->rectForRow({0, 1}).height(), screen->presenter->heightForRowAtIndex(1));
}

TEST_F(PresenterTest, TheListenerPassesOnlyThisChatsEvents) {
    auto screen = openChat(maria);
    const std::shared_ptr<Buddy> olga = contact(QStringLiteral("olga@example.test"));
    MCChatConversationMessageListener* listener = screen->presenter->messageListener();
    ASSERT_TRUE(listener);
    // The listener gets a raw pointer to a temporary message, which lives until the end of the
    // full expression and so outlasts the call.
    EXPECT_TRUE(listener->isRelevant(message(maria, "x", false).get()));
    EXPECT_FALSE(listener->isRelevant(message(olga, "x", false).get()));

    // Another chat's deletion reaches no row; this chat's removes its row.
    const MCMsgPtr mine = stored(maria, QStringLiteral("mine"), false);
    screen->presenter->onMsgSent(mine);
    const int rows = screen->presenter->rowCount();
    post(kMsgDeletedNotification, stored(olga, QStringLiteral("theirs"), false));
    EXPECT_EQ(screen->presenter->rowCount(), rows);
    post(kMsgDeletedNotification, mine);
    EXPECT_EQ(screen->presenter->rowCount(), rows - 1);

    // While disabled nothing new is followed, but unsubscribing still works.
    const MCMsgPtr photo = stored(maria, QString(), false, now(), MCMsgState::InProgress, MCMsgType::Photo);
    listener->startListenForMessage(photo, RowEvent::Progress);
    EXPECT_EQ(photo->progressDelegate(), listener);
    listener->disableListening();
    // Unsubscribing has to work after listening was disabled. Otherwise a message that outlives
    // the chat would go on naming this listener as its progress delegate.
    listener->stopListenForMessage(photo, RowEvent::Progress);
    EXPECT_EQ(photo->progressDelegate(), nullptr);
    listener->startListenForMessage(photo, RowEvent::Progress);
    EXPECT_EQ(photo->progressDelegate(), nullptr);
}

// A text that arrives again from outside the online delivery with new content updates the stored
// message; the agent announces it and the open chat's row shows the new text at once, while another
// chat's change reaches no row.
TEST_F(PresenterTest, AStoredTextThatArrivesAgainChangesItsRowInTheOpenChat) {
    const QDateTime sent = now().addSecs(-60);
    const MCMsgPtr shown = stored(maria, QStringLiteral("черновик"), false, sent);
    auto screen = openChat(maria);
    ASSERT_EQ(screen->presenter->rowCount(), 1);
    // Runs the events first, then reads the text on screen. A missing cell or another kind of
    // presenter gives an empty string, so the comparison fails instead of the test crashing.
    const auto rowText = [&] {
        QApplication::processEvents();
        MCChatConversationTableCell* cell = cellAt(*screen, 0);
        auto* text = cell ? dynamic_cast<MCTextIMChatCellPresenter*>(cell->currentPresenter()) : nullptr;
        return text ? text->textView()->plainText() : QString();
    };
    ASSERT_EQ(rowText(), QStringLiteral("черновик"));

    // The agent's work goes through the shared message manager, so the fixture's own is put in
    // place for the call. It is taken out again before the first ASSERT, which would otherwise
    // return and leave it set.
    KVMessageManager::setShared(manager.get());
    const std::shared_ptr<MCTextImAgent> texts = MCTextImAgent::create(account);
    QList<const void*> announced;
    // Collects the senders of change notifications by address. The subscription is declared after
    // the list it writes to, so it ends first when the test returns.
    const platform::Subscription s = platform::NotificationCenter::instance().subscribe(
        kMsgChangedNotification, nullptr, [&](const platform::Notification& n) { announced << n.sender; });
    // Contact and time are those of the stored message and the text alone differs, so the arrival
    // must find that message and change it rather than add a second one.
    const MCMsgPtr again = texts->handleArrivingTextImEvent(QStringLiteral("итог"), maria, sent, QString(),
                                                            QString(), int(MCMsgSource::Offline));
    KVMessageManager::setShared(nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->localId(), shown->localId());
    EXPECT_EQ(announced, QList<const void*>{again.get()});
    EXPECT_EQ(screen->presenter->rowCount(), 1);
    EXPECT_EQ(rowText(), QStringLiteral("итог"));

    const std::shared_ptr<Buddy> olga = contact(QStringLiteral("olga@example.test"));
    MCMsgPtr theirs = stored(olga, QStringLiteral("чужое"), false, sent);
    // The other chat's message is given the local id of the one shown. A lookup by id alone would
    // take it for this chat's row and show the wrong text.
    theirs->setLocalId(shown->localId());
    post(kMsgChangedNotification, theirs);
    EXPECT_EQ(rowText(), QStringLiteral("итог"));
}

TEST_F(PresenterTest, NewUserpicsReloadTheirRowsAlsoAfterTheChatCameBack) {
    stored(maria, QStringLiteral("a"), false);
    auto screen = openChat(maria);
    // Tells whether a new picture made the table ask for cells again. The key is the size 90, an
    // underscore and the pid, so the chat has to recognise its peer from the key.
    const auto newUserpic = [&](const QString& pid) {
        const int before = screen->cellRequests;
        platform::NotificationCenter::instance().post(
            kNewAvatarNotification, nullptr,
            QVariantMap{{QStringLiteral("key"), QString(QStringLiteral("90_") + pid)}});
        QApplication::processEvents();
        return screen->cellRequests > before;
    };
    EXPECT_TRUE(newUserpic(maria->pid()));
    EXPECT_FALSE(newUserpic(QStringLiteral("ivan@example.test|mmp|olga@example.test")));
    screen->appear = false;
    screen->presenter->onContextWillDisappearIsBeforeDestroy(false);
    screen->appear = true;
    screen->presenter->onContextWillAppearIsFirstTime(false);
    // Leaving the chat may end its subscriptions, so the same picture is announced once more to
    // show that the return has restored them.
    EXPECT_TRUE(newUserpic(maria->pid()));
}

// The photo rows in sight go first in the app's file transfers: a moment after they appear they are the
// file sharing manager's high-priority messages, and a scroll gives the priority back.
TEST_F(PresenterTest, PhotoRowsInSightGetTheFileTransfersPriority) {
    const MCMsgPtr photo = stored(maria, QString(), false, now(), MCMsgState::InProgress, MCMsgType::Photo);
    photo->setFileMessageState(MCFileMessageState::Download);
    MCFileSharingManager* files = MCFileSharingManager::defaultManager();
    ASSERT_TRUE(files);
    auto screen = openChat(maria);
    QApplication::processEvents();
    screen->presenter->onContextWillAppearCell();
    // The priority is given after a delay on the fixture's clock. Advancing it by exactly that
    // delay makes the timer due without real waiting.
    clock.advance(MCChatConversationPresenter::kFileTimerMs);
    QApplication::processEvents();
    // Both lists are copied now and checked at the end, because a failed ASSERT returns at once
    // and would skip the clean-up of the manager.
    const QList<MCMsgPtr> first = files->highPriorityMessages();
    screen->presenter->onContextWillChangeContentOffset();
    const QList<MCMsgPtr> afterScroll = files->highPriorityMessages();
    // The screen goes before the default manager is ended, so no open chat is left that could
    // still ask it for priorities.
    screen.reset();
    MCFileSharingManager::endDefaultManager();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first()->localId(), photo->localId());
    EXPECT_TRUE(afterScroll.isEmpty());
}

// A shared location that never leaves ends cancelled by its 35 s time-out while its chat is open: its row
// becomes the failure row at once. In between the pipeline's block named the row as updated, and the row
// took the store's copy of the message; the time-out fires on the message that is being sent.
TEST_F(PresenterTest, ALocationThatTimesOutInTheOpenChatTurnsIntoItsFailureRow) {
    stored(maria, QStringLiteral("Где ты?"), false, now().addSecs(-300));
    auto screen = openChat(maria);
    // The message is built and then inserted by hand, so the test keeps the object that is being
    // sent while the store holds just its row. The block posted below names it by id, and the chat
    // may then show a different object for the same message.
    const MCMsgPtr location = message(maria, QStringLiteral("ул. Тверская, 18"), true, now(),
                                      MCMsgState::InProgress, MCMsgType::Location);
    ASSERT_EQ(store->write([&](MessageDatabase::Transaction& t) { return t.insert(location->row()); }),
              StoreStatus::Ok);
    post(kMsgSentNotification, location);
    platform::NotificationCenter::instance().post(kOnMsgBlockReceivedNotification, nullptr,
                                                  block(maria->pid(), {}, {location}));
    QApplication::processEvents();
    const int row = lastRow(*screen);
    ASSERT_EQ(screen->presenter->rowCount(), 2);
    ASSERT_TRUE(cellAt(*screen, row) && cellAt(*screen, row)->currentPresenter());
    EXPECT_EQ(cellAt(*screen, row)->currentPresenter()->getContainerNibType(),
              SharingRowKinds::SendFileSimple.nibType);

    // Nothing is posted after this call. The cancellation of the object being sent must reach the
    // row by itself, although the row has since taken another copy of the message.
    location->cancel(MCMsgResult::Timeout);
    QApplication::processEvents();
    ASSERT_TRUE(cellAt(*screen, row) && cellAt(*screen, row)->currentPresenter());
    EXPECT_EQ(cellAt(*screen, row)->currentPresenter()->getContainerNibType(),
              SharingRowKinds::SendFileError.nibType);
}
