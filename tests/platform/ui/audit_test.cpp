// The walk's check of what the window shows: texts that do not fit their place, buttons whose text
// touches their edges, and Latin words; and the readable middle of a wide window.
#include "platform/ui/layoutaudit.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using platform::ui::LayoutAudit;

namespace {

// Pairs a text in UTF-8 with the Latin words the check must report for it, in order; an empty list
// means the text passes.
struct LatinCase {
    const char* text;
    QStringList words;
};

TEST(LayoutAudit, LatinWordsAreFoundButNamesAddressesAndKeysAreNot) {
    // The rows show where the line is drawn: "Tivra (1)" gives "Tivra" without the number, and
    // "Push-уведомления" gives only the part before the hyphen, while "Wi-Fi", "Enter", a mail
    // address, a host with a port and a link give nothing.
    const LatinCase cases[] = {
        {"Нет подключения к сети", {}},
        {"Не удаётся подключиться: alice", {"alice"}},
        {"Tivra (1)", {"Tivra"}},
        {"Учётная запись KVIM", {}},
        {"ivan@example.test", {}},
        {"Сервер mmp.example.test:5190", {}},
        {"https://tivra.invalid/help", {}},
        {"Только по Wi-Fi", {}},
        {"Отправка по Enter.", {}},
        {"Push-уведомления", {"Push"}},
        {"36 лет, Овен", {}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
    // names the row that failed.
    for (const LatinCase& c : cases) {
        EXPECT_EQ(LayoutAudit::latinWords(QString::fromUtf8(c.text)), c.words) << c.text;
    }
}

TEST(LayoutAudit, ATextWiderOrTallerThanItsPlaceIsClipped) {
    QWidget parent;
    parent.resize(300, 200);
    auto* label = new QLabel(QStringLiteral("Закрыть все чаты"), &parent);
    label->setGeometry(0, 0, 300, 30);
    EXPECT_TRUE(LayoutAudit::problemsOf(label).isEmpty());
    // Half the text's width as measured in the label's own font, so it is too narrow whatever font
    // the machine has.
    label->setGeometry(0, 0, label->fontMetrics().horizontalAdvance(label->text()) / 2, 30);
    // ASSERT stops the test here if the list is empty, since first() needs at least one element.
    ASSERT_EQ(LayoutAudit::problemsOf(label).size(), 1);
    EXPECT_TRUE(LayoutAudit::problemsOf(label).first().startsWith(QLatin1String("clipped")));
    // The width is ample again, so only the height can be reported.
    label->setGeometry(0, 0, 300, label->fontMetrics().height() / 2);
    EXPECT_EQ(LayoutAudit::problemsOf(label).size(), 1) << "too low";

    // Word wrap: room for the lines, or not; a label that sticks out of its parent is cut by it.
    label->setWordWrap(true);
    label->setText(QStringLiteral("Звонков пока нет. Звонить можно будет в одной из следующих версий."));
    label->setGeometry(0, 0, 120, 200);
    EXPECT_TRUE(LayoutAudit::problemsOf(label).isEmpty());
    // Room for one line and 2 pixels more, while the sentence needs several lines at a width of
    // 120.
    label->setGeometry(0, 0, 120, label->fontMetrics().height() + 2);
    EXPECT_EQ(LayoutAudit::problemsOf(label).size(), 1);
    label->setWordWrap(false);
    label->setText(QStringLiteral("Чаты"));
    // The label spans x from 280 to 380 in a parent 300 wide, so only its first 20 pixels show.
    // Aligning the text right puts it in the part that is cut off.
    label->setGeometry(280, 0, 100, 30);
    label->setAlignment(Qt::AlignRight);
    ASSERT_EQ(LayoutAudit::problemsOf(label).size(), 1);
    EXPECT_TRUE(LayoutAudit::problemsOf(label).first().contains(QLatin1String("cut by")));
}

// An empty field's hint wraps at the field's width: it is cut only where its lines need more height.
TEST(LayoutAudit, AFieldsHintIsCutOnlyWhereItsLinesDoNotFit) {
    QPlainTextEdit field;
    field.setPlaceholderText(QStringLiteral("Расскажите, что случилось или чего не хватает"));
    // Heights are counted in the field's own line spacing, which keeps both cases valid for any
    // font.
    const int line = field.fontMetrics().lineSpacing();
    field.resize(200, 5 * line + 20);
    field.show();
    EXPECT_TRUE(LayoutAudit::problemsOf(&field).isEmpty()) << "room for its lines";
    field.resize(200, line + 16);
    ASSERT_EQ(LayoutAudit::problemsOf(&field).size(), 1);
    EXPECT_TRUE(LayoutAudit::problemsOf(&field).first().startsWith(QLatin1String("clipped")));
    // The size stays too low for the hint; only the text changes, and QPlainTextEdit paints its
    // placeholder only while it is empty.
    field.setPlainText(QStringLiteral("текст"));
    EXPECT_TRUE(LayoutAudit::problemsOf(&field).isEmpty()) << "a field with text shows no hint";
}

TEST(LayoutAudit, AButtonsTextNeedsRoomBesideIt) {
    QPushButton button(QStringLiteral("Подключиться"));
    const int text = button.fontMetrics().horizontalAdvance(button.text());
    button.resize(text + 2 * LayoutAudit::kButtonPadding + 4, 40);
    EXPECT_TRUE(LayoutAudit::problemsOf(&button).isEmpty());
    // The text itself fits, but with 1 pixel on each side, so this is reported as "tight"; below
    // the text's own width the same button becomes "clipped".
    button.resize(text + 2, 40);
    ASSERT_EQ(LayoutAudit::problemsOf(&button).size(), 1);
    EXPECT_TRUE(LayoutAudit::problemsOf(&button).first().startsWith(QLatin1String("tight")));
    button.resize(text - 10, 40);
    EXPECT_TRUE(LayoutAudit::problemsOf(&button).first().startsWith(QLatin1String("clipped")));
}

TEST(WindowWidth, ScreensKeepToAReadableWidthInTheMiddleOfAWideWindow) {
    platform::ui::Window window;
    auto* root = new platform::ui::Screen;
    window.setRootScreen(root);
    window.show();
    // Resized after show(), because Qt holds back the resize event of a hidden widget until it is
    // shown.
    window.resize(360, 640);
    EXPECT_EQ(root->geometry(), QRect(0, 0, 360, 640));
    window.resize(1200, 800);
    const int w = platform::ui::Window::kMaxContentWidth;
    // The spare width is halved: were w 600, the left edge would be at 300. The height is not
    // limited.
    EXPECT_EQ(root->geometry(), QRect((1200 - w) / 2, 0, w, 800));
    EXPECT_EQ(window.minimumSize(), platform::ui::Window::kMinimumSize);
}

} // namespace
