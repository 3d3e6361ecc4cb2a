// The one object that switches the window's root screen between the new-user screens and the tab bar.
// Screens that end a sign-in or remove the last account ask it; the shell asks it once at start-up and
// hands it the window and the factory of the tab bar. It also keeps the small state of the UVO
// phone-number flow (a state number and flags remembered in the user defaults), whose dispatcher
// refuses every step, so the state stays 0. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>

#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

namespace accounts {

class AccountAlertPresenter;

// A screen that waits for a sign-in step.
class LoginManagerRequestDelegate {
public:
    virtual ~LoginManagerRequestDelegate() = default;
    virtual void onResponse(const QVariantMap& error) = 0;
    virtual void onError1(const QVariantMap& error) = 0;
};

class LoginManager : public QObject {
    Q_OBJECT
public:
    // User-default keys.
    static inline const QString kRegRootKey = QStringLiteral("RegRootKey");
    static inline const QString kIsPhoneNumberAttachedKey = QStringLiteral("isPhoneNumberAttached");
    static inline const QString kDontRemindToAttachPhoneKey =
        QStringLiteral("isDontRemindToAttachPhoneNumber");
    static inline const QString kDontRemindToConnectKey = QStringLiteral("isDontRemindToConnectAccounts");
    static inline const QString kUVOScreenNameAttachedKey = QStringLiteral("isUVOScreenNameAttached");
    static inline const QString kConnectedEventDisabledKey = QStringLiteral("isConnectedEventDisabled");
    static inline const QString kLoginStateKey = QStringLiteral("loginState");
    static inline const QString kUserDetailsKey = QStringLiteral("userDetails");
    static inline const QString kRegPhoneNumberKey = QStringLiteral("kRegPhoneNumberKey");
    static inline const QString kRegCountryCodeKey = QStringLiteral("kRegCountryCodeKey");
    // Posted (sender: the manager) after a full sign-out.
    static inline const QString kSignedOutNotification = QStringLiteral("loginManager.event.SignedOut");

    static LoginManager* sharedInstance();
    // Tests: forget the window and every state.
    static void reset();

    using TabBarFactory = std::function<platform::ui::TabContainer*()>;
    // The window whose root this manager sets, and how the tab bar is made when it is shown. The
    // accounts' alerts are shown in it from then on.
    void setHost(platform::ui::Window* window, TabBarFactory makeTabBar);
    platform::ui::Window* window() const { return window_; }

    // Window root.
    void showNewUserController(bool splash, bool hideStatusBar);
    void showNewUserController(bool splash) { showNewUserController(splash, true); }
    // True when the tab bar became the root; false when it already was (its selected tab is then
    // popped to its root, and without animation tab 0 is selected).
    bool showTabBarControllerAnimated(bool animated);
    bool showTabBarController() { return showTabBarControllerAnimated(false); }
    platform::ui::TabContainer* tabBarController() const;
    platform::ui::NavigationStack* newUserNavigationController() const;
    bool isShowingTabBar() const;
    // Shows a flow screen on the new-user stack; false for a null screen or without the stack.
    bool setActiveView(platform::ui::Screen* screen, bool animated);
    // The top screen of the tab bar's first tab; null without a tab bar.
    platform::ui::Screen* getActiveViewController() const;

    // Flow state.
    int loginManagerState() const { return state_; }
    int loginManagerPreviousState() const { return previousState_; }
    bool manageState(int state);
    bool manageStateAsync(int state);
    bool showView(int view);
    void saveLoginState(int state);
    int loadLoginState() const;
    bool isNewInstance() const { return isNewInstance_; }
    void removeSplashScreen();

    // Remembered flags.
    bool isPhoneNumberAttached() const { return isPhoneNumberAttached_; }
    bool isUVOScreenNameAttached() const { return isUVOScreenNameAttached_; }
    bool isDontRemindToAttachPhoneNumber() const { return dontRemindToAttachPhone_; }
    bool isDontRemindToConnectAccounts() const { return dontRemindToConnect_; }
    bool isConnectedEventDisabled() const { return connectedEventDisabled_; }
    bool isNecessaryToRemoveAccount() const { return isNecessaryToRemoveAccount_; }
    void setIsDontRemindToConnectAccunts(bool value);
    void setIsDontRemindToAttachPhoneNumber(bool value);
    void setIsConnectedEventDisabled(bool value);
    void setPropertyIsPhoneNumberAttached(bool value);
    void setIsUVOScreenNameAttachedProperty(bool value);
    bool saveData();
    bool loadData();
    void cleanRegistrationData();
    void deleteRegistrationData();
    QString phoneNumber() const;
    void setPhoneNumber(const QString& number);
    QString countryCode() const;
    void setCountryCode(const QString& code);

    // Sign-out of the phone flow: the flow's remembered data go; state 22.
    void signOut(int kind);

    // Alerts after a sign-in are offered only outside the phone flow.
    bool shouldShowAlertableControllerStatus() const;

    void setUiDelegate(LoginManagerRequestDelegate* delegate) { uiDelegate_ = delegate; }
    LoginManagerRequestDelegate* uiDelegate() const { return uiDelegate_; }

private:
    LoginManager();
    void slideOut(platform::ui::Screen* old);

    QPointer<platform::ui::Window> window_;
    TabBarFactory makeTabBar_;
    QPointer<platform::ui::TabContainer> tabBar_;
    QPointer<platform::ui::NavigationStack> newUser_;
    LoginManagerRequestDelegate* uiDelegate_ = nullptr;
    AccountAlertPresenter* alerts_ = nullptr;
    QVariantMap answers_;
    int state_ = 0;
    int previousState_ = 0;
    bool isNewInstance_ = true;
    bool isPhoneNumberAttached_ = false;
    bool isUVOScreenNameAttached_ = false;
    bool dontRemindToAttachPhone_ = false;
    bool dontRemindToConnect_ = false;
    bool connectedEventDisabled_ = false;
    bool isNecessaryToRemoveAccount_ = false;
    bool dontShowAlertableControllerStatus_ = false;
};

} // namespace accounts
