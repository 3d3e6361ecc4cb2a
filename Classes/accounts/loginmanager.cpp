#include "Classes/accounts/loginmanager.h"

#include "Classes/accounts/accountalerts.h"
#include "Classes/accounts/newuser.h"
#include "Classes/accounts/signup/webrequest.h"
#include "Classes/messages/storage/mcowner.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/clientlogin.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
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

// The manager answers the client login of the account that is to replace the signed-in one.
class ReplacingLoginDelegate : public ClientLoginDelegate {
public:
    explicit ReplacingLoginDelegate(LoginManager* manager) : manager_(manager) {}
    QString clientName() const override { return session() ? session()->clientName() : QString(); }
    QString clientVersion() const override { return session() ? session()->clientVersion() : QString(); }
    QString devID() const override { return session() ? session()->devID() : QString(); }
    void clientLoginComplete(ClientLogin*) override { manager_->onClientLoginComplete(); }
    void clientLoginRequiresChallenge(ClientLogin*) override { manager_->onClientLoginFailed(); }
    // A failure without an answer reaches no screen.
    void clientLoginFailed(ClientLogin*, VavRequest*) override {}

private:
    static VavSession* session() { return VavSession::defaultSession(); }
    LoginManager* manager_;
};

LoginManager::LoginManager() = default;

LoginManager::~LoginManager() {
    if (clientLogin_) {
        clientLogin_->setDelegate(nullptr);
    }
}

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

platform::ui::NavigationStack* LoginManager::firstTab() const {
    if (!tabBar_ || tabBar_->count() == 0) {
        return nullptr;
    }
    return qobject_cast<platform::ui::NavigationStack*>(tabBar_->screenAt(0));
}

bool LoginManager::prepareView_LoginManagerState_DefaultRootViewController() {
    state_ = 0;
    previousState_ = 0;
    platform::ui::NavigationStack* tab = firstTab();
    if (!tab || !hooks_.makeContactList || (hooks_.isContactList && hooks_.isContactList(tab->top()))) {
        return false;
    }
    tab->popToRoot(false);
    tab->push(hooks_.makeContactList(), false);
    removeSplashScreen();
    return true;
}

bool LoginManager::prepareView_AttchAccounts() {
    prepareView_LoginManagerState_DefaultRootViewController();
    if (platform::ui::NavigationStack* tab = firstTab(); tab && hooks_.makeConnectAccountsScreen) {
        tab->push(hooks_.makeConnectAccountsScreen(), true);
    }
    return true;
}

bool LoginManager::prepareView_LoginManagerState_Connected() {
    if (nameTimer_) {
        nameTimer_->stop();
    }
    setIsConnectedEventDisabled(true);
    isNecessaryToRemoveAccount_ = false;
    if (previousState_ == 15 || previousState_ == 16) {
        setIsUVOScreenNameAttachedProperty(true);
    }
    if (LoginManagerRequestDelegate* waiting = uiDelegate_) {
        uiDelegate_ = nullptr;
        waiting->onResponse({});
    }
    prepareView_LoginManagerState_DefaultRootViewController();
    showAttachPhoneNumberPopup();
    return true;
}

bool LoginManager::prepareView_LoginManagerState_OffLine() {
    if (uiDelegate_) {
        uiDelegate_->onError1({});
    }
    return true;
}

bool LoginManager::prepareView_LoginManagerState_EnterName() {
    if (!hooks_.makeNameScreen || !setActiveView(hooks_.makeNameScreen(), true)) {
        return false;
    }
    saveLoginState(8);
    return true;
}

bool LoginManager::prepareView_SignOutScreen() {
    if (hooks_.signOut) {
        hooks_.signOut();
    }
    services::analytics::UVOGANManager::trackEvent(QStringLiteral("UI:Sign out"), QStringLiteral("sign out"));
    if (!hooks_.makeSignOutScreen || !setActiveView(hooks_.makeSignOutScreen(), false)) {
        return false;
    }
    saveLoginState(23);
    return true;
}

