#include "Classes/profiles/myinfo/myinfo.h"

#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/profiles/account/profilescreens.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/profiles/status/statuspicker.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/networkimage.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "platform/foundation/boundedreply.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/webview.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace profiles {

namespace {

QPointer<MyInfoViewController>& sharedSlot() {
    static QPointer<MyInfoViewController> instance;
    return instance;
}

std::function<platform::ui::Screen*()>& feedbackFactory() {
    static std::function<platform::ui::Screen*()> factory;
    return factory;
}

std::function<platform::ui::Screen*()>& settingsFactory() {
    static std::function<platform::ui::Screen*()> factory;
    return factory;
}

std::function<platform::ui::Screen*()>& aboutFactory() {
    static std::function<platform::ui::Screen*()> factory;
    return factory;
}

QHash<QString, QImage>& photoCache() {
    static QHash<QString, QImage> cache;
    return cache;
}

// A picture fetched from a server stays small.
constexpr qint64 kMaxPhotoBytes = 2 * 1024 * 1024;
constexpr int kPhotoTimeoutMs = 20000;

QNetworkAccessManager* photoNetwork() {
    static QNetworkAccessManager* network = new QNetworkAccessManager;
    return network;
}

// A picture of the account's own: kept for the account and announced (after the caller has drawn).
void handleAvatar(const QImage& image, const AccountPtr& account) {
    if (image.isNull() || !account) {
        return;
    }
    photoCache().insert(account->uid(), image);
    platform::NotificationCenter::instance().postQueued(
        {MyInfoViewController::kProfilePhotoDownloaded, account.get(), {{QStringLiteral("image"), image}}});
}

// A KVIM account's picture is its own userpic, loaded like a contact's.
void loadOwnUserpic(const AccountPtr& account) {
    const QString pid = account->selfPid();
    const int size = KVUserpicsController::userpicSizeSmall();
    const QImage image = KVUserpicsController::shared()->userpicForBuddyPID(pid, size, true, false);
    account->setUserpicKey(KVUserpicsController::cacheKeyForPid(pid, size, true));
    handleAvatar(image, account);
}

void downloadProfileIcon(const AccountPtr& account) {
    if (account->isKVIM()) {
        loadOwnUserpic(account);
        return;
    }
    auto* uvo = dynamic_cast<OBJCWIM_Profile*>(account.get());
    if (!uvo || !uvo->wimp()) {
        return;
    }
    const QUrl url(QString(uvo->wimp()->avatarImageUrl()));
    // Only web addresses: a server's answer never names a local file.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(20000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = photoNetwork()->get(request);
    std::weak_ptr<OBJCIM_Profile> weak = account;
    platform::boundReply(reply, {kMaxPhotoBytes, kPhotoTimeoutMs});
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, weak] {
        reply->deleteLater();
        const AccountPtr account = weak.lock();
        if (!account || reply->error() != QNetworkReply::NoError) {
            return;
        }
        uikit::decodeNetworkPictureLater(reply->read(kMaxPhotoBytes), KVUserpicsController::pictureLimits(),
                                         photoNetwork(), [weak](const uikit::NetworkPicture& picture) {
                                             const AccountPtr owner = weak.lock();
                                             if (owner && !picture.isNull()) {
                                                 handleAvatar(picture.image, owner);
                                             }
                                         });
    });
}

// A reused row of the table, white.
platform::ui::TableCell* reusable(platform::ui::TableView& table, const QString& id,
                                  platform::ui::CellStyle style) {
    platform::ui::TableCell* cell = table.dequeueReusableCell(id);
    if (!cell) {
        cell = new platform::ui::TableCell(style, id);
        cell->setBackgroundColor(Qt::white);
    }
    return cell;
}

QImage rounded(const QImage& image, int size) {
    QImage out(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(out.rect(), 10, 10);
    p.setClipPath(clip);
    p.drawImage(out.rect(), image);
    p.end();
    out.setDevicePixelRatio(2);
    return out;
}

} // namespace

// ---- Account row ------------------------------------------------------------------------------------------

ProfileTableCell::ProfileTableCell(QWidget* parent)
    : platform::ui::TableCell(platform::ui::CellStyle::Subtitle, QStringLiteral("profile_cell"), parent),
      statusButton_(new QPushButton(contentView())) {
    statusButton_->setObjectName(QStringLiteral("statusButton"));
    statusButton_->setAccessibleName(uikit::loc(QStringLiteral("_profile_choose_status")));
    statusButton_->setFlat(true);
    statusButton_->setIconSize(QSize(24, 24));
    statusButton_->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid #c9d3de; border-radius: 6px; background: #f5f8fb; }"
                       "QPushButton:pressed { background: #dde7f2; }"));
    connect(statusButton_, &QPushButton::clicked, this, [this] { Q_EMIT statusIconTapped(this); });
    setBackgroundColor(Qt::white);
    setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
}

