// Pulling the input slot down with the pointer, like a sheet: it follows the drag once the pointer goes
// below the visible bottom of the list, and on release either slides back up (a pull of less than a fifth
// of its height) or slides away, when the owner gives up the input focus. Every phase is reported. And
// the picker container of a wheel with Cancel and Done, shown in the input slot. Main thread only.
#pragma once

#include "platform/ui/gestures.h"

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QListWidget;

namespace platform::ui {
class BottomSlot;
class PickerPanel;
} // namespace platform::ui

namespace uikit {

class KVSlowKeyboardDownRecognizer : public platform::ui::GestureRecognizer {
    Q_OBJECT
public:
    enum class Step { Idle = 0, Began = 1, Moved = 2, Sliding = 3, Resign = 4, Over = 5 };
    static constexpr int kAnimationMs = 250;

    KVSlowKeyboardDownRecognizer(QWidget* view, platform::ui::BottomSlot* slot);
    void setScrollView(QAbstractScrollArea* scroll) { scroll_ = scroll; }
    void setStartableViews(const QList<QWidget*>& views);
    void setUseInsteadOfKeyboardHeight(int height) { fixedHeight_ = height; }
    void setAdditionalBottomMargin(int margin) { extraMargin_ = margin; }
    int keyboardHeight() const;
    // How far the slot is pulled down now.
    int deltaY() const;
    Step step() const { return step_; }
    bool isMoving() const { return moving_; }
    bool shouldResign() const { return resign_; }
    // The pull distance for a pointer at `y`, gone below the visible area at `outY`.
    static int pullDistance(int y, int outY, int keyboard, bool released);

Q_SIGNALS:
    void stepChanged(platform::ui::GestureState state);
    void reported(uikit::KVSlowKeyboardDownRecognizer::Step step);

protected:
    bool press(QPoint pos, Qt::MouseButton button) override;
    bool move(QPoint pos) override;
    bool release(QPoint pos) override;
    void resetState() override;

private:
    int visibleBottom() const;
    void report(Step step);
    QPointer<QAbstractScrollArea> scroll_;
    QPointer<platform::ui::BottomSlot> slot_;
    QList<QPointer<QWidget>> startable_;
    int fixedHeight_ = 0;
    int extraMargin_ = 0;
    int startOutY_ = 0;
    int currentY_ = 0;
    bool released_ = false;
    bool moving_ = false;
    bool resign_ = false;
    Step step_ = Step::Idle;
};

// A wheel of choices with a toolbar of Cancel and Done, for the input slot.
class KVPickerView : public QWidget {
    Q_OBJECT
public:
    explicit KVPickerView(QWidget* parent = nullptr);
    QListWidget* pickerView() const { return list_; }
    platform::ui::PickerPanel* panel() const { return panel_; }

Q_SIGNALS:
    void cancelSelected(uikit::KVPickerView* picker);
    void doneSelected(uikit::KVPickerView* picker);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QListWidget* list_;
    platform::ui::PickerPanel* panel_;
};

} // namespace uikit
