// The app's own controls: the gradient label of titles and big buttons, styled buttons by type, the
// on/off switcher, the slide-to-confirm slider, the check button and the underlined link button. All are
// drawn from the scheme's pictures and colours and work with the keyboard. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QGradient>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QWidget>
#include <optional>

namespace uikit {

// One line of text filled with a two-colour gradient, with optional shadow, inner shadow and outline. The
// font is fitted to the width (starting one point below the set size), and text that does not fit even
// then is cut at the head, the middle or the tail. Every costly step is kept until a property it depends
// on changes: the fitted font, the cut text, the laid-out line, the gradient, the text filled with the
// gradient and the inner shadow, so a plain repaint only draws finished images.
class GradLabel : public QWidget {
    Q_OBJECT
public:
    enum class Truncation { None = 0, Head = 3, Tail = 4, Middle = 5 };
    explicit GradLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The wanted font; by default the scheme's font at the label's first height.
    QFont labelFont() const { return font_; }
    void setLabelFont(const QFont& font);
    int textAlignment() const { return alignment_; } // 0 left, 2 right, anything else centred
    void setTextAlignment(int alignment);
    char verticalAlignment() const { return valign_; } // 0 top at the vertical margin, else centred
    void setVerticalAlignment(char alignment);
    qreal horizontalMargin() const { return hmargin_; }
    void setHorizontalMargin(qreal margin);
    qreal verticalMargin() const { return vmargin_; }
    void setVerticalMargin(qreal margin);
    // Start (x, y) and run (width, height) of the gradient as fractions of the text's size.
    QRectF gradVector() const { return vector_; }
    void setGradVector(const QRectF& vector);
    QColor startColor() const { return start_; }
    void setStartColor(const QColor& colour);
    QColor endColor() const { return end_; }
    void setEndColor(const QColor& colour);
    // No colour, no shadow.
    QColor shadowColor() const { return shadow_; }
    void setShadowColor(const QColor& colour);
    QSizeF shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(QSizeF offset);
    qreal shadowBlur() const { return shadowBlur_; }
    void setShadowBlur(qreal blur);
    QColor innerShadowColor() const { return inner_; }
    void setInnerShadowColor(const QColor& colour);
    QSizeF innerShadowOffset() const { return innerOffset_; }
    void setInnerShadowOffset(QSizeF offset);
    qreal innerShadowBlur() const { return innerBlur_; }
    void setInnerShadowBlur(qreal blur);
    // The glyphs' outline, drawn with a colour and a width other than 0.
    QColor frameColor() const { return frame_; }
    void setFrameColor(const QColor& colour);
    qreal frameWidth() const { return frameWidth_; }
    void setFrameWidth(qreal width);
    // 3 head, 4 tail, 5 middle truncation; anything else keeps the text whole.
    int lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(int mode);

    // Several properties at once.
    void setVerticalCentred(bool centred) { setVerticalAlignment(centred ? 1 : 0); }
    void setMargins(qreal horizontal, qreal vertical);
    void setGradient(const QColor& start, const QColor& end, QRectF vector = QRectF(0, 0, 0, 1));
    void setShadow(const QColor& colour, QSizeF offset, qreal blur);
    void setInnerShadow(const QColor& colour, QSizeF offset, qreal blur);
    void setFrameColour(const QColor& colour, qreal width);
    void setTruncation(Truncation mode) { setLineBreakMode(static_cast<int>(mode)); }

    // One laid-out line: the glyphs with the baseline at the whole part of the ascent, the text's
    // typographic size, and the whole-pixel rectangle that holds both the text's size and all of its ink.
    struct Line {
        QString text;
        QFont font;
        QPainterPath glyphs;
        qreal width = 0, ascent = 0, descent = 0;
        QRect ink;
        QSizeF size() const { return {width, ascent + descent}; }
    };

    // The fitted font, empty when the set font is 6 points or less.
    std::optional<QFont> workingFont() const;
    // The text as it is drawn after truncation.
    QString truncatedText() const;
    // The line to draw; null without text or without a fitted font.
    const Line* lineOfText() const;
    // The gradient's colours, evenly spaced.
    QGradientStops gradient() const;
    // The line filled with the gradient, transparent elsewhere, at the screen's pixel ratio; it covers
    // the line's ink rectangle. Null without a line.
    QImage gradTextImage() const;
    // The inner shadow over the same rectangle. Null without a line or without an inner shadow colour.
    QImage innerShadow() const;
    // The text's rectangle, or with a shadow colour its union with the shadow's; zero without a line.
    QSizeF sizeThatFits(QSizeF ignored = {}) const;
    // Keeps the position and takes the size that fits (rounded up to whole pixels).
    void sizeToFit();
    QSize sizeHint() const override;

