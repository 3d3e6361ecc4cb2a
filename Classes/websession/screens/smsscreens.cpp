/*
 * Shows three linked screens for SMS notifications: the settings list, the entry of a new number
 * and the entry of its confirmation code. Each keeps a presenter as a member, passes it what the
 * user does and redraws from its getters when its changed signal fires. A tap in the list can push
 * one of the other two; a registered number puts the code screen in the place of the number
 * screen, and a confirmed code pops back. The signal is connected in the constructor, before
 * loadView() makes any widget, so the redrawing checks its pointers first.
 */
#include "Classes/websession/screens/smsscreens.h"

#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/tables/touchabletable.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"

#include <QLineEdit>
#include <QVBoxLayout>

using platform::ui::CellAccessory;
using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

// The table belongs to the screen, which is its parent. The return type is the base table, so a
// caller that wants the touchable features casts back.
TableView* makeTable(platform::ui::Screen* screen) {
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    // A click on a section's header or footer ends the editing of the fields registered with it.
    auto* table = new uikit::JEQTouchableTableView(platform::ui::TableStyle::Grouped, screen);
    layout->addWidget(table);
    return table;
}

// Title and message are keys for loc(), not finished text. The alert is given no parent, and the
// callback runs for whichever button ends it, so it may run after the screen that asked for it is
// gone and has to guard what it captures.
void showAlert(const QString& title, const QString& message, std::function<void()> closed = {}) {
    auto* alert =
        new platform::ui::AlertView(uikit::loc(title), uikit::loc(message), uikit::loc(QStringLiteral("OK")));
    if (closed) {
        QObject::connect(alert, &platform::ui::Popup::didDismiss, alert, [closed](int) { closed(); });
    }
    alert->show();
}

// Row order matters: cellForRow() compares the row number with the presenter's
// notificationTypeIndex(). The English texts also serve as keys for loc().
const char* const kModeTexts[] = {"SMS for each new conversation", "Only one SMS until I come back"};

} // namespace

// ---- settings ----

SMSNotifications::SMSNotifications() {
    setObjectName(QStringLiteral("smsNotifications"));
    setTitle(uikit::loc(QStringLiteral("SMS Notifications")));
    QObject::connect(&presenter_, &SMSNotificationsPresenter::changed, this, [this] {
        if (table_) {
            table_->reloadData();
        }
    });
}

SMSNotifications::~SMSNotifications() {
    // finish() may leave messages to show; the alerts do not hang on this screen, so they can
    // outlast its destruction.
    for (const auto& [title, message] : presenter_.finish()) {
        showAlert(title, message);
    }
}

void SMSNotifications::loadView() {
    table_ = makeTable(this);
    table_->setObjectName(QStringLiteral("smsNotificationsTable"));
    auto* cell = new uikit::SwitchInputCell;
    cell->setObjectName(QStringLiteral("smsSwitchRow"));
    cell->switcher()->setObjectName(QStringLiteral("smsSwitch"));
    cell->switcher()->setAccessibleName(uikit::loc(QStringLiteral("SMS Notifications")));
    cell->textLabel()->setText(uikit::loc(QStringLiteral("SMS Notifications")));
    QObject::connect(cell->switcher(), &QAbstractButton::toggled, this, [this](bool on) {
        // cellForRow() sets the switch from the presenter, which can fire toggled again. If the
        // presenter goes off, setChecked(false) arrives here with switchOn() already false and
        // stops; without the test a redraw could be taken for a user's change.
        if (on != presenter_.switchOn()) {
            presenter_.setSwitch(on);
        }
    });
    switchCell_ = cell;
    table_->setDataSource(this);
    table_->setDelegate(this);
}

void SMSNotifications::viewWillAppear(bool) {
    presenter_.willAppear();
    table_->reloadData();
}

void SMSNotifications::viewWillDisappear(bool) {
    presenter_.willDisappear();
}

int SMSNotifications::numberOfSections(TableView&) const {
    return int(presenter_.sections().size());
}

int SMSNotifications::numberOfRows(TableView&, int section) const {
    const auto sections = presenter_.sections();
    // A section that is out of range has no rows; the list is asked for afresh on each call, so a
    // section the table still knows may have gone.
    return section >= 0 && section < sections.size() ? sections[section].rows : 0;
}

