#include "Classes/profiles/account/profilescreens.h"

#include "Classes/messages/message/mcmicropostmsg.h"

#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/newuser.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/profiles/account/writeblogcell.h"
#include "Classes/profiles/card/zelvopage.h"
#include "Classes/profiles/cover/coverphoto.h"
#include "Classes/profiles/myinfo/myinfo.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/profiles/status/statuspicker.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace profiles {

namespace {

QString uvoName(OBJCWIM_Profile* uvo) {
    if (!uvo->wimp()) {
        return uvo->nickname();
    }
    const QString name =
        QString(QString(uvo->wimp()->firstName()) + u' ' + QString(uvo->wimp()->lastName())).trimmed();
    return name.isEmpty() ? uvo->nickname() : name;
}

QDate uvoBirthday(OBJCWIM_Profile* uvo) {
    const int packed = uvo->wimp() ? uvo->wimp()->birthday() : 0; // yyyymmdd
    return packed > 0 ? QDate(packed / 10000, packed / 100 % 100, packed % 100) : QDate();
}

} // namespace

ProfileViewController* ProfileViewController::viewControllerForProfile(const AccountPtr& account) {
    if (!account || (!account->isKVIM() && !account->isUVO())) {
        return nullptr;
    }
    return new ProfileViewController(account);
}

ProfileViewController::ProfileViewController(const AccountPtr& account)
    : profile_(account), kvim_(account && account->isKVIM()) {
    setObjectName(QStringLiteral("ownProfile"));
    if (!account) {
        return;
    }
    setTitle(account->loginUid());
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    auto reload = [this](const platform::Notification&) {
        if (table_) {
            table_->reloadData();
        }
    };
    center.observe(kProfileStatusChangedNotification, this, reload, account.get());
    center.observe(QStringLiteral("kNotificationUserInfoUpdate"), this, reload, account.get());
    center.observe(
        MyInfoViewController::kProfilePhotoDownloaded, this,
        [this](const platform::Notification& n) {
            if (cover_) {
                cover_->setPhoto(n.userInfo.value(QStringLiteral("image")).value<QImage>());
            }
        },
        account.get());
}

ProfileViewController::~ProfileViewController() {
    delete writeCell_.data();
}

void ProfileViewController::loadView() {
    const AccountPtr account = profile();
    setStyleSheet(QStringLiteral("#ownProfile { background: rgb(239,239,239); }"));
    setAttribute(Qt::WA_StyledBackground);
    table_ = makeGroupedTable(this, QStringLiteral("ownProfileTable"), this, this);
    // The cover heads the table and scrolls with it (the window never scrolls past the top).
    cover_ = new KVCoverPhotoTitle(this);
    cover_->placeOver(table_);
    connect(cover_, &KVCoverPhotoTitle::photoClicked, this, [this] { openZelvoPage(); });
    connect(cover_, &KVCoverPhotoTitle::captureTapped, this, [this] { coverPhotoCaptureButtonTapped(); });
    if (!account) {
        return;
    }
    autoconSwitcher_ = new uikit::KVSwitcher(this);
    autoconSwitcher_->setObjectName(QStringLiteral("autoconnectSwitch"));
    autoconSwitcher_->hide();
    autoconSwitcher_->setOn(account->details().value(QStringLiteral("autoconnect")).toBool());
    connect(autoconSwitcher_, &QAbstractButton::toggled, this, [this] { doSwitchAutoconnect(); });
    cover_->setPhoto(MyInfoViewController::photoForProfile(account));
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get())) {
        writeCell_ = new WriteBlogTableCell;
        writeCell_->setObjectName(QStringLiteral("micropostRow"));
        writeCell_->setBackgroundColor(Qt::white);
        writeCell_->imageView()->setPixmap(
            QPixmap::fromImage(uikit::Artwork::image(QStringLiteral("micropost_icon"), devicePixelRatioF())));
        writeCell_->setTailOffset(kWriteTailOffset);
        cover_->setName(kvim->nickname(), QString());
    } else if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(account.get())) {
        cover_->setName(uvoName(uvo), QString(), uvoBirthday(uvo));
    }
}

void ProfileViewController::doSwitchAutoconnect() {
    const AccountPtr account = profile();
    if (!account || !autoconSwitcher_) {
        return;
    }
    const bool on = autoconSwitcher_->isOn();
    QVariantMap details = account->details();
    details.insert(QStringLiteral("autoconnect"), on);
    services::NotificationTokenManager::sharedInstance().forceSendPushTokenToProfiles();
    account->setDetails(details);
    if (ProfilesManager::exists()) {
        ProfilesManager::shared()->saveOrUpdateProfile(details);
    }
    services::EventLog::logGeneralEvent(
        QStringLiteral("Account"), QStringLiteral("AutoConnect"),
        {{QStringLiteral("Checked"), services::analytics::EventLogManager::stringWithBool(on)}});
}

