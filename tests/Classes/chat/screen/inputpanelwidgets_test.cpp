// The input panel's widgets: the controls of each mode, the content panels' buttons, the text field's
// Return key and its relay of message actions, and the quick sharing menu's locks.
#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/chattextview.h"
#include "Classes/chat/screen/quicksharingview.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/animation.h"
#include "platform/ui/layoutaudit.h"
#include "tests/support/testsupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace chatscreen;

namespace {

// Stands in for the presenter behind the text field. It notes the action and the row it was called
// with, in order, so a test can check both which calls arrived and that refused ones left no
// trace. The other overrides are empty or return a fixed answer.
class RecordingMenuDelegate : public CustomImageViewDelegate {
public:
    QStringList calls;
    bool firstResponderExist() const override { return true; }
    void setClickedRow(int) override {}
    void setEditActionOwner(bool) override {}
    void singleTapDetected(QPoint, int) override {}
    void copyClicked(int row) override { calls.append(QStringLiteral("copy %1").arg(row)); }
    void quoteClicked(int row) override { calls.append(QStringLiteral("quote %1").arg(row)); }
    void deleteClicked(int row) override { calls.append(QStringLiteral("delete %1").arg(row)); }
    void forwardClicked(int row) override { calls.append(QStringLiteral("forward %1").arg(row)); }
    void searchClicked(int row) override { calls.append(QStringLiteral("search %1").arg(row)); }
};

} // namespace

TEST(InputPanelWidgets, EachModeShowsItsControlsAndPanel) {
    ChatInputPanel panel;
    ChatInputPanel::Options o;
    o.callAvailable = false;
    panel.configure(o);
    panel.resize(360, 400);
    // isVisible() is true only for a widget whose ancestors are shown too, so the panel has to be
    // on screen before the visibility checks mean anything.
    panel.show();

    panel.moveToMode(InputPanelMode::Text);
    EXPECT_EQ(panel.preferredHeight(), 44);
    EXPECT_TRUE(panel.collapsedLabel()->isVisible());
    EXPECT_TRUE(panel.quickAttachButton()->isVisible());
    EXPECT_FALSE(panel.quickCallButton()->isVisible());
    EXPECT_FALSE(panel.sendButton()->isVisible());
    EXPECT_FALSE(panel.textView()->isVisible());
    // Without a call button the label reaches to the quick attach button.
    EXPECT_LE(panel.collapsedLabel()->geometry().right(), panel.quickAttachButton()->x());
    EXPECT_EQ(panel.collapsedText(), QStringLiteral("Напишите сообщение…"));

    panel.moveToMode(InputPanelMode::Smiles);
    // The pointer is kept past the next mode change, so that the test can see this same panel
    // hidden when Share takes its place.
    QWidget* smiles = panel.contentPanel(InputPanelMode::Smiles);
    ASSERT_TRUE(smiles);
    EXPECT_TRUE(smiles->isVisible());
    EXPECT_EQ(smiles->height(), 216); // exactly the phone keyboard's place
    // findChildren() searches the whole subtree, so the count also fails if the panel gains a
    // picture button that is no emoticon.
    EXPECT_EQ(smiles->findChildren<PictureButton*>().size(), kEmoticonCount);
    EXPECT_TRUE(panel.sendButton()->isVisible());
    EXPECT_TRUE(panel.arrow()->isVisible());
    EXPECT_EQ(panel.smileButton()->normalPicture(), QStringLiteral("icon_smiles_active.png"));

    panel.moveToMode(InputPanelMode::Share);
    EXPECT_FALSE(smiles->isVisible()); // one panel at a time
    EXPECT_EQ(panel.panelActions(InputPanelMode::Share).size(), 6);

    panel.moveToMode(InputPanelMode::Keyboard);
    EXPECT_FALSE(panel.arrow()->isVisible());
    // The height is built from the panel's current text row, not a fixed number, because the row
    // depends on the text view. The 44 is the controls row, as in the layout test.
    EXPECT_EQ(panel.preferredHeight(), int(panel.textRowHeight() + 44)); // no keyboard to make room for
}