QString SMSNotifications::titleForHeader(TableView&, int section) const {
    const auto sections = presenter_.sections();
    return section >= 0 && section < sections.size() && !sections[section].header.isEmpty()
               ? uikit::loc(sections[section].header)
               : QString();
}

QString SMSNotifications::titleForFooter(TableView&, int section) const {
    const auto sections = presenter_.sections();
    if (section < 0 || section >= sections.size() || !sections[section].hasFooter) {
        return {};
    }
    // hasFooter decides whether there is a footer; the section number decides which: the first
    // section gets the text for the off state, any later one the legal text.
    return uikit::loc(section == 0 ? QStringLiteral("SMS Notifications Off Footer")
                                   : QStringLiteral("SMS Notifications Legal Footer"));
}

TableCell* SMSNotifications::cellForRow(TableView& table, IndexPath index) {
    if (index.section == 0) {
        switchCell_->switcher()->setChecked(presenter_.switchOn());
        return switchCell_;
    }
    auto* cell = table.dequeueReusableCell(QStringLiteral("SMSRow"));
    if (!cell) {
        cell = new TableCell(platform::ui::CellStyle::Value1, QStringLiteral("SMSRow"));
        cell->textLabel()->setTextFormat(Qt::PlainText);
    }
    // A reused cell still has the detail text and accessory of its last row, and not every branch
    // below sets both.
    cell->detailTextLabel()->clear();
    cell->setAccessory(CellAccessory::None);
    if (index.section == 1) {
        const auto devices = presenter_.sections()[1].devices;
        // The row after the last device is the one that adds a number: with two devices, rows 0
        // and 1 are devices and row 2 adds.
        if (index.row < devices.size()) {
            cell->textLabel()->setText(devices[index.row].text);
            if (!devices[index.row].status.isEmpty()) {
                cell->detailTextLabel()->setText(uikit::loc(devices[index.row].status));
            }
            cell->setAccessory(devices[index.row].checked ? CellAccessory::Checkmark : CellAccessory::None);
        } else {
            cell->textLabel()->setText(uikit::loc(QStringLiteral("Add a Mobile Number")));
            cell->setAccessory(CellAccessory::DisclosureIndicator);
        }
        return cell;
    }
    // Sections after the first two list the modes; the remainder keeps the index inside the two
    // texts.
    cell->textLabel()->setText(uikit::loc(QString::fromLatin1(kModeTexts[index.row % 2])));
    cell->setAccessory(presenter_.notificationTypeIndex() == index.row ? CellAccessory::Checkmark
                                                                       : CellAccessory::None);
    return cell;
}

void SMSNotifications::didSelectRow(TableView& table, IndexPath index) {
    table.deselectRow(index, true);
    // The presenter acts on the tap before the stack is looked at, so a tap counts even on a
    // screen outside a navigation stack. Only the two actions below open a screen.
    const SMSNotificationsPresenter::Tap tap = presenter_.select(index.section, index.row);
    if (!navigationStack()) {
        return;
    }
    if (tap.action == SMSNotificationsPresenter::Action::PresentConfirmation) {
        navigationStack()->push(new SMSNotificationsConfCode(tap.number));
    } else if (tap.action == SMSNotificationsPresenter::Action::PushAddNumber) {
        navigationStack()->push(new SMSNotificationsAddPhoneNumber);
    }
}

// ---- a new number ----

SMSNotificationsAddPhoneNumber::SMSNotificationsAddPhoneNumber() {
    setObjectName(QStringLiteral("smsAddNumber"));
    setTitle(uikit::loc(QStringLiteral("Add Number")));
    QObject::connect(&presenter_, &SMSNotificationsAddPhoneNumberPresenter::changed, this, [this] {
        update();
        // A failure is looked at first, so a changed signal that carries one does not move on to
        // the code screen.
        if (presenter_.failedAlert()) {
            showFailure(*presenter_.failedAlert());
        } else if (presenter_.succeeded() && navigationStack() && !leaving_) {
            // A later changed signal could otherwise find the number still registered and add a
            // second code screen.
            leaving_ = true;
            // Registered: the code comes by SMS, and its screen follows this one.
            platform::ui::NavigationStack* stack = navigationStack();
            QList<platform::ui::Screen*> screens = stack->screens();
            // From settings and this screen the stack becomes settings and code, so that leaving
            // the code screen leads back to settings and not to a number already registered.
            screens.removeAll(this);
            screens.append(new SMSNotificationsConfCode(presenter_.number()));
            stack->setScreens(screens, true);
        }
    });
}