void ProfileViewController::coverPhotoCaptureButtonTapped() {
    if (!PhotoSource::cameraAvailable()) {
        presentImagePickerWithSourceType(0);
        return;
    }
    auto* sheet = new uikit::KVActionSheet(uikit::loc(QStringLiteral("Camera source")), this);
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("Take a picture")), 1);
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("Choose photo")), 0);
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int, int command) {
        sheet->deleteLater();
        if (command == 0 || command == 1) {
            presentImagePickerWithSourceType(command);
        }
    });
    sheet->showFrom(this, 0, hostWindow());
}

void ProfileViewController::presentImagePickerWithSourceType(int sourceType) {
    // Whatever is taken or chosen is let go: this screen changes no picture.
    if (sourceType == 1) {
        PhotoSource::capturePhoto(
            this, [](const QImage&) {}, [] {});
    } else {
        PhotoSource::chooseFile(this, uikit::loc(QStringLiteral("Pictures")), [](const QImage&) {});
    }
}

void ProfileViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    table_->reloadData();
}

ProfileViewController::Row ProfileViewController::sectionKind(int section) const {
    static const Row kvim[] = {Row::Micropost, Row::Status, Row::ExtStatus, Row::LoginData, Row::Delete};
    static const Row uvo[] = {Row::Status, Row::ExtStatus, Row::LoginData, Row::Delete};
    return kvim_ ? kvim[qBound(0, section, 4)] : uvo[qBound(0, section, 3)];
}

int ProfileViewController::numberOfSections(platform::ui::TableView&) const {
    return kvim_ ? 5 : 4;
}

int ProfileViewController::numberOfRows(platform::ui::TableView&, int section) const {
    const AccountPtr account = profile();
    if (!account) {
        return 0;
    }
    switch (sectionKind(section)) {
    case Row::Status:
        return int(account->statusList().size());
    case Row::Delete:
        return 0;
    default:
        return 1;
    }
}

QString ProfileViewController::titleForHeader(platform::ui::TableView&, int section) const {
    switch (sectionKind(section)) {
    case Row::Status:
        return uikit::loc(QStringLiteral("_profile_account"));
    case Row::ExtStatus:
        return uikit::loc(QStringLiteral("_profile_extstatus"));
    case Row::LoginData:
        return uikit::loc(QStringLiteral("_profile_settings"));
    default:
        return {};
    }
}

int ProfileViewController::heightForHeader(platform::ui::TableView& table, int section) {
    switch (sectionKind(section)) {
    case Row::Micropost:
        return 8;
    case Row::Delete:
        return kDeleteContainerHeight;
    default:
        return table.rowHeight();
    }
}

QWidget* ProfileViewController::viewForHeader(platform::ui::TableView& table, int section) {
    if (sectionKind(section) != Row::Delete) {
        return sectionTitleView(titleForHeader(table, section));
    }
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    const int margin = int(uikit::Utils::groupedTableViewMargin());
    layout->setContentsMargins(margin, 17, margin, 17);
    auto* button = new uikit::StyledButton(273, uikit::loc(QStringLiteral("_profile_delete")), container);
    button->setObjectName(QStringLiteral("deleteProfileButton"));
    connect(button, &QAbstractButton::clicked, this, [this] { doDeleteProfile(); });
    layout->addWidget(button);
    deleteButton_ = button;
    Q_UNUSED(table);
    return container;
}

