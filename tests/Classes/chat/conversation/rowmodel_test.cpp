// The rows of a chat: date rows before each day's first message, appends, removals, moves to the end,
// the typing row, paging through the store; and which presenter draws which row.
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcmessagecollectiondata.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/chat/conversation/chatrowstestsupport.h"

#include <QLabel>

using namespace chatrowstest;

namespace {

class RowModelTest : public ChatRowsFixture {
protected:
    void SetUp() override {
        ChatRowsFixture::SetUp();
        maria = contact(QStringLiteral("maria@example.test"));
        ASSERT_TRUE(maria);
        model = ConversationModelCollection::collection()->addModelForBuddy(maria);
        ASSERT_TRUE(model);
        rows = MCMessageCollectionData::create(model);
    }
    QDateTime daysAgo(int days, int seconds = 0) const { return now().addDays(-days).addSecs(seconds); }
    // "D" for a date row, "m:text" for a message row.
    QStringList shape() {
        QStringList out;
        rows->enumerateDataItems([&](RowItemData& row, int index, bool&) {
            if (row.itemType() == RowItemType::Date) {
                out << QStringLiteral("D");
            } else {
                out << QStringLiteral("m:") + row.message()->text();
                EXPECT_EQ(rows->rowIndexOfMessage(row.message().get()), index)
                    << row.message()->text().toStdString();
            }
        });
        return out;
    }
    std::shared_ptr<Buddy> maria;
    ConversationModelPtr model;
    std::unique_ptr<MCMessageCollectionData> rows;
};

} // namespace

TEST_F(RowModelTest, DateRowsOpenEachDayAndTheIndexFollowsEveryChange) {
    rows->reloadWithMessages({message(maria, "a", false, daysAgo(1)),
                              message(maria, "b", false, daysAgo(1, 60)), message(maria, "c", false, now())});
    EXPECT_EQ(shape(), QStringList({"D", "m:a", "m:b", "D", "m:c"}));
    // The date row carries the time of its block's first message.
    EXPECT_EQ(rows->itemDataForRow(0)->date(), daysAgo(1));

    rows->reloadWithMessages(
        {message(maria, "x", false), message(maria, "y", true), message(maria, "z", false)});
    EXPECT_EQ(shape(), QStringList({"m:x", "m:y", "m:z"}));

    // Appending: same day one row, a later day two.
    rows->reloadWithMessages({message(maria, "old", false, daysAgo(2))});
    rows->appendMessage(message(maria, "same", false, daysAgo(2, 30)));
    rows->appendMessage(message(maria, "today", true));
    EXPECT_EQ(shape(), QStringList({"D", "m:old", "m:same", "D", "m:today"}));

    // An empty chat's first message gets a date row only when it is not of today.
    rows->reloadWithMessages({});
    rows->appendMessage(message(maria, "now", true));
    EXPECT_EQ(shape(), QStringList({"m:now"}));
    rows->reloadWithMessages({});
    rows->appendMessage(message(maria, "then", true, daysAgo(3)));
    EXPECT_EQ(shape(), QStringList({"D", "m:then"}));
}

TEST_F(RowModelTest, RemovingTakesALoneMessagesDateRowAndOnlyTheNamedMessage) {
    const MCMsgPtr lone = message(maria, "lone", false, daysAgo(2));
    const MCMsgPtr a = message(maria, "a", false, daysAgo(1));
    const MCMsgPtr b = message(maria, "b", false, daysAgo(1, 10));
    rows->reloadWithMessages({lone, a, b});
    EXPECT_EQ(rows->deleteMessage(lone.get()), 1);
    EXPECT_EQ(shape(), QStringList({"D", "m:a", "m:b"}));
    EXPECT_EQ(rows->rowIndexOfMessage(b.get()), 2);

    // With a single message row left, a message that is not in the chat changes nothing.
    rows->reloadWithMessages({a});
    EXPECT_EQ(rows->deleteMessage(message(maria, "stranger", false).get()), 0);
    EXPECT_EQ(shape(), QStringList({"D", "m:a"}));
    EXPECT_EQ(rows->deleteMessage(a.get()), 0);
    EXPECT_EQ(rows->actualRowsCount(), 0);
    EXPECT_EQ(rows->deleteMessage(a.get()), kRowNotFound);
}

