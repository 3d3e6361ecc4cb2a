// One service of the web IM session: a button that connects or disconnects it and a switch for its
// automatic log-in. The screen follows the session's values only while it is shown. Main thread only.
#pragma once

#include "Classes/uikit/tables/generictable.h"

#include <QPointer>
#include <functional>
#include <memory>

#include <QPushButton>

namespace shell {

// What the screen needs of the session: a service's two flags (false when the service is unknown), the
// two requests, and a report of each flag change with its old and new value.
class ServiceSession {
public:
    enum class Flag { Online, AutoLogin };
    using Observer = std::function<void(const QString& service, Flag flag, bool oldValue, bool newValue)>;
    virtual ~ServiceSession() = default;
    virtual bool serviceFlag(const QString& service, Flag flag) const = 0;
    virtual void setServiceAutoLogin(const QString& service, bool autoLogin) = 0;
    virtual void setServiceConnection(const QString& service, bool online) = 0;
    // Returns an id for removeObserver.
    virtual int addObserver(Observer observer) = 0;
    virtual void removeObserver(int id) = 0;
};

class ServicePreferenceViewController : public uikit::JEQWrappedGenericTableViewController {
    Q_OBJECT
public:
    ServicePreferenceViewController(QString serviceName, std::shared_ptr<ServiceSession> session);
    ~ServicePreferenceViewController() override;

    bool serviceOnlineState() const;
    void toggleOnlineState(bool online);
    void updateOnlineButton();
    void onLoginAction();
    void onAutoLoginAction(bool on);
    // A memory warning drops the rows; the next table question rebuilds them from the session.
    void didReceiveMemoryWarning() { clearTableGroups(); }

    QPushButton* onlineButton() const { return button_; }
    bool isObserving() const { return observer_ >= 0; }
    uikit::KVSwitcher* autoLoginSwitch();

protected:
    uikit::TableGroups constructTableGroups() override;
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void changed(const QString& service, ServiceSession::Flag flag, bool oldValue, bool newValue);

    QString serviceName_;
    std::shared_ptr<ServiceSession> session_;
    QPointer<QPushButton> button_;
    std::shared_ptr<uikit::SwitchInputCellController> autoLogin_;
    int observer_ = -1;
};

} // namespace shell
