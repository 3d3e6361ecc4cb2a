// A row of two or more exclusive segments with titles, painted in the bar's tint: the map type of the
// map screen. Click or the arrow keys change the segment. Main thread.
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class MCSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit MCSegmentedControl(const QStringList& titles, QWidget* parent = nullptr);
    int selectedSegment() const { return selected_; }
    void setSelectedSegment(int index);
    void setTint(const QColor& tint) {
        tint_ = tint;
        update();
    }
    QSize sizeHint() const override;
    QRect segmentRect(int index) const;

    std::function<void(int index)> onValueChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList titles_;
    int selected_ = 0;
    QColor tint_ = QColor(195, 191, 182);
};
