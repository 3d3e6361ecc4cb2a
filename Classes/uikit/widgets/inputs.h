// Input widgets: a button with an icon that sizes itself to icon and title, a text area shown as a plain
// label until it gets the focus, a label whose text can be selected and copied, and a delayed call on
// the clock. Main thread only.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <functional>

namespace uikit {

class MCButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MCButton(QWidget* parent = nullptr);
    QImage icon() const { return icon_; }
    void setIconImage(const QImage& icon);
    // Width: title (at most 140) plus 20, plus the icon and 12; at least 45. The height stays.
    void sizeToFit();
    int titleLeftInset() const { return inset_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage icon_;
    int inset_ = 0;
};

class MCCoveredTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MCCoveredTextView(QWidget* parent = nullptr);
    QString text() const { return assigned_; }
    void setText(const QString& text);
    bool hasText() const { return !assigned_.isEmpty(); }
    bool isCovered() const { return covered_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString assigned_;
    bool covered_ = true;
};

class MCSelectableLabel : public QLabel {
    Q_OBJECT
public:
    explicit MCSelectableLabel(QWidget* parent = nullptr);
};

// Calls `fn` after `seconds` on the clock, on `context`'s thread, unless `context` is gone.
void performAfterDelay(QObject* context, double seconds, std::function<void()> fn);

} // namespace uikit
