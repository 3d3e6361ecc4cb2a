// The two forms through which a user types the login and password of an account: KVIM (an address on
// one of the network's mail domains, with a bar of domain suggestions and completion of the address)
// and UVO (a number or an e-mail address). They add a new account, or change the login data of an
// existing one, and hand the account dictionary to the profiles manager, which creates, stores and
// connects the account; then the sign-in manager shows the tab bar. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "platform/ui/alert.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class VAVReplaceAccount;

class QLineEdit;

namespace uikit {
class KVLinkButton;
}

namespace accounts {

// The network's mail domains, each beginning with "@": the configuration's `[kvim] domains`, else the
// built-in list. Without the corporate entries, the first four.
QStringList kvimDomains(bool withCorp);
// The address a KVIM login field ends up with when editing ends (see the form).
QString kvimCompletedLogin(const QString& typed, const QStringList& domains);
// A domain button's result: the name before the first "@" and the tapped domain.
QString kvimLoginWithDomain(const QString& typed, const QString& domain);
// The address ends with one of the domains and has a name before it; the password is not empty.
bool kvimCanSave(const QString& login, const QString& password, const QStringList& domains);

// One form row: an icon and a single-line field.
class TextInputCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    TextInputCell(const QString& iconName, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }

protected:
    void layoutContent() override;

private:
    QLabel* icon_;
    QLineEdit* field_;
};

class AccountBaseViewController : public uikit::BaseViewController,
                                  public platform::ui::TableDataSource,
                                  public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;
    static constexpr int kFooterHeight = 40;

    // Adds a new account.
    AccountBaseViewController();
    // Edits the account of `details`; the caller also sets the account with setImProfile().
    explicit AccountBaseViewController(const QVariantMap& details);
    ~AccountBaseViewController() override;

    void setImProfile(const AccountPtr& profile) { profile_ = profile; }
    AccountPtr profile() const { return profile_.lock(); }
    bool isFromTabbar() const { return isFromTabbar_; }
    void setIsFromTabbar(bool fromTabbar) { isFromTabbar_ = fromTabbar; }
    bool editsExistingAccount() const { return !details_.isEmpty(); }
    QVariantMap details() const { return details_; }

    virtual QString serviceName() const = 0;
    virtual bool canSave() const = 0;
    virtual QLineEdit* loginField() const = 0;
    virtual QLineEdit* passwordField() const = 0;
    // The dictionary of the fields: the edited one with "screenname", "password" and "service" set.
    QVariantMap serviceDetails() const;

    // Checks the fields, then stores and connects the account. False when nothing was saved.
    virtual bool saveClicked();
    void doSave() { saveClicked(); }
    virtual void onPasswordForget();
    virtual void onRegister() {}

    uikit::KVLinkButton* passwordForgotButton() const { return passwordForgotButton_; }
    uikit::KVLinkButton* registerButton() const { return registerButton_; }
    platform::ui::TableView* tableView() const { return table_; }

    // Table
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    QWidget* viewForFooter(platform::ui::TableView& table, int section) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    virtual QString passwordForgetUrl() const = 0;
    // A strip above the links of a new account's form, made anew each time; none by default.
    virtual QWidget* footerAccessory() { return nullptr; }
    virtual int footerAccessoryHeight() const { return 0; }
    void showAlert(const QString& messageKey);
    void buildFields(const QString& loginPlaceholder);
    TextInputCell* loginCell_ = nullptr;
    TextInputCell* passwordCell_ = nullptr;

private:
    bool loginLocked() const;

    QVariantMap details_;
    std::weak_ptr<OBJCIM_Profile> profile_;
    bool isFromTabbar_ = false;
    platform::ui::TableView* table_ = nullptr;
    QPointer<QWidget> continueView_;
    uikit::KVLinkButton* passwordForgotButton_ = nullptr;
    uikit::KVLinkButton* registerButton_ = nullptr;
};

