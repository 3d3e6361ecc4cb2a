// The screens on which a new user creates a KVIM mailbox: the registration form with its captcha, the
// checks made before sending and the service's refusals shown next to the fields concerned; on success
// the new account is added, connected and the tab bar opens. And the choice of the secret question:
// one of nine or one of the user's own. Main thread.
#pragma once

#include "Classes/accounts/registration/registermanager.h"
#include "Classes/accounts/registration/tablefieldsloader.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "platform/foundation/clock.h"
#include "platform/ui/alert.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/tableview.h"

#include <QDate>
#include <QPointer>
#include <functional>

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace accounts {

class SecretQuestionsViewController : public uikit::BaseViewController,
                                      public platform::ui::TableDataSource,
                                      public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kQuestionCount = 9;
    SecretQuestionsViewController(std::function<void(const QString&)> selected, const QString& current);

    QString customQuestion() const { return current_; }
    bool showsCustomInput() const { return custom_; }
    QPlainTextEdit* customInput() const { return input_; }
    // The answer, or nothing while it is empty (then an alert asks for one).
    bool goBack() override;
    // The bar's back button takes the same step as Esc.
    void onBack() override;
    void chooseQuestion(int index);
    void chooseCustom();

    int numberOfSections(platform::ui::TableView& table) const override {
        Q_UNUSED(table);
        return 2;
    }
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList questions() const;
    std::function<void(const QString&)> selected_;
    QString current_;
    bool custom_ = false;
    QPlainTextEdit* input_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
};

class KvimRegisterViewController : public uikit::BaseViewController {
    Q_OBJECT
public:
    static constexpr int kLoginMin = 4;
    static constexpr int kLoginMax = 31;
    // A start that failed is tried again this many times, each after twice the wait of the one before
    // (1, 2, 4 s), and then the user is told why.
    static constexpr int kStartRetries = 3;

    KvimRegisterViewController();
    ~KvimRegisterViewController() override;

    TableFieldsLoader* form() const { return form_; }
    RegisterManager* registerManager() const { return manager_; }
    QLineEdit* captchaField() const { return captchaField_; }
    QLabel* captchaImage() const { return captchaImage_; }
    platform::ui::TableView* tableView() const { return table_; }
    QDate currentBirthday() const { return birthday_; }

    // The form as the service takes it.
    QVariantMap collectParams();
    // The first failing check as (message, flags); nothing when all pass.
    std::optional<std::pair<QString, unsigned>> validateRegisterParams(const QVariantMap& params) const;
    bool onRegister();
    void onRegistrationComplete(bool success, int errorCode);
    void onStartComplete(bool success);
    void updateCapthaImage();
    void questionSelected(const QString& question);
    void showPicker(const QString& fieldId);
    void showDatePicker(const QString& fieldId);
    void openInputView(const QString& fieldId, QWidget* picker);
    void pickerDone();
    void pickerCancel();
    platform::ui::AlertView* waitingAlert() const { return waiting_ ? waiting_->alertView() : nullptr; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* customView(const QString& fieldId);
    void showMessage(const QString& message, unsigned flags);
    void startManager();
    // Why the form could not start, in words for the user.
    QString startFailureText() const;

    TableFieldsLoader* form_ = nullptr;
    RegisterManager* manager_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    QPointer<QLineEdit> captchaField_;
    QPointer<QLabel> captchaImage_;
    QPointer<uikit::WaitingIndicator> waiting_;
    uikit::KVPickerView* sexPicker_ = nullptr;
    uikit::KVPickerView* domainPicker_ = nullptr;
    platform::ui::PickerPanel* datePicker_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    QString openPicker_;
    QDate birthday_;
    bool captchaShown_ = false;
    platform::ScopedDelayedCall retry_;
};

} // namespace accounts
