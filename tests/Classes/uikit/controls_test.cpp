// The gradient label's fitting and truncation, styled button pictures, and the small controls.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/inputs.h"
#include "Classes/uikit/widgets/searchbar.h"
#include "Classes/uikit/widgets/tapthroughview.h"
#include "platform/foundation/clock.h"
#include "platform/ui/animation.h"
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <QTest>
#include <gtest/gtest.h>

using namespace uikit;

TEST(GradLabel, FitsTheFontFromOnePointBelowAndDrawsNothingAtSixOrLess) {
    GradLabel label;
    label.resize(400, 30);
    QFont f(QStringLiteral("Inter"));
    f.setPointSizeF(20);
    label.setLabelFont(f);
    label.setText(QStringLiteral("Иван"));
    ASSERT_TRUE(label.workingFont().has_value());
    EXPECT_DOUBLE_EQ(label.workingFont()->pointSizeF(), 19);
    f.setPointSizeF(6);
    label.setLabelFont(f);
    EXPECT_FALSE(label.workingFont().has_value());
    f.setPointSizeF(6.5);
    label.setLabelFont(f);
    label.resize(1, 30);
    ASSERT_TRUE(label.workingFont().has_value());
    EXPECT_DOUBLE_EQ(label.workingFont()->pointSizeF(), 5.5);
}

TEST(GradLabel, TruncatesAtTheTailHeadOrMiddle) {
    GradLabel label;
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(14);
    label.setLabelFont(f);
    label.setText(QStringLiteral("Александр"));
    label.resize(1, 20); // too narrow for any of it
    label.setTruncation(GradLabel::Truncation::Tail);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("А…"));
    label.setTruncation(GradLabel::Truncation::Head);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("…р"));
    label.setText(QStringLiteral("abc"));
    label.setTruncation(GradLabel::Truncation::Middle);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("a…c"));
    label.setTruncation(GradLabel::Truncation::None);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("abc"));
    label.resize(500, 20);
    label.setText(QStringLiteral("Александр"));
    label.setTruncation(GradLabel::Truncation::Tail);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("Александр"));
}

TEST(StyledButton, PicturesByType) {
    EXPECT_EQ(StyledButton::imageNamesForType(273),
              (QStringList{QStringLiteral("big_red_button_darkback"),
                           QStringLiteral("big_red_button_pressed"), QStringLiteral("big_button_inactive")}));
    EXPECT_EQ(StyledButton::imageNamesForType(276).first(), QStringLiteral("big_green_button_darkback"));
    EXPECT_EQ(StyledButton::imageNamesForType(8 | 4 | 2).first(),
              QStringLiteral("small_blue_button_lightback"));
    EXPECT_TRUE(StyledButton::imageNamesForType(16 | 256).first().isEmpty());
}

TEST(StyledButton, TheSmallRedButtonIsRedAndTheLabelsTakeTheirColours) {
    UVOSmallRedButton red;
    red.setText(QStringLiteral("Удалить"));
    red.resize(80, 30);
    const QColor ground = red.grab().toImage().pixelColor(6, 15);
    EXPECT_GT(ground.red(), ground.green() + 40) << ground.name().toStdString();

    UVOLabel caption(QStringLiteral("Что-то пошло не так?"));
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), UVOLabel::textColor());
    EXPECT_EQ(caption.textFormat(), Qt::PlainText);
    KVLinkLabel info(QStringLiteral("<b>x</b>"));
    const AppearanceManager& am = AppearanceManager::sharedManager();
    EXPECT_EQ(info.palette().color(QPalette::WindowText),
              am.colorForKey(QStringLiteral("kAppearance_Scheme_RegOptionInfoColor")));
    EXPECT_EQ(info.font(), am.fontForKey(QStringLiteral("kAppearance_RegOptionInfoFont")).value_or(QFont()));
    EXPECT_EQ(info.textFormat(), Qt::PlainText);
}

