/*
 * Shows text with links and bundled pictures in a plain widget. A QTextDocument subclass holds the
 * content and answers picture requests through one process-wide resolver; the view lays the
 * document out to its own width, paints it and looks up links in it. Mouse and keyboard both end
 * in linkActivated, which hands over the href and leaves acting on it to the receiver. The
 * keyboard's current link is an index into anchorsOf(), so setting new text or markup resets it.
 */
#include "platform/ui/styledtext.h"

#include "platform/ui/style.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>

namespace platform::ui {

namespace {

// One for the whole process and empty until setBundleImageResolver is called; until then
// bundleImage returns a null image.
StyledText::ImageResolver& resolver() {
    static StyledText::ImageResolver r;
    return r;
}

constexpr const char* kBundleScheme = "bundle";

// All anchors of the document, in order, with where they stand.
struct Anchor {
    QString href;
    // Counted in characters of the document, as QTextCursor counts them.
    int position;
    int length;
};

QList<Anchor> anchorsOf(const QTextDocument* doc) {
    QList<Anchor> list;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().isAnchor() && !f.charFormat().anchorHref().isEmpty()) {
                const QString href = f.charFormat().anchorHref();
                // A link with mixed formatting comes as several fragments. In a link "go now" with
                // "now" in bold, (0, 3) and (3, 3) touch and share the href, so they become one
                // entry (0, 6). A link that runs over a paragraph end stays two entries, as the
                // break takes up a position itself.
                if (!list.isEmpty() && list.last().href == href &&
                    list.last().position + list.last().length == f.position()) {
                    list.last().length += f.length();
                } else {
                    list.append({href, f.position(), f.length()});
                }
            }
        }
    }
    return list;
}

} // namespace

void StyledText::setBundleImageResolver(ImageResolver r) {
    resolver() = std::move(r);
}

QImage StyledText::bundleImage(const QString& name, qreal ratio) {
    // Two dots in a row are refused anywhere in the name, so "a..b" gives a null image as well.
    if (name.isEmpty() || name.contains(QLatin1String("..")) || !resolver()) {
        return {};
    }
    return resolver()(name, ratio);
}

void StyledText::setPlainText(QLabel* label, const QString& text) {
    if (!label) {
        return;
    }
    // Set before the text: under a label's default automatic format, text that looks like HTML
    // would be shown as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

BundleTextDocument::BundleTextDocument(QObject* parent) : QTextDocument(parent) {
    setUndoRedoEnabled(false);
}

QVariant BundleTextDocument::loadResource(int type, const QUrl& name) {
    // Only bundled images: no files, no style sheets, no network.
    if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String(kBundleScheme)) {
        // An invalid variant ends the request here; the base class, which can read local files, is
        // not asked.
        return QVariant();
    }
    // The name may be split over two parts of the URL. Host "icons" with path "/a.png" gives
    // "icons/a.png"; host "a.png" with an empty path or just "/" gives "a.png".
    QString resource = name.host();
    const QString path = name.path();
    if (!path.isEmpty() && path != QLatin1String("/")) {
        resource += path;
    }
    QImage image = StyledText::bundleImage(resource, ratio_);
    if (image.isNull()) {
        return QVariant();
    }
    // Kept with the document, so that each picture is asked for once.
    addResource(type, name, image);
    return image;
}

StyledTextView::StyledTextView(QWidget* parent) : QWidget(parent), doc_(new BundleTextDocument(this)) {
    // Moves have to arrive without a pressed button too, for the cursor to change over links.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    text_ = Style::current().color(StyleColor::PrimaryText);
    link_ = Style::current().color(StyleColor::Link);
    // Without a margin and drawn at the origin, the document has the widget's coordinates, which
    // is why linkAt can pass a position on unchanged.
    doc_->setDocumentMargin(0);
    doc_->setDefaultFont(Style::current().font(StyleFont::CellDetail));
    restyle();
}

// The style sheet affects only HTML parsed afterwards, so setMarkup calls this before setHtml. The
// palette part needs no new parse.
void StyledTextView::restyle() {
    doc_->setDefaultStyleSheet(QStringLiteral("a { color: %1; text-decoration: none; }").arg(link_.name()));
    QPalette pal = palette();
    pal.setColor(QPalette::Text, text_);
    pal.setColor(QPalette::WindowText, text_);
    setPalette(pal);
}

void StyledTextView::setPlainText(const QString& text) {
    markup_ = false;
    // The old index would refer to links that are gone.
    focusedLink_ = -1;
    doc_->setPlainText(text);
    setFocusPolicy(Qt::NoFocus);
    updateGeometry();
    update();
}