platform::ui::TableCell* ProfileViewController::cellForRow(platform::ui::TableView& table,
                                                           platform::ui::IndexPath index) {
    // Reused rows: every one sets all that it shows.
    platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("own_row"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("own_row"));
        cell->setBackgroundColor(Qt::white);
    }
    cell->setAccessory(platform::ui::CellAccessory::None);
    cell->imageView()->clear();
    cell->setObjectName(QString());
    const AccountPtr account = profile();
    if (!account) {
        return cell;
    }
    const qreal scale = devicePixelRatioF();
    auto picture = [scale](const QString& name) {
        return QPixmap::fromImage(uikit::Artwork::image(name, scale));
    };
    switch (sectionKind(index.section)) {
    case Row::Micropost: {
        auto* kvim = static_cast<OBJCMMP_Profile*>(account.get());
        const QString text = kvim->micblogText();
        if (!writeCell_) {
            break;
        }
        writeCell_->textLabel()->setText(
            text.isEmpty() ? uikit::loc(QStringLiteral("_profile_micropost_send")) : text);
        return writeCell_;
    }
    case Row::Status: {
        const QList<QPair<QString, int>> statuses = account->statusList();
        const auto entry = statuses.value(index.row);
        cell->imageView()->setPixmap(picture(account->imageForStatus(entry.second)));
        cell->textLabel()->setText(uikit::loc(entry.first));
        // A mood is worn online: its code is none of the list's, and the first entry (online) keeps
        // the check mark.
        const int code = account->status();
        const bool listed = std::any_of(statuses.cbegin(), statuses.cend(),
                                        [code](const QPair<QString, int>& s) { return s.second == code; });
        const bool mood = !listed && (kvim_ ? code >= 5 : code >= 6);
        if (entry.second == code || (mood && index.row == 0)) {
            cell->setAccessory(platform::ui::CellAccessory::Checkmark);
        }
        break;
    }
    case Row::ExtStatus: {
        const int code = account->status();
        const bool mood = kvim_ ? code >= 5 : code >= 6;
        cell->setObjectName(QStringLiteral("extStatusRow"));
        cell->imageView()->setPixmap(picture(
            mood ? account->imageForStatus(code)
                 : (kvim_ ? QStringLiteral("status_kvim_online_tr") : QStringLiteral("status_uvo_online"))));
        cell->textLabel()->setText(mood && !account->statusMessage().isEmpty()
                                       ? account->statusMessage()
                                       : uikit::loc(QStringLiteral("_profile_set_extstatus")));
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        break;
    }
    case Row::LoginData:
        cell->setObjectName(QStringLiteral("loginDataRow"));
        if (kvim_) {
            cell->imageView()->setPixmap(picture(QStringLiteral("login_pass_icon")));
        }
        cell->textLabel()->setText(uikit::loc(QStringLiteral("_profile_logindata")));
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        break;
    case Row::Delete:
        break;
    }
    return cell;
}

void ProfileViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, false);
    const AccountPtr account = profile();
    if (!account || !navigationStack()) {
        return;
    }
    switch (sectionKind(index.section)) {
    case Row::Micropost:
        openMicropostEditor();
        break;
    case Row::Status: {
        const auto entry = account->statusList().value(index.row);
        ProfilesStatus::shared()->setManualStatus(entry.second, account, QString());
        QTimer::singleShot(150, this, [this] { table_->reloadData(); });
        services::EventLog::logGeneralEvent(QStringLiteral("Account"), QStringLiteral("Status\u0421hange"),
                                            {{QStringLiteral("Status"), entry.first}});
        break;
    }
    case Row::ExtStatus:
        if (StatusViewController* picker = StatusViewController::viewControllerForProfile(account, true)) {
            navigationStack()->push(picker);
        }
        break;
    case Row::LoginData: {
        accounts::AccountBaseViewController* form = nullptr;
        if (kvim_) {
            form = new accounts::AccountKVIMViewController(account->details());
        } else {
            form = new accounts::AccountUVOViewController(account->details());
        }
        form->setImProfile(account);
        form->setHidesTabBar(true);
        navigationStack()->push(form);
        services::EventLog::logGeneralEvent(QStringLiteral("Account"), QStringLiteral("LoginPasswordChange"));
        break;
    }
    case Row::Delete:
        break;
    }
}

void ProfileViewController::openMicropostEditor() {
    auto* input = new uikit::KVModalTextInputController;
    input->setObjectName(QStringLiteral("micropostInput"));
    input->setDoneButtonTitle(uikit::loc(QStringLiteral("_profile_micropost_post")), 0);
    input->setCancelButtonTitle(uikit::loc(QStringLiteral("_profile_micropost_cancel")));
    input->setIcon(uikit::Artwork::image(QStringLiteral("micropost_icon"), devicePixelRatioF()));
    input->setMaxLength(kMicropostLength);
    std::weak_ptr<OBJCIM_Profile> weak = profile_;
    connect(input, &uikit::KVModalTextInputController::doneWithText, this,
            [this, weak, input](const QString& text) {
                if (text.trimmed().isEmpty()) {
                    return; // nothing is posted and the editor stays open
                }
                if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(weak.lock().get())) {
                    kvim->sendBlogUpdate(text);
                    services::EventLog::logGeneralEvent(
                        QStringLiteral("Account"), QStringLiteral("MicropostChange"),
                        {{QStringLiteral("CharCount"), QString::number(text.size())}});
                    services::EventLog::logGeneralEvent(
                        QStringLiteral("Chat"), QStringLiteral("MicropostSend"),
                        {{QStringLiteral("Type"), QStringLiteral("UpdateFromPorfile")},
                         {QStringLiteral("TextAverageLength"),
                          MCMicropostMsg::textAverageLengthForString(text)}});
                }
                input->dismiss();
                QTimer::singleShot(0, this, [this] { table_->reloadData(); });
            });
    connect(input, &uikit::KVModalBaseViewController::didCancel, this, [] {
        services::EventLog::logGeneralEvent(QStringLiteral("Chat"), QStringLiteral("MicropostCancelSend"),
                                            {{QStringLiteral("Type"), QStringLiteral("UpdateFromPorfile")}});
    });
    input->present();
}

