// Text on screen that may carry markup. Everything is plain text by default, and text from peers and
// servers is only ever shown as plain text. Markup of our own making (message XHTML with emoticons
// and links) is shown by StyledTextView, whose document loads images only from the app's bundle
// ("bundle://name") and never from files or the network; a tapped link is reported, never opened.
// Main thread only.
#pragma once

#include <QImage>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;

namespace platform::ui {

class StyledText {
public:
    // Gives the image of a bundle resource by name ("smile_big"), at a device pixel ratio.
    using ImageResolver = std::function<QImage(const QString& name, qreal devicePixelRatio)>;
    static void setBundleImageResolver(ImageResolver resolver);
    static QImage bundleImage(const QString& name, qreal devicePixelRatio = 1.0);

    // Sets peer or server text on a label that must never guess markup.
    static void setPlainText(QLabel* label, const QString& text);
};

// A document that resolves bundle:// images and nothing else.
class BundleTextDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit BundleTextDocument(QObject* parent = nullptr);
    void setDevicePixelRatio(qreal ratio) { ratio_ = ratio; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    qreal ratio_ = 1.0;
};

class StyledTextView : public QWidget {
    Q_OBJECT
public:
    explicit StyledTextView(QWidget* parent = nullptr);

    // Plain text: shown as it stands, whatever it contains.
    void setPlainText(const QString& text);
    // Markup of the app's own making.
    void setMarkup(const QString& html);
    QString toPlainText() const;
    bool isMarkup() const { return markup_; }

    void setTextColor(const QColor& color);
    void setLinkColor(const QColor& color);
    void setTextFont(const QFont& font);

    QTextDocument* document() const { return doc_; }
    // The link under a point, empty if none.
    QString linkAt(QPoint pos) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void linkActivated(const QString& href);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void restyle();

    BundleTextDocument* doc_;
    bool markup_ = false;
    QColor text_;
    QColor link_;
    QString pressedLink_;
    int focusedLink_ = -1;
};

} // namespace platform::ui
