#include "Classes/accounts/accountalerts.h"

#include "Classes/accounts/import/importscreen.h"
#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QLoggingCategory>
#include <algorithm>

namespace accounts {

namespace {

Q_LOGGING_CATEGORY(lcAlerts, "tivra.accounts.alerts")

platform::ui::NavigationStack* currentStack() {
    LoginManager* manager = LoginManager::sharedInstance();
    if (auto* tabs = manager->tabBarController(); tabs && manager->isShowingTabBar()) {
        return qobject_cast<platform::ui::NavigationStack*>(tabs->selectedScreen());
    }
    return manager->newUserNavigationController();
}

// The own accounts' tab: the fourth, the last of the tab bar.
constexpr int kMyInfoTab = 3;

// A wrong password is corrected on the own accounts' tab: it is selected and the form goes on its stack
// at once. Without a tab bar (the new-user screens) the form goes on the screens shown.
platform::ui::NavigationStack* passwordStack() {
    LoginManager* manager = LoginManager::sharedInstance();
    platform::ui::TabContainer* tabs = manager->tabBarController();
    if (!tabs || !manager->isShowingTabBar() || tabs->count() == 0) {
        return currentStack();
    }
    const int tab = std::min(kMyInfoTab, tabs->count() - 1);
    tabs->setSelectedIndex(tab);
    return qobject_cast<platform::ui::NavigationStack*>(tabs->screenAt(tab));
}

void openForm(const AccountPtr& account, platform::ui::NavigationStack* stack, bool animated = true) {
    if (!stack || !account) {
        return;
    }
    AccountBaseViewController* form = nullptr;
    if (account->isKVIM()) {
        form = new AccountKVIMViewController(account->details());
    } else {
        form = new AccountUVOViewController(account->details());
    }
    form->setImProfile(account);
    form->setHidesTabBar(true);
    stack->push(form, animated);
}

// The account whose connection an alert is about: the one it names, else the one with its login.
AccountPtr connectionAccount(const platform::Notification& n, const QString& cause) {
    if (!cause.startsWith(bridgeConnectionAlertCause(0).chopped(1))) { // "connection-error-N"
        return nullptr;
    }
    if (AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>()) {
        return account;
    }
    const QString uid = n.userInfo.value(kBridgeAlertUidKey).toString();
    if (uid.isEmpty() || !ProfilesManager::exists()) {
        return nullptr;
    }
    for (const AccountPtr& account : ProfilesManager::shared()->profilesList()) {
        if (account && account->loginUid() == uid) {
            return account;
        }
    }
    return nullptr;
}

} // namespace

AccountAlertPresenter::AccountAlertPresenter(QObject* parent) : QObject(parent) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kBridgeAlertNotification, this, [this](const platform::Notification& n) { show(n); });
    center.observe(kProfileStatusChangedNotification, this,
                   [this](const platform::Notification&) { withdrawReconnected(); });
}

void AccountAlertPresenter::withdrawReconnected() {
    for (auto it = open_.begin(); it != open_.end();) {
        const AccountPtr account = it->connection.lock();
        if (!it->alert || !account || !account->isConnected()) {
            ++it;
            continue;
        }
        qCInfo(lcAlerts).noquote() << "alert withdrawn:" << account->loginUid() << "is online again";
        it->alert->dismiss(-1);
        it = open_.erase(it);
    }
}

void AccountAlertPresenter::show(const platform::Notification& n) {
    const AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>();
    const QString named = n.userInfo.value(kBridgeAlertCauseKey).toString();
    // A wrong password of an account the import is still bringing in is not told over the import, nor
    // is its sound played; a server's limit on attempts is told all the same.
    if (account && named == kBridgeAlertLoginRefused && KVImportViewController::isImportInProgress()) {
        qCInfo(lcAlerts).noquote() << "alert held back during the import";
        return;
    }
    const QString title = n.userInfo.value(QStringLiteral("title")).toString();
    const QString message = n.userInfo.value(QStringLiteral("message")).toString();
    // One alert per cause and account at a time; alerts without a named cause are one when they read
    // the same.
    const QString cause = (named.isEmpty() ? title + QLatin1Char('\n') + message : named) +
                          QLatin1Char('\n') + n.userInfo.value(kBridgeAlertUidKey).toString() +
                          QLatin1Char('\n') + (account ? account->loginUid() : QString());
    open_.removeIf([](const auto& it) { return it.value().alert.isNull() || !it.value().alert->isShown(); });
    if (open_.contains(cause)) {
        return;
    }
    const AccountPtr connection = connectionAccount(n, named);
    // A connection's trouble told once the account is back online no longer holds.
    if (connection && connection->isConnected()) {
        qCInfo(lcAlerts).noquote() << "alert dropped:" << connection->loginUid() << "is online";
        return;
    }
    const bool canCorrect = bool(account); // only login problems name their account
    // A wrong password offers its change first, then Cancel; other login problems offer to correct
    // the login data beside OK.
    const bool wrongPassword = canCorrect && named == kBridgeAlertLoginRefused;
    // The texts may hold a peer's words: the alert shows them as plain text.
    platform::ui::AlertView* alert = nullptr;
    if (wrongPassword) {
        alert = new platform::ui::AlertView(
            title, message, QString(),
            {uikit::loc(QStringLiteral("_change_password")), uikit::loc(QStringLiteral("Cancel"))});
        alert->setCancelButtonIndex(1);
    } else {
        QStringList others;
        if (canCorrect) {
            others << uikit::loc(QStringLiteral("_auth_change_data"));
        }
        alert = new platform::ui::AlertView(title, message, uikit::loc(QStringLiteral("OK")), others);
    }
    alert->setObjectName(QStringLiteral("accountProblemAlert"));
    std::weak_ptr<OBJCIM_Profile> weak = account;
    connect(alert, &platform::ui::Popup::clicked, this, [weak, canCorrect, wrongPassword](int index) {
        if (wrongPassword && index == 0) {
            openForm(weak.lock(), passwordStack(), false);
        } else if (!wrongPassword && canCorrect && index == 1) {
            openForm(weak.lock(), currentStack());
        }
    });
    open_.insert(cause, {alert, connection});
    ++shown_;
    qCInfo(lcAlerts).noquote() << "alert shown:" << (named.isEmpty() ? QStringLiteral("login") : named);
    alert->show(LoginManager::sharedInstance()->window());
    if (const QString sound = n.userInfo.value(kBridgeAlertSoundKey).toString(); !sound.isEmpty()) {
        platform::NotificationCenter::instance().post(kBridgeSoundNotification, nullptr,
                                                      {{QStringLiteral("sound"), sound}});
    }
}

} // namespace accounts