TEST_F(RowModelTest, AMessageMovedToTheEndTakesOrLeavesItsDateRow) {
    const MCMsgPtr a = message(maria, "a", true, daysAgo(1));
    const MCMsgPtr b = message(maria, "b", false, daysAgo(1, 5));
    const MCMsgPtr c = message(maria, "c", false, now());
    rows->reloadWithMessages({a, b, c});
    // A resend of "a" today: its day block keeps "b" and its date row, no new date row at the end.
    a->setTime(now().addSecs(60));
    rows->moveMessageToTail(a);
    EXPECT_EQ(shape(), QStringList({"D", "m:b", "D", "m:c", "m:a"}));

    // A message alone in its day, moved to a later day: its date row travels with it.
    const MCMsgPtr lone = message(maria, "lone", false, daysAgo(3));
    const MCMsgPtr d = message(maria, "d", false, daysAgo(2));
    rows->reloadWithMessages({lone, d});
    lone->setTime(now());
    rows->moveMessageToTail(lone);
    EXPECT_EQ(shape(), QStringList({"D", "m:d", "D", "m:lone"}));
    EXPECT_EQ(rows->itemDataForRow(2)->date(), now());
}

TEST_F(RowModelTest, TheTypingRowIsTheLastRowAndNeverEnumerated) {
    rows->reloadWithMessages({message(maria, "a", false)});
    rows->setShowTypingMessage(true);
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->actualRowsCount(), 1);
    RowItemData* typing = rows->itemDataForRow(1);
    ASSERT_TRUE(typing);
    EXPECT_EQ(typing->message()->type(), std::int32_t(MCMsgType::Typing));
    EXPECT_TRUE(typing->message()->isFake());
    EXPECT_EQ(typing->previousItem(), rows->itemDataForRow(0));
    EXPECT_EQ(rows->itemDataForRow(1), typing); // the same row each time
    int visited = 0;
    rows->enumerateDataItems([&](RowItemData&, int, bool&) { ++visited; });
    EXPECT_EQ(visited, 1);
    EXPECT_EQ(MCChatCellFactory::contentTypeOfItem(*typing), MCChatCellFactory::kTypingContentType);
}

TEST_F(RowModelTest, PagesComeFromTheStoreFiftyAtATime) {
    for (int i = 0; i < 120; ++i) {
        stored(maria, QString::number(i), i % 2, daysAgo(0, -7200 + i * 30));
    }
    model->refreshImCountFromStore();
    EXPECT_EQ(model->imCount(), 120u);
    EXPECT_TRUE(rows->hasEarlierMessages());
    rows->loadEarlierMessages();
    EXPECT_EQ(rows->messageCount(), 50);
    EXPECT_EQ(rows->itemDataForRow(0)->message()->text(), QStringLiteral("70"));
    rows->loadEarlierMessages();
    rows->loadEarlierMessages();
    EXPECT_EQ(rows->messageCount(), 120);
    EXPECT_FALSE(rows->hasEarlierMessages());

    // The page that ends with the 30th loaded message starts 10 before it.
    rows->loadMessagesTillMessage(model->messageHistory().at(29));
    EXPECT_EQ(rows->itemDataForRow(0)->message()->text(), QStringLiteral("19"));

    // A chat whose count is unknown has no earlier page to offer.
    model->setImCount(0);
    EXPECT_FALSE(rows->hasEarlierMessages());
}

TEST_F(RowModelTest, BlocksAppendNewMessagesOfThisChatOnceAndUpdateKnownOnes) {
    const MCMsgPtr first = stored(maria, "first", false, now().addSecs(-60));
    const std::shared_ptr<Buddy> olga = contact(QStringLiteral("olga@example.test"));
    const MCMsgPtr other = stored(olga, "elsewhere", false);
    const QList<MCMsgPtr> added = rows->appendMessagesWithLocalIds({first->localId(), other->localId()});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(shape(), QStringList({"m:first"}));
    EXPECT_TRUE(rows->appendMessagesWithLocalIds({first->localId()}).isEmpty());
    EXPECT_EQ(rows->updateMessagesWithLocalIds({first->localId()}).size(), 1);
}

// A date row names the day and month; a day of another year names the year too, and today is a word.
TEST(DateRow, ADayOfAnotherYearNamesItsYear) {
    platform::FakeClockScope time; // 1 January 2026
    // The app's language, as the app sets it at its start; months are named in it.
    platform::UserDefaults::standard().setValue(QStringLiteral("AppleLanguages"),
                                                QStringList{QStringLiteral("ru")});
    QLabel day;
    QLabel month;
    const QString may = QStringLiteral("мая");
    const struct {
        QDate date;
        QString day;
        QString month;
    } cases[] = {{QDate(2026, 5, 17), QStringLiteral("17"), may},
                 {QDate(2013, 5, 17), QStringLiteral("17"), may + QStringLiteral(" 2013")},
                 {QDate(2026, 1, 1), QStringLiteral("Сегодня"), QString()},
                 {QDate(2025, 12, 31), QStringLiteral("31"), QStringLiteral("декабря 2025")}};
    for (const auto& c : cases) {
        MCDateChatCellPresenter::setDate(QDateTime(c.date, QTime(9, 0)), &day, &month);
        EXPECT_EQ(day.text(), c.day);
        EXPECT_EQ(month.text(), c.month);
    }
}

