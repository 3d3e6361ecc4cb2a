// The screens of the UVO account-setup flow that the sign-in manager shows: the name a newly registered
// user gives for push notifications, the list of services to add contacts from, and the signed-out
// screen with its two ways on (sign in again, switch to another account). Main thread.
#pragma once

#include "Classes/accounts/loginmanager.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "platform/ui/alert.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QVariantList>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace platform::ui {
class BarItem;
} // namespace platform::ui

namespace accounts {

class PushNotificationNameViewController : public uikit::UVOViewController,
                                           public LoginManagerRequestDelegate,
                                           public platform::ui::TableDataSource,
                                           public platform::ui::TableDelegate {
    Q_OBJECT
public:
    PushNotificationNameViewController();
    ~PushNotificationNameViewController() override;

    QLineEdit* firstNameTextField() const { return first_; }
    QLineEdit* lastNameTextField() const { return last_; }
    platform::ui::BarItem* doneItem() const { return done_; }
    platform::ui::AlertView* progressAlert() const { return progress_; }
    void textFieldChanged();
    void doneClicked();

    void onResponse(const QVariantMap& error) override;
    void onError1(const QVariantMap& error) override;

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;

protected:
    int getOptions() const override { return Pattern | PortraitOnly; }
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void dismissProgress();
    platform::ui::TableView* table_ = nullptr;
    QList<platform::ui::TableCell*> cells_;
    QLineEdit* first_ = nullptr;
    QLineEdit* last_ = nullptr;
    platform::ui::BarItem* done_ = nullptr;
    QPointer<platform::ui::AlertView> progress_;
};

class AddContactsViewController : public uikit::UVOViewController,
                                  public platform::ui::TableDataSource,
                                  public platform::ui::TableDelegate {
    Q_OBJECT
public:
    AddContactsViewController();
    ~AddContactsViewController() override;

    // The services: UVO first (ticked once the account has a UVO name), then the session's outside
    // networks by name, without Facebook when the user signed in through it.
    static QVariantList getServicesList();
    QVariantList availableServices() const { return services_; }
    platform::ui::TableView* tableView() const { return table_; }
    // What a row's service opens; false when nothing does.
    bool openService(int row);

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    QWidget* viewForFooter(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    int getOptions() const override { return Pattern | PreviousTitleBack | PortraitOnly; }
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void reload();
    platform::ui::TableView* table_ = nullptr;
    QVariantList services_;
};

class UVOSignoutViewController : public uikit::UVOViewController {
    Q_OBJECT
public:
    UVOSignoutViewController();
    ~UVOSignoutViewController() override;

    QLabel* fullNameLabel() const { return fullName_; }
    QLabel* notNameLabel() const { return notName_; }
    QAbstractButton* loginButton() const { return login_; }
    QAbstractButton* forgetMeButton() const { return forgetMe_; }
    bool isWaiting() const;
    // "not_name" filled with the name's part before its first space.
    static QString notNameText(const QString& displayName);

    void loginClicked();
    void forgetMeClicked();
    void onVavConnectionStateChange(int connectionState);
    void onLoginMangerSignedOut();

protected:
    int getOptions() const override { return Pattern | PortraitOnly; }
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void setWaiting(bool waiting);
    QLabel* fullName_ = nullptr;
    QLabel* notName_ = nullptr;
    QAbstractButton* login_ = nullptr;
    QAbstractButton* forgetMe_ = nullptr;
    QProgressBar* activity_ = nullptr;
};

// The flow's screens for the sign-in manager, and the app's plain web page for the page helpers.
void installAccountFlowScreens();

} // namespace accounts
