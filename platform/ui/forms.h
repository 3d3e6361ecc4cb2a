// Keyboard rules of a form: Tab moves through its fields in order and Return in any single-line field
// submits it (a multi-line field keeps Return for new lines; Ctrl+Return submits there).
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace platform::ui {

class FormKeys : public QObject {
    Q_OBJECT
public:
    // `fields` in Tab order; `submit` runs on Return. The object lives as long as `form`.
    FormKeys(QWidget* form, const QList<QWidget*>& fields, std::function<void()> submit);

    void setFields(const QList<QWidget*>& fields);
    void setSubmitEnabled(bool enabled) { enabled_ = enabled; }

Q_SIGNALS:
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> form_;
    QList<QPointer<QWidget>> fields_;
    std::function<void()> submit_;
    bool enabled_ = true;
};

// Typing into a screen that has a message field starts the message there: a printable key pressed
// (or a paste) while focus is on anything but a text input moves focus to `editor` and hands it the key.
class TypeToEdit : public QObject {
    Q_OBJECT
public:
    TypeToEdit(QWidget* scope, QWidget* editor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> scope_;
    QPointer<QWidget> editor_;
};

} // namespace platform::ui