// A clip's picture stays inside its bubble's border however wide or tall the clip is; a small one keeps
// its size.
TEST(VideoRow, TheClipsPictureStaysInsideItsBubble) {
    const QSizeF frame(190, 164);
    const QRectF inner =
        QRectF(QPointF(), frame)
            .adjusted(MCChatVideoCellPresenter::kThumbnailInset, MCChatVideoCellPresenter::kThumbnailInset,
                      -MCChatVideoCellPresenter::kThumbnailInset, -MCChatVideoCellPresenter::kThumbnailInset);
    for (const QSizeF clip : {QSizeF(640, 360), QSizeF(1920, 1080), QSizeF(360, 640), QSizeF(175, 132)}) {
        const QRectF r = MCChatVideoCellPresenter::thumbnailFrame(clip, frame);
        EXPECT_TRUE(inner.adjusted(-1, -1, 1, 1).contains(r)) << clip.width() << "x" << clip.height();
        EXPECT_NEAR(r.width() / r.height(), clip.width() / clip.height(), 0.02);
    }
    EXPECT_EQ(MCChatVideoCellPresenter::thumbnailFrame(QSizeF(120, 90), frame).size(), QSizeF(120, 90));
}

TEST(CellFactory, ContentAndPresenterTypesOfRows) {
    struct Case {
        MCMsgType type;
        bool out;
        MCMsgState state;
        std::int32_t result;
        int content;
        int presenter;
    };
    const Case cases[] = {
        {MCMsgType::Text, false, MCMsgState::Received, 200, 3, 2},
        {MCMsgType::Text, true, MCMsgState::InProgress, 200, 4, 4},
        {MCMsgType::Text, true, MCMsgState::Sent, 200, 6, 4},
        {MCMsgType::Text, true, MCMsgState::Delivered, 200, 7, 4},
        {MCMsgType::Text, true, MCMsgState::Failed, 200, 5, 3},
        {MCMsgType::Sms, true, MCMsgState::Failed, 200, 10, 6},
        {MCMsgType::Sms, false, MCMsgState::Received, 200, 8, 5},
        {MCMsgType::Photo, true, MCMsgState::Failed, 200, 29, 10},
        {MCMsgType::Photo, true, MCMsgState::Cancelled, 200, 28, 10},
        {MCMsgType::Photo, false, MCMsgState::Received, 230, 33, 11},
        {MCMsgType::Video, true, MCMsgState::Delivered, 200, 42, 9},
        {MCMsgType::File, false, MCMsgState::Received, 230, 22, 18},
        {MCMsgType::Location, true, MCMsgState::Failed, 200, 15, 13},
        // A shared location that timed out is cancelled: a failure, shown as one.
        {MCMsgType::Location, true, MCMsgState::Cancelled, 1020, 15, 13},
        {MCMsgType::Location, false, MCMsgState::Failed, 200, 19, 19},
        {MCMsgType::Typing, true, MCMsgState::New, 200, 54, 20},
        {MCMsgType::Typing, false, MCMsgState::New, 200, 53, 23},
        {MCMsgType::WakeUp, false, MCMsgState::Received, 200, 49, 24},
        {MCMsgType::AuthRequest, false, MCMsgState::Received, 200, 50, 21},
        {MCMsgType::LocalNotice, false, MCMsgState::Received, 200, 52, 22},
        {MCMsgType::Micropost, false, MCMsgState::Received, 200, 13, 25},
        {MCMsgType(999), false, MCMsgState::Received, 200, 1, 0},
    };
    for (const Case& c : cases) {
        MCMsgPtr m = MCMsg::create();
        m->setType(std::int32_t(c.type));
        m->setIsOutgoing(c.out);
        m->setState(c.state);
        m->setResult(c.result);
        RowItemData row(m);
        EXPECT_EQ(MCChatCellFactory::contentTypeOfItem(row), c.content) << int(c.type) << " " << int(c.state);
        EXPECT_EQ(MCChatCellFactory::presenterTypeForItem(row), c.presenter) << int(c.type);
    }
    // An unknown message type has no presenter: its row is its top margin alone, and nothing is called.
    MCMsgPtr odd = MCMsg::create();
    odd->setType(999);
    RowItemData row(odd);
    EXPECT_EQ(MCChatCellFactory::createPresenter(0, nullptr), nullptr);
    EXPECT_EQ(MCChatCellFactory::heightOfCellItem(0, row, 300), 0);
    // Failed outgoing rows whose error mark depends on the row below.
    MCMsgPtr failedPhoto = MCMsg::create();
    failedPhoto->setType(500);
    failedPhoto->setIsOutgoing(true);
    failedPhoto->setState(MCMsgState::Failed);
    EXPECT_TRUE(MCChatCellFactory::shouldShowErrorForItemData(RowItemData(failedPhoto)));
    MCMsgPtr failedSms = MCMsg::create();
    failedSms->setType(101);
    failedSms->setIsOutgoing(true);
    failedSms->setState(MCMsgState::Failed);
    EXPECT_FALSE(MCChatCellFactory::shouldShowErrorForItemData(RowItemData(failedSms)));
    // A received photo whose download failed shows its mark; one that came, or is on its way, none.
    MCMsgPtr received = MCMsg::create();
    received->setType(500);
    for (const MCMsgState state : {MCMsgState::Failed, MCMsgState::Received, MCMsgState::InProgress}) {
        received->setState(state);
        EXPECT_EQ(MCChatCellFactory::shouldShowErrorForItemData(RowItemData(received)),
                  state == MCMsgState::Failed)
            << int(state);
    }
}