// The options decide the contents before any mode is shown: a conference loses Sms but keeps
// WakeUp. With vav and phoneContact set, WakeUp moves from Share to the Add panel, where it stands
// beside Sms, and the default mode becomes Sms.
TEST(InputPanelWidgets, PanelsOfferWhatTheContactCanTake) {
    ChatInputPanel panel;
    ChatInputPanel::Options conference;
    conference.conference = true;
    panel.configure(conference);
    EXPECT_FALSE(panel.panelActions(InputPanelMode::Share).contains(ChatAction::Sms));
    EXPECT_TRUE(panel.panelActions(InputPanelMode::Share).contains(ChatAction::WakeUp));

    ChatInputPanel::Options uvo;
    uvo.vav = true;
    uvo.phoneContact = true;
    // The same panel is configured a second time, so the new options must replace the
    // conference's: Sms, which was left out of Share for the conference, is offered again here
    // under Add.
    panel.configure(uvo);
    EXPECT_FALSE(panel.panelActions(InputPanelMode::Share).contains(ChatAction::WakeUp));
    EXPECT_EQ(panel.panelActions(InputPanelMode::Add),
              (QList<ChatAction>{ChatAction::Sms, ChatAction::WakeUp}));
    EXPECT_EQ(panel.defaultMode(), InputPanelMode::Sms);

    panel.resize(360, 300);
    panel.show();
    panel.moveToMode(InputPanelMode::Sms);
    EXPECT_TRUE(panel.smsButton()->isVisible());
    EXPECT_FALSE(panel.smileButton()->isVisible());
    // One signal carries the action for both the separate SMS button and the buttons of the
    // content panels. The spy is set up once and collects both clicks.
    QSignalSpy actions(&panel, &ChatInputPanel::actionClicked);
    QTest::mouseClick(panel.smsButton(), Qt::LeftButton);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0][0].value<ChatAction>(), ChatAction::Sms);

    panel.moveToMode(InputPanelMode::Share);
    InputPanelActionButton* photo = panel.actionButton(ChatAction::TakePhoto);
    ASSERT_TRUE(photo->isVisible());
    QTest::mouseClick(photo, Qt::LeftButton);
    // The earlier SMS click is still the first entry of the spy, so the photo click is read from
    // the last one.
    EXPECT_EQ(actions.last()[0].value<ChatAction>(), ChatAction::TakePhoto);
}

// The action buttons' pictures and titles come from the app's button list, one entry a type, and each
// picture it names exists.
TEST(InputPanelWidgets, TheActionButtonsComeFromTheButtonList) {
    const struct {
        ChatAction action;
        const char* picture;
        const char* title;
    } cases[] = {
        {ChatAction::Sms, "action_sms", "_chat_share_sms"},
        {ChatAction::WakeUp, "action_wakeup", "_chat_share_wakeup"},
        {ChatAction::ShareLocation, "action_location", "_chat_share_location"},
        {ChatAction::TakePhoto, "action_photo", "_chat_share_photo"},
        {ChatAction::RecordVideo, "action_video", "_chat_share_video"},
        {ChatAction::Library, "action_library", "_chat_share_library"},
    };
    for (const auto& c : cases) {
        const QString picture = QString::fromLatin1(c.picture);
        // The list holds a base name and the panel derives the pair from it: "action_sms" gives
        // "action_sms.png" for the normal state and "action_sms_pressed.png" for the pressed one,
        // in that order.
        EXPECT_EQ(ChatInputPanel::actionButtonPictures(c.action),
                  (QStringList{picture + QStringLiteral(".png"), picture + QStringLiteral("_pressed.png")}))
            << c.picture;
        EXPECT_EQ(ChatInputPanel::actionButtonTitleKey(c.action), QString::fromLatin1(c.title));
        // The localized title has to differ from its key, so a button that would show the raw key
        // fails here.
        EXPECT_NE(uikit::loc(ChatInputPanel::actionButtonTitleKey(c.action)), QString::fromLatin1(c.title));
    }
}