void ProfileViewController::openZelvoPage() {
    const AccountPtr account = profile();
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get())) {
        profiles::openZelvoPage(kvim, kvim->loginUid(), this);
    }
}

void ProfileViewController::doDeleteProfile() {
    auto* sheet = new uikit::KVActionSheet(uikit::loc(QStringLiteral("_profile_delete_confirm")), this);
    sheet->addDestructiveButtonWithTitle(uikit::loc(QStringLiteral("_profile_delete")));
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int index, int) {
        sheet->deleteLater();
        if (index == 0) {
            deleteBehindTheCoreThreads();
        }
    });
    sheet->showFrom(deleteButton_ ? static_cast<QObject*>(deleteButton_.data()) : this, 1, hostWindow());
}

void ProfileViewController::deleteBehindTheCoreThreads() {
    // What the protocol and avatar threads already hold for the account runs first; the deletion then
    // follows on the main thread.
    QList<QMEmbeddedThread*> threads;
    for (QMEmbeddedThread* thread : {QMThreadsPool::instance()->thread(QStringLiteral("mpl")),
                                     QMThreadsPool::instance()->avatarManagerThread()}) {
        if (thread && thread->isRunning()) {
            threads << thread;
        }
    }
    QPointer<ProfileViewController> self(this);
    const auto perform = [self] {
        if (self) {
            self->performDeleteProfile();
        }
    };
    if (threads.isEmpty() || !MPLExecuter::executeNumberOfThreads(threads, perform)) {
        perform();
    }
}

void ProfileViewController::performDeleteProfile() {
    const AccountPtr account = profile();
    if (!account || !ProfilesManager::exists()) {
        return;
    }
    ProfilesManager* manager = ProfilesManager::shared();
    // Logged out, unlisted and stored without it at once, its password gone with it.
    manager->doRemoveProfile(account);
    platform::UserDefaults::standard().synchronize();
    services::EventLog::logGeneralEvent(QStringLiteral("Account"), QStringLiteral("DeleteAccount"));
    if (manager->profilesCount() > 0) {
        if (navigationStack()) {
            navigationStack()->pop();
        }
        return;
    }
    // The welcome slides in from the left over the window's screens; then the new-user screens take the
    // window, and this tab goes back to its first screen.
    platform::ui::Window* window = hostWindow();
    platform::ui::Screen* root = window ? window->rootScreen() : nullptr;
    if (!root) {
        showNewUserScreens(navigationStack());
        return;
    }
    auto* welcome = new accounts::SelectLoginTypeViewController(false);
    welcome->setObjectName(QStringLiteral("welcomeSlidingIn"));
    welcome->setParent(root);
    welcome->setGeometry(root->rect().translated(-root->width(), 0));
    welcome->forceShowControls();
    welcome->show();
    welcome->raise();
    auto* slide = new QPropertyAnimation(welcome, "pos", welcome);
    slide->setDuration(kWelcomeSlideMs);
    slide->setEndValue(QPoint(0, 0));
    QPointer<platform::ui::NavigationStack> stack = navigationStack();
    QPointer<QWidget> sliding = welcome;
    connect(slide, &QPropertyAnimation::finished, this, [stack, sliding] {
        showNewUserScreens(stack);
        if (sliding) {
            sliding->hide();
            sliding->deleteLater();
        }
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ProfileViewController::showNewUserScreens(platform::ui::NavigationStack* stack) {
    accounts::LoginManager::sharedInstance()->showNewUserController(false, true);
    if (auto* users = accounts::LoginManager::sharedInstance()->newUserNavigationController()) {
        if (auto* welcome = qobject_cast<accounts::SelectLoginTypeViewController*>(users->root())) {
            welcome->forceShowControls();
        }
    }
    if (stack) {
        stack->popToRoot(false);
    }
}

} // namespace profiles
