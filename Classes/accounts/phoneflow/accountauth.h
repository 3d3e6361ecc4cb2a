// The older UVO sign-in screen: an account and a password handed to the sign-in manager, which signs the
// account in or connects it in place of the signed-in one, with a waiting alert until the manager
// answers; and the plain web page screen it opens for a forgotten password, which the app's web page
// helpers use too. Main thread.
#pragma once

#include "Classes/accounts/loginmanager.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "platform/ui/alert.h"
#include "platform/ui/tableview.h"
#include "platform/ui/webview.h"

#include <QPointer>
#include <QUrl>

class QLabel;
class QLineEdit;

namespace platform::ui {
class BarItem;
class TableCell;
} // namespace platform::ui

namespace accounts {

// A web page under the bar with a loading alert (or the bar's small spinner) until it has loaded.
class SimpleWEBViewController : public uikit::UVOViewController {
    Q_OBJECT
public:
    SimpleWEBViewController(const QString& url, const QString& title);
    ~SimpleWEBViewController() override;
    // Before the page loads: the bar's small spinner in place of the loading alert.
    void setShowTinyActivityIndicator(bool tiny) { tiny_ = tiny; }
    bool showTinyActivityIndicator() const { return tiny_; }
    QUrl url() const { return QUrl(url_); }
    platform::ui::AlertView* loadingAlert() const { return loading_; }
    QWidget* tinyIndicator() const { return spinner_; }
    platform::ui::WebView* webView() const { return web_; }
    // What the page's loading tells the screen.
    void loadStarted();
    void loadFinished(bool ok);

protected:
    int getOptions() const override { return Pattern | PortraitOnly; }
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTinyIndicator();

    QString url_;
    bool tiny_ = false;
    QPointer<platform::ui::WebView> web_;
    QPointer<platform::ui::AlertView> loading_;
    QPointer<QWidget> spinner_;
};

class AccountAuthenticationViewController : public uikit::UVOViewController,
                                            public LoginManagerRequestDelegate,
                                            public platform::ui::TableDataSource,
                                            public platform::ui::TableDelegate {
    Q_OBJECT
public:
    enum AccountType { UVO = 0, Facebook = 4, GoogleTalk = 5 };
    enum Operation { SignIn = 1, Connect = 2, SignInAfterPhoneRegistration = 3 };

    AccountAuthenticationViewController(int accountType, int accountOperation);
    ~AccountAuthenticationViewController() override;

    int accountType() const { return type_; }
    int accountOperation() const { return operation_; }
    void setOriginalUsername(const QString& name) { originalUsername_ = name; }
    QLineEdit* accountIdTextField();
    QLineEdit* passwordTextField();
    platform::ui::BarItem* actionItem() const { return action_; }
    platform::ui::AlertView* waitingAlert() const { return waiting_; }
    QWidget* registerWithPhoneView() const { return registerWithPhone_; }

    void actionClicked();
    void backBtnClicked();
    void gotoRegistrationClicked() { backBtnClicked(); }
    void joinUVOClicked();
    void forgotPasswordClicked();
    void backgroundClicked();
    void textFieldChanged();

    // The sign-in manager's answers.
    void onResponse(const QVariantMap& error) override;
    void onError1(const QVariantMap& error) override;
    void loginFailed(bool noMatch);

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    QWidget* viewForFooter(platform::ui::TableView& table, int section) override;

protected:
    int getOptions() const override { return operation_ == SignInAfterPhoneRegistration ? 17 : 21; }
    QString getBackButtonText() const override;
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

private:
    void dismissWaiting();
    void showAlert(const QString& title, const QString& message, const QString& button);

    int type_;
    int operation_;
    QString originalUsername_;
    platform::ui::TableView* table_ = nullptr;
    platform::ui::TableCell* accountCell_ = nullptr;
    platform::ui::TableCell* passwordCell_ = nullptr;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    platform::ui::BarItem* action_ = nullptr;
    QWidget* registerWithPhone_ = nullptr;
    QPointer<platform::ui::AlertView> waiting_;
};

} // namespace accounts