// The UVO screens' green bar buttons: green faces, the back button sized to its title (24 without one)
// and its title cut at the tail when the button is narrower.
TEST(StyledButton, TheGreenBarButtonsAreGreenAndTheBackButtonFitsItsTitle) {
    EXPECT_EQ(UVOGreenBackButton::calcButtonWidthForText(QString()), 24);
    EXPECT_EQ(UVOGreenBackButton::calcButtonWidthForText(QStringLiteral("")), 24);
    const QString title = QStringLiteral("Контакты");
    EXPECT_EQ(UVOGreenBackButton::calcButtonWidthForText(title),
              QFontMetrics(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 13)).horizontalAdvance(title) +
                  24);
    UVOGreenBackButton back;
    back.setText(title);
    EXPECT_EQ(back.sizeHint().width(), UVOGreenBackButton::calcButtonWidthForText(title));
    UVOGreenPlainButton plain;
    for (UVOBaseButton* button : {static_cast<UVOBaseButton*>(&back), static_cast<UVOBaseButton*>(&plain)}) {
        button->resize(90, 30);
        const QColor ground = button->grab().toImage().pixelColor(30, 22);
        EXPECT_GT(ground.green(), ground.red() + 30) << ground.name().toStdString();
    }
}

// A big button's title moves into one gradient label over the whole button, which follows its size and
// lets clicks through; the label styles and the white style of a button.
TEST(StyledButton, ABigButtonsTitleIsOneGradientLabelOverIt) {
    StyledButton send(StyledButton::Big | StyledButton::Green, QStringLiteral("Отправить"));
    send.resize(200, 44);
    GradLabel* label = configureLabelForBigButton(&send);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Отправить"));
    EXPECT_TRUE(send.text().isEmpty());
    EXPECT_EQ(send.accessibleName(), QStringLiteral("Отправить"));
    EXPECT_EQ(label->geometry(), send.rect());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    send.setText(QStringLiteral("Ещё раз"));
    EXPECT_EQ(configureLabelForBigButton(&send), label);
    EXPECT_EQ(label->text(), QStringLiteral("Ещё раз"));
    EXPECT_EQ(send.findChildren<GradLabel*>().size(), 1);
    send.show();
    send.resize(260, 50);
    EXPECT_EQ(label->geometry(), QRect(0, 0, 260, 50));

    GradLabel title;
    applyDefaultStyleToGradLabel(&title);
    title.setText(QStringLiteral("Заголовок"));
    title.resize(200, 30);
    EXPECT_FALSE(title.grab().toImage().isNull());

    UVOSmallModestButton plain;
    const QColor before = plain.palette().color(QPalette::ButtonText);
    applyCustomStyle(2, &plain);
    EXPECT_EQ(plain.palette().color(QPalette::ButtonText), before);
    applyCustomStyle(1, &plain);
    EXPECT_EQ(plain.palette().color(QPalette::ButtonText), QColor(Qt::white));
}

TEST(Controls, SwitcherSliderAndCheckWorkByKeyboardAndMouse) {
    JeansStyle::install();
    platform::ui::InstantAnimations instant;
    KVSwitcher switcher;
    switcher.show();
    QTest::keyClick(&switcher, Qt::Key_Space);
    EXPECT_TRUE(switcher.isOn());

    KVSlider slider;
    slider.resize(280, 40);
    slider.show();
    int completed = 0, returned = 0;
    QObject::connect(&slider, &KVSlider::completed, [&] { ++completed; });
    QObject::connect(&slider, &KVSlider::returned, [&] { ++returned; });
    // A short drag slides back; the label fades as the rider travels.
    const int y = slider.height() / 2;
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(int(slider.riderX() + 15), y));
    QTest::mouseMove(&slider, QPoint(80, y));
    EXPECT_LT(slider.labelOpacity(), 1.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(80, y));
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(slider.riderX(), 0);
    QTest::keyClick(&slider, Qt::Key_Return);
    EXPECT_EQ(completed, 1);

    MCCheckButton check;
    check.customMarker = 5;
    std::pair<bool, int> got{false, 0};
    QObject::connect(&check, &MCCheckButton::checkChangedByUI, [&](bool c, int m) { got = {c, m}; });
    check.setChecked(true); // by program: no report
    EXPECT_EQ(got.second, 0);
    check.click();
    EXPECT_EQ(got, std::make_pair(false, 5));
}

TEST(SearchBar, IconHidesWhileTypingAndCancelClears) {
    JeansStyle::install();
    SearchBarWithCustomization bar;
    bar.resize(320, 44);
    bar.setHideCancelButton(false);
    bar.show();
    EXPECT_TRUE(bar.isSearchIconVisible());
    QString last;
    QObject::connect(&bar, &SearchBarWithCustomization::textChanged, [&](const QString& t) { last = t; });
    QTest::keyClicks(bar.searchTextField(), QStringLiteral("ivan"));
    EXPECT_EQ(last, QStringLiteral("ivan"));
    EXPECT_FALSE(bar.isSearchIconVisible());
    int cancelled = 0;
    QObject::connect(&bar, &SearchBarWithCustomization::cancelled, [&] { ++cancelled; });
    bar.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(bar.text().isEmpty());
    EXPECT_LT(bar.searchTextField()->geometry().right(), bar.cancelButton()->geometry().left());
}

