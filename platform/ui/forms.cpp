/*
 * Handles keys through two event filters. One sits on the fields of a form and turns Return into a
 * submit callback followed by a signal; the other sits on the application, where it sees key
 * presses ahead of the widgets, and passes typing on to an editor. A filter that returns true
 * consumes the key, and false lets it travel on.
 */
#include "platform/ui/forms.h"

#include "platform/ui/bottomslot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform::ui {

FormKeys::FormKeys(QWidget* form, const QList<QWidget*>& fields, std::function<void()> submit)
    : QObject(form), form_(form), submit_(std::move(submit)) {
    setFields(fields);
}

void FormKeys::setFields(const QList<QWidget*>& fields) {
    // The filter comes off the old fields first, so a field dropped from the list stops
    // submitting. A deleted field reads as null here.
    for (const QPointer<QWidget>& f : fields_) {
        if (f) {
            f->removeEventFilter(this);
        }
    }
    fields_.clear();
    QWidget* previous = nullptr;
    for (QWidget* f : fields) {
        if (!f) {
            continue;
        }
        f->installEventFilter(this);
        if (f->focusPolicy() == Qt::NoFocus) {
            f->setFocusPolicy(Qt::StrongFocus);
        }
        // Tab order is chained in pairs: fields A, B, C link A to B, then B to C. A null entry is
        // skipped without breaking the chain.
        if (previous) {
            QWidget::setTabOrder(previous, f);
        }
        previous = f;
        fields_.append(f);
    }
}

bool FormKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* e = static_cast<QKeyEvent*>(event);
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) {
        return false;
    }
    const bool multiLine = qobject_cast<QTextEdit*>(watched) || qobject_cast<QPlainTextEdit*>(watched);
    if (multiLine && !(e->modifiers() & Qt::ControlModifier)) {
        return false;
    }
    // While submitting is off the key is still consumed, so it triggers nothing beyond the field.
    if (!enabled_) {
        return true;
    }
    if (submit_) {
        submit_();
    }
    Q_EMIT submitted();
    return true;
}

TypeToEdit::TypeToEdit(QWidget* scope, QWidget* editor) : QObject(scope), scope_(scope), editor_(editor) {
    qApp->installEventFilter(this);
}

bool TypeToEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !scope_ || !editor_ || !scope_->isVisible() ||
        !editor_->isEnabled()) {
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    // The test for the editor also prevents a loop, since the copy sent below passes through this
    // same filter.
    if (!w || w == editor_ || (w != scope_ && !scope_->isAncestorOf(w)) || BottomSlot::isTextInput(w)) {
        return false;
    }
    auto* e = static_cast<QKeyEvent*>(event);
    // Shift is not excluded, so capitals count as typing while Ctrl+A does not.
    const bool printable = !e->text().isEmpty() && e->text().at(0).isPrint() &&
                           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A paste starts the message as typing does.
    if (!printable && !e->matches(QKeySequence::Paste)) {
        return false;
    }
    editor_->setFocus(Qt::ShortcutFocusReason);
    QKeyEvent copy(QEvent::KeyPress, e->key(), e->modifiers(), e->text(), e->isAutoRepeat(),
                   ushort(e->count()));
    QCoreApplication::sendEvent(editor_, &copy);
    return true;
}

} // namespace platform::ui
