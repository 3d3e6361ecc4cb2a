// A plain container that takes only the clicks that land on one of its children: elsewhere the click goes
// to whatever lies under it, as if the container were not there. It draws nothing. Main thread.
#pragma once

#include <QWidget>

namespace uikit {

class TapThroughView : public QWidget {
    Q_OBJECT
public:
    explicit TapThroughView(QWidget* parent = nullptr);
    // The child, in stacking order from the back, whose frame holds the point (the child itself, not one
    // inside it); none while the view is disabled or where no child is.
    QWidget* hitTest(const QPoint& point) const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Only the children's frames take the mouse.
    void updateMask();
};

} // namespace uikit