void SMSNotificationsAddPhoneNumber::loadView() {
    table_ = makeTable(this);
    save_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Save")), this);
    save_->setKind(platform::ui::BarItem::Kind::Done);
    save_->setEnabled(false);
    QObject::connect(save_, &platform::ui::BarItem::triggered, this, [this] {
        presenter_.save();
        update();
    });
    setRightItem(save_);
    auto* cell = new uikit::TextInputCell;
    cell->setObjectName(QStringLiteral("smsNumberRow"));
    cell->textLabel()->setText(uikit::loc(QStringLiteral("Mobile")));
    field_ = cell->textField();
    field_->setObjectName(QStringLiteral("smsNumberField"));
    field_->setAccessibleName(uikit::loc(QStringLiteral("Mobile")));
    field_->setPlaceholderText(QStringLiteral("+7 900 000-00-00"));
    field_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // makeTable() returns the base type, hence the cast; registering the field lets a click on a
    // header or footer end its editing.
    if (auto* touchable = qobject_cast<uikit::JEQTouchableTableView*>(table_)) {
        touchable->addFirstResponder(field_);
    }
    QObject::connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        presenter_.textChanged(text);
        update();
    });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] {
        presenter_.save();
        update();
    });
    cell_ = cell;
    // Without a terms page there is no terms cell, and numberOfSections() then gives one section
    // instead of two.
    if (!SMSNotificationsAddPhoneNumberPresenter::termsPage().isEmpty()) {
        auto* terms = new TableCell(platform::ui::CellStyle::Default, {});
        terms->setObjectName(QStringLiteral("smsTermsRow"));
        terms->textLabel()->setText(uikit::loc(QStringLiteral("Terms of Service")));
        terms->setAccessory(CellAccessory::DisclosureIndicator);
        termsCell_ = terms;
    }
    table_->setDataSource(this);
    table_->setDelegate(this);
}

int SMSNotificationsAddPhoneNumber::numberOfSections(TableView&) const {
    return termsCell_ ? 2 : 1;
}

TableCell* SMSNotificationsAddPhoneNumber::cellForRow(TableView&, IndexPath index) {
    return index.section == 0 ? cell_.data() : termsCell_.data();
}

QString SMSNotificationsAddPhoneNumber::titleForFooter(TableView&, int section) const {
    return section == 0 ? uikit::loc(QStringLiteral("Add Number Footer")) : QString();
}

void SMSNotificationsAddPhoneNumber::didSelectRow(TableView& table, IndexPath index) {
    table.deselectRow(index, true);
    if (index.section == 1) {
        uikit::URLDisptacher::sharedDispatcher().dispatch(
            SMSNotificationsAddPhoneNumberPresenter::termsPage());
    }
}

void SMSNotificationsAddPhoneNumber::showFailure(const QString& title) {
    const QString page = SMSNotificationsAddPhoneNumberPresenter::mobilePage();
    QStringList others;
    if (!page.isEmpty()) {
        others << uikit::loc(QStringLiteral("Take me to Mobile URL"));
    }
    auto* alert = new platform::ui::AlertView(
        uikit::loc(title), uikit::loc(QStringLiteral("Device Registration Failed Message")),
        uikit::loc(QStringLiteral("OK")), others);
    alert->setObjectName(QStringLiteral("smsRegistrationFailed"));
    // The page is copied into the callback, since the alert outlives this call. Index 1 stands for
    // the extra button, so OK opens nothing.
    QObject::connect(alert, &platform::ui::Popup::didDismiss, alert, [page](int index) {
        if (index == 1 && !page.isEmpty()) {
            uikit::URLDisptacher::sharedDispatcher().dispatch(page);
        }
    });
    alert->show();
}

void SMSNotificationsAddPhoneNumber::update() {
    if (save_) {
        save_->setEnabled(presenter_.saveEnabled());
    }
    if (field_) {
        // The number cannot be edited while it is being saved.
        field_->setEnabled(!presenter_.saving());
    }
}