    // How often each kept result was built and the label drawn, for diagnostics and tests.
    struct Builds {
        int truncations = 0, lines = 0, gradients = 0, textImages = 0, innerShadows = 0, dropShadows = 0,
            draws = 0;
    };
    const Builds& builds() const { return builds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // An image with what it was built from: the line's text and font, the pixel ratio and the extra
    // inputs of its kind. A kept image is used only for the line it shows.
    struct KeptImage {
        QImage image;
        QString text;
        QFont font;
        qreal ratio = 0;
        QList<qreal> extra;
        bool fits(const Line& line, qreal r, const QList<qreal>& x) const {
            return !image.isNull() && text == line.text && font == line.font && ratio == r && extra == x;
        }
    };
    enum Drops {
        DropTruncation = 1,
        DropLine = 2,
        DropTextImage = 4,
        DropInnerShadow = 8,
        DropGradient = 16
    };
    void changed(int drops);
    QPointF textOrigin(const Line& line) const;
    // The drop shadow's image and where it stands from the text's whole origin.
    QRect dropShadowRect(const Line& line) const;
    QImage dropShadowImage(const Line& line, qreal ratio) const;
    QImage gradTextImage(qreal ratio) const;
    QImage innerShadow(qreal ratio) const;

    QString text_;
    QFont font_;
    int alignment_ = 0;
    char valign_ = 0;
    qreal hmargin_ = 0, vmargin_ = 0;
    QColor start_ = Qt::red, end_ = Qt::blue;
    QRectF vector_{0, 0, 0, 1};
    QColor shadow_;
    QSizeF shadowOffset_;
    qreal shadowBlur_ = 0;
    QColor inner_;
    QSizeF innerOffset_;
    qreal innerBlur_ = 0;
    QColor frame_;
    qreal frameWidth_ = 0;
    int lineBreakMode_ = 0;

    struct Truncated {
        QString text;
        QFont font;
        int width = 0;
    };
    mutable std::optional<std::optional<QFont>> fitted_;
    mutable std::optional<Truncated> truncated_;
    mutable std::optional<std::optional<Line>> line_;
    mutable std::optional<QGradientStops> gradient_;
    mutable KeptImage textImage_, innerShadow_, dropShadow_;
    mutable Builds builds_;
};

// A button drawn with the stretchable pictures of a type: the bit mask of colour (1 red, 2 grey, 4 green,
// 8 blue; blue, grey, green, red win in that order), 16 big and 256 dark background.
// The scheme's styles of labels and buttons. The light gradient style of title labels: the scheme's light
// text gradient from top to bottom, centred vertically, with the text shadow one point down.
void applyDefaultStyleToGradLabel(GradLabel* label);
// The gradient label that shows a big button's title, made once over the whole button (bold 22, white to
// grey 243, a soft black shadow); the button's title moves into it and the button's own title is cleared,
// so a second call only moves a new title over. Clicks go through it to the button.
GradLabel* configureLabelForBigButton(QAbstractButton* button);
// Style 1 makes the button's title white; other styles leave it as it is.
void applyCustomStyle(int style, QAbstractButton* button);

class StyledButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QFont textFont READ titleFont)
public:
    enum Bits { Red = 1, Grey = 2, Green = 4, Blue = 8, Big = 16, DarkBackground = 256 };
    explicit StyledButton(int type, const QString& text = {}, QWidget* parent = nullptr);
    void setButtonType(int type);
    int buttonType() const { return type_; }
    // The normal, highlighted and disabled picture names of a type; empty names without a colour bit.
    static QStringList imageNamesForType(int type);
    QSize sizeHint() const override;
    // The font the title is drawn in: the scheme's button font for big buttons, else bold 14.
    QFont titleFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int type_ = 0;
};

class KVSwitcher : public QAbstractButton {
    Q_OBJECT
public:
    explicit KVSwitcher(QWidget* parent = nullptr);
    bool isOn() const { return isChecked(); }
    void setOn(bool on) { setChecked(on); }
    QSize sizeHint() const override { return {45 * 77 / 45, 27}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

class KVSlider : public QWidget {
    Q_OBJECT
public:
    explicit KVSlider(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void reset();
    qreal riderX() const { return riderX_; }
    qreal maxRiderX() const;
    qreal labelOpacity() const;

Q_SIGNALS:
    void completed();
    void returned();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qreal gap() const;
    QString text_;
    qreal riderX_ = 0;
    qreal diffX_ = 0;
    bool tracking_ = false;
};

class MCCheckButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MCCheckButton(QWidget* parent = nullptr);
    int customMarker = 0;
    QSize sizeHint() const override { return {26, 26}; }

Q_SIGNALS:
    // Only when the user changed it.
    void checkChangedByUI(bool checked, int customMarker);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The sign-in screens' info line: the link font and colour of the scheme, without an underline.
class KVLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit KVLinkLabel(const QString& text = {}, QWidget* parent = nullptr);
};

// The grey-brown caption of the UVO screens, with a white shadow below and to the right.
class UVOLabel : public QLabel {
    Q_OBJECT
public:
    static QColor textColor() { return {102, 98, 86}; }
    explicit UVOLabel(const QString& text = {}, QWidget* parent = nullptr);
};

class KVLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KVLinkButton(const QString& text = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace uikit