void ProfileTableCell::setStatusIcon(const QImage& icon) {
    statusButton_->setIcon(QIcon(QPixmap::fromImage(icon)));
}

void ProfileTableCell::setIsConnecting(bool connecting) {
    connecting_ = connecting;
    if (connecting && !spinner_) {
        spinner_ = new QLabel(statusButton_);
        static_cast<QLabel*>(spinner_)->setPixmap(QPixmap::fromImage(
            uikit::Artwork::image(QStringLiteral("connecting_spinner"), devicePixelRatioF())));
        static_cast<QLabel*>(spinner_)->setAlignment(Qt::AlignCenter);
        spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (spinner_) {
        spinner_->setVisible(connecting);
    }
    layoutContent();
}

void ProfileTableCell::layoutContent() {
    platform::ui::TableCell::layoutContent();
    const QRect r = contentView()->rect();
    const int w = r.width();
    const int h = r.height();
    imageView()->setGeometry(10, (h - 45) / 2, 45, 45);
    const int labelWidth = qMax(0, w - 65 - 10 - 35 - 10);
    // A long login in a narrow window ends in an ellipsis; the tool tip has it whole.
    const QString full = textLabel()->toolTip().isEmpty() ? textLabel()->text() : textLabel()->toolTip();
    textLabel()->setText(QFontMetrics(textLabel()->font()).elidedText(full, Qt::ElideMiddle, labelWidth));
    textLabel()->setGeometry(65, textLabel()->y(), labelWidth, textLabel()->height());
    detailTextLabel()->setGeometry(65, detailTextLabel()->y(), labelWidth, detailTextLabel()->height());
    statusButton_->setGeometry(w - 35 - 9, (h - 35) / 2, 35, 35);
    statusButton_->raise();
    if (spinner_) {
        spinner_->setGeometry(statusButton_->rect());
    }
}

// ---- Profile tab ------------------------------------------------------------------------------------------

MyInfoViewController::MyInfoViewController() {
    setObjectName(QStringLiteral("myInfo"));
    setTitle(uikit::loc(QStringLiteral("My Profile")));
    sharedSlot() = this;
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    center.observe(kProfileStatusChangedNotification, this, [this](const platform::Notification& n) {
        reconfigure(static_cast<const OBJCIM_Profile*>(n.sender));
        calcGlobalStatus();
    });
    center.observe(kProfileLoggedOutNotification, this, [this](const platform::Notification& n) {
        reconfigure(static_cast<const OBJCIM_Profile*>(n.sender));
    });
    for (const QString& name : {kProfilesCountChangedNotification, kProfileRemovedNotification}) {
        center.observe(name, this, [this](const platform::Notification&) { performReloadData(); });
    }
    center.observe(kNewAvatarNotification, this, [](const platform::Notification& n) {
        const QString key = n.userInfo.value(QStringLiteral("key")).toString();
        for (const AccountPtr& account :
             ProfilesManager::exists() ? ProfilesManager::shared()->profilesList() : QList<AccountPtr>{}) {
            if (!key.isEmpty() && account->userpicKey() == key) {
                loadOwnUserpic(account);
                return;
            }
        }
    });
    center.observe(kProfilePhotoDownloaded, this, [this](const platform::Notification& n) {
        reconfigure(static_cast<const OBJCIM_Profile*>(n.sender));
    });
    // A KVIM account's own data (the mail counters among them) have arrived.
    center.observe(QStringLiteral("kNotificationUserInfoUpdate"), this,
                   [this](const platform::Notification&) {
                       if (!isAppeared()) {
                           updateUnseenCounts();
                       }
                       performReloadData();
                   });
}

MyInfoViewController::~MyInfoViewController() {
    if (const AccountPtr account = currentMailProfile_.lock()) {
        if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get()); kvim && keyRequest_) {
            kvim->cancelRequestMPOPSessionKey(keyRequest_);
        }
    }
}

MyInfoViewController* MyInfoViewController::shared() {
    return sharedSlot();
}

void MyInfoViewController::setFeedbackScreenFactory(std::function<platform::ui::Screen*()> factory) {
    feedbackFactory() = std::move(factory);
}

