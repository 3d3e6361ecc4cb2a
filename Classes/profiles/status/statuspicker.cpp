/*
 * Fills a grouped table from the account's own status lists and hands the chosen row to
 * ProfilesStatus. Row data is not cached: the account is held weakly and locked again on each use,
 * and once it is gone the table has no rows and a choice does nothing. A tap goes through
 * didSelectRow either to chooseBasic, which sets the status at once, or to chooseExtended, which
 * first opens a text panel and sets the status when the panel reports its text. Both routes end in
 * closeSoon. KVIM and UVO accounts number their moods differently, and extStatusNumber hides that
 * from the cells and the panel.
 */
#include "Classes/profiles/status/statuspicker.h"

#include "Classes/profiles/sectiontitle.h"

#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/navigationstack.h"

#include <QTimer>
#include <QVBoxLayout>

namespace profiles {

namespace {

// A UVO mood's code names the KVIM mood whose picture it shares: "status_5" -> 5.
int pictureNumberOfCode(const QString& code) {
    // "status_" is seven characters long, so mid(7) leaves the digits. A shorter code, or one with
    // no number there, gives 0.
    return code.mid(7).toInt();
}

QPixmap statusPicture(const QString& name, qreal scale) {
    return QPixmap::fromImage(uikit::Artwork::image(name, scale));
}

} // namespace

// For number 7 the key tried first is "status_7". The fallback titleKey also goes through loc, so
// pass a key here and not finished text.
QString moodName(int number, const QString& titleKey) {
    const QString byNumber = QStringLiteral("status_%1").arg(number);
    return uikit::Localization::instance().contains(byNumber) ? uikit::loc(byNumber) : uikit::loc(titleKey);
}

StatusViewController* StatusViewController::viewControllerForProfile(const AccountPtr& account,
                                                                     bool onlyExtended) {
    // A missing account is refused in the same way as a foreign network, so the caller must check
    // for null before showing the picker.
    if (!account || (!account->isKVIM() && !account->isUVO())) {
        return nullptr;
    }
    return new StatusViewController(account, onlyExtended);
}

// The network kind is read once here, so kvim_ stays usable after the weakly held account has
// gone.
StatusViewController::StatusViewController(const AccountPtr& account, bool onlyExtended)
    : profile_(account), kvim_(account && account->isKVIM()), onlyExtended_(onlyExtended) {
    setObjectName(QStringLiteral("statusPicker"));
    setHidesTabBar(true);
    if (account) {
        setTitle(account->loginUid());
        // Check marks follow the account.
        platform::NotificationCenter::instance().observe(
            kProfileStatusChangedNotification, this,
            [this](const platform::Notification&) {
                // The observer is registered in the constructor, but the table exists only after
                // loadView, so a change that arrives earlier finds no table.
                if (table_) {
                    table_->reloadData();
                }
            },
            account.get());
    }
}

void StatusViewController::loadView() {
    table_ = makeGroupedTable(this, QStringLiteral("statusTable"), this, this);
}

void StatusViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    // The rows are brought up to date first, because the scroll below addresses a row by its place
    // in the current mood list.
    table_->reloadData();
    if (kvim_) {
        scrollToCurrentStatus();
    }
}

void StatusViewController::scrollToCurrentStatus() {
    const AccountPtr account = profile_.lock();
    if (!account) {
        return;
    }
    const auto moods = account->extStatusList();
    for (int row = 0; row < moods.size(); ++row) {
        // A code that is not a number reads as 0. The lower bound of 5 keeps such a row from
        // matching an account whose status is 0.
        if (moods[row].second.toInt() == account->status() && account->status() >= 5) {
            // The moods are in the last section in both layouts: section 0 when only moods are
            // shown, section 1 when the basic statuses come first.
            table_->scrollToRow({numberOfSections(*table_) - 1, row}, platform::ui::ScrollPosition::Middle);
            return;
        }
    }
}

int StatusViewController::numberOfSections(platform::ui::TableView&) const {
    return onlyExtended_ ? 1 : 2;
}

int StatusViewController::numberOfRows(platform::ui::TableView&, int section) const {
    const AccountPtr account = profile_.lock();
    if (!account) {
        return 0;
    }
    return int(isExtendedSection(section) ? account->extStatusList().size() : account->statusList().size());
}

int StatusViewController::extStatusNumber(int row) const {
    const AccountPtr account = profile_.lock();
    if (!account) {
        return 0;
    }
    // A row beyond the list gives an empty code instead of failing; for KVIM that becomes 0. A
    // KVIM code is the number itself, "7" giving 7.
    const QString code = account->extStatusList().value(row).second;
    // A UVO mood is a status of its own above invisible's, by its place in the mood table.
    return kvim_ ? code.toInt() : BuddyImage::statusIndexWithStatusId(code);
}

