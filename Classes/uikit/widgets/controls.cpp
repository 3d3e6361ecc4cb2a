#include "Classes/uikit/widgets/controls.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "platform/ui/animation.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace uikit {

namespace {

const QString kEllipsis = QString(QChar(0x2026));

qreal sizeOf(const QFont& f) {
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
}

QFont withSize(QFont f, qreal size, bool pixels) {
    if (pixels) {
        f.setPixelSize(std::max(1, static_cast<int>(size)));
    } else {
        f.setPointSizeF(size);
    }
    return f;
}

} // namespace

GradLabel::GradLabel(QWidget* parent) : QWidget(parent) {
    font_ = schemeFont(QStringLiteral("HelveticaNeue"), std::max(7, height()));
    setAttribute(Qt::WA_TranslucentBackground);
}

void GradLabel::invalidate(bool text, bool gradient) {
    if (text) {
        truncated_.reset();
    }
    fitted_.reset();
    if (gradient || text) {
        gradText_ = QImage();
    }
    updateGeometry();
    update();
}

void GradLabel::setText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    invalidate(true, false);
}

void GradLabel::setLabelFont(const QFont& font) {
    font_ = font;
    truncated_.reset();
    invalidate(false, true);
}

void GradLabel::setTextAlignment(int alignment) {
    alignment_ = alignment;
    update();
}

void GradLabel::setVerticalCentred(bool centred) {
    vcentre_ = centred;
    update();
}

void GradLabel::setMargins(qreal horizontal, qreal vertical) {
    hmargin_ = horizontal;
    vmargin_ = vertical;
    update();
}

void GradLabel::setGradient(const QColor& start, const QColor& end, QRectF vector) {
    start_ = start;
    end_ = end;
    vector_ = vector;
    invalidate(false, true);
}

void GradLabel::setShadow(const QColor& colour, QSizeF offset, qreal blur) {
    shadow_ = colour;
    shadowOffset_ = offset;
    shadowBlur_ = blur;
    update();
}

void GradLabel::setInnerShadow(const QColor& colour, QSizeF offset, qreal blur) {
    inner_ = colour;
    innerOffset_ = offset;
    innerBlur_ = blur;
    update();
}

void GradLabel::setFrameColour(const QColor& colour, qreal width) {
    frame_ = colour;
    frameWidth_ = width;
    update();
}

void GradLabel::setTruncation(Truncation mode) {
    truncation_ = mode;
    invalidate(true, false);
}

qreal GradLabel::textWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font).horizontalAdvance(text);
}

std::optional<QFont> GradLabel::workingFont() const {
    if (fitted_) {
        return *fitted_;
    }
    const bool pixels = font_.pixelSize() > 0;
    qreal s = sizeOf(font_);
    std::optional<QFont> working;
    // Fitting starts one point below the set size and stops above 5 points.
    while (true) {
        s -= 1;
        if (s <= 5) {
            break;
        }
        working = withSize(font_, s, pixels);
        if (textWidth(text_, *working) <= width()) {
            break;
        }
    }
    fitted_ = working;
    return working;
}

QString GradLabel::truncatedText() const {
    if (truncated_) {
        return *truncated_;
    }
    const auto font = workingFont();
    QString t = text_;
    const qreal w = width();
    const auto wide = [&](const QString& s) { return font && textWidth(s, *font) > w; };
    if (!font || !wide(t) || truncation_ == Truncation::None) {
        truncated_ = t;
        return t;
    }
    if (truncation_ == Truncation::Head) {
        while (wide(t) && t.size() > 2) {
            t = kEllipsis + t.mid(2);
        }
    } else if (truncation_ == Truncation::Tail) {
        while (wide(t) && t.size() > 2) {
            t.chop(1);
            t[t.size() - 1] = kEllipsis[0];
        }
    } else {
        const qsizetype h = t.size() / 2;
        QString left = t.left(h);
        QString right = t.mid(h + 1);
        t = left + kEllipsis + right;
        if (text_.size() > 3) {
            while (wide(t) && left.size() > 1) {
                if (textWidth(left, *font) > textWidth(right, *font)) {
                    left.chop(1);
                } else {
                    right.remove(0, 1);
                }
                t = left + kEllipsis + right;
            }
        }
    }
    truncated_ = t;
    return t;
}

