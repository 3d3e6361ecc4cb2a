// The one object that switches the window's root screen between the new-user screens and the tab bar.
// Screens that end a sign-in or remove the last account ask it; the shell asks it once at start-up and
// hands it the window and the factory of the tab bar. It also keeps the small state of the UVO
// phone-number flow (a state number and flags remembered in the user defaults), whose dispatcher
// refuses every step, so the state stays 0. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"

class ClientLogin;
class ClientLoginDelegate;
class MCOwner;

namespace accounts {

class AccountAlertPresenter;
class WEBRequest;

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
    // Posted (sender: the manager) when another UVO account takes the signed-in one's place; user info
    // "oldUid" and "newUid".
    static inline const QString kReplaceAccountBeginsNotification =
        QStringLiteral("loginManager.event.ReplaceAccountBegins");

    // Result codes of the steps that send a request.
    enum Result : int {
        kStarted = 0,
        kMissingDelegateOrArgument = 4,
        kRefused = 5,
        kMissingPhoneData = 6,
        kMissingValue = 7,
    };

    // What the manager asks of the app's life cycle; an unset hook does nothing.
    struct AppHooks {
        std::function<void()> signIn;
        std::function<void()> signOut;
        std::function<void()> signInAfterPhoneRegistration;
        std::function<void()> signOn;
        // Empties the user's documents folder, keeping folders, chats, histories and logs.
        std::function<void()> emptyUserDocuments;
        // A new contact-list screen and whether a screen is one (the first tab's flow steps).
        std::function<platform::ui::Screen*()> makeContactList;
        std::function<bool(const platform::ui::Screen*)> isContactList;
        // The owner of a signed-in web user; unset makes none.
        std::function<std::unique_ptr<MCOwner>(const QString& yavId)> makeOwner;
        // The flow's screens.
        std::function<platform::ui::Screen*()> makeNameScreen;
        std::function<platform::ui::Screen*()> makeSignOutScreen;
        std::function<platform::ui::Screen*()> makeConnectAccountsScreen;
    };

    static LoginManager* sharedInstance();
    // Tests: forget the window and every state.
    static void reset();

    using TabBarFactory = std::function<platform::ui::TabContainer*()>;
    // The window whose root this manager sets, and how the tab bar is made when it is shown. The
    // accounts' alerts are shown in it from then on.
    void setHost(platform::ui::Window* window, TabBarFactory makeTabBar);
    platform::ui::Window* window() const { return window_; }
    void setAppHooks(AppHooks hooks) { hooks_ = std::move(hooks); }
    AppHooks& appHooks() { return hooks_; }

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

    // Flow screen steps.
    bool prepareView_LoginManagerState_DefaultRootViewController();
    bool prepareView_AttchAccounts();
    bool prepareView_LoginManagerState_Connected();
    bool prepareView_LoginManagerState_OffLine();
    bool prepareView_LoginManagerState_EnterName();
    bool prepareView_SignOutScreen();
    bool prepareView_RemoveAccountOnSignout();
    bool prepareView_RegistrationWithPhoneNumber();
    bool prepareView_LoginManagerState_ReplaceAccount();
    bool prepareView_LoginManagerState_NormilizePhoneNumber() { return true; }
    bool prepareView_LoginManagerState_AttachPhoneNumber() { return true; }
    bool prepareView_LoginManagerState_AfterUpgrade() { return true; }
    bool prepareView_LoginManagerState_ReplaceAccountSent() { return true; }
    bool prepareView_LoginManagerState_SendActivationCode() { return false; }
    bool prepareView_LoginManagerState_ChooseAccount() { return false; }
    bool prepareView_LoginManagerState_UVOLoginScreen(bool) { return false; }
    bool prepareView_LoginManagerState_SMSFailure() { return false; }

    // The owner of the signed-in web user: none until `createOwner` made one.
    MCOwner* activeOwner() const { return owner_.get(); }
    void createOwner();
    void onStartSessionOnline();
    void onUpdateMemberDirFoMeEvent();

    // Sign-out of the phone flow: the owner signs out, the flow's remembered data go; state 22.
    void signOut(int kind);
    // The full sign-out: the documents are emptied, every tab returns to its root, the manager starts
    // afresh and says so ("loginManager.event.SignedOut").
    void removeAccountOnSignout();
    void finishRemoveAccountOnSignout();

    // Sign-in on the older UVO road: nothing is signed in here (false).
    bool signOn(const QString& login, const QString& password, bool invisible) {
        Q_UNUSED(login);
        Q_UNUSED(password);
        Q_UNUSED(invisible);
        return false;
    }

    // Proposals after a sign-in.
    bool showAttachPhoneNumberPopup();
    void showAddPhoneNumberAlert();
    void proposeUserToConnectAccounts();
    bool isAnyServiceAvilable();
    bool shouldShowAlertableControllerStatus() const;
    void alertDidDismiss(platform::ui::AlertView* alert, int index);
    platform::ui::AlertView* addPhoneNumberAlert() const { return syncAddressBookAlert_; }
    platform::ui::AlertView* connectAccountsAlert() const { return connectAccountsAlert_; }