bool LoginManager::prepareView_RemoveAccountOnSignout() {
    dontShowAlertableControllerStatus_ = true;
    if (hooks_.signOut) {
        hooks_.signOut();
    }
    return true;
}

bool LoginManager::prepareView_RegistrationWithPhoneNumber() {
    if (answerData(QStringLiteral("orgPhoneData")).isEmpty()) {
        WEBRequestHelpers::sharedInstance().sendCurrentCountryCodeRequest();
    }
    defaults().remove(kRegRootKey);
    answers_.clear();
    return false;
}

bool LoginManager::prepareView_LoginManagerState_ReplaceAccount() {
    clientLoginRequestToken(loginData_.value(QStringLiteral("screenName")).toString(),
                            loginData_.value(QStringLiteral("password")).toString());
    return true;
}

void LoginManager::createOwner() {
    VavSession* session = VavSession::defaultSession();
    if (owner_ || !session || session->yavId().isEmpty() || !hooks_.makeOwner) {
        return;
    }
    owner_ = hooks_.makeOwner(session->yavId());
}

void LoginManager::onStartSessionOnline() {
    if (!userDetails_.isEmpty()) {
        sendPhoneRegistrationDeatilsUpdate();
    }
    defaults().remove(kLoginStateKey);
    createOwner();
}

void LoginManager::onUpdateMemberDirFoMeEvent() {
    if (!userDetails_.isEmpty()) {
        userDetails_.clear();
        defaults().remove(kUserDetailsKey);
    }
    if (VavSession* session = VavSession::defaultSession()) {
        session->getMemberDirToYavId(session->yavId());
    }
}

void LoginManager::removeAccountOnSignout() {
    if (hooks_.emptyUserDocuments) {
        hooks_.emptyUserDocuments();
    }
    if (tabBar_) {
        for (int i = 0; i < tabBar_->count(); ++i) {
            if (auto* stack = qobject_cast<platform::ui::NavigationStack*>(tabBar_->screenAt(i))) {
                if (stack->top()) {
                    stack->top()->setHidesBackButton(true);
                }
                stack->popToRoot(false);
            }
        }
    }
    resetInternalData();
    reInitInternalData();
    if (tabBar_) {
        tabBar_->setSelectedIndex(0);
    }
    finishRemoveAccountOnSignout();
}

void LoginManager::finishRemoveAccountOnSignout() {
    platform::NotificationCenter::instance().post(kSignedOutNotification, this);
    manageStateAsync(2);
}

bool LoginManager::showAttachPhoneNumberPopup() {
    VavSession* session = VavSession::defaultSession();
    if (session && session->isPhoneNumberAttached()) {
        setPropertyIsPhoneNumberAttached(true);
        setIsDontRemindToAttachPhoneNumber(true);
        proposeUserToConnectAccounts();
        return false;
    }
    if (dontRemindToAttachPhone_ || isPhoneNumberAttached_) {
        return false;
    }
    QTimer::singleShot(2000, this, &LoginManager::showAddPhoneNumberAlert);
    return true;
}

void LoginManager::showAddPhoneNumberAlert() {
    auto* alert = new platform::ui::AlertView(
        uikit::loc(QStringLiteral("Add Phone Number")),
        uikit::loc(QStringLiteral("Let your address book contacts send you free messages via UVO.")),
        uikit::loc(QStringLiteral("Cancel")), {uikit::loc(QStringLiteral("Add"))});
    alert->setObjectName(QStringLiteral("addPhoneNumberProposal"));
    connect(alert, &platform::ui::AlertView::didDismiss, this,
            [this, alert](int index) { alertDidDismiss(alert, index); });
    syncAddressBookAlert_ = alert;
    alert->show(window_);
}

void LoginManager::proposeUserToConnectAccounts() {
    if (dontRemindToConnect_ || !shouldShowAlertableControllerStatus()) {
        return;
    }
    if (!isUVOScreenNameAttached_ || isAnyServiceAvilable()) {
        setIsDontRemindToConnectAccunts(true);
        auto* alert = new platform::ui::AlertView(
            {}, uikit::loc(QStringLiteral("Do you want to add friends from UVO, Facebook, or Google Talk?")),
            uikit::loc(QStringLiteral("Cancel")), {uikit::loc(QStringLiteral("Add"))});
        alert->setObjectName(QStringLiteral("connectAccountsProposal"));
        connect(alert, &platform::ui::AlertView::didDismiss, this,
                [this, alert](int index) { alertDidDismiss(alert, index); });
        connectAccountsAlert_ = alert;
        alert->show(window_);
    }
}