QSize GradLabel::sizeHint() const {
    const QFontMetricsF m(font_);
    return QSize(qCeil(m.horizontalAdvance(text_)) + 2, qCeil(m.height()) + 2);
}

void GradLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitted_.reset();
    truncated_.reset();
}

void GradLabel::paintEvent(QPaintEvent*) {
    const auto font = workingFont();
    const QString text = truncatedText();
    if (!font || text.isEmpty()) {
        return;
    }
    const QFontMetricsF m(*font);
    const QSizeF size(m.horizontalAdvance(text), m.ascent() + m.descent());
    const qreal x = alignment_ == 0 ? hmargin_
                                    : (alignment_ == 2 ? width() - size.width() - hmargin_
                                                       : (width() - size.width()) / 2);
    const qreal y = vcentre_ ? (height() - size.height()) / 2 + 1 : vmargin_;
    QPainterPath path;
    path.addText(QPointF(std::floor(x), std::floor(y) + std::floor(m.ascent())), *font, text);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (shadow_.isValid()) {
        p.save();
        p.translate(shadowOffset_.width(), shadowOffset_.height());
        QColor c = shadow_;
        const int passes = std::max(1, static_cast<int>(std::ceil(shadowBlur_)));
        c.setAlphaF(c.alphaF() / passes);
        for (int i = 0; i < passes; ++i) {
            p.fillPath(path.translated(i * 0.3 - passes * 0.15, 0), c);
        }
        p.restore();
    }
    const QRectF box(QPointF(x, y), size);
    QLinearGradient g(box.left() + box.width() * vector_.x(), box.top() + box.height() * vector_.y(),
                      box.left() + box.width() * (vector_.x() + vector_.width()),
                      box.top() + box.height() * (vector_.y() + vector_.height()));
    g.setColorAt(0, start_);
    g.setColorAt(1, end_);
    p.fillPath(path, g);
    if (inner_.isValid()) {
        p.save();
        p.setClipPath(path);
        p.setPen(QPen(inner_, 1.5 + innerBlur_));
        p.drawPath(path.translated(innerOffset_.width(), innerOffset_.height()));
        p.restore();
    }
    if (frame_.isValid() && frameWidth_ != 0) {
        p.setPen(QPen(frame_, frameWidth_));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

QStringList StyledButton::imageNamesForType(int type) {
    const QString size = (type & Big) ? QStringLiteral("big") : QStringLiteral("small");
    QString colour;
    if (type & Blue) {
        colour = QStringLiteral("blue");
    } else if (type & Grey) {
        colour = QStringLiteral("grey");
    } else if (type & Green) {
        colour = QStringLiteral("green");
    } else if (type & Red) {
        colour = QStringLiteral("red");
    }
    if (colour.isEmpty()) {
        return {QString(), QString(), QString()};
    }
    const QString back = (type & DarkBackground) ? QStringLiteral("darkback") : QStringLiteral("lightback");
    return {size + u'_' + colour + QStringLiteral("_button_") + back,
            size + u'_' + colour + QStringLiteral("_button_pressed"),
            size + QStringLiteral("_button_inactive")};
}

StyledButton::StyledButton(int type, const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setButtonType(type);
}

void StyledButton::setButtonType(int type) {
    type_ = type;
    update();
}

QFont StyledButton::titleFont() const {
    return (type_ & Big) ? AppearanceManager::sharedManager()
                               .fontForKey(QStringLiteral("kAppearance_RegButtonFont"))
                               .value_or(font())
                         : schemeFont(QStringLiteral("HelveticaNeue-Bold"), 14);
}

QSize StyledButton::sizeHint() const {
    const bool big = type_ & Big;
    return {std::max(big ? 280 : 100, QFontMetrics(titleFont()).horizontalAdvance(text()) + 32),
            big ? 44 : 32};
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QStringList names = imageNamesForType(type_);
    const QString name = !isEnabled() ? names[2] : (isDown() ? names[1] : names[0]);
    if (!name.isEmpty()) {
        drawStretched(p, rect(), Artwork::image(name, devicePixelRatioF()), Artwork::stretchCaps(name));
    }
    const AppearanceManager& am = AppearanceManager::sharedManager();
    p.setFont(titleFont());
    const bool light = (type_ & Grey) && !(type_ & Blue);
    QColor shadow = am.colorForKey(QStringLiteral("kAppearance_RegButtonTitleShadowColor"));
    shadow.setAlphaF(0.4f);
    if (!light) {
        p.setPen(shadow);
        p.drawText(rect().translated(0, 1), Qt::AlignCenter, text());
    }
    p.setPen(light ? am.colorForKey(QStringLiteral("kAppearance_Scheme_FormValueColor")) : QColor(Qt::white));
    p.drawText(rect().adjusted(0, -1, 0, -1), Qt::AlignCenter, text());
    if (hasFocus()) {
        drawFocusRing(p, rect());
    }
}

KVSwitcher::KVSwitcher(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(Artwork::pointSize(QStringLiteral("switcher_background_green.png")));
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void KVSwitcher::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    p.drawImage(rect(), Artwork::image(isChecked() ? QStringLiteral("switcher_background_green.png")
                                                   : QStringLiteral("switcher_background_grey.png"),
                                       dpr));
    p.drawImage(rect(), Artwork::image(QStringLiteral("switcher_background_shadow.png"), dpr));
    const QString caret =
        isChecked() ? QStringLiteral("switcher_on.png") : QStringLiteral("switcher_off.png");
    const QSize c = Artwork::pointSize(caret);
    p.drawImage(QPoint(isChecked() ? width() - c.width() : 0, (height() - c.height()) / 2),
                Artwork::image(caret, dpr));
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
    }
}

KVSlider::KVSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(Artwork::pointSize(QStringLiteral("slider_rider.png")).height());
}