void MyInfoViewController::setSettingsScreenFactory(std::function<platform::ui::Screen*()> factory) {
    settingsFactory() = std::move(factory);
}

void MyInfoViewController::setAboutScreenFactory(std::function<platform::ui::Screen*()> factory) {
    aboutFactory() = std::move(factory);
}

QImage MyInfoViewController::photoForProfile(const AccountPtr& account) {
    if (!account) {
        return uikit::Artwork::image(QStringLiteral("ava_mono"), 2);
    }
    const auto it = photoCache().constFind(account->uid());
    if (it != photoCache().constEnd()) {
        return *it;
    }
    downloadProfileIcon(account);
    return photoCache().value(account->uid(), uikit::Artwork::image(QStringLiteral("ava_mono"), 2));
}

void MyInfoViewController::forgetPhotos() {
    photoCache().clear();
}

QList<AccountPtr> MyInfoViewController::accounts() const {
    return ProfilesManager::exists() ? ProfilesManager::shared()->profilesList() : QList<AccountPtr>{};
}

QList<AccountPtr> MyInfoViewController::mailAccounts() const {
    return ProfilesManager::exists() ? ProfilesManager::shared()->mailProfiles() : QList<AccountPtr>{};
}

void MyInfoViewController::loadView() {
    switcher_ = new GlobalStatusMetaSwitcher([this](int status) {
        if (status == 0) {
            ProfilesStatus::shared()->allOnlineClicked();
        } else if (status == 1) {
            ProfilesStatus::shared()->allInvisibleClicked();
        } else {
            ProfilesStatus::shared()->allOfflineClicked();
            resetUnseenCounts();
            table_->reloadSections({MailSection}, platform::ui::RowAnimation::None);
        }
        static const char* names[] = {"ONLINE", "INVISIBLE", "OFFLINE"};
        services::EventLog::logGeneralEvent(
            QStringLiteral("Profile"), QStringLiteral("StatusSwitcher"),
            {{QStringLiteral("Status"), QString::fromLatin1(names[qBound(0, status, 2)])}});
    });
    switcher_->setObjectName(QStringLiteral("globalStatusSwitch"));
    // The switch's row belongs to its place in the table and lives with the screen.
    statusCell_ = new platform::ui::TableCell(platform::ui::CellStyle::Default);
    statusCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
    statusCell_->setBackgroundColor(Qt::white);
    auto* switchLayout = new QVBoxLayout(statusCell_->contentView());
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->addWidget(switcher_);
    table_ = makeGroupedTable(this, QStringLiteral("myInfoTable"), this, this);
}

void MyInfoViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    performReloadData();
}

void MyInfoViewController::viewDidAppear(bool animated) {
    uikit::BaseViewController::viewDidAppear(animated);
    tabBadge_.clear();
    if (auto* tabs = tabContainer(); tabs && navigationStack()) {
        tabs->setBadge(tabs->indexOf(navigationStack()), {});
    }
}

void MyInfoViewController::viewDidDisappear(bool animated) {
    uikit::BaseViewController::viewDidDisappear(animated);
    resetUnseenCounts();
}

void MyInfoViewController::performReloadData() {
    if (table_) {
        table_->reloadData();
    } else {
        calcGlobalStatus();
    }
}

int MyInfoViewController::globalStatusOf(const QList<int>& statuses) {
    int offline = 0;
    int invisible = 0;
    for (int s : statuses) {
        offline += s == 2;
        invisible += s == 1;
    }
    if (offline == statuses.size()) {
        return 2;
    }
    return invisible == statuses.size() - offline ? 1 : 0;
}

int MyInfoViewController::calcGlobalStatus() {
    QList<int> statuses;
    for (const AccountPtr& a : accounts()) {
        statuses.append(a->getGlobalStatusForLocalStatus());
    }
    const int global = globalStatusOf(statuses);
    if (switcher_) {
        switcher_->setCurrentGlobalStatus(global);
    }
    setTabItem(global);
    return global;
}