// Covers the Return key in both settings: plain, with Ctrl, with Shift and during input method
// composition. The text is checked along with the signal, because a key that sends must not also
// leave a line break behind.
TEST(InputPanelWidgets, ReturnSendsOnlyWhenAskedAndNeverWhileComposing) {
    ChatTextView view;
    view.resize(600, 40);
    view.show();
    QSignalSpy returns(&view, &ChatTextView::returnPressed);
    QSignalSpy inserts(&view, &ChatTextView::insertingText);
    QTest::keyClicks(&view, QStringLiteral("ab"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(returns.size(), 0);
    EXPECT_EQ(view.text(), QStringLiteral("ab\n"));
    // The two letters and the line break each count as one insertion, which makes three.
    EXPECT_EQ(inserts.size(), 3);
    // Return adds a line by default; the empty field says so, and Ctrl+Return sends all the same.
    view.setReturnSends(false);
    EXPECT_EQ(view.placeholderText(), uikit::loc(QStringLiteral("_chat_return_breaks_line_hint")));
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(returns.size(), 1);
    EXPECT_EQ(view.text(), QStringLiteral("ab\n"));
    // The spy is emptied so that the count of 1 further down belongs to the sending setting alone.
    returns.clear();

    view.setReturnSends(true);
    EXPECT_EQ(view.placeholderText(), uikit::loc(QStringLiteral("_chat_return_sends_hint")));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(returns.size(), 1);
    // With sending on, Shift+Return still breaks the line. It also adds nothing to the spy: the
    // count is still 1 at the end of the test.
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(view.text(), QStringLiteral("ab\n\n"));

    // An event with preedit text and no commit string leaves the field in the middle of a
    // composition. Return then belongs to the input method, so the number of sends must not grow.
    QInputMethodEvent composing(QStringLiteral("пр"), {});
    QCoreApplication::sendEvent(&view, &composing);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(returns.size(), 1);
}

// The empty field's hint fits the field of a narrow window: there it names only the key that sends.
TEST(InputPanelWidgets, TheFieldsHintFitsItsWidth) {
    // Both settings are tried at both widths, since each has its own hint and either could be too
    // long. The audit must find no problem in any of the four cases, and the text check then tells
    // whether the hint was shortened.
    for (const bool sends : {true, false}) {
        const QString whole = uikit::loc(sends ? QStringLiteral("_chat_return_sends_hint")
                                               : QStringLiteral("_chat_return_breaks_line_hint"));
        for (const int width : {360, 800}) {
            ChatInputPanel panel;
            panel.configure(ChatInputPanel::Options{});
            panel.textView()->setReturnSends(sends);
            panel.show();
            panel.moveToMode(InputPanelMode::Keyboard);
            // The height is asked for after the mode change because it depends on the mode: the
            // collapsed height would leave no room for the text row.
            panel.resize(width, panel.preferredHeight());
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            ASSERT_TRUE(panel.textView()->isVisible());
            ChatTextView* field = panel.textView();
            EXPECT_TRUE(platform::ui::LayoutAudit::problemsOf(field).isEmpty())
                << width << ": "
                << platform::ui::LayoutAudit::problemsOf(field).join(QLatin1Char(' ')).toStdString();
            if (width == 800) {
                EXPECT_EQ(field->placeholderText(), whole);
            } else {
                EXPECT_NE(field->placeholderText(), whole) << field->viewport()->width();
                EXPECT_TRUE(field->placeholderText().contains(QStringLiteral("Enter — отправить")));
            }
        }
    }
}

// Walks through the states in order: the field owns the edit menu, a bubble owns it but there is
// no delegate, a bubble owns it with a delegate, and back. The relay answers true only in the
// third state.
TEST(InputPanelWidgets, TheFieldRelaysMessageActionsOnlyWhileABubbleOwnsThem) {
    ChatTextView view;
    RecordingMenuDelegate delegate;
    EXPECT_FALSE(view.performMessageAction(QStringLiteral("copy"))); // its own menu works
    view.setEditActionOwner(false);
    EXPECT_FALSE(view.performMessageAction(QStringLiteral("copy"))); // no presenter yet: nothing
    view.setMenuDelegate(&delegate);
    EXPECT_TRUE(view.performMessageAction(QStringLiteral("copy")));
    EXPECT_TRUE(view.performMessageAction(QStringLiteral("quote")));
    // Owning the menu is not enough: "paste" is not among the actions handed on, even while "copy"
    // and "quote" are.
    EXPECT_FALSE(view.canPerformMessageAction(QStringLiteral("paste")));
    // The field has no row of its own to name and passes -1. The two refused copies before the
    // delegate was set are missing from the list, so nothing was queued for later.
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("copy -1"), QStringLiteral("quote -1")}));
    view.setEditActionOwner(true);
    EXPECT_FALSE(view.canPerformMessageAction(QStringLiteral("quote")));
}

