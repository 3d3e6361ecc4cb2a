// A screen for trying the animated progress bar by hand: a stepper sets the value (value / maximum, at
// most 1) with animation; it opens at 0.5 without. Portrait only. Main thread only.
#pragma once

#include "platform/ui/screen.h"

class QSpinBox;

namespace uikit {

class MCAnimatedProgressBar;

class TestViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit TestViewController(QWidget* parent = nullptr);
    MCAnimatedProgressBar* progressBar() const { return bar_; }
    QSpinBox* stepper() const { return stepper_; }
    void stepperValueChanged();
    bool shouldRotateTo(platform::ui::Orientation orientation) const override {
        return orientation == platform::ui::Orientation::Portrait;
    }

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MCAnimatedProgressBar* bar_ = nullptr;
    QSpinBox* stepper_ = nullptr;
};

} // namespace uikit