// The UVO screens' search bar is drawn on its tint, with the search button's picture under Cancel.
TEST(SearchBar, TheUvoBarIsOnItsTintWithItsButtonsPicture) {
    UVOSearchBar bar;
    bar.resize(320, 44);
    bar.setHideCancelButton(false);
    bar.show();
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), UVOSearchBar::tintColor());
    const QRect cancel = bar.cancelButton()->geometry();
    ASSERT_TRUE(cancel.isValid());
    EXPECT_NE(shot.pixelColor(cancel.center().x(), cancel.top() + 3), UVOSearchBar::tintColor());
}

TEST(Inputs, IconButtonSizesCoveredTextAndDelays) {
    MCButton button;
    button.resize(10, 30);
    button.sizeToFit();
    EXPECT_EQ(button.width(), 45);
    QImage icon(16, 16, QImage::Format_ARGB32);
    button.setIconImage(icon);
    button.setText(QStringLiteral("Позвонить"));
    button.sizeToFit();
    EXPECT_EQ(button.titleLeftInset(), 22);
    EXPECT_EQ(button.width(),
              std::min(140, button.fontMetrics().horizontalAdvance(button.text())) + 20 + 16 + 12);

    MCCoveredTextView text;
    text.setText(QStringLiteral("О себе"));
    EXPECT_TRUE(text.isCovered());
    EXPECT_TRUE(text.hasText());

    platform::FakeClockScope clock;
    QObject context;
    int fired = 0;
    performAfterDelay(&context, 0.5, [&] { ++fired; });
    clock.clock.advance(499);
    EXPECT_EQ(fired, 0);
    clock.clock.advance(1);
    EXPECT_EQ(fired, 1);
}

// A container that lets clicks through where it has no child: a click on its child reaches the child, one
// beside it reaches the button underneath; disabled, it takes none.
TEST(TapThroughView, ClicksBesideItsChildrenReachWhatLiesUnder) {
    QWidget window;
    window.resize(200, 200);
    QPushButton under(&window);
    under.setGeometry(0, 0, 200, 200);
    TapThroughView over(&window);
    over.setGeometry(0, 0, 200, 200);
    QPushButton child(&over);
    child.setGeometry(10, 10, 40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(over.hitTest(QPoint(20, 20)), &child);
    EXPECT_EQ(over.hitTest(QPoint(120, 120)), nullptr);
    int underClicks = 0, childClicks = 0;
    QObject::connect(&under, &QPushButton::clicked, [&] { ++underClicks; });
    QObject::connect(&child, &QPushButton::clicked, [&] { ++childClicks; });
    QTest::mouseClick(window.childAt(20, 20), Qt::LeftButton);
    QTest::mouseClick(window.childAt(120, 120), Qt::LeftButton);
    EXPECT_EQ(childClicks, 1);
    EXPECT_EQ(underClicks, 1);
    // Moved, the child takes its clicks where it now is.
    child.move(100, 100);
    EXPECT_EQ(window.childAt(120, 120), &child);
    over.setEnabled(false);
    EXPECT_EQ(over.hitTest(QPoint(120, 120)), nullptr);
    EXPECT_EQ(window.childAt(120, 120), &under);
}

// An image view takes its image's size when asked, keeping its place.
TEST(ImageViews, AViewFitsItsImagesSize) {
    CenteredImageView view;
    view.setGeometry(5, 7, 10, 10);
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.setDevicePixelRatio(2);
    view.setImage(picture, false);
    EXPECT_EQ(view.size(), QSize(10, 10));
    view.setFitSizeImage(picture);
    EXPECT_EQ(view.geometry(), QRect(5, 7, 20, 15));
    view.setImage(QImage(), true);
    EXPECT_EQ(view.size(), QSize(0, 0));
    EXPECT_TRUE(deflateImageTo(QImage(), 1000).isNull());
    picture.fill(Qt::blue);
    EXPECT_EQ(deflateImageTo(picture, 100000).size(), QSize(40, 30));
}
