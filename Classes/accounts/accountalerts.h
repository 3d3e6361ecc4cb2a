// Shows the alerts the accounts raise (a refused login, a rate limit, a lost connection) in the window.
// An alert about an account offers to correct its login data: the sign-in form opens on that account
// and a save reconnects it. Each cause shows one alert at a time. An alert about a connection's trouble
// goes by itself once its account is online again: what it says no longer holds. Main thread.
#pragma once

#include "platform/foundation/notificationcenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class OBJCIM_Profile;

namespace platform::ui {
class AlertView;
}

namespace accounts {

class AccountAlertPresenter : public QObject {
    Q_OBJECT
public:
    explicit AccountAlertPresenter(QObject* parent = nullptr);
    // Alerts shown so far (tests).
    int shownCount() const { return shown_; }

private:
    struct Open {
        QPointer<platform::ui::AlertView> alert;
        // The account whose connection the alert is about (none for other causes).
        std::weak_ptr<OBJCIM_Profile> connection;
    };
    void show(const platform::Notification& n);
    void withdrawReconnected();

    int shown_ = 0;
    // Open alerts by cause.
    QHash<QString, Open> open_;
};

} // namespace accounts