void MyInfoViewController::setTabItem(int global) {
    platform::ui::TabContainer* tabs = tabContainer();
    if (!tabs || !navigationStack()) {
        return;
    }
    const int index = tabs->indexOf(navigationStack());
    platform::ui::TabButton* button = tabs->buttonAt(index);
    if (!button) {
        return;
    }
    static const char* names[] = {"online", "invisible", "offline"};
    static const char* titles[] = {"Online", "Invisible", "Offline"};
    const QString base = QStringLiteral("tabbar_profile_") + QString::fromLatin1(names[global]);
    if (uikit::Artwork::contains(base)) {
        const qreal scale = devicePixelRatioF();
        // The pair goes on in this order: the base picture for the chosen tab, the "_selected" one for
        // the tab at rest.
        button->setSelectedIcon(QIcon(QPixmap::fromImage(uikit::Artwork::image(base, scale))));
        button->setIcon(
            QIcon(QPixmap::fromImage(uikit::Artwork::image(base + QStringLiteral("_selected"), scale))));
    }
    button->setText(uikit::loc(QString::fromLatin1(titles[global])));
}

int MyInfoViewController::newLetters(const AccountPtr& account) const {
    auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get());
    if (!kvim) {
        return 0;
    }
    return qMax(0, kvim->unreadMail() - seenMailCounts_.value(kvim->loginUid(), 0));
}

QString MyInfoViewController::badgeForTotal(int total) {
    if (total <= 0) {
        return {};
    }
    return total > 999 ? QStringLiteral("999+") : QString::number(total);
}

QString MyInfoViewController::unseenBadge(QHash<QString, int>& seen, const QList<Mailbox>& mailboxes) {
    int total = 0;
    for (const Mailbox& box : mailboxes) {
        if (seen.contains(box.login)) {
            total += qMax(0, box.unread - seen.value(box.login));
        } else {
            seen.insert(box.login, box.unread);
        }
    }
    return badgeForTotal(total);
}

void MyInfoViewController::updateUnseenCounts() {
    QList<Mailbox> boxes;
    for (const AccountPtr& a : mailAccounts()) {
        auto* kvim = static_cast<OBJCMMP_Profile*>(a.get());
        boxes.append({kvim->loginUid(), kvim->unreadMail()});
    }
    tabBadge_ = unseenBadge(seenMailCounts_, boxes);
    if (auto* tabs = tabContainer(); tabs && navigationStack()) {
        tabs->setBadge(tabs->indexOf(navigationStack()), tabBadge_);
    }
}

void MyInfoViewController::resetUnseenCounts() {
    tabBadge_.clear();
    if (auto* tabs = tabContainer(); tabs && navigationStack()) {
        tabs->setBadge(tabs->indexOf(navigationStack()), {});
    }
    for (const AccountPtr& a : mailAccounts()) {
        auto* kvim = static_cast<OBJCMMP_Profile*>(a.get());
        seenMailCounts_.insert(kvim->loginUid(), kvim->unreadMail());
    }
}

int MyInfoViewController::numberOfSections(platform::ui::TableView&) const {
    const_cast<MyInfoViewController*>(this)->calcGlobalStatus();
    return SectionCount;
}

int MyInfoViewController::numberOfRows(platform::ui::TableView&, int section) const {
    switch (section) {
    case StatusSection:
        return 1;
    case MailSection:
        return int(mailAccounts().size());
    case ProfilesSection:
        return int(accounts().size()) + 1;
    case SettingsSection:
        return 1;
    case AboutSection:
        return feedbackFactory() ? 3 : 2;
    default:
        return 0;
    }
}

QString MyInfoViewController::titleForHeader(platform::ui::TableView&, int section) const {
    const bool anyMailbox = !mailAccounts().isEmpty();
    switch (section) {
    case MailSection:
        return anyMailbox ? uikit::loc(QStringLiteral("Korvel Mail")) : QString();
    case ProfilesSection:
        return anyMailbox ? uikit::loc(QStringLiteral("Profiles")) : QString();
    case SettingsSection:
        return uikit::loc(QStringLiteral("Additional"));
    default:
        return {};
    }
}

QWidget* MyInfoViewController::viewForHeader(platform::ui::TableView& table, int section) {
    return sectionTitleView(titleForHeader(table, section));
}

int MyInfoViewController::heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    switch (index.section) {
    case StatusSection:
        return GlobalStatusMetaSwitcher::kHeight;
    case MailSection:
        return kMailRowHeight;
    case ProfilesSection:
        return index.row < accounts().size() ? ProfileTableCell::kDefaultHeight : table.rowHeight() + 4;
    default:
        return table.rowHeight();
    }
}

