/*
 * Runs a paged tour with three reusable page widgets: one on screen and one parked off each side.
 * A swipe, tap or key that turns the page ends in goNext(), which slides the current page out and
 * its neighbour in; when the slide is done, setPage() refills all three widgets around the new
 * index and puts them back in place. The page number is held by the dots widget, while changing_
 * and closing_ decide which input is ignored. The widgets are null until loadView() has run, and
 * until then page changes do nothing.
 */
#include "Classes/shell/screens/walkthrough.h"

#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

namespace shell {

namespace {

const QString kWelcome = QStringLiteral("Welcome");
constexpr int kPageChangeMs = 250;
constexpr int kDotsBottomMargin = 25;
// The least room between a page's title and its text.
constexpr int kTitleTextGap = 4;
constexpr int kStartButtonDotsGap = 16;

// The string table keeps line breaks of these texts as the two characters "\n".
QString localised(const QString& key) {
    // The lookup comes first because the key itself holds the two characters; replacing them
    // earlier would ask the table for a different key.
    QString text = uikit::loc(key);
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}

// The scale asked for is the widget's device pixel ratio, or 1 without a widget.
QImage picture(const QString& name, const QWidget* widget) {
    return uikit::Artwork::image(name, widget ? widget->devicePixelRatioF() : 1.0);
}

} // namespace

// --- PictureButton ---

PictureButton::PictureButton(const QString& normal, const QString& pressed, QWidget* parent)
    : QAbstractButton(parent), normal_(normal), pressed_(pressed) {
    setCursor(Qt::PointingHandCursor);
    // The normal picture alone sets the size; paintEvent() stretches the pressed one into the same
    // rectangle, so pressing never resizes the button.
    resize(sizeHint());
}

QSize PictureButton::sizeHint() const {
    return uikit::Artwork::pointSize(normal_);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(rect(), picture(isDown() ? pressed_ : normal_, this));
    if (hasFocus()) {
        // A one-pixel outline covers one pixel more than the rectangle's width and height, so 5
        // comes off the right and bottom to leave an even margin of 4 on all sides.
        p.setPen(QPen(QColor(255, 255, 255, 140), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(4, 4, -5, -5));
    }
}

// --- WalkProgressIndicator ---

WalkProgressIndicator::WalkProgressIndicator(QPoint origin, int pagesCount, QWidget* parent)
    : QWidget(parent), dot_(uikit::Artwork::pointSize(QStringLiteral("page_dot_inactive.png"))),
      count_(qMax(0, pagesCount)) {
    // Clicks on the dots fall through to what lies beneath, so the row leaves no dead strip across
    // the page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // kSpacing is the gap between the edges of neighbouring dots, so there is one gap fewer than
    // dots: seven dots 6 wide take 6 * 13 + 7 * 6 = 120. Without pages the width is 0 rather than
    // -13.
    const int width = count_ > 0 ? (count_ - 1) * kSpacing + count_ * dot_.width() : 0;
    setGeometry(QRect(origin, QSize(width, dot_.height())));
    setPage(0);
}

// The index is not checked: one outside the row simply lights no dot. WalkViewController::page()
// reads its answer from here.
void WalkProgressIndicator::setPage(int page) {
    page_ = page;
    update();
}

// With dots 6 wide the step is 19, so dot 0 is centred at x = 3 and dot 2 at 2 * 19 + 3 = 41.
QPointF WalkProgressIndicator::dotCentre(int index) const {
    return {index * (dot_.width() + kSpacing) + dot_.width() / 2.0, dot_.height() / 2.0};
}

void WalkProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QImage active = picture(QStringLiteral("page_dot_active.png"), this);
    const QImage inactive = picture(QStringLiteral("page_dot_inactive.png"), this);
    for (int i = 0; i < count_; ++i) {
        const QPointF c = dotCentre(i);
        const QRectF box(c.x() - dot_.width() / 2.0, c.y() - dot_.height() / 2.0, dot_.width(),
                         dot_.height());
        p.drawImage(box, i == page_ ? active : inactive);
    }
}

// --- WalkPageView ---

WalkPageView::WalkPageView(QWidget* parent) : QWidget(parent) {
    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("walkTitle"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignCenter);
    QFont titleFont = font();
    // This size, like the 15 of the text below, holds only until the first layout(), where fit()
    // starts again from its own 29 and 15; a new size has to be given there too.
    titleFont.setPixelSize(29);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    titleLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    textLabel_ = new QLabel(this);
    textLabel_->setObjectName(QStringLiteral("walkText"));
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Normally the text breaks only at its own line breaks; wrapping matters when a line is too
    // wide even at the smallest size fit() may choose.
    textLabel_->setWordWrap(true);
    QFont textFont = font();
    textFont.setPixelSize(15);
    textLabel_->setFont(textFont);
    textLabel_->setStyleSheet(QStringLiteral("color: rgb(159, 179, 198); background: transparent;"));
}

// An empty slide blanks the page, which is how showSlide() fills the places before the first page
// and after the last.
void WalkPageView::setSlide(const QString& image, const QString& title, const QString& text) {
    imageName_ = image;
    // Rendered when first painted: the pages beside the one shown wait off screen until a swipe.
    image_ = {};
    imageRendered_ = false;
    titleLabel_->setText(title);
    textLabel_->setText(text);
    // Needed even when the size is unchanged: the new texts must be fitted, and the new picture's
    // height moves everything hung from its top.
    layout();
    update();
}

QString WalkPageView::title() const {
    return titleLabel_->text();
}

QString WalkPageView::text() const {
    return textLabel_->text();
}

void WalkPageView::showStartButton() {
    // setPage() asks for the button again whenever it refills the last page, so an existing one is
    // kept.
    if (startButton_) {
        return;
    }
    // Big green on the dark background.
    startButton_ = new uikit::StyledButton(uikit::StyledButton::DarkBackground | uikit::StyledButton::Big |
                                               uikit::StyledButton::Green,
                                           uikit::loc(QStringLiteral("Начать общаться")), this);
    startButton_->setObjectName(QStringLiteral("walkStartButton"));
    // The click is only announced; the controller hears it through its subscription, so the page
    // needs no pointer to the controller.
    QObject::connect(startButton_, &QAbstractButton::clicked,
                     [] { platform::NotificationCenter::instance().post(kWalkStartButtonClicked); });
    // A child added to a widget that is already visible stays hidden until it is shown explicitly.
    startButton_->show();
    layout();
}

void WalkPageView::hideStartButton() {
    // Deleted at once, not through the event loop, so this must not be called from within the
    // button's own clicked signal. Deleting null does nothing, so pages without a button may call
    // it freely.
    delete startButton_;
    startButton_ = nullptr;
}

QRect WalkPageView::imageRect() const {
    const QSize size = imageName_.isEmpty() ? QSize() : uikit::Artwork::pointSize(imageName_);
    // A picture 400 high on a page 480 high starts at 40. One taller than the page gets a negative
    // top and is cut equally above and below.
    const int top = (height() - size.height()) / 2;
    return {(width() - size.width()) / 2, top, size.width(), size.height()};
}

void WalkPageView::resizeEvent(QResizeEvent*) {
    layout();
}

namespace {

// The largest pixel size from `from` down to `least` at which every line of `text` fits `width`.
QFont fitted(QFont font, const QString& text, int width, int from, int least) {
    // Tries each size in turn, for instance 15, 14, 13, 12, 11, and stops at the first that fits.
    // If none does, the font leaves the loop at the smallest size.
    for (int size = from; size >= least; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        bool fits = true;
        // Each line is measured separately, because horizontalAdvance() takes the string as a
        // single line and would add the widths together.
        for (const QString& line : text.split(u'\n')) {
            fits = fits && metrics.horizontalAdvance(line) <= width;
        }
        if (fits) {
            break;
        }
    }
    return font;
}

} // namespace

void WalkPageView::fit(QLabel* label, Fit& last, int width, int from, int least) {
    // Measuring shapes the text again each time: a layout that changes neither keeps the font.
    if (last.width == width && last.text == label->text() && last.font == label->font()) {
        return;
    }
    label->setFont(fitted(label->font(), label->text(), width, from, least));
    // The font is read back from the label rather than kept as passed in, since setFont() resolves
    // it against inherited settings; otherwise the comparison above might never match.
    last = {label->text(), width, label->font()};
}

void WalkPageView::layout() {
    const int w = width();
    // Narrow windows shrink the texts rather than cut or re-wrap them.
    fit(titleLabel_, titleFit_, w - 16, 29, 18);
    fit(textLabel_, textFit_, w - 16, 15, 11);
    // Title, text and button are placed from the picture's top, not the page's, so they keep their
    // position on the artwork when the window height changes.
    const int top = imageRect().top();
    const int titleHeight = titleLabel_->fontMetrics().height();
    titleLabel_->setGeometry(8, top + 50, qMax(0, w - 16), titleHeight);
    // Two lines of text at most, 80 below the picture's top, or lower when the title's line is taller
    // than the 30 that leaves it (Inter's 29 px line is 35 high): the two never touch.
    const int textTop = qMax(top + 80, titleLabel_->geometry().bottom() + 1 + kTitleTextGap);
    textLabel_->setGeometry(8, textTop, qMax(0, w - 16), 2 * textLabel_->fontMetrics().lineSpacing() + 2);
    if (startButton_) {
        // A short window lifts the button so that it keeps clear of the page dots below it.
        const int dotsTop = height() - kDotsBottomMargin -
                            uikit::Artwork::pointSize(QStringLiteral("page_dot_inactive.png")).height();
        // On a page 480 high with dots 6 high, dotsTop is 449 and the button may start no lower
        // than 449 - 16 - 52 = 381; with top at 40 that wins over 398. The dots' position repeats
        // the sum in WalkViewController::setPage(), so the two must change together.
        const int y = qMin(top + 358, dotsTop - kStartButtonDotsGap - kStartButtonSize.height());
        startButton_->setGeometry((w - kStartButtonSize.width()) / 2, y, kStartButtonSize.width(),
                                  kStartButtonSize.height());
    }
}

void WalkPageView::paintEvent(QPaintEvent*) {
    if (imageName_.isEmpty()) {
        return;
    }
    if (!imageRendered_) {
        // Kept by the page only: it goes with the tour. Only the painted middle of the page's picture is
        // kept (a third of its pixels), drawn where the whole picture would put it.
        image_ = uikit::Artwork::renderPainted(imageName_, devicePixelRatioF());
        // Set even if rendering gave nothing, so a picture that cannot be drawn is not tried again
        // at every paint, only after the next setSlide().
        imageRendered_ = true;
    }
    if (image_.image.isNull()) {
        return;
    }
    const QRect target = imageRect();
    // Turns rendered pixels into widget points: if the whole picture is 640 pixels wide for a
    // target of 320, sx is 0.5 and a part starting at pixel 100 is drawn 50 points from the
    // target's left. The null check above keeps an empty image out of this division.
    const qreal sx = qreal(target.width()) / image_.whole.width();
    const qreal sy = qreal(target.height()) / image_.whole.height();
    const QRect& part = image_.part;
    QPainter p(this);
    p.drawImage(
        QRectF(target.x() + part.x() * sx, target.y() + part.y() * sy, part.width() * sx, part.height() * sy),
        image_.image);
}

// --- WalkViewController ---

WalkViewController::WalkViewController() : slides_(defaultSlides()) {
    setObjectName(QStringLiteral("walkthrough"));
    setHidesTabBar(true);
    setFocusPolicy(Qt::StrongFocus);
    // The start button is created and deleted as pages are refilled, and more than one page widget
    // can own one; a single subscription covers them all without reconnecting.
    startSubscription_ = platform::NotificationCenter::instance().subscribe(
        kWalkStartButtonClicked, this, [this](const platform::Notification&) { onStartButtonClicked(); });
}

WalkViewController::~WalkViewController() = default;

bool WalkViewController::shouldPresent() {
    return !platform::UserDefaults::standard().boolean(kWalkShowedKey);
}

QList<WalkSlide> WalkViewController::defaultSlides() {
    return {
        {QStringLiteral("walkthroughs_1.png"), localised(QStringLiteral("Добро пожаловать")),
         localised(QStringLiteral("Новый дизайн, новые функции,\\nновые возможности для общения!"))},
        {QStringLiteral("walkthroughs_2.png"), localised(QStringLiteral("Бесплатные звонки")),
         localised(QStringLiteral("Звоните своим друзьям из Тивры\\nна телефон или компьютер"))},
        {QStringLiteral("walkthroughs_3.png"), localised(QStringLiteral("Делитесь эмоциями")),
         localised(QStringLiteral("Ваши фотографии и видео всегда\\nпередадут момент лучше слов"))},
        {QStringLiteral("walkthroughs_4.png"), localised(QStringLiteral("Бесплатные SMS")),
         localised(QStringLiteral("Общайтесь с друзьями, даже если у них\\nпока не установлен Тивра"))},
        {QStringLiteral("walkthroughs_5.png"), localised(QStringLiteral("Новые письма")),
         localised(QStringLiteral("Получайте уведомления о новых письмах\\nво вкладке «Профиль»"))},
        {QStringLiteral("walkthroughs_6.png"), localised(QStringLiteral("Теперь и UVO")),
         localised(QStringLiteral("Общайтесь с друзьями из UVO\\nпрямо в Тивре"))},
        {QStringLiteral("walkthroughs_7.png"), localised(QStringLiteral("Друзья ждут")),
         localised(QStringLiteral("Мы сделали все для легкого общения.\\nПросто начните его сейчас!"))},
    };
}

void WalkViewController::log(const QString& subType) {
    services::EventLog::logGeneralEvent(kWelcome, subType);
}

void WalkViewController::loadView() {
    const QSize size = this->size();
    prevView_ = new WalkPageView(this);
    curView_ = new WalkPageView(this);
    nextView_ = new WalkPageView(this);
    for (WalkPageView* view : {prevView_, curView_, nextView_}) {
        view->resize(size);
    }
    closeButton_ = new PictureButton(QStringLiteral("wt_close_button_normal.png"),
                                     QStringLiteral("wt_close_button_pressed.png"), this);
    closeButton_->setObjectName(QStringLiteral("walkCloseButton"));
    closeButton_->setAccessibleName(uikit::loc(QStringLiteral("Close")));
    QObject::connect(closeButton_, &QAbstractButton::clicked, this, [this] { doClose(); });
    // setPage() tests only curView_ but also uses the close button and the dots, so both must
    // exist before it is called below. The empty origin is replaced there.
    progressView_ = new WalkProgressIndicator(QPoint(), pagesCount(), this);

    auto* tap = new platform::ui::TapGesture(this);
    QObject::connect(tap, &platform::ui::GestureRecognizer::recognized, this,
                     [this, tap] { doTap(tap->location()); });
    auto* swipe = new platform::ui::SwipeGesture(this);
    QObject::connect(swipe, &platform::ui::SwipeGesture::swiped, this,
                     [this](platform::ui::SwipeGesture::Direction d) { doSwipe(d); });

    setPage(0);
    // From here on the tour is not offered again, even when it is left at once.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setValue(kWalkShowedKey, true);
    defaults.synchronize();
}

void WalkViewController::viewDidAppear(bool) {
    // The arrow keys turn the pages, also before the window is first activated.
    setFocus(Qt::OtherFocusReason);
}

// The dots hold the only copy of the page number, so what is lit and what is current cannot
// differ. Before loadView() the answer is 0.
int WalkViewController::page() const {
    return progressView_ ? progressView_->page() : 0;
}

void WalkViewController::showSlide(WalkPageView* view, int index, QPoint centre, bool lastShowsButton) {
    const bool exists = index >= 0 && index < pagesCount();
    const WalkSlide slide = exists ? slides_.at(index) : WalkSlide{};
    // Resized before the slide is set, so that the texts are fitted to the new width.
    view->resize(size());
    view->setSlide(slide.image, slide.title, slide.text);
    if (exists && lastShowsButton && index == pagesCount() - 1) {
        view->showStartButton();
    } else {
        view->hideStartButton();
    }
    view->move(centre - QPoint(view->width() / 2, view->height() / 2));
}

// Jumps without animation and does not check the index. After a slide, the incoming widget stands
// in the middle; here the current widget takes over the same content and place while the
// neighbours return to the sides, so the swap is not seen. At width 320 the three left edges are
// -320, 0 and 320.
void WalkViewController::setPage(int page) {
    if (!curView_) {
        return;
    }
    const int w = width(), h = height();
    showSlide(curView_, page, QPoint(w / 2, h / 2), true);
    showSlide(prevView_, page - 1, QPoint(-w / 2, h / 2), false);
    // The next page gets its start button while still off screen, so the button slides in with the
    // last page instead of popping up afterwards.
    showSlide(nextView_, page + 1, QPoint(w + w / 2, h / 2), true);
    // Only x follows the window's width; the button keeps its own y.
    closeButton_->move(w - closeButton_->width(), closeButton_->y());
    closeButton_->raise();
    progressView_->setPage(page);
    progressView_->move((w - progressView_->width()) / 2, h - progressView_->height() - kDotsBottomMargin);
    progressView_->raise();
}

void WalkViewController::goNext(bool forward) {
    if (!curView_ || changing_ || closing_) {
        return;
    }
    const int from = page();
    if (forward && from >= pagesCount() - 1) {
        return;
    }
    if (!forward && from <= 0) {
        return;
    }
    // Raised before the animations start, because the completion below lowers it. Meanwhile
    // resizeEvent() also leaves the pages where the slide has them.
    changing_ = true;
    const int to = forward ? from + 1 : from - 1;
    WalkPageView* incoming = forward ? nextView_ : prevView_;
    const QRect current = curView_->geometry();
    const int centreX = current.center().x();
    // The page leaves by twice its centre's x, roughly its own width: at width 320 the centre is
    // 159, so it travels 318 to the left going forward and 318 to the right going back.
    const int outX = forward ? -centreX : 3 * centreX;
    platform::ui::AnimationOptions options;
    options.durationMs = kPageChangeMs;
    platform::ui::Animator::frame(curView_, current.translated(outX - centreX, 0), options);
    platform::ui::Animator::opacity(closeButton_, to == pagesCount() - 1 ? 0.0 : 1.0, options);
    // The page turns only when the slide is done; input meanwhile is ignored.
    platform::ui::Animator::frame(incoming, current, options, [this, to](bool) {
        changing_ = false;
        setPage(to);
        // Opacity 0 only hides the button; disabling it stops its clicks and makes doTap() pass
        // over it on the last page. Going back enables it again.
        closeButton_->setEnabled(to != pagesCount() - 1);
    });
}

void WalkViewController::doSwipe(platform::ui::SwipeGesture::Direction direction) {
    using Direction = platform::ui::SwipeGesture::Direction;
    // The direction is that of the moving finger: a swipe to the left pulls the next page in from
    // the right.
    if (direction == Direction::Left && page() < pagesCount() - 1) {
        goNext(true);
    } else if (direction == Direction::Right && page() > 0) {
        goNext(false);
    }
}

void WalkViewController::doTap(QPoint pos) {
    if (!curView_) {
        return;
    }
    // Tested before the page turn, since any other tap on an earlier page moves the tour on, and a
    // tap meant to close would do the same.
    if (closeButton_->isEnabled() && closeButton_->geometry().contains(pos)) {
        doClose();
        return;
    }
    if (page() < pagesCount() - 1) {
        goNext(true);
        return;
    }
    uikit::StyledButton* start = curView_->startButton();
    // The button's position is relative to its page while pos is relative to the screen, so it is
    // mapped first. Elsewhere on the last page a tap does nothing.
    if (start && QRect(curView_->mapTo(this, start->pos()), start->size()).contains(pos)) {
        onStartButtonClicked();
    }
}

void WalkViewController::doClose() {
    // A click may arrive both as the button's signal and as a tap; only the first gets through.
    // closing_ is not cleared again, so a controller closes once.
    if (closing_) {
        return;
    }
    closing_ = true;
    log(QStringLiteral("Close"));
    dismiss(true);
}

void WalkViewController::onStartButtonClicked() {
    // doClose() would return early by itself, but without this check the event below would be
    // logged a second time. A start therefore logs "Close" first and "StartConversation" after it.
    if (closing_) {
        return;
    }
    doClose();
    log(QStringLiteral("StartConversation"));
}

bool WalkViewController::shouldRotateTo(platform::ui::Orientation orientation) const {
    const platform::ui::Window* window = hostWindow();
    // With no host window the phone rule applies: portrait only.
    if (window && window->isPad()) {
        return Screen::shouldRotateTo(orientation);
    }
    return orientation == platform::ui::Orientation::Portrait;
}

// Leaves the tour from whichever page is shown instead of turning one page back, and answers true
// even if closing had already begun.
bool WalkViewController::goBack() {
    doClose();
    return true;
}

void WalkViewController::paintEvent(QPaintEvent*) {
    // Drawn afresh each time (only while the pages move): as an image it would stay for good.
    QPainter p(this);
    uikit::Artwork::paint(p, QStringLiteral("wt_background"), rect());
}

void WalkViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    // During a slide the new size is left alone; the setPage() call at its end reads it.
    if (curView_ && !changing_) {
        setPage(page());
    }
}

void WalkViewController::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        // The right arrow means the next page, which corresponds to a swipe to the left.
        doSwipe(platform::ui::SwipeGesture::Direction::Left);
        return;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        doSwipe(platform::ui::SwipeGesture::Direction::Right);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (page() == pagesCount() - 1) {
            // Called directly, so the keyboard route does not post the notification that a click
            // on the button does.
            onStartButtonClicked();
        } else {
            goNext(true);
        }
        return;
    default:
        Screen::keyPressEvent(event);
    }
}

} // namespace shell
