// Clicking a section header ends the editing of a registered field; clicking a row does not. And the
// progress-bar test screen follows its stepper.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/screens/testscreen.h"
#include "Classes/uikit/tables/touchabletable.h"
#include "Classes/uikit/widgets/alerts.h"
#include "platform/ui/animation.h"
#include "platform/ui/tablecell.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// Sends Qt mouse events to a real table and reads widget state back, then does the same for the
// progress bar through its stepper. A data source of two sections with two rows each fills the
// table, and the click positions come from the table's own row and header rectangles. The order in
// the first test matters: the field is registered and focused, the row is clicked, and the header
// comes last because that click takes the focus away.
class TwoSections : public TableDataSource {
public:
    int numberOfSections(TableView&) const override { return 2; }
    int numberOfRows(TableView&, int) const override { return 2; }
    TableCell* cellForRow(TableView& table, IndexPath) override {
        TableCell* cell = table.dequeueReusableCell(QStringLiteral("row"));
        return cell ? cell : new TableCell(CellStyle::Default, QStringLiteral("row"));
    }
    QString titleForHeader(TableView&, int section) const override {
        return section == 0 ? QStringLiteral("Вход") : QStringLiteral("Сервер");
    }
};

// The event goes to the child under the point, or to the viewport when there is none, so the
// position is mapped into the receiver first. sendEvent runs the handlers before it returns, so
// focus can be checked straight afterwards.
void clickAt(QWidget* viewport, QPoint pos) {
    QWidget* target = viewport->childAt(pos) ? viewport->childAt(pos) : viewport;
    const QPoint local = target->mapFrom(viewport, pos);
    const QPoint global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), QPointF(global), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

TEST(TouchableTable, AHeaderClickEndsTheEditingAndARowClickDoesNot) {
    JeansStyle::install();
    QWidget window;
    window.resize(320, 480);
    auto* table = new JEQTouchableTableView(TableStyle::Grouped, &window);
    table->setGeometry(0, 40, 320, 440);
    auto* field = new QLineEdit(&window);
    field->setGeometry(0, 0, 320, 40);
    TwoSections source;
    table->setDataSource(&source);
    window.show();
    window.activateWindow();
    QApplication::processEvents();

    EXPECT_TRUE(table->addFirstResponder(field));
    // Registering the same field twice is refused and leaves the count at 1.
    EXPECT_FALSE(table->addFirstResponder(field));
    EXPECT_EQ(table->registeredCount(), 1);
    field->setFocus();
    QApplication::processEvents();
    // Without focus at the start, the later focus checks would prove nothing about the table.
    if (!field->hasFocus()) {
        GTEST_SKIP() << "the platform gives no keyboard focus here";
    }
    EXPECT_EQ(table->currentFirstResponder(), field);

    // Row and header rectangles are in content coordinates; subtracting the scroll offset gives
    // the viewport point that clickAt expects.
    const QPoint row = table->rectForRow({1, 0}).center() - table->contentOffset();
    clickAt(table->viewport(), row);
    EXPECT_TRUE(field->hasFocus()) << "a row click leaves the editing alone";
    const QPoint header = table->rectForHeader(1).center() - table->contentOffset();
    clickAt(table->viewport(), header);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(table->currentFirstResponder(), nullptr);
}

TEST(TestScreen, TheStepperDrivesTheProgressBar) {
    InstantAnimations instant;
    TestViewController screen;
    screen.resize(320, 480);
    screen.loadViewIfNeeded();
    EXPECT_DOUBLE_EQ(screen.progressBar()->progressValue(), 0.5);
    screen.stepper()->setValue(8);
    EXPECT_DOUBLE_EQ(screen.progressBar()->progressValue(), 0.8);
    EXPECT_FALSE(screen.shouldRotateTo(Orientation::LandscapeLeft));
}