void MyInfoViewController::configureCell(ProfileTableCell* cell, const AccountPtr& account) {
    cell->account = account;
    cell->imageView()->setPixmap(QPixmap::fromImage(rounded(photoForProfile(account), 45)));
    QFont bold = cell->textLabel()->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    cell->textLabel()->setFont(bold);
    cell->textLabel()->setText(account->loginUid());
    cell->textLabel()->setToolTip(account->loginUid());
    const QString message = account->statusMessage();
    cell->detailTextLabel()->setText(message.isEmpty() ? uikit::loc(QStringLiteral("Not connected"))
                                                       : message);
    if (account->isConnected()) {
        cell->detailTextLabel()->setText(message);
    }
    const QColor text = account->isConnected() ? QColor(53, 53, 53) : QColor(150, 150, 150);
    cell->textLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    cell->detailTextLabel()->setStyleSheet(
        QStringLiteral("color: %1;").arg(account->isConnected() ? QStringLiteral("#5a7fa8") : text.name()));
    cell->setStatusIcon(uikit::Artwork::image(account->statusImage(), devicePixelRatioF()));
    cell->setIsConnecting(account->isConnecting());
}

void MyInfoViewController::reconfigure(const OBJCIM_Profile* account) {
    if (!table_ || !account) {
        return;
    }
    for (platform::ui::TableCell* cell : table_->visibleCells()) {
        auto* row = qobject_cast<ProfileTableCell*>(cell);
        if (!row) {
            continue;
        }
        const AccountPtr shown = row->account.lock();
        if (shown.get() == account) {
            configureCell(row, shown);
        }
    }
    // The mail row tells whether its account is connected: it follows the account too.
    const QList<AccountPtr> mail = mailAccounts();
    if (std::any_of(mail.cbegin(), mail.cend(),
                    [account](const AccountPtr& a) { return a.get() == account; })) {
        table_->reloadSections({MailSection}, platform::ui::RowAnimation::None);
    }
}

platform::ui::TableCell* MyInfoViewController::cellForRow(platform::ui::TableView& table,
                                                          platform::ui::IndexPath index) {
    using platform::ui::CellStyle;
    using platform::ui::TableCell;
    const qreal scale = devicePixelRatioF();
    auto picture = [scale](const QString& name) {
        return QPixmap::fromImage(uikit::Artwork::image(name, scale));
    };
    switch (index.section) {
    case StatusSection:
        return statusCell_;
    case MailSection: {
        TableCell* cell = table.dequeueReusableCell(QStringLiteral("cell_mail"));
        if (!cell) {
            cell = new TableCell(CellStyle::Subtitle, QStringLiteral("cell_mail"));
            cell->setBackgroundColor(Qt::white);
        }
        const AccountPtr account = mailAccounts().value(index.row);
        auto* kvim = static_cast<OBJCMMP_Profile*>(account.get());
        cell->imageView()->setPixmap(picture(QStringLiteral("mail_icon")));
        cell->textLabel()->setText(kvim->loginUid());
        const int unread = kvim->unreadMail();
        QString detail =
            account->isConnected()
                ? uikit::Utils::stringFormatOfNumber(unread, uikit::loc(QStringLiteral("No unread letters")),
                                                     uikit::loc(QStringLiteral("_unread_letters_one_%d")),
                                                     uikit::loc(QStringLiteral("_unread_letters_few_%d")),
                                                     uikit::loc(QStringLiteral("_unread_letters_many_%d")))
                : uikit::loc(QStringLiteral("Not connected"));
        cell->detailTextLabel()->setText(detail.replace(QLatin1String("%d"), QString::number(unread)));
        const int fresh = newLetters(account);
        if (fresh > 0) {
            auto* badge = new QLabel(uikit::AppearanceManager::badgeTitleForNumber(fresh));
            badge->setObjectName(QStringLiteral("mailBadge"));
            badge->setAlignment(Qt::AlignCenter);
            badge->setStyleSheet(QStringLiteral("background: #d9342b; color: white; font-weight: bold; "
                                                "border-radius: 11px; padding: 0 7px;"));
            badge->setFixedHeight(22);
            cell->setAccessoryWidget(badge);
        } else {
            cell->setAccessoryWidget(nullptr);
        }
        return cell;
    }
    case ProfilesSection: {
        if (index.row < accounts().size()) {
            auto* cell =
                static_cast<ProfileTableCell*>(table.dequeueReusableCell(QStringLiteral("profile_cell")));
            if (!cell) {
                cell = new ProfileTableCell;
                connect(cell, &ProfileTableCell::statusIconTapped, this,
                        [this](ProfileTableCell* c) { openStatusPicker(c->account.lock()); });
            }
            configureCell(cell, accounts().value(index.row));
            return cell;
        }
        TableCell* cell = reusable(table, QStringLiteral("add_row"), CellStyle::Default);
        cell->setObjectName(QStringLiteral("addAccountRow"));
        cell->imageView()->setPixmap(picture(QStringLiteral("add_icon")));
        cell->textLabel()->setText(uikit::loc(QStringLiteral("_myinfo_add_account")));
        return cell;
    }
    case SettingsSection: {
        TableCell* cell = reusable(table, QStringLiteral("settings_row"), CellStyle::Default);
        cell->setObjectName(QStringLiteral("settingsRow"));
        cell->imageView()->setPixmap(picture(QStringLiteral("settings_icon")));
        cell->textLabel()->setText(uikit::loc(QStringLiteral("Preferences")));
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        return cell;
    }
    default: {
        TableCell* cell = reusable(table, QStringLiteral("about_row"), CellStyle::Value1);
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        const bool feedback = feedbackFactory() && index.row == 1;
        if (index.row == 0) {
            cell->setObjectName(QStringLiteral("aboutRow"));
            cell->textLabel()->setText(uikit::loc(QStringLiteral("_about_title")));
            cell->imageView()->setPixmap(picture(QStringLiteral("about_icon")));
        } else if (feedback) {
            cell->setObjectName(QStringLiteral("feedbackRow"));
            cell->textLabel()->setText(uikit::loc(QStringLiteral("Feedback")));
            cell->imageView()->setPixmap(picture(QStringLiteral("feedback_icon")));
        } else {
            cell->setObjectName(QStringLiteral("appsRow"));
            cell->textLabel()->setText(uikit::loc(QStringLiteral("Korvel applications")));
            cell->imageView()->setPixmap(picture(QStringLiteral("korvel_app_icon")));
        }
        return cell;
    }
    }
}

