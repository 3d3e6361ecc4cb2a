/*
 * Builds the search bar from a line edit and a Cancel button laid over painted artwork, and passes
 * typing, Return and Cancel on as signals of its own. All geometry comes from resizeEvent, which
 * the setters also call directly when the button's title or visibility changes the room left for
 * the field. The field paints its background and magnifier around Qt's own drawing of the text.
 * The UVO variant keeps this layout and wiring but paints the strip and the button's picture
 * itself.
 */
#include "Classes/uikit/widgets/searchbar.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/strings/localization.h"

#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>

namespace uikit {

namespace {

// The field paints the scheme's rounded background itself.
class SearchField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Public so that the bar can swap the picture after construction; the field has to be updated
    // afterwards to show it.
    QString icon = QStringLiteral("jeans.searchbar.searchIcon.png");

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class paints, since a widget can
            // have only one active painter at a time.
            QPainter p(this);
            const QString bg = QStringLiteral("jeans.searchbar.textField.background.png");
            drawStretched(p, rect(), Artwork::image(bg, devicePixelRatioF()), Artwork::stretchCaps(bg));
        }
        QLineEdit::paintEvent(event);
        // The magnifier sits at the right end, where Qt shows the clear button once there is text,
        // so the two take turns. In a field 200 by 30 it is drawn at x 176, y 8.
        if (text().isEmpty()) {
            QPainter p(this);
            p.drawImage(QPointF(width() - 24, (height() - 16) / 2.0 + 1),
                        Artwork::image(icon, devicePixelRatioF()));
        }
    }
};

} // namespace

SearchBarWithCustomization::SearchBarWithCustomization(QWidget* parent) : QWidget(parent) {
    field_ = new SearchField(this);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setClearButtonEnabled(true);
    field_->setAccessibleName(loc(QStringLiteral("Search")));
    field_->setFont(AppearanceManager::sharedManager()
                        .fontForKey(QStringLiteral("kAppearance_SearchBarFont"))
                        .value_or(font()));
    // The transparent background lets the painted one show through, and the 28 px on the right
    // keep the placeholder clear of the magnifier, which starts 24 px from the edge.
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; padding: 0 28px 0 12px; color: #353535; }"));
    field_->setPlaceholderText(loc(QStringLiteral("Search")));
    cancel_ = new QToolButton(this);
    cancel_->setObjectName(QStringLiteral("searchCancel"));
    cancel_->setText(loc(QStringLiteral("Cancel")));
    cancel_->setAutoRaise(true);
    cancel_->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 14px; padding: 4px; }"));
    cancel_->hide();
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& t) {
        update();
        Q_EMIT textChanged(t);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { Q_EMIT searchRequested(field_->text()); });
    connect(cancel_, &QToolButton::clicked, this, [this] {
        // Clearing a field that has text emits textChanged with an empty string, so listeners see
        // the search emptied before cancelled arrives.
        field_->clear();
        field_->clearFocus();
        Q_EMIT cancelled();
    });
    // Giving the bar the focus puts the cursor in the field.
    setFocusProxy(field_);
}

void SearchBarWithCustomization::setPlaceholder(const QString& text) {
    field_->setPlaceholderText(text);
}

void SearchBarWithCustomization::setCancelButtonTitle(const QString& title) {
    cancel_->setText(title);
    // resizeEvent ignores its argument, so null works here. An override in a subclass must accept
    // null as well.
    resizeEvent(nullptr);
}

void SearchBarWithCustomization::setHideCancelButton(bool hide) {
    hideCancel_ = hide;
    cancel_->setVisible(!hide);
    resizeEvent(nullptr);
}

void SearchBarWithCustomization::applyMonochromeIcon() {
    icon_ = QStringLiteral("jeans.search_icon_monochrome.png");
    // The cast holds because the constructor always creates field_ as a SearchField.
    static_cast<SearchField*>(field_)->icon = icon_;
    field_->update();
}

void SearchBarWithCustomization::setWithGroups(bool withGroups) {
    withGroups_ = withGroups;
    update();
}

bool SearchBarWithCustomization::isSearchIconVisible() const {
    return field_->text().isEmpty();
}

// At width 320 with a button hint of 54, cancelWidth is 60: the button covers 260 to 316 and the
// field 8 to 252. With the button hidden the field is 304 wide. Both are 30 high and centred
// vertically.
void SearchBarWithCustomization::resizeEvent(QResizeEvent*) {
    const int cancelWidth = hideCancel_ ? 0 : cancel_->sizeHint().width() + 6;
    cancel_->setGeometry(width() - cancelWidth, (height() - 30) / 2, cancelWidth - 4, 30);
    field_->setGeometry(8, (height() - 30) / 2, width() - 16 - cancelWidth, 30);
}

void SearchBarWithCustomization::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QString bg = withGroups_ ? QStringLiteral("jeans.searchbar.background.withGroups.png")
                                   : QStringLiteral("jeans.searchbar.background.withoutGroups.png");
    drawStretched(p, rect(), Artwork::image(bg, devicePixelRatioF()), Artwork::stretchCaps(bg));
}

} // namespace uikit

namespace uikit {

UVOSearchBar::UVOSearchBar(QWidget* parent) : SearchBarWithCustomization(parent) {
    cancelButton()->setStyleSheet(
        QStringLiteral("QToolButton { color: #353535; font-size: 14px; padding: 4px; }"));
    // The bar paints the button's picture, so a press or release has to repaint the bar and not
    // just the button.
    connect(cancelButton(), &QToolButton::pressed, this, [this] { update(); });
    connect(cancelButton(), &QToolButton::released, this, [this] { update(); });
}

void UVOSearchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), tintColor());
    const QImage bottom = Artwork::image(QStringLiteral("searchHeaderBottom_pattern"), devicePixelRatioF());
    p.fillRect(QRect(0, height() - 2, width(), 2), QBrush(bottom));
    if (cancelButton()->isVisible()) {
        const QString picture = cancelButton()->isDown() ? QStringLiteral("searchButton_selected")
                                                         : QStringLiteral("searchButton");
        // Child widgets are drawn over their parent, so this picture ends up behind the button's
        // title. The margins keep its left and right 5 px from being stretched.
        drawStretched(p, cancelButton()->geometry(), Artwork::image(picture, devicePixelRatioF()),
                      QMargins(5, 0, 5, 0));
    }
}

} // namespace uikit