class AccountKVIMViewController : public AccountBaseViewController {
    Q_OBJECT
public:
    using AccountBaseViewController::AccountBaseViewController;
    QString serviceName() const override { return QStringLiteral("kvim"); }
    bool canSave() const override;
    QLineEdit* loginField() const override;
    QLineEdit* passwordField() const override;
    QLineEdit* email() const { return loginField(); }
    // The domain suggestion bar above the links.
    QWidget* domainSuggestView() const { return suggest_; }
    void onSugegst(const QString& domain);
    void onRegister() override;
    void onPasswordForget() override;
    // Who makes the registration screen; without one the register link is hidden.
    static void setRegisterScreenFactory(std::function<platform::ui::Screen*()> factory);
    static bool hasRegisterScreen();
    static platform::ui::Screen* makeRegisterScreen();

protected:
    void loadView() override;
    QString passwordForgetUrl() const override;
    QWidget* footerAccessory() override;
    int footerAccessoryHeight() const override { return 34; }

private:
    void completeLogin();
    QPointer<QWidget> suggest_;
};

class AccountUVOViewController : public AccountBaseViewController {
    Q_OBJECT
public:
    AccountUVOViewController();
    explicit AccountUVOViewController(const QVariantMap& details);
    ~AccountUVOViewController() override;
    QString serviceName() const override { return QStringLiteral("uvo"); }
    bool canSave() const override;
    QLineEdit* loginField() const override;
    QLineEdit* passwordField() const override;
    QLineEdit* uin() const { return loginField(); }

    // Before the view loads: the form signs in the account that is to take the attached one's place.
    void setReplaceAccountMode(bool replace) { replaceAccountMode_ = replace; }
    bool replaceAccountMode() const { return replaceAccountMode_; }
    // The attached UVO account was made for a phone number and may be replaced.
    bool canAddReplaceAccountField() const;
    bool canAddAttachPhoneNumberField() const;
    // The rows under the login: "r" replace the account, "p" attach a phone number.
    QString cellIds() const;
    // In replace mode, asks for the new account's sign-in data; otherwise the common save.
    bool saveClicked() override;
    QString enteredUin() const;
    QString enteredPassword() const;
    VAVReplaceAccount* session() const { return session_.get(); }
    // A form that still exists (the replace answers name their form by address).
    static bool isLive(const AccountUVOViewController* form);

    // What the replace-account answers show.
    void showResponseWaitingAlert(const QString& titleKey);
    void closeResponseWaitingAlert();
    void showReplaceAccountOperationPerforming();
    void showCommunicationFailureAlert();
    void showGatheringLoginDataGenericFailure();
    void showReplaceAccountGenericFailure();
    platform::ui::AlertView* responseWaitingAlert() const { return waiting_; }

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    QWidget* viewForFooter(platform::ui::TableView& table, int section) override;

protected:
    void loadView() override;
    QString passwordForgetUrl() const override;

private:
    void showFailure(const char* title, const char* message);
    bool replaceAccountMode_ = false;
    std::shared_ptr<VAVReplaceAccount> session_;
    QPointer<platform::ui::AlertView> waiting_;
    QHash<QChar, platform::ui::TableCell*> rowCells_;
};

// The app's listener of the replace-account answers: it finds the form that asked, closes its wait, says
// what failed, sends the replace request after the first answer and, after the second, stores the new
// account in place of the old one. Made once, on the main thread.
class VAVReplaceAccountHandler : public VAVReplaceAccountObserver {
public:
    static constexpr quint32 kOperationKind = 30;
    static VAVReplaceAccountHandler* instance();
    void handleClientLoginDataReponse(unsigned opid, unsigned status, QMByteArray token,
                                      QMByteArray sessionSecret) override;
    void handleReplaceAccountResponse(unsigned opid, unsigned status) override;

private:
    VAVReplaceAccountHandler() = default;
    // The form of an operation of `stage`, or null.
    static AccountUVOViewController* formOf(unsigned opid, quint32 stage);
};

} // namespace accounts