void MyInfoViewController::push(platform::ui::Screen* screen, bool hideTabBar) {
    if (!navigationStack()) {
        delete screen;
        return;
    }
    screen->setHidesTabBar(hideTabBar);
    navigationStack()->push(screen);
}

void MyInfoViewController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    switch (index.section) {
    case MailSection:
        resetUnseenCounts();
        table.reloadSections({MailSection}, platform::ui::RowAnimation::None);
        openMailbox(mailAccounts().value(index.row));
        break;
    case ProfilesSection:
        if (index.row < accounts().size()) {
            const AccountPtr account = accounts().value(index.row);
            if (platform::ui::Screen* screen = ProfileViewController::viewControllerForProfile(account)) {
                push(screen);
                services::EventLog::logGeneralEvent(QStringLiteral("Profile"), QStringLiteral("Account"),
                                                    {{QStringLiteral("Enter"), account->service()}});
            }
        } else {
            showAddAccountSheet();
        }
        break;
    case SettingsSection:
        if (settingsFactory()) {
            push(settingsFactory()(), false);
            services::EventLog::logGeneralEvent(QStringLiteral("Profile"), QStringLiteral("Settings"));
        }
        break;
    case AboutSection:
        if (index.row == 0) {
            if (aboutFactory()) {
                push(aboutFactory()(), false);
                services::EventLog::logGeneralEvent(QStringLiteral("Profile"), QStringLiteral("About"));
            }
        } else if (feedbackFactory() && index.row == 1) {
            push(feedbackFactory()());
        } else {
            auto* web = new uikit::WebViewController;
            web->setUrl(
                platform::Config::instance().url(QStringLiteral("profiles"), QStringLiteral("apps"),
                                                 QUrl(QStringLiteral("https://apps.korvel.invalid/"))));
            push(web);
            services::EventLog::logGeneralEvent(QStringLiteral("Profile"),
                                                QStringLiteral("OtherApplications"));
        }
        break;
    default:
        break;
    }
}

void MyInfoViewController::showAddAccountSheet() {
    auto* sheet = new uikit::KVActionSheet(uikit::loc(QStringLiteral("_profile_add_account")), this);
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("_profile_tivra")), 4);
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("_profile_uvo")), 5);
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int, int command) {
        sheet->deleteLater();
        if (command != 4 && command != 5) {
            return;
        }
        accounts::AccountBaseViewController* form = nullptr;
        if (command == 4) {
            form = new accounts::AccountKVIMViewController;
        } else {
            form = new accounts::AccountUVOViewController;
        }
        form->setIsFromTabbar(true);
        push(form);
        services::EventLog::logGeneralEvent(QStringLiteral("Profile"), QStringLiteral("AddAccount"));
    });
    sheet->showFrom(this, 3, hostWindow());
}

