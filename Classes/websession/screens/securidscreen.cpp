/*
 * Asks for the SecurID code and passes it, or the cancellation, to the two callbacks, which
 * present() wires to a delegate. loadView() builds the one table cell with its field, the two bar
 * items and the hidden overlay, so the Send and Cancel handlers need it to have run.
 * SecurIdFieldRule filters the field's events before the line edit sees them and decides through
 * allows(), while the length of the field's text switches Send on and off.
 */
#include "Classes/websession/screens/securidscreen.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/smallviews.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/vavsession.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {
// Both the cap on edits and the enabling of Send use it; if they differed, a full code could be
// impossible to send.
constexpr int kCodeLength = 6;
}

// The field is the rule's parent, so the rule goes with it and needs no other owner.
SecurIdFieldRule::SecurIdFieldRule(QLineEdit* field) : QObject(field), field_(field) {
    // Every way in goes through the rule: no drops, no menu with a paste of its own.
    field->setAcceptDrops(false);
    field->setDragEnabled(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->installEventFilter(this);
}

// Works out the length the field would have after the edit. With "12345" and nothing selected,
// typing 6 gives 5 - 0 + 1 = 6 and fits, while pasting 67 gives 7 and is refused. A deletion
// counts the selection, or one character when nothing is selected, and none in an empty field.
bool SecurIdFieldRule::allows(const QString& replacement) {
    const QString text = field_->text();
    const SecurIdEdit rule = securIdFieldChange(int(text.size()), replacement);
    // The rule counts a paste as one more digit; the field never holds more than the code has.
    const int selected = int(field_->selectedText().size());
    const int removed = replacement.isEmpty() ? std::max(selected, text.isEmpty() ? 0 : 1) : selected;
    const int length = int(text.size()) - removed + int(replacement.size());
    return rule.allowed && length <= kCodeLength;
}

bool SecurIdFieldRule::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) {
        return false;
    }
    if (event->type() == QEvent::InputMethod) {
        const QString commit = static_cast<QInputMethodEvent*>(event)->commitString();
        // An event that commits nothing, such as a composition in progress, goes through; one that
        // commits text is swallowed if refused.
        return !commit.isEmpty() && !allows(commit);
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Paste)) {
        const QString pasted = QGuiApplication::clipboard()->text();
        if (!pasted.isEmpty() && allows(pasted)) {
            field_->insert(pasted);
        }
        // The key is swallowed in each case, since letting it through would make the line edit
        // paste a second time, or paste what was refused.
        return true;
    }
    const bool deletes = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
    const bool types =
        !key->text().isEmpty() && key->text().at(0).isPrint() && !(key->modifiers() & Qt::ControlModifier);
    if (deletes && !field_->text().isEmpty()) {
        return !allows(QString());
    }
    if (types) {
        return !allows(key->text());
    }
    // Keys that neither delete nor type, such as arrows, Return and the other Ctrl shortcuts,
    // reach the line edit, as does a deletion in an empty field.
    return false;
}

SecurIDChallengeController::SecurIDChallengeController() {
    setObjectName(QStringLiteral("securIdChallenge"));
    setTitle(uikit::loc(QStringLiteral("SecurID")));
}

SecurIDChallengeController* SecurIDChallengeController::present(platform::ui::Screen* root,
                                                                VavSession* session,
                                                                VavSessionDelegate* delegate) {
    auto* screen = new SecurIDChallengeController;
    screen->setVavSession(session);
    screen->onAnswer = [delegate](SecurIDChallengeController& shown, const QString& answer) {
        if (delegate) {
            delegate->didAnswerChallenge(answer);
        }
        shown.dismiss(true);
    };
    screen->onCancelled = [delegate](SecurIDChallengeController& shown) {
        // The user signs off once the screen has gone.
        shown.dismiss(true, [delegate] {
            // Only the delegate is captured here, because the screen may be gone by now.
            if (delegate) {
                delegate->challengeCancelled();
            }
        });
    };
    root->present(new platform::ui::NavigationStack(screen), true);
    return screen;
}

void SecurIDChallengeController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("securIdTable"));
    layout->addWidget(table_);

    cancel_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Cancel")), this);
    cancel_->setObjectName(QStringLiteral("securIdCancel"));
    QObject::connect(cancel_, &platform::ui::BarItem::triggered, this, [this] { onCancel(); });
    setLeftItem(cancel_);
    send_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Send")), this);
    send_->setObjectName(QStringLiteral("securIdSend"));
    send_->setKind(platform::ui::BarItem::Kind::Done);
    send_->setEnabled(false);
    QObject::connect(send_, &platform::ui::BarItem::triggered, this, [this] { onSend(); });
    setRightItem(send_);

    auto* cell = new uikit::TextInputCell;
    cell->setObjectName(QStringLiteral("securIdRow"));
    cell->textLabel()->setText(uikit::loc(QStringLiteral("SecurID code")));
    field_ = cell->textField();
    field_->setObjectName(QStringLiteral("securIdField"));
    field_->setAccessibleName(uikit::loc(QStringLiteral("SecurID code")));
    field_->setPlaceholderText(uikit::loc(QStringLiteral("Six digits")));
    new SecurIdFieldRule(field_);
    // Send once the code is whole, however the text came to be (the clear button included).
    QObject::connect(field_, &QLineEdit::textChanged, send_,
                     [this](const QString& text) { send_->setEnabled(text.size() == kCodeLength); });
    // Return does not pass through the button, so its state is checked: a short code, or a second
    // Return after Send, does nothing.
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (send_->isEnabled()) {
            onSend();
        }
    });
    cell_ = cell;
    // Set after cell_ exists, because cellForRow() hands out that one prebuilt cell.
    table_->setDataSource(this);
    table_->setDelegate(this);

    progress_ = new uikit::ProgressOverlayView(this);
    progress_->setObjectName(QStringLiteral("securIdProgress"));
    progress_->setAutoFillBackground(true);
    progress_->hide();
    field_->setFocus();
}

TableCell* SecurIDChallengeController::cellForRow(TableView&, IndexPath) {
    return cell_.data();
}

QString SecurIDChallengeController::titleForFooter(TableView&, int) const {
    return uikit::loc(QStringLiteral("SecurID Footer"));
}

void SecurIDChallengeController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    if (progress_) {
        progress_->setLabelText(QString());
        progress_->hide();
    }
}

void SecurIDChallengeController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (progress_) {
        // A strip across the top; it is placed by hand because the layout holds only the table.
        progress_->setGeometry(0, 0, width(), 120);
    }
}

QString SecurIDChallengeController::challengeAnswer() const {
    return field_ ? field_->text() : QString();
}

void SecurIDChallengeController::onSend() {
    // The overlay and the disabled button come before the callback, which may close the screen.
    progress_->setLabelText(uikit::loc(QStringLiteral("Signing In")));
    progress_->show();
    progress_->raise();
    progress_->startAnimating();
    send_->setEnabled(false);
    if (onAnswer) {
        onAnswer(*this, challengeAnswer());
    }
}

void SecurIDChallengeController::onCancel() {
    progress_->setLabelText(uikit::loc(QStringLiteral("Signin canceled")));
    progress_->show();
    progress_->raise();
    progress_->stopAnimating();
    // The session is disconnected before onCancelled is told; session_ is empty if the session has
    // already been destroyed.
    if (session_) {
        session_->disconnectSession();
    }
    if (onCancelled) {
        onCancelled(*this);
    }
}
