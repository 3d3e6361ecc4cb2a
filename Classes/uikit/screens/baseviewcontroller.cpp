/*
 * Lays out a one- or two-line navigation title and gives screens their shared bar behaviour. A
 * title change reaches the title view through the titleChanged signal, and the view then places
 * its two labels by its current height, shrinking the fonts when the bar is too low. The title
 * view exists from viewDidLoad() on; viewWillAppear() adds a back button where one is needed, then
 * fits the title and then the button pictures, in that order. The connection banner comes from one
 * factory shared by all screens and is built when a screen first needs it.
 */
#include "Classes/uikit/screens/baseviewcontroller.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/orientation.h"
#include "platform/ui/tableview.h"
#include "platform/ui/window.h"

#include <QFontMetricsF>
#include <QtMath>
#include <cmath>

namespace uikit {

BaseNavigationTitleView::BaseNavigationTitleView(QWidget* parent) : QWidget(parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    // The members hold no labels yet, so the loop goes over their addresses and fills them in.
    for (GradLabel** label : {&main_, &sub_}) {
        *label = new GradLabel(this);
        (*label)->setGradient(
            am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientStartColor")),
            am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientEndColor")));
        (*label)->setShadow(am.colorForKey(QStringLiteral("kAppearance_TextShadowColor")), QSizeF(0, 1), 2);
        (*label)->setLabelFont(am.fontForKey(QStringLiteral("kAppearance_NabbarTitleFont")).value_or(font()));
        (*label)->setTextAlignment(1);
        (*label)->setVerticalCentred(true);
        (*label)->setTruncation(GradLabel::Truncation::Tail);
    }
    // Two lines share 34 points: the second line reads smaller.
    mainFont_ = main_->labelFont();
    // Both full-size fonts are kept, because stackInLowBar() puts smaller copies on the labels and
    // relayout() has to get back to these.
    subFont_ = schemeFont(QStringLiteral("HelveticaNeue"), 15);
    sub_->setLabelFont(subFont_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Null and empty differ here: an empty, non-null subTitle clears the second line, and relayout()
// then gives the whole height to the first.
void BaseNavigationTitleView::setTitle(const QString& title, const QString& subTitle) {
    if (!title.isNull()) {
        main_->setText(title);
    }
    if (!subTitle.isNull()) {
        sub_->setText(subTitle);
    }
    setAccessibleName(main_->text());
    relayout();
}

void BaseNavigationTitleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

namespace {

// What a line of `font` really inks above its baseline: capitals, and with `accents` also accented
// capitals such as those of names; the status line below a name starts with a capital at most.
qreal inkAbove(const QFont& font, bool accents) {
    // Qt counts y downwards from the baseline, so the top of the ink is negative: a top of -13
    // means 13 above the baseline.
    const QFontMetricsF m(font);
    return accents ? -m.tightBoundingRect(QStringLiteral("ЙЁ")).top() : m.capHeight();
}

// ...and below it: the descenders.
qreal inkBelow(const QFont& font) {
    return QFontMetricsF(font).tightBoundingRect(QStringLiteral("руфgj")).bottom();
}

} // namespace

// Chooses between three layouts: one line, two lines at full size, and two shrunken lines in a bar
// below kHeight. Each branch sets margins and centring again, since the labels may still carry the
// values of another layout.
void BaseNavigationTitleView::relayout() {
    const QRect b = rect();
    if (sub_->text().isEmpty()) {
        main_->setLabelFont(mainFont_);
        main_->setMargins(0, 0);
        main_->setVerticalCentred(true);
        main_->setGeometry(b.translated(0, -2));
        sub_->setGeometry(QRect());
        return;
    }
    if (b.height() < kHeight) {
        stackInLowBar();
        return;
    }
    main_->setLabelFont(mainFont_);
    sub_->setLabelFont(subFont_);
    for (GradLabel* label : {main_, sub_}) {
        label->setMargins(0, 0);
        label->setVerticalCentred(true);
    }
    // At a height of 34 the first line gets 17 + 4 = 21 and the second 13. After the common shift
    // of 2 upwards they start at -2 and 19; with landscape set they start at 0 and 18, closer
    // together.
    const int mainHeight = b.height() / 2 + 4;
    QRect mainRect(b.x(), b.y(), b.width(), mainHeight);
    QRect subRect(b.x(), b.y() + mainHeight, b.width(), b.height() - mainHeight);
    if (landscape) {
        mainRect.translate(0, 2);
        subRect.translate(0, -1);
    }
    main_->setGeometry(mainRect.translated(0, -2));
    sub_->setGeometry(subRect.translated(0, -2));
}

void BaseNavigationTitleView::stackInLowBar() {
    // The landscape bar is lower than the two lines: both shrink, in proportion, until what they ink
    // fits one above the other, and each label is placed so that only its empty headroom lies outside
    // the bar.
    const QRect b = rect();
    QFont mainFont = mainFont_;
    QFont subFont = subFont_;
    // Captures the fonts by reference, so each call measures them at their present size.
    const auto inked = [&] {
        return inkAbove(mainFont, true) + inkBelow(mainFont) + inkAbove(subFont, false) + inkBelow(subFont);
    };
    // pixelSize() is -1 for a font sized in points; the loop below then does not run and the fonts
    // stay as they are.
    const int mainSize = mainFont.pixelSize();
    const int subSize = subFont.pixelSize();
    for (int step = 1; mainSize > 0 && subSize > 0 && inked() > b.height(); ++step) {
        mainFont.setPixelSize(qMax(9, mainSize - step));
        // Adding mainSize / 2 rounds the division to the nearest whole number. With sizes 20 and
        // 15, steps 1 to 4 take 1, 2, 2 and 3 off the second line, giving 14, 13, 13 and 12.
        subFont.setPixelSize(qMax(8, subSize - (step * subSize + mainSize / 2) / mainSize));
        // At both floors further steps change nothing, so without this exit the loop would not end
        // in a bar too low even for sizes 9 and 8.
        if (mainFont.pixelSize() == 9 && subFont.pixelSize() == 8) {
            break;
        }
    }
    main_->setLabelFont(mainFont);
    sub_->setLabelFont(subFont);
    main_->setVerticalCentred(false);
    sub_->setVerticalCentred(false);
    // Splits the spare height evenly above and below. It is negative when the smallest fonts still
    // do not fit, and the lines then stick out equally at both ends.
    const qreal top = (b.height() - inked()) / 2;
    // A label draws its baseline one ascent below its top margin.
    const QFontMetricsF mm(mainFont);
    const QFontMetricsF sm(subFont);
    // In a bar of 30 with 26 of ink, top is 2. If the capitals ink 14 and the ascent is 18, the
    // baseline lies at 16 and the label starts at -2.
    const qreal mainTop = top + inkAbove(mainFont, true) - mm.ascent();
    const qreal subTop =
        top + inkAbove(mainFont, true) + inkBelow(mainFont) + inkAbove(subFont, false) - sm.ascent();
    // Each label reaches a little further than its line, so that antialiased edges are not cut.
    constexpr int kPad = 2;
    main_->setMargins(0, kPad);
    sub_->setMargins(0, kPad);
    // Starting kPad higher makes up for the top margin of kPad, so the baseline stays where it was
    // computed.
    main_->setGeometry(b.x(), qFloor(mainTop) - kPad, b.width(),
                       qCeil(mm.ascent() + mm.descent()) + 2 * kPad);
    sub_->setGeometry(b.x(), qFloor(subTop) - kPad, b.width(), qCeil(sm.ascent() + sm.descent()) + 2 * kPad);
}

BaseViewController::BaseViewController(QWidget* parent) : Screen(parent) {
    // A null title would leave the old text standing in setTitle(), so it is turned into an empty
    // one, which clears the line.
    connect(this, &Screen::titleChanged, this, [this](const QString& title) {
        setNavbarTitle(title.isNull() ? QString(QLatin1String("")) : title);
    });
    // Gaining or losing a button changes the width titleViewSize() allows; 320 stands in while the
    // title view has no parent.
    connect(this, &Screen::barItemsChanged, this, [this] {
        if (titleView_) {
            titleView_->resize(
                titleViewSize(titleView_->parentWidget() ? titleView_->parentWidget()->width() : 320));
        }
    });
}

void BaseViewController::viewDidLoad() {
    Screen::viewDidLoad();
    titleView_ = new BaseNavigationTitleView;
    // Titles set before this point found no title view to go to, so the current one is fetched
    // here.
    titleView_->setTitle(title());
    setTitleWidget(titleView_);
    setAppropriateConnectionStatusView();
}

void BaseViewController::setNavbarTitle(const QString& title, const QString& subTitle) {
    if (titleView_) {
        titleView_->setTitle(title, subTitle);
    }
}

// A bar of 320 leaves 208 with a button on either side or on both, and the full 320 with none.
QSize BaseViewController::titleViewSize(int barWidth) const {
    return {leftItem() || rightItem() ? barWidth - 112 : barWidth, BaseNavigationTitleView::kHeight};
}

void BaseViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    platform::ui::NavigationStack* stack = navigationStack();
    const bool landscape = platform::ui::isLandscape(interfaceOrientation());
    // The first screen of a stack has nowhere to go back to. A left item already present is kept,
    // so appearing again does not add a second back button.
    if (!leftItem() && stack && stack->screens().size() > 1 && stack->screens().first() != this) {
        platform::ui::BarItem* back =
            barButtonItemWithType(static_cast<int>(KVNavigationBarButtonType::Back), false, true, landscape);
        // onBack() is virtual, so the button runs a subclass's own version where there is one.
        connect(back, &platform::ui::BarItem::triggered, this, &BaseViewController::onBack);
        setLeftItem(back);
    }
    // Comes after the back button is set, because the title's width depends on whether the bar has
    // items.
    configureTitleViewFrame();
    setAppropriateConnectionStatusView();
    setAppropriateNavBarButtonImages(landscape);
}

void BaseViewController::didRotate(platform::ui::Orientation from) {
    Screen::didRotate(from);
    setAppropriateNavBarButtonImages(platform::ui::isLandscape(interfaceOrientation()));
}

void BaseViewController::setAppropriateNavBarButtonImages(bool landscape) {
    // A pad keeps its portrait pictures in every orientation.
    if (hostWindow() && hostWindow()->isPad()) {
        landscape = false;
    }
    for (platform::ui::BarItem* item : {leftItem(), rightItem()}) {
        if (KVBarButton* button = barButtonOf(item)) {
            button->reimage(button->type(), button->isGreen(), landscape);
        }
    }
    // On a pad the flag was cleared above, so the title keeps its portrait offsets too.
    if (titleView_) {
        titleView_->landscape = landscape;
    }
}

void BaseViewController::slideUpTableView(platform::ui::TableView* table, int height) {
    if (table) {
        QMargins insets = table->contentInsets();
        // The height replaces the bottom inset and is not added to it, so repeated calls do not
        // pile up.
        insets.setBottom(height);
        table->setContentInsets(insets);
    }
}

void BaseViewController::slideDownTableView(platform::ui::TableView* table) {
    slideUpTableView(table, 0);
}

void BaseViewController::slideUpTableView(platform::ui::TableView* table, int height,
                                          platform::ui::IndexPath index) {
    // The inset goes first, so that the scroll can bring the row above the room just freed.
    slideUpTableView(table, height);
    if (table) {
        table->scrollToRow(index, platform::ui::ScrollPosition::Bottom, false);
    }
}

void BaseViewController::configureTitleViewFrame() {
    if (!titleView_) {
        return;
    }
    platform::ui::NavigationStack* stack = navigationStack();
    // In its bar the title takes the room the bar gives it between the buttons: the bar lays it out only
    // when the bar changes, so a screen that comes back (from a modal screen over it) would otherwise
    // keep its old place at a new width and run into the right button.
    if (stack && titleView_->parentWidget() == stack->navigationBar() &&
        stack->navigationBar()->width() > 0) {
        const QRect room = stack->navigationBar()->titleRect();
        titleView_->setGeometry(room.x(), titleView_->y(), room.width(), titleView_->height());
        return;
    }
    // Outside the bar the size is worked out from the bar's width, or from 320 when there is no
    // stack or its bar has no width yet.
    const int barWidth = stack && stack->navigationBar()->width() > 0 ? stack->navigationBar()->width() : 320;
    titleView_->resize(titleViewSize(barWidth));
}

namespace {

// A function-local static is built on first use, so the factory can be installed at any point of
// the start-up.
std::function<QWidget*(QWidget*)>& statusFactory() {
    static std::function<QWidget*(QWidget*)> factory;
    return factory;
}

} // namespace

void BaseViewController::setConnectionStatusViewFactory(std::function<QWidget*(QWidget* parent)> factory) {
    statusFactory() = std::move(factory);
}

void BaseViewController::setShowConnectionStatusView(bool show) {
    if (show == showStatus_) {
        return;
    }
    showStatus_ = show;
    setAppropriateConnectionStatusView();
}

void BaseViewController::setAppropriateConnectionStatusView() {
    if (!showStatus_) {
        // The QPointer clears itself on deletion, so showing the banner later builds a new one;
        // deleting null does nothing.
        delete statusView_.data();
        return;
    }
    // Runs again on each appearance, so a factory installed after this screen loaded still gets
    // its banner shown.
    if (!statusView_ && statusFactory()) {
        statusView_ = statusFactory()(this);
        if (statusView_) {
            statusView_->setParent(this);
            // setParent() hides a widget whose parent changes, so show() has to follow it.
            statusView_->show();
        }
    }
    if (statusView_) {
        statusView_->setGeometry(0, 0, width(), statusView_->sizeHint().height());
        statusView_->raise();
    }
}

void BaseViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (statusView_) {
        statusView_->setGeometry(0, 0, width(), statusView_->sizeHint().height());
    }
}

void BaseViewController::onBack() {
    // The hook runs while the screen is still on its stack; without a stack it is all that
    // happens.
    willGoBack();
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->pop(true);
    }
}

double BaseViewController::shadowOpacityForOffset(double offset) {
    // The fraction is dropped first, so 10.9 counts as 10 and gives 0. 11 gives 0.025, 30 gives
    // 0.5, 49 gives 0.975 and 50 gives 1; negative offsets give 0.
    const int y = static_cast<int>(offset);
    if (y < 11) {
        return 0;
    }
    if (y > 49) {
        return 1;
    }
    return (y - 10) / 40.0;
}

} // namespace uikit