void MyInfoViewController::openStatusPicker(const AccountPtr& account) {
    if (StatusViewController* picker = StatusViewController::viewControllerForProfile(account, false)) {
        push(picker);
    }
}

// ---- Web mail ---------------------------------------------------------------------------------------------

QUrl MyInfoViewController::messageListUrl() const {
    QUrl url = accounts::MPopCookieRequest::webMailUrl();
    url.setPath(QStringLiteral("/cgi-bin/msglist"));
    return url;
}

namespace {

struct MailApp {
    std::function<bool()> installed;
    std::function<void(const QUrl&)> open;
};

MailApp& mailApp() {
    static MailApp app;
    return app;
}

// A desktop entry registered for the scheme, as the desktop's lists of handlers name it.
bool desktopHandlesScheme(const QString& scheme) {
    const QByteArray key = "x-scheme-handler/" + scheme.toLatin1() + '=';
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const char* list : {"mimeapps.list", "mimeinfo.cache", "defaults.list"}) {
            QFile file(QDir(folder).filePath(QString::fromLatin1(list)));
            if (file.size() > 4 * 1024 * 1024 || !file.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith(key) && line.size() > key.size()) {
                    return true;
                }
            }
        }
    }
    return false;
}

} // namespace

void MyInfoViewController::modalTextInputControllerDoneWithText(platform::ui::Screen* input,
                                                                const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    if (const QList<AccountPtr> all = accounts(); !all.isEmpty()) {
        if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(all.last().get())) {
            kvim->sendBlogUpdate(text);
        }
    }
    if (input) {
        input->dismiss(true);
    }
}

void MyInfoViewController::coverPhotoCaptureButtonTapped() {
    auto* sheet = new uikit::KVActionSheet(uikit::loc(QStringLiteral("Set photo")), this);
    if (PhotoSource::cameraAvailable()) {
        sheet->addButtonWithTitle(uikit::loc(QStringLiteral("Capture photo")), 1);
    }
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("Choose from Library")), 2);
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int, int command) {
        sheet->deleteLater();
        // Whatever is taken or chosen is let go: the tab changes no picture.
        if (command == 1) {
            PhotoSource::capturePhoto(
                this, [](const QImage&) {}, [] {});
        } else if (command == 2) {
            PhotoSource::chooseFile(this, uikit::loc(QStringLiteral("Pictures")), [](const QImage&) {});
        }
    });
    sheet->showFrom(this, 0, hostWindow());
}

bool MyInfoViewController::isKorvelMailAppInstalled() {
    return mailApp().installed ? mailApp().installed() : desktopHandlesScheme(QStringLiteral("korvelmail"));
}

void MyInfoViewController::setMailApp(std::function<bool()> installed,
                                      std::function<void(const QUrl&)> open) {
    mailApp() = {std::move(installed), std::move(open)};
}

void MyInfoViewController::openExternally(const QUrl& link) {
    if (mailApp().open) {
        mailApp().open(link);
    } else {
        QDesktopServices::openUrl(link);
    }
}

QUrl MyInfoViewController::mailAppStorePage() {
    return platform::Config::instance().url(QStringLiteral("profiles"), QStringLiteral("mailapp"),
                                            QUrl(QStringLiteral("https://apps.korvel.invalid/mail")));
}

void MyInfoViewController::openMailAppInAppStore() {
    services::EventLog::logGeneralEvent(QStringLiteral("MailPromo"), QStringLiteral("Download"));
    openExternally(mailAppStorePage());
}