// The buttons pop in one after another: each waits for its step, shows small, grows past its size and
// settles; a fifth one pops with the first step.
TEST(InputPanelWidgets, QuickMenuButtonsPopInTurn) {
    // For the buttons listed, index 0 appears at 0.25 and index 3 at 0.625, which is 0.25 + index
    // * 0.125. The largest zoom of 1.13 comes 0.125 later and rest another 0.125 later. Index 4
    // does not follow this: it is visible from 0 and rests at 0.375. The last entry checks that a
    // button is at rest when the run ends.
    const struct {
        int index;
        qreal progress;
        qreal opacity;
        qreal zoom;
    } cases[] = {
        {0, 0, 0, 0.87},   {0, 0.25, 1, 0.87},  {0, 0.375, 1, 1.13}, {0, 0.5, 1, 1},
        {3, 0.5, 0, 0.87}, {3, 0.625, 1, 0.87}, {3, 0.75, 1, 1.13},  {3, 0.875, 1, 1},
        {4, 0, 1, 0.87},   {4, 0.25, 1, 1.13},  {4, 0.375, 1, 1},    {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const QuickSharingView::Pop pop = QuickSharingView::popAt(c.index, c.progress);
        EXPECT_EQ(pop.opacity, c.opacity) << c.index << " at " << c.progress;
        EXPECT_EQ(pop.zoom, c.zoom) << c.index << " at " << c.progress;
    }
}

TEST(InputPanelWidgets, QuickMenuOpensOnceAndTakesClicksOnlyWhenOpen) {
    QWidget host;
    host.resize(360, 640);
    host.show();
    // The menu is a child of the host and both live on the stack. Declared after the host, it is
    // destroyed first; the other way round the host's destructor would delete it.
    QuickSharingView menu(&host);
    menu.setButtonPictures({QStringLiteral("quick_sharing_icon_new_photo.png"),
                            QStringLiteral("quick_sharing_icon_new_video.png"),
                            QStringLiteral("quick_sharing_icon_media_from_gallery.png"),
                            QStringLiteral("quick_sharing_icon_alarm.png")});
    menu.showAnimated();
    ASSERT_TRUE(menu.isAnimating());
    EXPECT_TRUE(menu.testAttribute(Qt::WA_TransparentForMouseEvents)); // locked while it opens
    // It opens with the close button turned back, which turns to rest as the panels grow.
    EXPECT_LT(menu.progress(), 1);
    // The turn falls in step with the progress: a quarter of the way through, the button still has
    // three quarters of kCloseStartTurn left. The progress is read from the menu itself, so the
    // check does not depend on how fast the animation runs.
    EXPECT_NEAR(menu.closeButton()->pictureTurn(), QuickSharingView::kCloseStartTurn * (1 - menu.progress()),
                1e-9);
    menu.showAnimated(); // a second tap does nothing
    // A second run that built the buttons again would show up as more than four here.
    EXPECT_EQ(menu.buttons().size(), 4);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !menu.isAnimating(); }));
    EXPECT_TRUE(menu.isMenuVisible());
    EXPECT_FALSE(menu.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(menu.closeButton()->pictureTurn(), 0);
    for (PictureButton* b : menu.buttons()) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->pictureZoom(), 1);
    }

    // The signal carries the button's place in the list given to setButtonPictures(), so the
    // fourth picture reports 3.
    QSignalSpy clicks(&menu, &QuickSharingView::buttonClicked);
    QTest::mouseClick(menu.buttons()[3], Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 3);

    // Closing is animated as well, so the two visibility checks have to wait for its end.
    // Afterwards both the menu's own state and the widget are hidden.
    QTest::mouseClick(menu.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !menu.isAnimating(); }));
    EXPECT_FALSE(menu.isMenuVisible());
    EXPECT_FALSE(menu.isVisible());
}
