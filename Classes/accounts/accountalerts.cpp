#include "Classes/accounts/accountalerts.h"

#include "Classes/accounts/loginmanager.h"
#include "Classes/accounts/signinforms.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

namespace accounts {

namespace {

platform::ui::NavigationStack* currentStack() {
    LoginManager* manager = LoginManager::sharedInstance();
    if (auto* tabs = manager->tabBarController(); tabs && manager->isShowingTabBar()) {
        return qobject_cast<platform::ui::NavigationStack*>(tabs->selectedScreen());
    }
    return manager->newUserNavigationController();
}

void openForm(const AccountPtr& account) {
    platform::ui::NavigationStack* stack = currentStack();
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
    stack->push(form);
}

} // namespace

AccountAlertPresenter::AccountAlertPresenter(QObject* parent) : QObject(parent) {
    platform::NotificationCenter::instance().observe(
        kBridgeAlertNotification, this, [this](const platform::Notification& n) {
            const AccountPtr account = n.userInfo.value(QStringLiteral("account")).value<AccountPtr>();
            const bool canCorrect = bool(account); // only login problems name their account
            QStringList others;
            if (canCorrect) {
                others << uikit::loc(QStringLiteral("_auth_change_data"));
            }
            // The texts may hold a peer's words: the alert shows them as plain text.
            auto* alert = new platform::ui::AlertView(n.userInfo.value(QStringLiteral("title")).toString(),
                                                      n.userInfo.value(QStringLiteral("message")).toString(),
                                                      uikit::loc(QStringLiteral("OK")), others);
            alert->setObjectName(QStringLiteral("accountProblemAlert"));
            std::weak_ptr<OBJCIM_Profile> weak = account;
            connect(alert, &platform::ui::Popup::clicked, this, [weak, canCorrect](int index) {
                if (canCorrect && index == 1) {
                    openForm(weak.lock());
                }
            });
            ++shown_;
            alert->show(LoginManager::sharedInstance()->window());
        });
}

} // namespace accounts