    void setUiDelegate(LoginManagerRequestDelegate* delegate) { uiDelegate_ = delegate; }
    LoginManagerRequestDelegate* uiDelegate() const { return uiDelegate_; }
    void resetUIDelegate() { uiDelegate_ = nullptr; }
    void reInitInternalData();
    void resetInternalData();

    // The sign-up service's steps (they build and keep their request, which sends nothing).
    int sendNormilizePhoneNumberRequest(const QString& countryCode, const QString& phone,
                                        LoginManagerRequestDelegate* delegate);
    int sendPhoneValidationRequest(LoginManagerRequestDelegate* delegate);
    int sendActivationCodeRequest(const QString& smsCode, LoginManagerRequestDelegate* delegate);
    int sendLoginRequest(const QString& smsCode, LoginManagerRequestDelegate* delegate);
    int sendAttachPhoneNumberRequest(LoginManagerRequestDelegate* delegate);
    int sendReplaceAccountRequest(ClientLogin* login);
    int sendConnectToUVORequest(const QString& screenName, const QString& password,
                                LoginManagerRequestDelegate* delegate);
    bool sendUpdateProfileDetailsRequest(const QString& firstName, const QString& lastName,
                                         LoginManagerRequestDelegate* delegate);
    bool sendPhoneRegistrationDeatilsUpdate();
    bool updateVavSessionData();
    bool reconnectAfterReplaceAccount();
    void creatingAccountUITimeout();
    WEBRequest* webRequest() const { return webRequest_.get(); }
    QTimer* nameStepTimer() const { return nameTimer_; }

    // Answers of the sign-up service.
    void onResponse(const std::optional<QVariantMap>& answer);
    void onError(const QString& error);
    void onErrorAsync();
    void delegateErrorCode(const QVariantMap& error);
    void reportAPIFailer(const QVariantMap& error);
    void fixTimeStamp(const QVariantMap& answer);
    static bool isInvalidTimeError(const QVariantMap& error);
    QString normilizedPhoneNumber() const;
    QString getMsISDN() const;
    bool getNormilizedPhoneNumber(const QVariantMap& answer);
    bool didPhoneLoginSucceded() const;
    void addPhoneDataToTempDictionary(const QString& key, const QString& value);
    bool addWebRequestDataToTempStorage(const QString& key, const QVariantMap& answer);
    const QVariantMap& webRequestsDataDictionary() const { return answers_; }
    const QVariantMap& tempDictionaryWithPhoneData() const { return phoneData_; }
    const QVariantMap& tempUserLoginDataDictionary() const { return loginData_; }
    const QVariantMap& tempUserDetailsDataDictionary() const { return userDetails_; }
    bool saveRegistrationData();
    bool loadRegistrationData();
    void saveUserDetailsDataDictionary();
    QVariantMap loadUserDetailsDataDictionary() const;
    bool isFixingInvalidTimeError() const { return fixingInvalidTime_; }

    // The client login of the account that is to replace the signed-in one.
    bool createClientLogin();
    void clientLoginRequestToken(const QString& login, const QString& password);
    ClientLogin* clientLogin() const { return clientLogin_.get(); }
    void onClientLoginComplete();
    void onClientLoginFailed();
    void onLoginError();

    // Tests: the flow's state as its steps would leave it (the dispatcher itself runs no step).
    void setStateForTesting(int state, int previous) {
        state_ = state;
        previousState_ = previous;
    }

private:
    LoginManager();
    ~LoginManager() override;
    void slideOut(platform::ui::Screen* old);
    platform::ui::NavigationStack* firstTab() const;
    void keepDelegate(LoginManagerRequestDelegate* delegate) { uiDelegate_ = delegate; }
    QVariantMap answerData(const QString& key) const;
    void setRequest(std::unique_ptr<WEBRequest> request);

    QPointer<platform::ui::Window> window_;
    TabBarFactory makeTabBar_;
    QPointer<platform::ui::TabContainer> tabBar_;
    QPointer<platform::ui::NavigationStack> newUser_;
    LoginManagerRequestDelegate* uiDelegate_ = nullptr;
    AccountAlertPresenter* alerts_ = nullptr;
    AppHooks hooks_;
    std::unique_ptr<WEBRequest> webRequest_;
    std::unique_ptr<ClientLogin> clientLogin_;
    std::unique_ptr<ClientLoginDelegate> clientLoginDelegate_;
    std::unique_ptr<MCOwner> owner_;
    QPointer<QTimer> nameTimer_;
    QPointer<platform::ui::AlertView> syncAddressBookAlert_;
    QPointer<platform::ui::AlertView> connectAccountsAlert_;
    QVariantMap answers_;
    QVariantMap phoneData_;
    QVariantMap loginData_;
    QVariantMap userDetails_;
    QVariantMap errorData_;
    QString normalizedPhone_;
    QString smsCode_;
    bool fixingInvalidTime_ = false;
    bool observingServices_ = false;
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
