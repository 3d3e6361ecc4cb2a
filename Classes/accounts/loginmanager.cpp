#include "Classes/accounts/loginmanager.h"

#include "Classes/accounts/accountalerts.h"
#include "Classes/accounts/newuser.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QTimer>

namespace accounts {

namespace {

LoginManager*& instanceSlot() {
    static LoginManager* manager = nullptr;
    return manager;
}

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

} // namespace

LoginManager::LoginManager() = default;

LoginManager* LoginManager::sharedInstance() {
    LoginManager*& slot = instanceSlot();
    if (!slot) {
        slot = new LoginManager;
    }
    return slot;
}

void LoginManager::reset() {
    LoginManager*& slot = instanceSlot();
    delete slot;
    slot = nullptr;
}

void LoginManager::setHost(platform::ui::Window* window, TabBarFactory makeTabBar) {
    window_ = window;
    makeTabBar_ = std::move(makeTabBar);
    // The accounts' alerts (a refused login above all) show in this window from now on.
    if (!alerts_) {
        alerts_ = new AccountAlertPresenter(this);
    }
}

platform::ui::TabContainer* LoginManager::tabBarController() const {
    return tabBar_;
}

platform::ui::NavigationStack* LoginManager::newUserNavigationController() const {
    return newUser_;
}

bool LoginManager::isShowingTabBar() const {
    return window_ && tabBar_ && window_->rootScreen() == tabBar_;
}

void LoginManager::showNewUserController(bool splash, bool hideStatusBar) {
    Q_UNUSED(hideStatusBar); // a desktop window has no status bar
    if (!window_) {
        return;
    }
    auto* welcome = new SelectLoginTypeViewController(splash);
    auto* stack = new platform::ui::NavigationStack(welcome);
    stack->setObjectName(QStringLiteral("newUserStack"));
    newUser_ = stack;
    // The tab bar goes with the old root; a later sign-in builds a fresh one.
    window_->setRootScreen(stack);
    tabBar_ = nullptr;
}

bool LoginManager::showTabBarControllerAnimated(bool animated) {
    if (!window_) {
        return false;
    }
    if (isShowingTabBar()) {
        if (auto* stack = qobject_cast<platform::ui::NavigationStack*>(tabBar_->selectedScreen())) {
            stack->popToRoot(animated);
        }
        if (!animated) {
            tabBar_->setSelectedIndex(0);
        }
        return false;
    }
    if (!makeTabBar_) {
        return false;
    }
    platform::ui::Screen* old = window_->rootScreen();
    if (animated && old && old->isVisible()) {
        slideOut(old);
    }
    tabBar_ = makeTabBar_();
    // The new-user stack, with any form and the password typed into it, goes with the old root.
    window_->setRootScreen(tabBar_);
    newUser_ = nullptr;
    return true;
}

void LoginManager::slideOut(platform::ui::Screen* old) {
    // A picture of the old screen slides away to the left over the new root.
    auto* picture = new QLabel;
    picture->setPixmap(old->grab());
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    window_->addToLayer(picture, platform::ui::Window::Layer::Floating);
    picture->setGeometry(old->geometry());
    picture->show();
    platform::ui::AnimationOptions options;
    options.durationMs = 250;
    QRect to = picture->geometry();
    to.moveLeft(-to.width());
    platform::ui::Animator::frame(picture, to, options, [picture](bool) { picture->deleteLater(); });
}

bool LoginManager::setActiveView(platform::ui::Screen* screen, bool animated) {
    if (!screen || !newUser_) {
        return false;
    }
    screen->setHidesTabBar(true);
    if (newUser_->depth() < 2 || newUser_->top()->metaObject() != screen->metaObject()) {
        newUser_->push(screen, animated);
    } else {
        screen->deleteLater();
    }
    if (window_ && window_->rootScreen() != newUser_) {
        window_->setRootScreen(newUser_);
        tabBar_ = nullptr;
    }
    return true;
}

platform::ui::Screen* LoginManager::getActiveViewController() const {
    if (!tabBar_ || tabBar_->count() == 0) {
        return nullptr;
    }
    auto* stack = qobject_cast<platform::ui::NavigationStack*>(tabBar_->screenAt(0));
    return stack ? stack->top() : tabBar_->screenAt(0);
}

bool LoginManager::manageState(int state) {
    Q_UNUSED(state); // the phone-number flow has no step that runs
    return false;
}

bool LoginManager::manageStateAsync(int state) {
    QTimer::singleShot(0, this, [this, state] { manageState(state); });
    return true;
}

bool LoginManager::showView(int view) {
    switch (view) {
    case 2:
        return manageState(5);
    case 3:
        return manageState(2);
    case 4:
        if (state_ == 2) {
            isNecessaryToRemoveAccount_ = true;
        }
        return manageState(15);
    case 5:
        isNecessaryToRemoveAccount_ = false;
        return manageState(2);
    case 6:
        return manageState(18);
    case 7:
        return manageState(23);
    default:
        return false;
    }
}

void LoginManager::saveLoginState(int state) {
    if (state <= 1) {
        defaults().remove(kLoginStateKey);
        return;
    }
    // The current state is what a restart resumes from, whatever step asked.
    defaults().setValue(kLoginStateKey, state_);
}

int LoginManager::loadLoginState() const {
    return defaults().integer(kLoginStateKey, 0);
}

void LoginManager::removeSplashScreen() {
    isNewInstance_ = false;
}

void LoginManager::setIsDontRemindToConnectAccunts(bool value) {
    dontRemindToConnect_ = value;
    defaults().setValue(kDontRemindToConnectKey, value);
}

void LoginManager::setIsDontRemindToAttachPhoneNumber(bool value) {
    dontRemindToAttachPhone_ = value;
    defaults().setValue(kDontRemindToAttachPhoneKey, value);
}

void LoginManager::setIsConnectedEventDisabled(bool value) {
    connectedEventDisabled_ = value;
    defaults().setValue(kConnectedEventDisabledKey, value);
}

void LoginManager::setPropertyIsPhoneNumberAttached(bool value) {
    isPhoneNumberAttached_ = value;
    defaults().setValue(kIsPhoneNumberAttachedKey, value);
}

void LoginManager::setIsUVOScreenNameAttachedProperty(bool value) {
    isUVOScreenNameAttached_ = value;
    defaults().setValue(kUVOScreenNameAttachedKey, value);
}

bool LoginManager::saveData() {
    defaults().setValue(kDontRemindToAttachPhoneKey, dontRemindToAttachPhone_);
    defaults().setValue(kDontRemindToConnectKey, dontRemindToConnect_);
    defaults().setValue(kUVOScreenNameAttachedKey, isUVOScreenNameAttached_);
    return true;
}

bool LoginManager::loadData() {
    dontRemindToAttachPhone_ = defaults().boolean(kDontRemindToAttachPhoneKey);
    dontRemindToConnect_ = defaults().boolean(kDontRemindToConnectKey);
    connectedEventDisabled_ = defaults().boolean(kConnectedEventDisabledKey);
    isUVOScreenNameAttached_ = defaults().boolean(kUVOScreenNameAttachedKey);
    return true;
}

void LoginManager::cleanRegistrationData() {
    for (const QString& key :
         {kRegRootKey, kIsPhoneNumberAttachedKey, kDontRemindToAttachPhoneKey, kDontRemindToConnectKey,
          kUVOScreenNameAttachedKey, kConnectedEventDisabledKey, kLoginStateKey, kUserDetailsKey}) {
        defaults().remove(key);
    }
    defaults().synchronize();
}

void LoginManager::deleteRegistrationData() {
    defaults().remove(kRegRootKey);
}

QString LoginManager::phoneNumber() const {
    return defaults().string(kRegPhoneNumberKey);
}

void LoginManager::setPhoneNumber(const QString& number) {
    defaults().setValue(kRegPhoneNumberKey, number);
}

QString LoginManager::countryCode() const {
    return defaults().string(kRegCountryCodeKey);
}

void LoginManager::setCountryCode(const QString& code) {
    defaults().setValue(kRegCountryCodeKey, code);
}

void LoginManager::signOut(int kind) {
    Q_UNUSED(kind);
    cleanRegistrationData();
    connectedEventDisabled_ = false;
    manageState(22);
}

bool LoginManager::shouldShowAlertableControllerStatus() const {
    if (state_ == 15 || state_ == 16) {
        return false;
    }
    return answers_.isEmpty() && state_ != 8 && !dontShowAlertableControllerStatus_;
}

} // namespace accounts
