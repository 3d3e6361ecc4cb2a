// What makes a table row bring up a picker instead of the keyboard: while the row has the keyboard
// focus, its input view (a picker) and the accessory above it (a toolbar) stand in the window's input
// slot. A click on the row, Return, Enter or Space give the row the focus. The row owns one of these;
// the views belong to the caller. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QKeyEvent;

namespace uikit {

class PickerInput {
public:
    // Makes `row` focusable; `row` outlives this part of it.
    explicit PickerInput(QWidget* row);
    ~PickerInput();
    PickerInput(const PickerInput&) = delete;
    PickerInput& operator=(const PickerInput&) = delete;

    QWidget* inputView() const { return inputView_; }
    void setInputView(QWidget* view);
    QWidget* inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(QWidget* view);

    bool canBecomeFirstResponder() const { return true; }
    void becomeFirstResponder();
    // Closes the picker, also when the focus went into it (a click on its list).
    void resignFirstResponder();
    // The keys that open the picker; true when the key was taken.
    bool takeKey(const QKeyEvent& event);

private:
    void attach();
    QWidget* row_;
    QPointer<QWidget> inputView_;
    QPointer<QWidget> accessory_;
    QPointer<QWidget> hosted_;
};

} // namespace uikit