TEST_F(RowModelTest, TimeLabelsAvatarsAndSpacingFollowTheSpeaker) {
    const std::shared_ptr<Buddy> room = contact(QStringLiteral("room@conference.example.test"), true);
    ASSERT_TRUE(room->isKVIMConference());
    const QDateTime t0 = QDateTime(QDate(2026, 3, 10), QTime(11, 59, 59), Qt::UTC);
    const MCMsgPtr a = message(maria, "a", false, t0.addSecs(-10));
    const MCMsgPtr b = message(maria, "b", false, t0);
    const MCMsgPtr c = message(maria, "c", false, t0.addSecs(1)); // 12:00:00, a new minute
    rows->reloadWithMessages({a, b, c});
    EXPECT_TRUE(MCChatCellUICache::shouldDisplayTimeForItemData(*rows->itemDataForRow(0)));
    EXPECT_FALSE(MCChatCellUICache::shouldDisplayTimeForItemData(*rows->itemDataForRow(1)));
    EXPECT_TRUE(MCChatCellUICache::shouldDisplayTimeForItemData(*rows->itemDataForRow(2)));
    EXPECT_EQ(MCChatCellUICache::contentTopMarginForRowItemData(*rows->itemDataForRow(0)), 0);
    EXPECT_EQ(MCChatCellUICache::contentTopMarginForRowItemData(*rows->itemDataForRow(1)), 2);
    EXPECT_EQ(MCChatCellUICache::contentTopMarginForRowItemData(*rows->itemDataForRow(2)), 4);

    // An outgoing text after an incoming one, time shown: -10 in a one-to-one chat, 7 in a conference.
    rows->reloadWithMessages({a, message(maria, "out", true, t0.addSecs(120))});
    EXPECT_EQ(MCChatCellUICache::contentTopMarginForRowItemData(*rows->itemDataForRow(1)), -10);

    auto roomRows =
        MCMessageCollectionData::create(ConversationModelCollection::collection()->addModelForBuddy(room));
    const auto said = [&](const QString& who, const QString& text, bool out, int secs) {
        MCMsgPtr m = message(room, text, out, t0.addSecs(secs));
        m->setParticipantUid(who);
        return m;
    };
    roomRows->reloadWithMessages({said("olga", "1", false, -30), said("olga", "2", false, -29),
                                  said("petr", "3", false, -28), said("", "4", true, 120)});
    EXPECT_TRUE(roomRows->itemDataForRow(0)->showAvatar());
    EXPECT_FALSE(roomRows->itemDataForRow(1)->showAvatar()); // same speaker, same minute
    EXPECT_TRUE(roomRows->itemDataForRow(2)->showAvatar());  // another speaker
    EXPECT_TRUE(MCChatCellUICache::shouldDisplayTimeForItemData(*roomRows->itemDataForRow(2)));
    EXPECT_FALSE(roomRows->itemDataForRow(3)->showAvatar()); // own messages never
    EXPECT_EQ(MCChatCellUICache::contentTopMarginForRowItemData(*roomRows->itemDataForRow(3)), 7);
    // A conference's incoming rows leave room for the avatar column.
    EXPECT_EQ(MCChatCellUICache::maxStyledTextWidthForContentWidth(300, *roomRows->itemDataForRow(0)),
              300 - 62 - 22);
    EXPECT_EQ(MCChatCellUICache::maxStyledTextWidthForContentWidth(300, *roomRows->itemDataForRow(3)),
              300 - 62);
}
