// Shows the alerts the accounts raise (a refused login, a rate limit, a lost connection) in the window.
// An alert about an account offers to correct its login data: the sign-in form opens on that account
// and a save reconnects it. Main thread.
#pragma once

#include <QObject>

namespace accounts {

class AccountAlertPresenter : public QObject {
    Q_OBJECT
public:
    explicit AccountAlertPresenter(QObject* parent = nullptr);
    // Alerts shown so far (tests).
    int shownCount() const { return shown_; }

private:
    int shown_ = 0;
};

} // namespace accounts
