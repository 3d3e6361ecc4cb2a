#include "Classes/uikit/screens/testscreen.h"

#include "Classes/uikit/widgets/alerts.h"

#include <QSpinBox>

namespace uikit {

TestViewController::TestViewController(QWidget* parent) : Screen(parent) {}

void TestViewController::loadView() {
    bar_ = new MCAnimatedProgressBar(this);
    stepper_ = new QSpinBox(this);
    stepper_->setObjectName(QStringLiteral("progressStepper"));
    stepper_->setRange(0, 10);
    stepper_->setValue(5);
    connect(stepper_, &QSpinBox::valueChanged, this, &TestViewController::stepperValueChanged);
    bar_->setProgressValue(0.5, false);
}

void TestViewController::stepperValueChanged() {
    if (!stepper_ || stepper_->maximum() <= 0) {
        return;
    }
    bar_->setProgressValue(std::min(1.0, double(stepper_->value()) / stepper_->maximum()), true);
}

void TestViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (bar_) {
        bar_->setGeometry(20, 60, width() - 40, bar_->progressBarHeight());
        stepper_->setGeometry(20, 100, 120, 32);
    }
}

} // namespace uikit