// ---- the code ----

SMSNotificationsConfCode::SMSNotificationsConfCode(const QString& number) : presenter_(number) {
    setObjectName(QStringLiteral("smsConfCode"));
    setTitle(uikit::loc(QStringLiteral("Confirm Mobile")));
    QObject::connect(&presenter_, &SMSNotificationsConfCodePresenter::changed, this, [this] {
        update();
        if (presenter_.successful()) {
            if (navigationStack()) {
                // Success is looked at first and pop() comes last, so nothing here uses the screen
                // once it has left the stack.
                navigationStack()->pop();
            }
        } else if (presenter_.failedAlert()) {
            // The alert can still be open when the screen has gone, so the field is held by a
            // guarded pointer. Clearing a filled field fires textChanged, which tells the
            // presenter that the code is now empty and updates Done.
            showAlert(*presenter_.failedAlert(), QStringLiteral("Confirm Code Failed Message"),
                      [field = QPointer(field_)] {
                          if (field) {
                              field->clear();
                              field->setFocus();
                          }
                      });
        }
    });
}

void SMSNotificationsConfCode::loadView() {
    table_ = makeTable(this);
    auto* cancel = new platform::ui::BarItem(uikit::loc(QStringLiteral("Cancel")), this);
    // The explicit this-> is needed: inside loadView() the plain name cancel means the bar item.
    QObject::connect(cancel, &platform::ui::BarItem::triggered, this, [this] { this->cancel(); });
    setLeftItem(cancel);
    done_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Done")), this);
    done_->setKind(platform::ui::BarItem::Kind::Done);
    done_->setEnabled(false);
    QObject::connect(done_, &platform::ui::BarItem::triggered, this, [this] {
        presenter_.done();
        update();
    });
    setRightItem(done_);
    auto* cell = new uikit::TextInputCell;
    cell->setObjectName(QStringLiteral("smsCodeRow"));
    cell->textLabel()->setText(uikit::loc(QStringLiteral("Code")));
    field_ = cell->textField();
    field_->setObjectName(QStringLiteral("smsCodeField"));
    field_->setAccessibleName(uikit::loc(QStringLiteral("Code")));
    QObject::connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        presenter_.codeChanged(text);
        update();
    });
    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] {
        presenter_.done();
        update();
    });
    codeCell_ = cell;
    auto* resend = new TableCell(platform::ui::CellStyle::Default, {});
    resend->setObjectName(QStringLiteral("smsResendRow"));
    resend->textLabel()->setText(uikit::loc(QStringLiteral("Send the code again")));
    resendCell_ = resend;
    // Both cells must exist first, because cellForRow() returns them as they are.
    table_->setDataSource(this);
    table_->setDelegate(this);
    field_->setFocus();
}

TableCell* SMSNotificationsConfCode::cellForRow(TableView&, IndexPath index) {
    return index.section == 0 ? codeCell_.data() : resendCell_.data();
}

QString SMSNotificationsConfCode::titleForFooter(TableView&, int section) const {
    return section == 0 ? uikit::loc(QStringLiteral("Confirm Mobile Footer")) : QString();
}

void SMSNotificationsConfCode::didSelectRow(TableView& table, IndexPath index) {
    table.deselectRow(index, true);
    if (index.section == 1) {
        presenter_.resend();
        // Redrawn at once, so the resend row follows resendEnabled() without waiting for the
        // signal.
        update();
    }
}

void SMSNotificationsConfCode::update() {
    if (done_) {
        done_->setEnabled(presenter_.doneEnabled());
    }
    if (resendCell_) {
        resendCell_->setEnabled(presenter_.resendEnabled());
    }
}

void SMSNotificationsConfCode::cancel() {
    if (!presenter_.cancelAsks()) {
        return;
    }
    // The screen may be gone when the alert closes. The alert has only an OK button, and its
    // dismissal, not the tap on Cancel, is what pops the screen.
    QPointer<SMSNotificationsConfCode> self(this);
    showAlert(QStringLiteral("Confirm Code Cancel"), QStringLiteral("Confirm Code Cancel Message"), [self] {
        if (self && self->navigationStack()) {
            self->navigationStack()->pop();
        }
    });
}