bool LoginManager::isAnyServiceAvilable() {
    VavSession* session = VavSession::defaultSession();
    const QVariantMap configs =
        session ? session->serviceDictionary().value(QStringLiteral("serviceConfigs")).toMap()
                : QVariantMap();
    auto& center = platform::NotificationCenter::instance();
    if (configs.isEmpty()) {
        // Ask again once the session has told its services.
        if (!observingServices_) {
            observingServices_ = true;
            center.observe(kVavServiceEventUpdateNotification, this,
                           [this](const platform::Notification&) { proposeUserToConnectAccounts(); });
        }
        return false;
    }
    if (observingServices_) {
        observingServices_ = false;
        center.removeObserver(this, kVavServiceEventUpdateNotification);
    }
    for (const QVariant& config : configs) {
        const QVariant associated = config.toMap().value(QStringLiteral("associated"));
        if (associated.isValid() && associated.toInt() == 0) {
            return true;
        }
    }
    return false;
}

void LoginManager::alertDidDismiss(platform::ui::AlertView* alert, int index) {
    if (alert == syncAddressBookAlert_) {
        syncAddressBookAlert_ = nullptr;
        if (index == 1) {
            dontRemindToConnect_ = true;
            showView(2);
        } else if (index == 0) {
            dontRemindToAttachPhone_ = true;
            proposeUserToConnectAccounts();
        }
    } else if (alert == connectAccountsAlert_) {
        connectAccountsAlert_ = nullptr;
        if (index == 1) {
            prepareView_AttchAccounts();
        }
    }
}

void LoginManager::reInitInternalData() {
    if (nameTimer_) {
        nameTimer_->stop();
    }
    state_ = 0;
    previousState_ = 0;
    normalizedPhone_.clear();
    isPhoneNumberAttached_ = false;
    isUVOScreenNameAttached_ = false;
    dontRemindToAttachPhone_ = false;
    dontRemindToConnect_ = false;
    connectedEventDisabled_ = false;
    isNecessaryToRemoveAccount_ = false;
    dontShowAlertableControllerStatus_ = false;
    fixingInvalidTime_ = false;
}

void LoginManager::resetInternalData() {
    if (clientLogin_) {
        clientLogin_->setDelegate(nullptr);
    }
    clientLogin_.reset();
    uiDelegate_ = nullptr;
    webRequest_.reset();
    smsCode_.clear();
    answers_.clear();
    userDetails_.clear();
    errorData_.clear();
    phoneData_.clear();
    loginData_.clear();
}

bool LoginManager::createClientLogin() {
    if (clientLogin_) {
        clientLogin_->setDelegate(nullptr);
    }
    if (!clientLoginDelegate_) {
        clientLoginDelegate_ = std::make_unique<ReplacingLoginDelegate>(this);
    }
    clientLogin_ = std::make_unique<ClientLogin>();
    clientLogin_->setDelegate(clientLoginDelegate_.get());
    return true;
}

void LoginManager::clientLoginRequestToken(const QString& login, const QString& password) {
    if (createClientLogin()) {
        clientLogin_->requestSessionKey(login, password);
    }
}

void LoginManager::onClientLoginComplete() {
    if (uiDelegate_) {
        uiDelegate_->onResponse({});
    }
    sendReplaceAccountRequest(clientLogin_.get());
}

void LoginManager::onClientLoginFailed() {
    if (uiDelegate_ && clientLogin_) {
        uiDelegate_->onError1({{QStringLiteral("statusCode"), clientLogin_->statusDetailCode()}});
    }
}

void LoginManager::onLoginError() {
    manageState(16);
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
    if (owner_) {
        owner_->signOut();
        owner_.reset();
    }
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
