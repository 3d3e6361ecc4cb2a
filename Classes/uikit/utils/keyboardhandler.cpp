/*
 * Keeps the bottom of a table reachable while the on-screen keyboard covers it, by adding to the
 * table's bottom inset on show and taking the same amount away on hide. Changes from the keyboard
 * source become notes for process(), which updates the state, then the inset, then runs the
 * matching callback. Keyboard and focus changes can come in either order, so a note that arrives
 * before a field has focus is held, and a held will-show is replayed when editing begins.
 */
#include "Classes/uikit/utils/keyboardhandler.h"

#include "platform/ui/tableview.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QWidget>

namespace uikit {

namespace {

// Adapts Qt's input method to the source interface, passing on both its visibility and its
// rectangle changes as one signal.
class InputMethodKeyboard final : public KeyboardSource {
public:
    InputMethodKeyboard() {
        if (QInputMethod* im = QGuiApplication::inputMethod()) {
            connect(im, &QInputMethod::visibleChanged, this, &KeyboardSource::changed);
            connect(im, &QInputMethod::keyboardRectangleChanged, this, &KeyboardSource::changed);
        }
    }
    bool isVisible() const override {
        QInputMethod* im = QGuiApplication::inputMethod();
        // An input method that reports itself visible with an empty rectangle covers nothing and
        // counts as hidden.
        return im && im->isVisible() && !im->keyboardRectangle().isEmpty();
    }
    QRectF rectangle() const override {
        QInputMethod* im = QGuiApplication::inputMethod();
        return im && im->isVisible() ? im->keyboardRectangle() : QRectF();
    }
};

} // namespace

KeyboardSource& KeyboardSource::inputMethod() {
    // Created on first use and never deleted, so handlers can refer to it until the program ends.
    // Its signals are connected only then, so the input method must already exist.
    static auto* source = new InputMethodKeyboard;
    return *source;
}

KeyboardHandler::KeyboardHandler(QWidget* owner, platform::ui::TableView* managed, Callbacks callbacks,
                                 KeyboardSource* source)
    : QObject(owner), owner_(owner), managed_(managed), callbacks_(std::move(callbacks)),
      source_(source ? source : &KeyboardSource::inputMethod()) {
    connect(source_, &KeyboardSource::changed, this, &KeyboardHandler::onKeyboardActivity);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now) {
                onBeginEditing(now);
            }
        });
    }
}

KeyboardHandler::~KeyboardHandler() = default;

void KeyboardHandler::resignFirstResponder() {
    if (firstResponder_) {
        firstResponder_->clearFocus();
    }
}

// Focus changes arrive for the whole application; only the owner and widgets inside it count.
void KeyboardHandler::onBeginEditing(QWidget* field) {
    if (!field || !owner_ || (field != owner_ && !owner_->isAncestorOf(field))) {
        return;
    }
    firstResponder_ = field;
    if (lastNote_ && lastNote_->first == Note::WillShow) {
        const auto note = *lastNote_;
        // Cleared before process() runs, because a callback may move the focus and come back here,
        // which would replay the note again.
        lastNote_.reset();
        process(note.first, note.second);
    }
}

void KeyboardHandler::onKeyboardActivity() {
    const bool nowVisible = source_->isVisible();
    // On hide the last known frame is passed on, not the source's current rectangle.
    const QRectF frame = nowVisible ? source_->rectangle() : keyboardFrame_;
    // The input method tells a change, not its phases: a show is a will-show and a did-show at once.
    const Note first = nowVisible ? Note::WillShow : Note::WillHide;
    const Note second = nowVisible ? Note::DidShow : Note::DidHide;
    if (!nowVisible && !visible_) {
        return;
    }
    if (!firstResponder_) {
        lastNote_ = std::make_pair(first, frame);
        return;
    }
    process(first, frame);
    process(second, frame);
}

void KeyboardHandler::process(Note note, const QRectF& frame) {
    int sign = 0;
    switch (note) {
    case Note::WillShow:
        // Read before visible_ changes: a repeated will-show updates the frame but gives sign 0,
        // so the inset is not added twice.
        sign = visible_ ? 0 : 1;
        keyboardFrame_ = frame;
        visible_ = true;
        break;
    case Note::DidShow:
        keyboardFrame_ = frame;
        break;
    case Note::WillHide:
        sign = visible_ ? -1 : 0;
        visible_ = false;
        break;
    case Note::DidHide:
        break;
    }
    if (managed_ && canLayout_ && sign != 0) {
        if (sign > 0) {
            // The part of the keyboard over the table: from the keyboard's top to the table's bottom.
            const QRect table(managed_->mapToGlobal(QPoint(0, 0)), managed_->size());
            // QRect::bottom() is the last row inside, hence the + 1. A table from 100 with height
            // 600 ends at 700; a keyboard top at 500 covers 200. The result is held between 0 and
            // the table's height.
            const int covered = std::max(0, table.bottom() + 1 - int(keyboardFrame_.top()));
            changeContentInsetBy(std::min(covered, table.height()));
        } else {
            changeContentInsetBy(-added_);
        }
    }
    const auto& callback = note == Note::WillShow   ? callbacks_.willShow
                           : note == Note::DidShow  ? callbacks_.didShow
                           : note == Note::WillHide ? callbacks_.willHide
                                                    : callbacks_.didHide;
    if (callback) {
        callback(*this);
    }
}

// added_ sums the requested changes, so passing -added_ brings it back to 0 even if the inset
// itself was stopped at 0.
void KeyboardHandler::changeContentInsetBy(int delta) {
    if (!managed_ || delta == 0) {
        return;
    }
    QMargins insets = managed_->contentInsets();
    insets.setBottom(std::max(0, insets.bottom() + delta));
    managed_->setContentInsets(insets);
    added_ += delta;
}

} // namespace uikit