void KVSlider::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
}

qreal KVSlider::gap() const {
    return (height() - Artwork::pointSize(QStringLiteral("slider_road.png")).height()) / 2.0;
}

qreal KVSlider::maxRiderX() const {
    return width() - gap() - Artwork::pointSize(QStringLiteral("slider_rider.png")).width();
}

qreal KVSlider::labelOpacity() const {
    const qreal half = (maxRiderX() - gap()) / 2;
    return half <= 0 ? 1 : std::clamp((half - riderX_) / half, 0.0, 1.0);
}

void KVSlider::reset() {
    riderX_ = 0;
    update();
}

void KVSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const int g = static_cast<int>(gap());
    const QString road = QStringLiteral("slider_road.png");
    drawStretched(p, rect().adjusted(g, g, -g, -g), Artwork::image(road, dpr), Artwork::stretchCaps(road));
    p.setOpacity(labelOpacity() * 0.8);
    p.setPen(Qt::white);
    p.setFont(schemeFont(QStringLiteral("Helvetica-Bold"), 16));
    p.drawText(rect(), Qt::AlignCenter, text_);
    p.setOpacity(1);
    const QSize rider = Artwork::pointSize(QStringLiteral("slider_rider.png"));
    p.drawImage(QPointF(g + riderX_, (height() - rider.height()) / 2.0),
                Artwork::image(QStringLiteral("slider_rider.png"), dpr));
}

void KVSlider::mousePressEvent(QMouseEvent* event) {
    const QSize rider = Artwork::pointSize(QStringLiteral("slider_rider.png"));
    const qreal x = event->position().x();
    tracking_ = x >= gap() + riderX_ && x <= gap() + riderX_ + rider.width();
    diffX_ = x - riderX_;
}

void KVSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        return;
    }
    riderX_ = std::clamp(event->position().x() - diffX_, 0.0, maxRiderX() - gap());
    update();
}

void KVSlider::mouseReleaseEvent(QMouseEvent*) {
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    if (riderX_ >= maxRiderX() - gap() - 0.5) {
        Q_EMIT completed();
        return;
    }
    platform::ui::AnimationOptions options;
    options.durationMs = static_cast<int>(riderX_ * 0.8);
    options.easing = QEasingCurve::Linear;
    const qreal from = riderX_;
    platform::ui::Animator::run(
        this, "return", options,
        [this, from](qreal t) {
            riderX_ = from * (1 - t);
            update();
        },
        [this](bool) { Q_EMIT returned(); });
}

