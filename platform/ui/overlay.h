// A widget that sits over the window but follows another widget, for things drawn outside their
// parent's bounds: a badge hanging over a button's corner, a banner that grows below a bar. It keeps
// the anchor's position plus an offset, hides with the anchor, and goes with it. Main thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace platform::ui {

class AnchoredOverlay : public QObject {
    Q_OBJECT
public:
    // Shows `overlay` at `offset` from the anchor's top-left corner (offsets may be negative). The
    // overlay is re-parented to the anchor's window and deleted with the anchor.
    AnchoredOverlay(QWidget* anchor, QWidget* overlay, QPoint offset);
    ~AnchoredOverlay() override;

    QWidget* anchor() const { return anchor_; }
    QWidget* overlay() const { return overlay_; }
    QPoint offset() const { return offset_; }
    void setOffset(QPoint offset);
    // Re-reads the anchor's place; runs by itself on every move, resize, show and hide on the way up.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchChain();

    QPointer<QWidget> anchor_;
    QPointer<QWidget> overlay_;
    QPoint offset_;
    QList<QPointer<QWidget>> watched_;
};

// Calls `handler` for every mouse press anywhere in `scope`'s window while `scope` exists (a banner
// that collapses on any touch). The press is not consumed.
class AnyTouchFilter : public QObject {
    Q_OBJECT
public:
    explicit AnyTouchFilter(QWidget* scope);
    ~AnyTouchFilter() override;

Q_SIGNALS:
    void touched(QPoint globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> scope_;
    quint64 lastTimestamp_ = ~quint64(0);
};

} // namespace platform::ui
