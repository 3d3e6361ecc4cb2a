// The keyboard handler of forms: the managed table's inset follows the keyboard over it, once per show.
#include "Classes/uikit/utils/keyboardhandler.h"
#include "platform/ui/tableview.h"

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using uikit::KeyboardHandler;

namespace {

class FakeKeyboard final : public uikit::KeyboardSource {
public:
    bool isVisible() const override { return visible; }
    QRectF rectangle() const override { return visible ? rect : QRectF(); }
    void show(const QRectF& r) {
        rect = r;
        visible = true;
        Q_EMIT changed();
    }
    void hide() {
        visible = false;
        Q_EMIT changed();
    }
    bool visible = false;
    QRectF rect;
};

} // namespace

TEST(KeyboardHandler, TheTablesInsetFollowsTheKeyboardOverItOncePerShow) {
    QWidget owner;
    owner.resize(360, 640);
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new platform::ui::TableView(platform::ui::TableStyle::Plain, &owner);
    layout->addWidget(table);
    auto* field = new QLineEdit(table->viewport());
    QLineEdit outside;
    owner.show();
    const QRect inWindow(table->mapToGlobal(QPoint(0, 0)), table->size());
    ASSERT_GT(inWindow.height(), 300);

    FakeKeyboard keyboard;
    QStringList heard;
    KeyboardHandler::Callbacks callbacks;
    callbacks.willShow = [&](KeyboardHandler&) { heard << QStringLiteral("will show"); };
    callbacks.didShow = [&](KeyboardHandler&) { heard << QStringLiteral("did show"); };
    callbacks.willHide = [&](KeyboardHandler&) { heard << QStringLiteral("will hide"); };
    callbacks.didHide = [&](KeyboardHandler&) { heard << QStringLiteral("did hide"); };
    KeyboardHandler handler(&owner, table, callbacks, &keyboard);

    // A keyboard that comes before any field began editing waits for one of the owner's fields.
    const QRectF frame(inWindow.left(), inWindow.bottom() + 1 - 240, inWindow.width(), 240);
    keyboard.show(frame);
    EXPECT_EQ(table->contentInsets().bottom(), 0);
    handler.onBeginEditing(&outside);
    EXPECT_EQ(table->contentInsets().bottom(), 0);
    handler.onBeginEditing(field);
    EXPECT_EQ(handler.firstResponder(), field);
    EXPECT_EQ(table->contentInsets().bottom(), 240);
    EXPECT_EQ(heard, QStringList{QStringLiteral("will show")});

    // Another show while it is up adds nothing; a hide takes back what was added.
    keyboard.show(frame);
    EXPECT_EQ(table->contentInsets().bottom(), 240);
    keyboard.hide();
    EXPECT_EQ(table->contentInsets().bottom(), 0);
    EXPECT_FALSE(handler.isKeyboardVisible());
    EXPECT_EQ(heard.mid(1), (QStringList{QStringLiteral("will show"), QStringLiteral("did show"),
                                         QStringLiteral("will hide"), QStringLiteral("did hide")}));

    // With layout off the inset stays as it is; a keyboard below the table covers nothing.
    handler.setCanLayout(false);
    keyboard.show(frame);
    EXPECT_EQ(table->contentInsets().bottom(), 0);
    keyboard.hide();
    handler.setCanLayout(true);
    keyboard.show(frame.translated(0, 240));
    EXPECT_EQ(table->contentInsets().bottom(), 0);
}
