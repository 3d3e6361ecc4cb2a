// The app's own controls: the gradient label of titles and big buttons, styled buttons by type, the
// on/off switcher, the slide-to-confirm slider, the check button and the underlined link button. All are
// drawn from the scheme's pictures and colours and work with the keyboard. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QWidget>
#include <optional>

namespace uikit {

// One line of text filled with a two-colour gradient, with optional shadow, inner shadow and outline. The
// font is fitted to the width (starting one point below the set size), and text that does not fit even
// then is cut at the head, the middle or the tail.
class GradLabel : public QWidget {
    Q_OBJECT
public:
    enum class Truncation { None = 0, Head = 3, Tail = 4, Middle = 5 };
    explicit GradLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QFont labelFont() const { return font_; }
    void setLabelFont(const QFont& font);
    void setTextAlignment(int alignment);  // 0 left, 2 right, anything else centred
    void setVerticalCentred(bool centred); // else top at the vertical margin
    void setMargins(qreal horizontal, qreal vertical);
    void setGradient(const QColor& start, const QColor& end, QRectF vector = QRectF(0, 0, 0, 1));
    void setShadow(const QColor& colour, QSizeF offset, qreal blur);
    void setInnerShadow(const QColor& colour, QSizeF offset, qreal blur);
    void setFrameColour(const QColor& colour, qreal width);
    void setTruncation(Truncation mode);

    // The fitted font, empty when the set font is 6 points or less.
    std::optional<QFont> workingFont() const;
    // The text as it is drawn after truncation.
    QString truncatedText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidate(bool text, bool gradient);
    qreal textWidth(const QString& text, const QFont& font) const;

    QString text_;
    QFont font_;
    int alignment_ = 0;
    bool vcentre_ = false;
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
    Truncation truncation_ = Truncation::None;
    mutable std::optional<std::optional<QFont>> fitted_;
    mutable std::optional<QString> truncated_;
    mutable QImage gradText_;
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
