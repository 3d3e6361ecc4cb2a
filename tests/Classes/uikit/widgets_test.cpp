// Action sheets with commands, badges, the progress bar, the empty placeholder and the file picker.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/filedialogs.h"
#include "Classes/uikit/widgets/smallviews.h"
#include "platform/ui/animation.h"
#include "platform/ui/language.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"
#include <QLabel>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// Exercises the widgets on a shown window and asserts on their state directly after a call. The
// fixture installs the style and the window, and an instant-animation scope lets fades and
// progress changes be checked without waiting for frames. What does arrive later, such as keyboard
// focus, a value set from another thread or a directory listing, is polled with waitUntil. The
// file picker test stands outside the fixture, because it changes the default locale and has to
// put it back itself.
class Widgets : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed ahead of the window, so that the window and its children are built under this
        // style.
        JeansStyle::install();
        window = std::make_unique<Window>();
        window->show();
    }
    void TearDown() override {
        // Popups go before their window does.
        if (ActionSheet* open = ActionSheet::active()) {
            open->dismiss(open->cancelButtonIndex(), false);
        }
        // No event loop runs between tests, so objects queued with deleteLater would linger into
        // the next one. Sending the deferred deletes here destroys them while the window, which
        // goes with the fixture's members, still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Members are destroyed in reverse order, so declaring this before the window keeps animations
    // instant until the window is gone.
    InstantAnimations instant;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(Widgets, SheetCommandsBelongToTheirButtons) {
    auto* sheet = new KVActionSheet(QStringLiteral("Фото"));
    sheet->addButtonWithTitle(QStringLiteral("Сохранить"), 7);
    sheet->addCancelButton();
    // An empty title adds no button and stores no command. If 99 were kept, the indexes after it
    // would shift and commandAt(2) would not be 8. The cancel button does take an index, 1, and
    // answers -1.
    sheet->addButtonWithTitle(QString(), 99);
    sheet->addButtonWithTitle(QStringLiteral("Переслать"), 8);
    ASSERT_EQ(sheet->buttonCount(), 3);
    EXPECT_EQ(sheet->commandAt(0), 7);
    EXPECT_EQ(sheet->commandAt(1), -1);
    EXPECT_EQ(sheet->commandAt(2), 8);
    QObject control;
    // Starts at values that are neither a button index nor a command used here. Zero or -1 could
    // hide a signal that was not sent, since -1 is the cancel button's command.
    std::pair<int, int> got{-5, -5};
    QObject::connect(sheet, &KVActionSheet::clickedButton, [&](int b, int c) { got = {b, c}; });
    sheet->showFrom(&control);
    ASSERT_TRUE(sheet->isShown());
    sheet->sheet()->button(2)->click();
    EXPECT_EQ(got, std::make_pair(2, 8));
    // The click has already cleared the active sheet by the time it returns, with no event
    // processing in between.
    EXPECT_EQ(KVActionSheet::active(), nullptr);
}

// The object passed to showFrom decides the outcome. With a sheet open from barButton, a second
// request from barButton closes it and shows nothing new, as when a button is pressed again. A
// request from otherButton puts its own sheet in place of the open one.
TEST_F(Widgets, TheSameControlClosesTheSheetAnotherReplacesIt) {
    QObject barButton, otherButton;
    // Closing may delete a sheet, so the first two are held by QPointer, which turns null on
    // destruction. The checks below accept either a deleted sheet or one that is no longer shown.
    // The third is a plain pointer and is not touched once the fourth replaces it.
    QPointer<KVActionSheet> first = new KVActionSheet;
    first->addButtonWithTitle(QStringLiteral("Один"), 1);
    first->showFrom(&barButton);
    QPointer<KVActionSheet> second = new KVActionSheet;
    second->addButtonWithTitle(QStringLiteral("Два"), 2);
    second->showFrom(&barButton);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(KVActionSheet::active(), nullptr);
    EXPECT_TRUE(first.isNull() || !first->isShown());
    EXPECT_TRUE(second.isNull() || !second->isShown());

    auto* third = new KVActionSheet;
    third->addButtonWithTitle(QStringLiteral("Три"), 3);
    third->showFrom(&barButton);
    auto* fourth = new KVActionSheet;
    fourth->addButtonWithTitle(QStringLiteral("Четыре"), 4);
    fourth->showFrom(&otherButton);
    EXPECT_EQ(KVActionSheet::active(), fourth);
    EXPECT_TRUE(fourth->isShown());
}

TEST_F(Widgets, ATextAlertTakesTheKeyboardAndReturnAnswersIt) {
    auto* alert =
        new KVTextInputAlert(QStringLiteral("Новая группа"), QString(), {QStringLiteral("Добавить")});
    alert->textField()->setText(QStringLiteral("Друзья"));
    QList<int> answers;
    QObject::connect(alert, &platform::ui::Popup::clicked, [&](int i) { answers << i; });
    // Qt gives keyboard focus to a widget in the active window, so without this the field might
    // not report focus. Activation can arrive through events, hence the polling below.
    QApplication::setActiveWindow(window.get());
    alert->show(window.get());
    ASSERT_TRUE(alert->isShown());
    EXPECT_TRUE(tivra::test::waitUntil([&] { return alert->textField()->hasFocus(); }));
    // The field lies between the title and the button, inside the box.
    const QRect field(alert->textField()->mapTo(alert, QPoint(0, 0)), alert->textField()->size());
    // The field and the button may have different parents, so both rectangles are mapped into the
    // alert's coordinates before they are compared.
    const QRect button(alert->button(0)->mapTo(alert, QPoint(0, 0)), alert->button(0)->size());
    EXPECT_LT(field.bottom(), button.top());
    EXPECT_TRUE(
        alert->findChild<QWidget*>(QStringLiteral("popupBox"))->geometry().contains(field.united(button)));
    QTest::keyClick(alert->textField(), Qt::Key_Return);
    // Comparing the whole list also proves that Return answered once, with button 0.
    EXPECT_EQ(answers, QList<int>{0});
}

TEST_F(Widgets, BadgesFadeInWithTheirCountAndOutAtZero) {
    KVBadgeButton badge(window.get());
    badge.setBadgeValue(0);
    EXPECT_TRUE(badge.isHidden());
    // 99 is the last count written out; 100 and 5000 both read "99+".
    for (const auto& [value, text] : {std::pair{1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}}) {
        badge.setBadgeValue(value);
        EXPECT_EQ(badge.title(), QString::fromLatin1(text));
    }
    EXPECT_FALSE(badge.isHidden());
    EXPECT_EQ(Animator::opacityOf(&badge), 1.0);
    // A short count such as "1" must not make the badge narrower than it is tall.
    EXPECT_GE(badge.width(), badge.height());
    badge.setBadgeValue(0);
    EXPECT_TRUE(badge.isHidden());
    // Zero hides the badge but leaves its last title in place, so the text does not change to "0"
    // while the badge fades out.
    EXPECT_EQ(badge.title(), QStringLiteral("99+"));
}

TEST_F(Widgets, ProgressBarSettlesUnanimatedChangesAndTakesValuesFromAnyThread) {
    MCAnimatedProgressBar bar(window.get());
    bar.show();
    bar.resize(200, bar.progressBarHeight());
    bar.setProgressValue(0.5, false);
    EXPECT_FALSE(bar.isAnimating());
    // Half of the 200 pixel width. The later figures follow the same rule: 3.0 is clamped to 1.0
    // and fills 200, and the resize to 300 refits the filled part without a new value being set.
    EXPECT_EQ(bar.shownProgressWidth(), 100);
    bar.setProgressValue(3.0, true);
    EXPECT_EQ(bar.progressValue(), 1.0);
    EXPECT_EQ(bar.shownProgressWidth(), 200);
    EXPECT_FALSE(bar.isAnimating()); // the instant animation has ended
    bar.resize(300, bar.height());
    EXPECT_EQ(bar.shownProgressWidth(), 300);
    EXPECT_DOUBLE_EQ(MCAnimatedProgressBar::timeForProgressAnimation(0.2, 0.7, true), 3.0);

    QThread worker;
    QObject job;
    // The job has no parent, which moveToThread requires. The worker's default run() starts an
    // event loop, and that loop is what executes the call queued to the job.
    job.moveToThread(&worker);
    worker.start();
    // Blocks this thread until the lambda has returned on the worker. A setter that waited for the
    // main thread in turn would deadlock here.
    QMetaObject::invokeMethod(
        &job, [&bar] { bar.setProgressValue(0.25, false); }, Qt::BlockingQueuedConnection);
    worker.quit();
    // The thread has to be finished before the QThread object is destroyed at the end of the
    // scope.
    worker.wait();
    // 0.25 of 300 is 75. The width is polled, since a change made on the worker may reach the
    // screen once this thread handles its events.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return bar.shownProgressWidth() == 75; }));
    bar.startAnimation();
    bar.startAnimation();
    EXPECT_TRUE(bar.isStripeAnimating());
    bar.resetProgress();
    EXPECT_EQ(bar.progressValue(), 0.0);
}

TEST_F(Widgets, PlaceholderLaysOutItsPartsByOrientation) {
    EmptyPlaceholderView view(window.get());
    view.show();
    view.setFrameAlreadySet(true);
    view.setGeometry(0, 0, 320, 460);
    view.setImageName(QStringLiteral("check_online_image.png"));
    view.setText(QStringLiteral("История звонков пуста"));
    EXPECT_EQ(view.imageRect().y(), 40);
    EXPECT_EQ(view.textRect().y(), 250);
    // Setting the values the view already holds must not lay it out again, so the count has to
    // stay the same after the three calls below.
    const int layouts = view.layoutCount();
    view.setText(QStringLiteral("История звонков пуста"));
    view.setButtonHidden(true);
    view.setPointerType(0);
    EXPECT_EQ(view.layoutCount(), layouts);
    // In the wide frame the image gives up its place altogether and the text moves up from 250 to
    // 47.
    view.setGeometry(0, 0, 480, 300);
    EXPECT_TRUE(view.imageRect().isEmpty());
    EXPECT_EQ(view.textRect().y(), 47);
    EXPECT_EQ(view.geometry(), QRect(0, 0, 480, 300));
    EXPECT_EQ(EmptyPlaceholderView::imageForPointerType(4),
              QStringLiteral("arrow_points_center_buttons.png"));
}

TEST_F(Widgets, OverlayPageDotsAndRowsOfViews) {
    ProgressOverlayView overlay(window.get());
    overlay.resize(300, 40);
    overlay.setLabelText(QStringLiteral("Загрузка…"));
    overlay.startAnimating();
    EXPECT_FALSE(overlay.progressView()->isHidden());
    EXPECT_GT(overlay.labelView()->x(), overlay.progressView()->x());
    overlay.stopAnimating();
    EXPECT_TRUE(overlay.progressView()->isHidden());

    HighlightablePageControl dots;
    dots.setNumberOfPages(5);
    dots.addHighlightAtPage(2);
    // Highlights are a set and not a count: added twice, the page is cleared by one removal.
    dots.addHighlightAtPage(2);
    EXPECT_TRUE(dots.isHighlighted(2));
    dots.removeHighlightAtPage(2);
    EXPECT_FALSE(dots.isHighlighted(2));
    // Five pages have indexes 0 to 4, so 9 is clamped to 4.
    dots.setCurrentPage(9);
    EXPECT_EQ(dots.currentPage(), 4);

    CustomViewTableCell cell;
    cell.resize(320, 44);
    cell.show();
    auto* a = new QLabel(QStringLiteral("А"));
    auto* b = new QLabel(QStringLiteral("Б"));
    cell.setViews({a, b});
    // One pixel wider, because Qt sends no resize event when the size stays the same. The second
    // label then starts 6 pixels after the first one's preferred width.
    cell.resize(321, 44);
    EXPECT_EQ(b->x(), a->x() + a->sizeHint().width() + 6);
}

// The file picker shows a long name, its size, type and date whole, writes size and date in Russian
// whatever the system locale says, and its buttons' texts have room.
TEST(FilePicker, ShowsEveryColumnWholeAndInRussian) {
    // Holds the default locale from before the language is installed. The last line restores it
    // for the tests that follow in this process.
    const QLocale before;
    platform::ui::installInterfaceLanguage();
    JeansStyle::install(); // the app's typeface
    QTemporaryDir dir;
    const QString name = QStringLiteral("фотография с отпуска номер 1.png");
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(276, 'x'));
    // Closing flushes the buffered bytes, so the dialog finds the full 276 on disk.
    file.close();
    QFileDialog* dialog = makeFilePicker(nullptr, QStringLiteral("Из галереи"));
    dialog->setDirectory(dir.path());
    // As on a desktop whose theme gives the dialog's buttons their icons.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setIcon(button->style()->standardIcon(QStyle::SP_DialogOpenButton));
    }
    dialog->show();
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(list);
    QModelIndex row;
    // The file model fills in on its own time, so the row is looked up afresh on each poll.
    // Waiting for the date column as well keeps the checks below from reading a half-filled row.
    ASSERT_TRUE(tivra::test::waitUntil([&] {
        QAbstractItemModel* model = list->model();
        const QModelIndex root = list->rootIndex();
        row = model->rowCount(root) > 0 ? model->index(0, 0, root) : QModelIndex();
        return row.isValid() && model->data(row.siblingAtColumn(3)).isValid();
    }));
    EXPECT_EQ(list->model()->data(row).toString(), name);
    EXPECT_EQ(list->model()->data(row.siblingAtColumn(1)).toString(), QStringLiteral("276 Б"));
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        const QString text = list->model()->data(row.siblingAtColumn(column)).toString();
        // Types are the system's names of formats ("Изображение PNG").
        if (column == 1 || column == 3) {
            EXPECT_TRUE(platform::ui::LayoutAudit::latinWords(text).isEmpty()) << text.toStdString();
        }
        // The name has its icon beside it.
        const int needed =
            list->fontMetrics().horizontalAdvance(text) + (column == 0 ? list->iconSize().width() : 0);
        EXPECT_GT(list->header()->sectionSize(column), needed) << text.toStdString();
    }
    // Its buttons keep room around their icon and text, as the app's own do.
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
        // Hidden buttons may not have been laid out, so their geometry says nothing about room.
        if (button->isVisible()) {
            const QStringList problems = LayoutAudit::problemsOf(button);
            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        }
    }
    // The dialog has no parent to delete it, and it goes before the temporary directory it is
    // showing.
    delete dialog;
    QLocale::setDefault(before);
}
