/*
 * Links a search field with two widgets laid over the searched area, a dimming cover and a results
 * table, of which textChanged shows one at a time. Focus or text in the bar leads to
 * SearchController::setActive(true); Cancel, Esc or a press on the cover leads back to
 * setActive(false). A change of text while active picks the visible widget, places it and goes on
 * to the owner as a signal. active_ gates this: it is set before the bar is touched, because
 * clearing the field calls back into the controller.
 */
#include "platform/ui/search.h"

#include "platform/ui/style.h"
#include "platform/ui/tableview.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace platform::ui {

namespace {

// A child of the searched area, painted black at 110 of 255 opacity (about 43 %), so the list
// stays visible through it.
class DimCover : public QWidget {
public:
    explicit DimCover(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("searchDim")); }
    std::function<void()> tapped;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 110));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Accepted, so that the press does not travel on to the parent under the cover.
        e->accept();
        if (tapped) {
            tapped();
        }
    }
};

} // namespace

SearchBar::SearchBar(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), cancel_(new QToolButton(this)) {
    setObjectName(QStringLiteral("searchBar"));
    const Style& style = Style::current();
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setPlaceholderText(style.text(QStringLiteral("Search")));
    field_->setAccessibleName(style.text(QStringLiteral("Search")));
    // The clear button shows only over text, and making it looks up the icon theme on disk (about
    // 9 ms the first time, at start when a list opens with its bar): it is made when first needed.
    field_->setFont(style.font(StyleFont::CellDetail));
    // The colours are read from the style once, here. A style installed later changes the bar's
    // background, which paintEvent looks up each time, but not these borders.
    field_->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: white; border: 1px solid %1; border-radius: 14px; padding: 2px 10px; }"
            "QLineEdit:focus { border: 1px solid %2; }")
            .arg(style.color(StyleColor::BarBottom).name(), style.color(StyleColor::Accent).name()));
    field_->installEventFilter(this);
    cancel_->setObjectName(QStringLiteral("searchCancel"));
    cancel_->setText(style.text(QStringLiteral("Cancel")));
    cancel_->setAccessibleName(cancel_->text());
    cancel_->setFont(style.font(StyleFont::BarButton));
    cancel_->setAutoRaise(true);
    cancel_->setStyleSheet(
        QStringLiteral("QToolButton { color: white; border: none; padding: 4px 6px; }"
                       "QToolButton:focus { background: rgba(255, 255, 255, 40); border-radius: 5px; }"));
    cancel_->hide();
    // QLineEdit reports text set by code as well as typed text, so setText also passes through
    // here and reaches the controller.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) {
            enableClearButton();
        }
        Q_EMIT textChanged(text);
    });
    connect(field_, &QLineEdit::returnPressed, this, &SearchBar::submitted);
    connect(cancel_, &QToolButton::clicked, this, &SearchBar::cancelled);
}

QString SearchBar::text() const {
    return field_->text();
}

void SearchBar::setText(const QString& text) {
    field_->setText(text);
}

void SearchBar::setPlaceholder(const QString& text) {
    field_->setPlaceholderText(text);
    field_->setAccessibleName(text);
}

void SearchBar::setShowsCancel(bool shows) {
    showsCancel_ = shows;
    cancel_->setVisible(shows);
    // Showing or hiding the button does not resize the bar, so the layout is run by hand. The null
    // event works because resizeEvent does not read its argument; it has to stay that way.
    resizeEvent(nullptr);
}

QSize SearchBar::sizeHint() const {
    return QSize(320, kHeight);
}

// At a width of 320 without Cancel, the field runs from 8 to 312. With a button whose hint is 60
// wide, cancelW is 68: the field shrinks to 236 and ends at 244, and the button runs from 248 to
// 316.
void SearchBar::resizeEvent(QResizeEvent*) {
    const int cancelW = showsCancel_ ? cancel_->sizeHint().width() + 8 : 0;
    field_->setGeometry(8, 8, width() - 16 - cancelW, height() - 16);
    cancel_->setGeometry(width() - cancelW - 4, 8, cancelW, height() - 16);
}

void SearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Style& style = Style::current();
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, style.color(StyleColor::BarTop).lighter(115));
    g.setColorAt(1, style.color(StyleColor::BarTop));
    p.fillRect(rect(), g);
    p.setPen(style.color(StyleColor::BarShadow));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void SearchBar::enableClearButton() {
    if (!field_->isClearButtonEnabled()) {
        field_->setClearButtonEnabled(true);
    }
}

// Only observes the field: the event is not consumed, so the field still handles its own focus.
bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::FocusIn) {
        enableClearButton();
        Q_EMIT began();
    }
    return QWidget::eventFilter(watched, event);
}

SearchController::SearchController(SearchBar* bar, QWidget* area)
    : QObject(area), bar_(bar), area_(area), dim_(new DimCover(area)),
      results_(new TableView(TableStyle::Plain, area)) {
    // A plain address, kept only for comparing in eventFilter and not dereferenced there.
    barObject_ = bar;
    results_->setObjectName(QStringLiteral("searchResults"));
    dim_->hide();
    results_->hide();
    // dim_ is declared as a QWidget because DimCover is known only here; the constructor made it,
    // so the cast holds.
    static_cast<DimCover*>(dim_)->tapped = [this] { setActive(false); };
    connect(bar, &SearchBar::began, this, [this] { setActive(true); });
    connect(bar, &SearchBar::cancelled, this, [this] { setActive(false); });
    connect(bar, &SearchBar::textChanged, this, &SearchController::textChanged);
    area->installEventFilter(this);
    bar->installEventFilter(this);
    fieldObject_ = bar->field();
    // The bar filters its field too. The filter installed last runs first, so the controller sees
    // a key before the bar and the field do.
    bar->field()->installEventFilter(this);
    setNoResultsText(QStringLiteral("Ничего не найдено"));
}