void StyledTextView::setMarkup(const QString& html) {
    markup_ = true;
    focusedLink_ = -1;
    // Comes before the HTML, so that its pictures are requested at this widget's pixel ratio.
    doc_->setDevicePixelRatio(devicePixelRatioF());
    restyle();
    doc_->setHtml(html);
    // The view joins the tab order only when it has links to step through.
    setFocusPolicy(anchorsOf(doc_).isEmpty() ? Qt::NoFocus : Qt::TabFocus);
    updateGeometry();
    update();
}

QString StyledTextView::toPlainText() const {
    return doc_->toPlainText();
}

void StyledTextView::setTextColor(const QColor& color) {
    text_ = color;
    restyle();
    update();
}

void StyledTextView::setLinkColor(const QColor& color) {
    link_ = color;
    restyle();
    if (markup_) {
        // The style sheet applies on the next parse.
        doc_->setHtml(doc_->toHtml());
    }
    update();
}

void StyledTextView::setTextFont(const QFont& font) {
    doc_->setDefaultFont(font);
    setFont(font);
    updateGeometry();
    update();
}

QString StyledTextView::linkAt(QPoint pos) const {
    return doc_->documentLayout()->anchorAt(pos);
}

int StyledTextView::heightForWidth(int width) const {
    // Measures by laying out the one document at another width, then puts the old width back,
    // since painting and link lookup use the same layout.
    const qreal old = doc_->textWidth();
    doc_->setTextWidth(width);
    const int h = qCeil(doc_->size().height());
    doc_->setTextWidth(old);
    return h;
}

QSize StyledTextView::sizeHint() const {
    const qreal ideal = doc_->idealWidth();
    // An ideal width of 118.4 gives 120: rounded up, plus a spare pixel. Longer lines wrap at 320.
    const int w = qMin(qCeil(ideal) + 1, 320);
    return QSize(w, heightForWidth(w));
}

QSize StyledTextView::minimumSizeHint() const {
    // The height belongs to the current width, not to the minimum one: a view 200 wide answers 20
    // by its height at 200.
    return QSize(20, heightForWidth(20 > width() ? 20 : width()));
}

void StyledTextView::resizeEvent(QResizeEvent*) {
    doc_->setTextWidth(width());
}

void StyledTextView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    doc_->setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.palette.setColor(QPalette::Text, text_);
    if (focusedLink_ >= 0) {
        const QList<Anchor> anchors = anchorsOf(doc_);
        // The anchors are read anew for each paint, so the index is checked against the present
        // list.
        if (focusedLink_ < anchors.size()) {
            QAbstractTextDocumentLayout::Selection sel;
            QTextCursor cursor(doc_);
            cursor.setPosition(anchors[focusedLink_].position);
            cursor.setPosition(anchors[focusedLink_].position + anchors[focusedLink_].length,
                               QTextCursor::KeepAnchor);
            sel.cursor = cursor;
            QColor bg = link_;
            // At 50 of 255 (about 20 %) the link's own colour marks it and leaves the text
            // readable.
            bg.setAlpha(50);
            sel.format.setBackground(bg);
            ctx.selections.append(sel);
        }
    }
    doc_->documentLayout()->draw(&p, ctx);
}

void StyledTextView::mouseMoveEvent(QMouseEvent* event) {
    const QString link = linkAt(event->position().toPoint());
    setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void StyledTextView::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    if (pressedLink_.isEmpty()) {
        // A press beside the links, or with another button, goes on to the parent.
        event->ignore();
        return;
    }
    event->accept();
}

void StyledTextView::mouseReleaseEvent(QMouseEvent* event) {
    const QString link = linkAt(event->position().toPoint());
    if (pressedLink_.isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    // Press and release have to meet the same href; releasing elsewhere drops the click.
    if (link == pressedLink_) {
        Q_EMIT linkActivated(link);
    }
    pressedLink_.clear();
}

void StyledTextView::focusInEvent(QFocusEvent* event) {
    if (focusedLink_ < 0 && !anchorsOf(doc_).isEmpty()) {
        // Arriving backwards starts at the last link, index 2 of three. An index already set is
        // kept, so returning focus finds the same link.
        focusedLink_ = event->reason() == Qt::BacktabFocusReason ? int(anchorsOf(doc_).size()) - 1 : 0;
        update();
    }
    QWidget::focusInEvent(event);
}

void StyledTextView::keyPressEvent(QKeyEvent* event) {
    const QList<Anchor> anchors = anchorsOf(doc_);
    if (anchors.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (focusedLink_ >= 0 && focusedLink_ < anchors.size()) {
            Q_EMIT linkActivated(anchors[focusedLink_].href);
        }
        // Consumed even without a current link, so the key does not reach the parent.
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Stops at the last link instead of wrapping round; from -1, no link yet, it goes to 0.
        focusedLink_ = qMin(int(anchors.size()) - 1, focusedLink_ + 1);
        update();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        focusedLink_ = qMax(0, focusedLink_ - 1);
        update();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace platform::ui
