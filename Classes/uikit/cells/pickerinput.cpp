#include "Classes/uikit/cells/pickerinput.h"

#include "platform/ui/bottomslot.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace uikit {

PickerInput::PickerInput(QWidget* row) : row_(row) {
    row_->setFocusPolicy(Qt::StrongFocus);
}

PickerInput::~PickerInput() {
    if (platform::ui::Window* window = platform::ui::Window::instance()) {
        if (window->bottomSlot()->inputView(row_)) {
            window->bottomSlot()->setInputView(row_, nullptr);
        }
    }
    // The views belong to the caller: take them out of the holder before it goes.
    for (QWidget* view : {inputView_.data(), accessory_.data()}) {
        if (view && hosted_ && view->parentWidget() == hosted_) {
            view->hide();
            view->setParent(nullptr);
        }
    }
    delete hosted_.data();
}

void PickerInput::setInputView(QWidget* view) {
    inputView_ = view;
    attach();
}

void PickerInput::setInputAccessoryView(QWidget* view) {
    accessory_ = view;
    attach();
}

void PickerInput::attach() {
    platform::ui::Window* window = platform::ui::Window::instance();
    if (!window) {
        return;
    }
    if (!inputView_ && !accessory_) {
        window->bottomSlot()->setInputView(row_, nullptr);
        return;
    }
    // The accessory stands above the picker, as a toolbar does above a keyboard.
    if (!hosted_) {
        hosted_ = new QWidget;
        hosted_->setObjectName(QStringLiteral("pickerCellInput"));
        auto* column = new QVBoxLayout(hosted_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    auto* column = static_cast<QVBoxLayout*>(hosted_->layout());
    // Whichever of the two is set first, the accessory goes on top.
    if (accessory_ && accessory_->parentWidget() != hosted_) {
        column->insertWidget(0, accessory_);
    }
    if (inputView_ && inputView_->parentWidget() != hosted_) {
        column->addWidget(inputView_);
    }
    window->bottomSlot()->setInputView(row_, hosted_);
}

void PickerInput::becomeFirstResponder() {
    row_->setFocus(Qt::OtherFocusReason);
}

void PickerInput::resignFirstResponder() {
    QWidget* focus = QApplication::focusWidget();
    if (!row_->hasFocus() && !(hosted_ && focus && hosted_->isAncestorOf(focus))) {
        return;
    }
    // A focus left in the picker (its Done button clicked) would pass on to the form's next field once
    // the picker hides, and keys typed after the choice would land there.
    if (focus && hosted_ && hosted_->isAncestorOf(focus)) {
        focus->clearFocus();
    }
    if (platform::ui::Window* window = platform::ui::Window::instance()) {
        window->bottomSlot()->dismiss();
    }
    if (row_->hasFocus()) {
        row_->clearFocus();
    }
}

bool PickerInput::takeKey(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space) {
        becomeFirstResponder();
        return true;
    }
    return false;
}

} // namespace uikit