SearchController::~SearchController() {
    // The window's Esc handler captures this controller, so it is withdrawn before the controller
    // goes.
    if (Window* w = area_ ? qobject_cast<Window*>(area_->window()) : nullptr) {
        w->removeEscapeHandler(this);
    }
}

void SearchController::setNoResultsText(const QString& text) {
    noResultsText_ = text;
    // A list opens with its search bar: the label, and its font, wait until a search begins.
    if (results_->emptyPlaceholder() || active_) {
        makeNoResultsLabel();
    }
}

QLabel* makeNoResultsLabel(const QString& text) {
    auto* label = new QLabel(text);
    // Markup characters in the text show as they are.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setContentsMargins(16, 40, 16, 0);
    label->setWordWrap(true);
    label->setFont(Style::current().font(StyleFont::Placeholder));
    Style::setTextColor(label, Style::current().color(StyleColor::Placeholder));
    return label;
}

void SearchController::makeNoResultsLabel() {
    // The qualified name reaches the free function, which the member of the same name would hide.
    results_->setEmptyPlaceholder(platform::ui::makeNoResultsLabel(noResultsText_));
}

// A repeated call returns at once, so a second began during a search neither pushes another Esc
// handler nor emits activeChanged again.
void SearchController::setActive(bool active) {
    if (active == active_ || !bar_ || !area_) {
        return;
    }
    // Set before the rest: setText below calls back into textChanged, which ignores an empty text
    // only once active_ is false. Otherwise the owner would be told to search for nothing while
    // the search is ending.
    active_ = active;
    bar_->setShowsCancel(active);
    Window* window = qobject_cast<Window*>(area_->window());
    if (active) {
        if (!results_->emptyPlaceholder()) {
            makeNoResultsLabel();
        }
        if (window) {
            window->pushEscapeHandler(this, [this] {
                setActive(false);
                return true;
            });
        }
        place();
        textChanged(bar_->text());
    } else {
        if (window) {
            window->removeEscapeHandler(this);
        }
        bar_->setText(QString());
        // The next search begins with FocusIn, which a field that had kept the focus would not get
        // on a click.
        bar_->field()->clearFocus();
        dim_->hide();
        results_->hide();
    }
    Q_EMIT activeChanged(active);
}

// Text that arrives while idle starts the search by itself. An empty one does not, since that is
// what ending a search produces.
void SearchController::textChanged(const QString& text) {
    if (!active_) {
        if (text.isEmpty()) {
            return;
        }
        setActive(true);
    }
    // keepsCover_ overrides the rest. With neither option set, an empty text shows the cover and
    // "an" shows the results; with showsWithoutText_ the empty text shows the results too.
    const bool searching = !keepsCover_ && (!text.isEmpty() || showsWithoutText_);
    dim_->setVisible(!searching);
    results_->setVisible(searching);
    place();
    Q_EMIT searchTextChanged(text);
}

void SearchController::place() {
    if (!area_ || !bar_) {
        return;
    }
    // Below the bar when it is inside the area, else the whole area.
    int top = 0;
    // mapTo needs an ancestor, hence the test. A bar 44 high at the top of an area 480 high gives
    // top 44 and a rectangle 436 high; qMax keeps the height from going negative in an area
    // shorter than that.
    if (area_->isAncestorOf(bar_)) {
        top = bar_->mapTo(area_, QPoint(0, bar_->height())).y();
    }
    const QRect r(0, top, area_->width(), qMax(0, area_->height() - top));
    dim_->setGeometry(r);
    results_->setGeometry(r);
    // In this order the bar ends up above both where it is their sibling.
    dim_->raise();
    results_->raise();
    bar_->raise();
}

// Down, Up and Return typed in the field work on the results, which show the selection; the field keeps
// the focus, so typing goes on. Return with nothing selected opens the first result. Handled here, the
// keys never reach the list behind the search (the field's parents).
bool SearchController::resultsKey(const QKeyEvent* key) {
    const int code = key->key();
    const bool enter = code == Qt::Key_Return || code == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that one is let through; with Shift or Ctrl the key
    // stays with the field. It also does while the results are hidden, and Return then becomes the
    // bar's submitted signal.
    if ((code != Qt::Key_Down && code != Qt::Key_Up && !enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !active_ || !results_->isVisible()) {
        return false;
    }
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    const auto send = [this](int sent) {
        QKeyEvent press(QEvent::KeyPress, sent, Qt::NoModifier);
        QCoreApplication::sendEvent(results_, &press);
    };
    if (enter && !results_->selectedRow()) {
        send(Qt::Key_Down);
    }
    send(code);
    // Consumed whatever the table did with it, so a Return handled here does not also emit
    // submitted.
    return true;
}

bool SearchController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fieldObject_ && event->type() == QEvent::KeyPress &&
        resultsKey(static_cast<const QKeyEvent*>(event))) {
        return true;
    }
    // Compared as plain objects: the bar may be half destroyed when its last events arrive.
    if ((watched == area_ || watched == barObject_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move) && active_) {
        // Skipped while idle, because setActive places both widgets when a search begins.
        place();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform::ui
