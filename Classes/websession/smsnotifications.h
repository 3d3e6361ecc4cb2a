// The logic of the three screens that manage IM forwarding to SMS, without their windows: the settings
// table (the on/off switch, the registered numbers, the notify mode), registering a new number, and
// confirming a number with the code the service sent to it. Each presenter says what its screen shows
// and what a tap does; the requests go through the IM forwarding manager. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class SMSNotificationsPresenter : public QObject {
    Q_OBJECT
public:
    struct DeviceRow {
        QString text;
        bool checked = false;
        QString status; // "Pending Confirmation" until the number is confirmed
    };
    struct Section {
        QString header;
        QList<DeviceRow> devices; // section 1 only
        int rows = 0;
        bool hasFooter = false;
    };
    enum class Action { None, PresentConfirmation, EnableNumber, PushAddNumber, ChooseMode };
    struct Tap {
        Action action = Action::None;
        QString number;
    };

    SMSNotificationsPresenter();
    void willAppear();
    void setSwitch(bool on);
    bool switchOn() const { return switch_; }
    int notificationTypeIndex() const { return typeIndex_; }
    QList<Section> sections() const;
    Tap select(int section, int row);
    void willDisappear();
    // Called when the screen has gone, instead of the sign-in alert below (the forwarding manager's
    // onSMSNotificationsCompleted is one).
    void setCompletion(std::function<void()> completion) { completion_ = std::move(completion); }
    // The screen goes: turns forwarding off when no number is registered; without a completion, a
    // restart that a changed setting needs happens now. Returns the alerts to show (title, message
    // keys), in order.
    QList<std::pair<QString, QString>> finish();

Q_SIGNALS:
    void changed();

private:
    bool switch_ = false;
    int typeIndex_ = 0;
    std::function<void()> completion_;
};

class SMSNotificationsAddPhoneNumberPresenter : public QObject {
    Q_OBJECT
public:
    // After every answer of a save.
Q_SIGNALS:
    void changed();

public:
    SMSNotificationsAddPhoneNumberPresenter();
    static QString getValidDeviceNumber(const QString& text);
    void textChanged(const QString& text);
    bool saveEnabled() const { return saveEnabled_ && !saving_; }
    bool saving() const { return saving_; }
    void save();
    // After a failed save: the alert's title (its message and, with a mobile page, the button that
    // opens that page go with it).
    std::optional<QString> failedAlert() const { return failedAlert_; }
    // The service's pages, empty when none is configured: without one there is no terms row and no
    // button that would open nothing.
    static QString termsPage();
    static QString mobilePage();
    // Set once the number was registered: the screen goes back and the confirmation screen opens.
    bool succeeded() const { return succeeded_; }
    QString number() const { return text_; }

private:
    QString text_;
    bool saveEnabled_ = false;
    bool saving_ = false;
    bool succeeded_ = false;
    std::optional<QString> failedAlert_;
};

class SMSNotificationsConfCodePresenter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // After every answer of a confirmation or a new code.
    void changed();

public:
    explicit SMSNotificationsConfCodePresenter(const QString& number);
    void codeChanged(const QString& code);
    bool doneEnabled() const { return doneEnabled_; }
    bool resendEnabled() const { return resendEnabled_; }
    void done();
    void resend();
    // Cancel asks first, unless the number is confirmed already (then it does nothing).
    bool cancelAsks() const { return !successful_; }
    bool successful() const { return successful_; }
    std::optional<QString> failedAlert() const { return failedAlert_; }

private:
    QString number_;
    QString code_;
    bool doneEnabled_ = false;
    bool resendEnabled_ = true;
    bool successful_ = false;
    std::optional<QString> failedAlert_;
};
