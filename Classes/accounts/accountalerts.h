// Shows the alerts the accounts raise (a refused login, a rate limit, a lost connection) in the window.
// An alert about an account offers to correct its login data: the sign-in form opens on that account
// and a save reconnects it. Each cause shows one alert at a time. Main thread.
#pragma once

#include "platform/foundation/notificationcenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>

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
    void show(const platform::Notification& n);

    int shown_ = 0;
    // Open alerts by cause.
    QHash<QString, QPointer<platform::ui::AlertView>> open_;
};

} // namespace accounts