platform::ui::TableCell* StatusViewController::cellForRow(platform::ui::TableView& table,
                                                          platform::ui::IndexPath index) {
    const bool extended = isExtendedSection(index.section);
    // Separate ids keep mood cells and basic cells in separate reuse pools, so the object name
    // given to a UVO mood cell does not turn up on a basic one.
    const QString id = extended ? QStringLiteral("ext_status") : QStringLiteral("basic_status");
    platform::ui::TableCell* cell = table.dequeueReusableCell(id);
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, id);
        cell->setBackgroundColor(Qt::white);
    }
    const AccountPtr account = profile_.lock();
    if (!account) {
        return cell;
    }
    const qreal scale = devicePixelRatioF();
    bool checked = false;
    if (extended) {
        const auto entry = account->extStatusList().value(index.row);
        if (entry.second.isEmpty()) {
            return cell; // a mood without a code is left as it is
        }
        const int number = extStatusNumber(index.row);
        // A UVO mood is named by its own title; a KVIM one by its number.
        cell->textLabel()->setText(kvim_ ? moodName(number, entry.first) : uikit::loc(entry.first));
        // The UVO number is padded to two digits: "status_5" gives "status_kvim_x05_tr.png".
        const QString image = kvim_ ? account->imageForStatus(number)
                                    : QStringLiteral("status_kvim_x%1_tr.png")
                                          .arg(pictureNumberOfCode(entry.second), 2, 10, QChar(u'0'));
        cell->imageView()->setPixmap(statusPicture(image, scale));
        // For UVO, the test for a number above 0 keeps a row numbered 0 from being ticked when the
        // account's status is 0 too.
        checked = kvim_ ? account->status() >= 5 && account->status() == number
                        : number > 0 && account->status() == number;
        if (!kvim_) {
            // Named by its number and the id it goes out with, for whoever walks the list by names.
            const QString id = OBJCWIM_Profile::moodIdForStatus(number);
            cell->setObjectName(
                QStringLiteral("uvoMood_%1_%2").arg(number).arg(id.isEmpty() ? QStringLiteral("-") : id));
        }
    } else {
        const auto entry = account->statusList().value(index.row);
        cell->textLabel()->setText(uikit::loc(entry.first));
        cell->imageView()->setPixmap(statusPicture(account->imageForStatus(entry.second), scale));
        checked = entry.second == account->status();
    }
    // Set in both cases, since a reused cell may still carry the check mark of the row it showed
    // before.
    cell->setAccessory(checked ? platform::ui::CellAccessory::Checkmark : platform::ui::CellAccessory::None);
    return cell;
}

void StatusViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    if (isExtendedSection(index.section)) {
        chooseExtended(index.row);
    } else {
        chooseBasic(index.row);
    }
}

void StatusViewController::chooseBasic(int row) {
    const AccountPtr account = profile_.lock();
    if (!account) {
        return;
    }
    const auto entry = account->statusList().value(row);
    // A basic status goes out with a null message. The log below gets entry.first, the title key,
    // so its value does not depend on the app's language.
    ProfilesStatus::shared()->setManualStatus(entry.second, account, QString());
    services::EventLog::logGeneralEvent(
        QStringLiteral("Profile"), QStringLiteral("Account"),
        {{QStringLiteral("StatusChange"), entry.first}, {QStringLiteral("Type"), account->service()}});
    closeSoon();
}

// For UVO the typed text is returned as it is, even when empty. For KVIM an empty text with number
// 7 looks for the entry coded "7" and returns its moodName; when no entry has that number, the
// result is empty.
QString StatusViewController::moodTitle(int number, const QString& typed) const {
    const AccountPtr account = profile_.lock();
    if (!typed.isEmpty() || !kvim_ || !account || !account->cpp_profile()) {
        return typed;
    }
    for (const auto& entry : account->cpp_profile()->extStatusList()) {
        if (QString(entry.second).toInt() == number) {
            return moodName(number, entry.first);
        }
    }
    return {};
}

void StatusViewController::chooseExtended(int row) {
    const AccountPtr account = profile_.lock();
    if (!account) {
        return;
    }
    // The number is fixed when the panel opens and captured below, so a change in the mood list
    // while the user types cannot alter which mood is set.
    const int number = extStatusNumber(row);
    auto* input = new uikit::KVModalTextInputController;
    input->setObjectName(QStringLiteral("moodInput"));
    input->setDoneButtonTitle(uikit::loc(QStringLiteral("_status_apply")), 0);
    input->setCancelButtonTitle(uikit::loc(QStringLiteral("_status_cancel")));
    input->setIcon(uikit::Artwork::image(account->imageForStatus(number), devicePixelRatioF()));
    input->setMaxLength(kvim_ ? kKvimMoodLength : kUvoMoodLength);
    input_ = input;
    // The callback holds the account weakly so an open panel does not keep it alive. If the
    // account has gone by then, the text is dropped, but the panel and the picker still close.
    std::weak_ptr<OBJCIM_Profile> weak = account;
    connect(input, &uikit::KVModalTextInputController::doneWithText, this,
            [this, weak, number, input](const QString& text) {
                if (const AccountPtr a = weak.lock()) {
                    ProfilesStatus::shared()->setManualStatus(number, a, moodTitle(number, text));
                }
                input->dismiss();
                closeSoon();
            });
    input->present();
}

void StatusViewController::closeSoon() {
    // With this as the timer's context, a picker destroyed during the delay gets no call. The test
    // for the top screen keeps the pop from removing another screen when the user has already gone
    // back or something was pushed above.
    QTimer::singleShot(kCloseDelayMs, this, [this] {
        if (navigationStack() && navigationStack()->top() == this) {
            navigationStack()->pop();
        }
    });
}

} // namespace profiles
