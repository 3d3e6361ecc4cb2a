// The form cells' fitting sizes, the picker rows and the search-form row's layout, the name-and-text cell,
// the centred cell, the message row's header and touches, the message table's swipes and the paging scroll
// view.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// Measures form rows, drives picker rows through the window's bottom slot, and checks how message
// rows tell a click, a link and a swipe apart. Geometry tests size a cell, let its layout run and
// compare edges with worked numbers. Gesture tests build mouse events here and send them straight
// to a chosen widget, so a drag is a press, moves and a release in that order, all given in that
// widget's own coordinates. Results are read from counters fed by notifications and signals.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint pos) {
    const QPoint global = widget->mapToGlobal(pos);
    // At a release the button is no longer held, so the set of held buttons is empty then, as Qt
    // reports it for a real mouse.
    QMouseEvent event(type, QPointF(pos), QPointF(global), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(FormCells, TextInputCellsAskForTheSizeOfWhatTheyHold) {
    TextInputCell cell;
    const QSize bound(320, 44);
    EXPECT_EQ(cell.sizeThatFits(bound), QSize(0, 0)) << "neither title nor text";
    cell.textLabel()->setText(QStringLiteral("Логин"));
    const QSize title = cell.textLabel()->sizeHint();
    // A title alone takes 10 points before it and 15 after it, and the height of the title itself,
    // not the 44 that were offered.
    EXPECT_EQ(cell.sizeThatFits(bound), QSize(title.width() + 10 + 15, title.height()));
    cell.textField()->setText(QStringLiteral("ivan"));
    const QSize both = cell.sizeThatFits(bound);
    // The sum is what the title and the gaps need with an empty field, so anything above it is
    // room for the text.
    EXPECT_GT(both.width(), title.width() + 10 + 10 + 15);

    SwitchInputCell row;
    row.resize(320, 44);
    row.show();
    row.setRightIndent(30);
    // QRect::right() is the last pixel inside, hence the 1 added to get the edge. The indent is
    // measured from the content view and not from the row.
    EXPECT_EQ(row.switcher()->geometry().right() + 1, row.contentView()->width() - 30);
}

TEST(FormCells, NameAndTextCellMovesALongTextUnderTheName) {
    TallCell cell;
    cell.resize(320, 46);
    cell.show();
    cell.nameLabel()->setText(QStringLiteral("Город"));
    // The name is already set, so it is the missing text alone that gives 0.
    EXPECT_EQ(cell.idealHeight(), 0) << "no text";
    cell.textView()->setText(QStringLiteral("Москва"));
    EXPECT_EQ(cell.idealHeight(), 46);
    // Each run of four letters becomes three and a space, which makes ten short words. The text
    // can then wrap at the spaces where one unbroken word of 40 letters could not.
    cell.textView()->setText(
        QString(40, QLatin1Char('x')).replace(QLatin1String("xxxx"), QLatin1String("xxx ")) +
        QStringLiteral(" улица Тверская, дом 7, подъезд 3, этаж 12, квартира 144"));
    const int tall = cell.idealHeight();
    EXPECT_GT(tall, 52);
    // The cell reports the height it wants but does not take it; the caller resizes it, and the
    // events that follow place the text.
    cell.resize(320, tall);
    QApplication::processEvents();
    EXPECT_EQ(cell.textView()->geometry().topLeft(), QPoint(12, 40)) << "under the name, full width";

    CenteredCell centred;
    centred.resize(320, 44);
    auto* view = new QWidget;
    view->resize(40, 20);
    centred.setCenteredView(view);
    const QRect content = centred.contentView()->rect();
    // The view keeps its 40 by 20 size. Half of its height, 10, is taken from the middle line, so
    // a content height of 44 would put it at y 12.
    EXPECT_EQ(view->pos(), QPoint((content.width() - 40) / 2, content.height() / 2 - 10));
}

namespace {

// Both picker rows share one input: Return and a click bring the picker up, resigning takes it down, and
// a row that goes away leaves nothing in the slot.
template <typename Cell>
void checkPickerInput() {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    window.setRootScreen(new Screen);
    window.show();
    // Keyboard focus goes to widgets of an active window, and the row takes the slot when it is
    // focused, so this has to come before the first key.
    window.activateWindow();
    QApplication::processEvents();
    auto* cell = new Cell(window.rootScreen());
    cell->resize(320, 44);
    cell->show();
    // Both views are made without a parent and stay the test's to delete, which is what the end of
    // this function relies on.
    auto* picker = new QLabel(QStringLiteral("январь"));
    auto* toolbar = new QLabel(QStringLiteral("Готово"));
    cell->setInputView(picker);
    cell->setInputAccessoryView(toolbar);
    QTest::keyClick(cell, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(window.bottomSlot()->editor(), cell);
    EXPECT_TRUE(picker->isVisible());
    // The two may sit in different parents, so both are mapped to the window before their heights
    // are compared.
    EXPECT_LT(toolbar->mapTo(&window, QPoint()).y(), picker->mapTo(&window, QPoint()).y())
        << "the accessory stands above the picker";
    cell->resignFirstResponder();
    QApplication::processEvents();
    EXPECT_EQ(window.bottomSlot()->editor(), nullptr);
    // The slot was empty just before, so the editor found after this press and release was put
    // there by the click.
    sendMouse(cell, QEvent::MouseButtonPress, QPoint(20, 20));
    sendMouse(cell, QEvent::MouseButtonRelease, QPoint(20, 20));
    QApplication::processEvents();
    EXPECT_EQ(window.bottomSlot()->editor(), cell) << "a click opens it again";
    // The row is destroyed while its picker is up, the hardest moment to clean up.
    delete cell;
    EXPECT_EQ(window.bottomSlot()->inputView(cell), nullptr);
    // A parent left here would still own the views, and the deletes below would take them from
    // under it.
    EXPECT_EQ(picker->parentWidget(), nullptr) << "the caller's views are handed back";
    delete picker;
    delete toolbar;
}

} // namespace

TEST(FormCells, PickerRowsPutTheirPickerInTheInputSlotWhileFocused) {
    checkPickerInput<KVPickerCell>();
    checkPickerInput<KVSearchPickerCell>();
}

TEST(FormCells, SearchPickerRowPlacesLabelValueAndDropDownMark) {
    JeansStyle::install();
    struct Case {
        const char* name;
        bool onlyLabel;
        bool markHidden;
        int labelRight; // the label's right edge (exclusive)
        int valueRight; // 0: no value shown
    };
    // 320 wide, padding 10, a 14-point mark: it stands at 296; the value starts at (320 - 20) / 2 - 10.
    const Case cases[] = {
        {"label, value, mark", false, false, 140, 296},
        {"label only, mark", true, false, 296, 0},
        {"mark hidden", false, true, 140, 310},
    };
    for (const Case& c : cases) {
        KVSearchPickerCell cell;
        cell.onlyLabel = c.onlyLabel;
        cell.label()->setText(QStringLiteral("Возраст"));
        cell.value()->setText(QStringLiteral("18-25"));
        cell.resize(320, 50);
        cell.show();
        cell.setIndicatorHidden(c.markHidden);
        QApplication::processEvents();
        // Each edge in the table assumes this width, so a different one stops the test before it
        // reports misleading numbers.
        ASSERT_EQ(cell.contentView()->width(), 320) << c.name;
        const QRect mark = cell.indicator()->geometry();
        EXPECT_EQ(cell.indicator()->isVisible(), !c.markHidden) << c.name;
        if (!c.markHidden) {
            EXPECT_EQ(mark.right() + 1, 310) << c.name;
            // QRect::center() rounds down. A mark 14 high spans 18 to 31 and gives 24, one less
            // than 25; an odd height gives 25 exactly.
            EXPECT_EQ(mark.center().y(), 50 / 2 - (mark.height() % 2 ? 0 : 1)) << c.name << ": centred";
            EXPECT_FALSE(cell.indicator()->pixmap().isNull()) << c.name;
        }
        EXPECT_EQ(cell.label()->geometry().left(), 10) << c.name;
        EXPECT_EQ(cell.label()->geometry().right() + 1, c.labelRight) << c.name;
        EXPECT_EQ(cell.value()->isVisible(), c.valueRight != 0) << c.name;
        if (c.valueRight) {
            EXPECT_EQ(cell.value()->geometry().left(), 140) << c.name;
            EXPECT_EQ(cell.value()->geometry().right() + 1, c.valueRight) << c.name;
        }
    }

    // A label longer than its half of the row moves the value along instead of being cut.
    {
        KVSearchPickerCell cell;
        cell.label()->setText(QStringLiteral("Знак зодиака и восход"));
        cell.value()->setText(QStringLiteral("Любой"));
        cell.resize(320, 50);
        cell.show();
        QApplication::processEvents();
        const int needed = cell.label()->fontMetrics().horizontalAdvance(cell.label()->text());
        // Text width depends on the font in use. These two checks make sure that the label really
        // passes the value's usual start at 140 and yet ends before the mark at 296.
        ASSERT_GT(10 + needed, 140) << "the label must be longer than its half for this case";
        ASSERT_LT(10 + needed, 296) << "and leave the value room";
        EXPECT_GE(cell.label()->geometry().width(), needed);
        // The value starts exactly where the label ends and gives up width on its left; its right
        // edge stays at the mark.
        EXPECT_EQ(cell.value()->geometry().left(), cell.label()->geometry().right() + 1);
        EXPECT_EQ(cell.value()->geometry().right() + 1, 296);
    }

    // Rows stand on a list, where labels draw in the Text role.
    KVSearchPickerCell cell;
    const QColor normal = cell.label()->palette().color(QPalette::Text);
    EXPECT_NE(normal, QColor(Qt::white));
    cell.setHighlighted(true);
    EXPECT_EQ(cell.label()->palette().color(QPalette::Text), QColor(Qt::white));
    cell.setHighlighted(false);
    // Highlighting and selection are switched one at a time, so each must turn the label white by
    // itself, and clearing the last one must bring the first colour back.
    cell.setSelected(true);
    EXPECT_EQ(cell.label()->palette().color(QPalette::Text), QColor(Qt::white));
    cell.setSelected(false);
    EXPECT_EQ(cell.label()->palette().color(QPalette::Text), normal);
    // The flag marks the text as a prompt and not a choice. Only a difference in colour is
    // checked, not which one is darker.
    cell.setValueText(QStringLiteral("Любой"), true);
    const QColor empty = cell.value()->palette().color(QPalette::Text);
    cell.setValueText(QStringLiteral("18-25"), false);
    EXPECT_NE(cell.value()->palette().color(QPalette::Text), empty)
        << "a chosen value reads darker than the prompt";
}

TEST(MessageRows, HeaderColoursAndTouchesThatOpenNoLink) {
    JeansStyle::install();
    MessageCell cell;
    cell.resize(320, 80);
    EXPECT_EQ(MessageCell::headerColor(true, true), QColor(116, 117, 109));
    // With the first argument false, the second decides between the two colours.
    EXPECT_EQ(MessageCell::headerColor(false, true), QColor(47, 74, 164));
    EXPECT_EQ(MessageCell::headerColor(false, false), QColor(55, 152, 0));
    cell.setFromMe(true);

    int touches = 0;
    QObject context;
    platform::NotificationCenter::instance().observe(
        QString::fromLatin1(MessageCell::kSingleTouchNotification), &context,
        [&](const auto&) { ++touches; });
    cell.setMessageText(QStringLiteral("привет"));
    // The cell is not shown in this test, so layout is run by hand to give the text view its
    // place.
    cell.layout();
    sendMouse(cell.textView(), QEvent::MouseButtonPress, QPoint(2, 2));
    sendMouse(cell.textView(), QEvent::MouseButtonRelease, QPoint(2, 2));
    // The press lands on the text view and not on the row, yet the row still counts it, because
    // the text has no link there.
    EXPECT_EQ(touches, 1);
}

TEST(MessageRows, ASidewaysDragIsASwipeForTheContainerAndNoClick) {
    JeansStyle::install();
    HistoryTableView table;
    table.resize(320, 480);
    table.show();
    auto* row = new MessageCell(table.viewport());
    row->setGeometry(0, 0, 320, 80);
    row->show();
    EXPECT_EQ(HistoryTableView::descendantView<MessageCell>(table.viewport(), QPoint(30, 40)), row);
    // The row covers y 0 to 79, so a point at 300 lies on the bare viewport and finds no cell.
    EXPECT_EQ(HistoryTableView::descendantView<MessageCell>(table.viewport(), QPoint(30, 300)), nullptr);

    QList<QPoint> ended;
    QObject::connect(&table, &HistoryTableView::swipeEnded, [&](QPoint d) { ended.append(d); });
    sendMouse(row, QEvent::MouseButtonPress, QPoint(100, 40));
    sendMouse(row, QEvent::MouseMove, QPoint(110, 42));
    // The first move went 10 sideways and 2 down, which is enough to make it a swipe before the
    // button is released.
    EXPECT_TRUE(table.isSwiping());
    sendMouse(row, QEvent::MouseMove, QPoint(160, 43));
    sendMouse(row, QEvent::MouseButtonRelease, QPoint(160, 43));
    ASSERT_EQ(ended.size(), 1);
    // Measured from the press at (100, 40) and not from the point where the swipe was recognised,
    // which would give (50, 1).
    EXPECT_EQ(ended.first(), QPoint(60, 3));

    // Downwards first: the table's own scrolling, no swipe.
    sendMouse(row, QEvent::MouseButtonPress, QPoint(100, 40));
    sendMouse(row, QEvent::MouseMove, QPoint(100, 50));
    // The first move, 10 straight down, has settled the direction; going 60 sideways afterwards
    // does not turn the drag into a swipe.
    sendMouse(row, QEvent::MouseMove, QPoint(160, 50));
    EXPECT_FALSE(table.isSwiping());
    sendMouse(row, QEvent::MouseButtonRelease, QPoint(160, 50));
    EXPECT_EQ(ended.size(), 1);
}

TEST(MessageRows, ThePagingViewMovesAPageAtATime) {
    PageableScrollView view;
    view.resize(300, 200);
    auto* content = new QWidget;
    content->resize(900, 200);
    view.setWidget(content);
    view.show();
    // A page is as wide as the view: 900 / 300 = 3, numbered from 0.
    EXPECT_EQ(view.pageCount(), 3);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right);
    QTest::keyClick(&view, Qt::Key_Right);
    // The third press finds no further page and stays on the last one, whose offset is 2 * 300 =
    // 600.
    EXPECT_EQ(view.currentPage(), 2);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 600);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.currentPage(), 1);
}