void KVSlider::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way to slide to the end.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space || event->key() == Qt::Key_Right) {
        riderX_ = maxRiderX() - gap();
        update();
        Q_EMIT completed();
        return;
    }
    QWidget::keyPressEvent(event);
}

MCCheckButton::MCCheckButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this,
            [this](bool checked) { Q_EMIT checkChangedByUI(checked, customMarker); });
}

void MCCheckButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(QColor(0x98, 0xA5, 0xB1), 1.2));
    p.setBrush(isChecked() ? QColor(0xE8, 0xF5, 0xDD) : QColor(Qt::white));
    p.drawRoundedRect(box, 4, 4);
    if (isChecked()) {
        p.drawImage(box.adjusted(3, 3, -3, -3),
                    Artwork::image(QStringLiteral("checkmark.png"), devicePixelRatioF()));
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 5, 5);
    }
}

KVLinkLabel::KVLinkLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    setTextFormat(Qt::PlainText);
    setFont(am.fontForKey(QStringLiteral("kAppearance_RegOptionInfoFont")).value_or(font()));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText,
                 am.colorForKey(QStringLiteral("kAppearance_Scheme_RegOptionInfoColor")));
    setPalette(pal);
    setText(text);
}

UVOLabel::UVOLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor());
    setPalette(pal);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Qt::white);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(0);
    setGraphicsEffect(shadow);
    setText(text);
}

KVLinkButton::KVLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    // The widget's own font is the one painted, so that whoever measures the text measures that one.
    setFont(AppearanceManager::sharedManager()
                .fontForKey(QStringLiteral("kAppearance_RegOptionInfoFont"))
                .value_or(font()));
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize KVLinkButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 20, fm.height() + 6};
}

void KVLinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont f = font();
    QColor c = AppearanceManager::sharedManager().colorForKey(
        QStringLiteral("kAppearance_Scheme_RegOptionInfoColor"));
    if (isDown()) {
        c = c.darker(130);
    }
    p.setFont(f);
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, text());
    const qreal w = QFontMetricsF(f).horizontalAdvance(text());
    p.drawLine(QPointF((width() - w) / 2, height() - 1), QPointF((width() + w) / 2, height() - 1));
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace uikit

namespace uikit {

void applyDefaultStyleToGradLabel(GradLabel* label) {
    if (!label) {
        return;
    }
    const AppearanceManager& am = AppearanceManager::sharedManager();
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGradient(am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientStartColor")),
                       am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientEndColor")),
                       QRectF(0, 0, 0, 1));
    label->setVerticalCentred(true);
    label->setShadow(am.colorForKey(QStringLiteral("kAppearance_TextShadowColor")), QSizeF(0, 1), 0);
}

namespace {

const char* const kBigButtonLabel = "bigButtonTitle";

// Keeps the label over the whole button as it is resized.
class FollowsButton : public QObject {
public:
    FollowsButton(QAbstractButton* button, GradLabel* label)
        : QObject(label), button_(button), label_(label) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            label_->setGeometry(button_->rect());
        }
        return false;
    }

private:
    QAbstractButton* button_;
    GradLabel* label_;
};

} // namespace

GradLabel* configureLabelForBigButton(QAbstractButton* button) {
    if (!button) {
        return nullptr;
    }
    auto* label = button->findChild<GradLabel*>(QLatin1String(kBigButtonLabel), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new GradLabel(button);
        label->setObjectName(QLatin1String(kBigButtonLabel));
        label->setGeometry(button->rect());
        label->setTextAlignment(1);
        label->setVerticalCentred(true);
        label->setLabelFont(schemeFont(QStringLiteral("Helvetica-Bold"), 22));
        label->setGradient(Qt::white, QColor(243, 243, 243));
        label->setShadow(QColor(0, 0, 0, 191), QSizeF(0, 1), 0.5);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        new FollowsButton(button, label);
        label->show();
    }
    if (!button->text().isEmpty()) {
        label->setText(button->text());
        button->setAccessibleName(button->text());
        button->setText(QString());
    }
    return label;
}

void applyCustomStyle(int style, QAbstractButton* button) {
    if (style != 1 || !button) {
        return;
    }
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
}

} // namespace uikit