void MyInfoViewController::openMailListPage() {
    // The page is pushed on the main thread; a caller on another thread waits until it is.
    const QString page = messageListUrl().toString();
    QMetaObject::invokeMethod(
        this, [this, page] { openMailWebViewWithURLString(page); },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
}

void MyInfoViewController::openMailbox(const AccountPtr& account) {
    auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get());
    if (!kvim) {
        return;
    }
    currentMailProfile_ = account;
    services::EventLog::logGeneralEvent(QStringLiteral("Profile"), QStringLiteral("Mail"));
    if (isKorvelMailAppInstalled()) {
        openExternally(QUrl(QStringLiteral("korvelmail://")));
        return;
    }
    services::EventLog::logGeneralEvent(QStringLiteral("MailPromo"), QStringLiteral("Open"));
    QUrl root = accounts::MPopCookieRequest::webMailUrl();
    root.setPath(QStringLiteral("/"));
    accounts::MPopCookieRequest::removePreviousMPopCookieForURL(messageListUrl());
    accounts::MPopCookieRequest::removePreviousMPopCookieForURL(root);
    if (account->isConnected()) {
        if (!keyTimer_.isPending()) {
            keyTimer_ = platform::Clock::instance().callAfter(kSessionKeyWaitMs, this,
                                                              [this] { sessionKeyTimedOut(); });
        }
        std::weak_ptr<OBJCIM_Profile> weak = account;
        keyRequest_ = kvim->requestMPOPSessionKey(this, [this, weak](const QString& key, OBJCMMP_Profile*) {
            if (const AccountPtr a = weak.lock()) {
                onSessionKey(key, a);
            }
        });
        return;
    }
    const QString cookie = account->permanentMPopCookie();
    const QString link = account->mpopCookieSwaLink();
    if (!cookie.isEmpty() && !link.isEmpty()) {
        openMsgList(cookie, link);
        return;
    }
    cookieRequest_ = accounts::MPopCookieRequest::withLogin(kvim->email(), kvim->password());
    cookieRequest_->setDidFinish(
        [this](accounts::MPopCookieRequest* r) { openMsgList(r->MPOPcookie(), {}); });
    cookieRequest_->setDidFail([this](accounts::MPopCookieRequest*) { openMsgList({}, {}); });
    cookieRequest_->start();
}

void MyInfoViewController::sessionKeyTimedOut() {
    const AccountPtr account = currentMailProfile_.lock();
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(account.get()); kvim && keyRequest_) {
        kvim->cancelRequestMPOPSessionKey(keyRequest_);
    }
    keyRequest_ = 0;
    openMsgList(account ? account->permanentMPopCookie() : QString(),
                account ? account->mpopCookieSwaLink() : QString());
}

void MyInfoViewController::onSessionKey(const QString& key, const AccountPtr& account) {
    keyTimer_.cancel();
    keyRequest_ = 0;
    const AccountPtr current = currentMailProfile_.lock();
    if (current && current->uid() != account->uid()) {
        return; // a key for another mailbox
    }
    if (key.isEmpty()) {
        auto* alert = new platform::ui::AlertView(uikit::loc(QStringLiteral("Auth error")),
                                                  uikit::loc(QStringLiteral("Can't auth. Try again later.")),
                                                  uikit::loc(QStringLiteral("OK")));
        alert->show(hostWindow());
        return;
    }
    const QString page = messageListUrl().toString();
    swaLink_ = accounts::MPopCookieRequest::MPOPCookieRequestURLForUid(account->loginUid(), key, page, false);
    cookieRequest_ = accounts::MPopCookieRequest::withSessionKey(key, account->loginUid());
    cookieRequest_->setUserPage(page);
    std::weak_ptr<OBJCIM_Profile> weak = account;
    auto finished = [this, weak](accounts::MPopCookieRequest* r) {
        const AccountPtr a = weak.lock();
        const QString cookie = r->MPOPcookie();
        if (a && !cookie.isEmpty()) {
            a->setPermanentMPopCookie(cookie);
            a->setMpopCookieSwaLink(swaLink_);
        }
        openMsgList(cookie, swaLink_);
    };
    cookieRequest_->setDidFinish(finished);
    cookieRequest_->setDidFail([this, weak, finished](accounts::MPopCookieRequest* r) {
        const AccountPtr a = weak.lock();
        if (!a || a->permanentMPopCookie().isEmpty() || a->mpopCookieSwaLink().isEmpty()) {
            finished(r); // the link signs the page in by itself
        } else {
            openMsgList(a->permanentMPopCookie(), a->mpopCookieSwaLink());
        }
    });
    cookieRequest_->start();
}

void MyInfoViewController::openMsgList(const QString& cookie, const QString& link) {
    keyTimer_.cancel();
    const QUrl url = link.isEmpty() ? messageListUrl() : QUrl(link);
    if (!cookie.isEmpty() && platform::mayCarryCredentials(url)) {
        platform::ui::WebView::setCookie(url, QStringLiteral("Mpop"), cookie);
    }
    Q_EMIT mailPageOpened(url, cookie);
    openMailWebViewWithURLString(url.toString());
}

void MyInfoViewController::openMailWebViewWithURLString(const QString& address) {
    keyTimer_.cancel();
    const QUrl url(address);
    auto* web = new uikit::WebViewController;
    web->setToolbarHidden(false);
    web->setCookiesToRemove({QStringLiteral("Mpop")}, url);
    web->setUrl(url);
    push(web);
}

} // namespace profiles
