// A chat of every row kind at the three window sizes: no text is cut by its view and no bubble leaves
// its row. With TIVRA_SHOT_DIR set, each size is also saved as a picture to look at.
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "tests/Classes/chat/conversation/chatrowstestsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTextDocument>

using namespace chatrowstest;

namespace {

class LookTest : public ChatRowsFixture {};

} // namespace

// Stores one chat, then opens it in a new screen for each size and scrolls through it, measuring
// the cells on show at every stop. The messages and the contact are shared by all three passes;
// the window, table and presenter are not.
TEST_F(LookTest, EveryRowKindFitsAt320x480And360x640And900x600) {
    const std::shared_ptr<Buddy> maria = contact(QStringLiteral("maria@example.test"));
    // With the clock at 12:00 UTC this is 11:00, and the latest message, 700 seconds on, falls at
    // 11:11:40, so no message lies in the future. The first two belong to the day before.
    const QDateTime today = now().addSecs(-3600);
    const QDateTime yesterday = now().addDays(-1);
    stored(maria, QStringLiteral("Привет! Вчера не успела ответить :)"), false, yesterday);
    stored(maria, QStringLiteral("Ничего, увидимся завтра в кафе на углу? Там хороший кофе и тихо."), true,
           yesterday.addSecs(120), MCMsgState::Delivered);
    stored(maria, QStringLiteral("Договорились :D"), false, today);
    stored(maria, QStringLiteral("Ссылка на меню: https://example.test/menu"), false, today.addSecs(20));
    stored(maria, QStringLiteral("<a href=x>y</a> — так выглядит разметка, но это просто текст"), true,
           today.addSecs(200), MCMsgState::Sent);
    stored(maria, QStringLiteral("Это сообщение не дошло"), true, today.addSecs(400), MCMsgState::Failed);
    // The last three messages have no text, so their rows depend on the type alone and the text
    // checks below skip any empty document.
    stored(maria, QString(), false, today.addSecs(500), MCMsgState::Received, MCMsgType::WakeUp);
    stored(maria, QString(), true, today.addSecs(600), MCMsgState::InProgress, MCMsgType::Photo);
    stored(maria, QString(), false, today.addSecs(700), MCMsgState::Received, MCMsgType::Video);
    // The messages went into the store directly, past the model, so its count is refreshed before
    // a screen opens.
    ConversationModelCollection::collection()->addModelForBuddy(maria)->refreshImCountFromStore();
    maria->setTyping(true);

    const QString shots = qEnvironmentVariable("TIVRA_SHOT_DIR");
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        TestScreen screen(maria, size);
        screen.open();
        QApplication::processEvents();
        // The typing flag was set before this screen existed, so the presenter is told of it by
        // hand.
        screen.presenter->onBuddyTypingStatusChanged(maria);
        QApplication::processEvents();
        // Nine messages are stored, so this demands at least two rows beyond one per message. It
        // also keeps the loops below from passing on an empty table.
        ASSERT_GE(screen.presenter->rowCount(), 11);
        screen.table->scrollToTop();
        // Only visible cells can be measured, hence the scrolling. Steps of half a window overlap:
        // at height 480 the stops are 0, 240, 480 and so on, so a row cut by the edge at one stop
        // is usually whole at another.
        for (int y = 0; y < screen.table->contentHeight(); y += size.height() / 2) {
            screen.table->setContentOffset(QPoint(0, y));
            QApplication::processEvents();
            for (platform::ui::TableCell* c : screen.table->visibleCells()) {
                auto* cell = qobject_cast<MCChatConversationTableCell*>(c);
                ASSERT_TRUE(cell);
                // findChild also returns hidden views, so visibility within the cell is tested
                // before anything is measured.
                if (auto* text = cell->findChild<ChatMsgView*>();
                    text && text->isVisibleTo(cell) && text->styledText() && !text->styledText()->isEmpty()) {
                    const QSizeF doc = text->styledText()->size();
                    // Document sizes are fractional and widget sizes whole, so one pixel is
                    // allowed: a width of 200.6 passes in a 200 pixel view, 201.5 fails.
                    EXPECT_LE(doc.width(), text->width() + 1)
                        << size.width() << " " << text->plainText().toStdString();
                    EXPECT_LE(doc.height(), text->height() + 1)
                        << size.width() << " " << text->plainText().toStdString();
                    // The view may sit inside nested parents, so its corner is mapped to the
                    // cell's coordinates before the rectangles are compared.
                    const QRect inCell(text->mapTo(cell, QPoint(0, 0)), text->size());
                    EXPECT_TRUE(cell->rect().contains(inCell))
                        << size.width() << " " << text->plainText().toStdString();
                }
                CustomImageView* bubble = cell->bubbleImageView();
                if (bubble->isVisibleTo(cell) && bubble->bubbleImageType() != 100) {
                    const QRect inCell(bubble->mapTo(cell, QPoint(0, 0)), bubble->size());
                    // No tolerance here: a bubble one pixel outside its row fails.
                    EXPECT_TRUE(cell->rect().contains(inCell)) << size.width() << " row " << cell->rowIndex();
                }
                for (QLabel* label : cell->findChildren<QLabel*>()) {
                    if (label->isVisibleTo(cell) && !label->text().isEmpty() &&
                        label->objectName() == "timeLabel") {
                        // Measured in the label's own font, since a plain label cuts off text
                        // wider than itself without any sign.
                        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                            << label->text().toStdString();
                    }
                }
            }
            // Without the variable nothing is written. Otherwise each stop gets its own picture,
            // with the offset in the name, such as conversation-320x480-240.png.
            if (!shots.isEmpty()) {
                QDir().mkpath(shots);
                screen.window->grab().save(QStringLiteral("%1/conversation-%2x%3-%4.png")
                                               .arg(shots)
                                               .arg(size.width())
                                               .arg(size.height())
                                               .arg(y));
            }
        }
    }
}
