/*
 * Connects one service's button and auto log-in switch to a ServiceSession. User actions go out as
 * requests to the session, and its reports come back through changed(), which updates the button
 * or the switch. The observer is registered in viewWillAppear and removed in viewDidDisappear,
 * with observer_ at -1 meaning none is registered. The session may be null: the screen then shows
 * both flags as off and sends no requests.
 */
#include "Classes/shell/screens/servicepreference.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/controls.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace shell {

ServicePreferenceViewController::ServicePreferenceViewController(QString serviceName,
                                                                 std::shared_ptr<ServiceSession> session)
    : serviceName_(std::move(serviceName)), session_(std::move(session)) {
    setObjectName(QStringLiteral("servicePreference"));
}

// Matters when the screen is destroyed while still shown; after viewDidDisappear the id is -1 and
// there is nothing left to remove.
ServicePreferenceViewController::~ServicePreferenceViewController() {
    if (observer_ >= 0 && session_) {
        session_->removeObserver(observer_);
    }
}

bool ServicePreferenceViewController::serviceOnlineState() const {
    return session_ && session_->serviceFlag(serviceName_, ServiceSession::Flag::Online);
}

// The title names what the next press will do, so an online service shows the go-offline text. It
// changes the caption only, not the session.
void ServicePreferenceViewController::toggleOnlineState(bool online) {
    if (button_) {
        button_->setText(
            uikit::loc(online ? QStringLiteral("ServicePreferenceViewControllerGoOfflineButtonTitle")
                              : QStringLiteral("ServicePreferenceViewControllerGoOnlineButtonTitle")));
    }
}

// Makes the button on first use and afterwards only refreshes its title, so the click is connected
// once however often this runs.
void ServicePreferenceViewController::updateOnlineButton() {
    if (!button_) {
        button_ = new QPushButton;
        button_->setObjectName(QStringLiteral("serviceOnlineButton"));
        QObject::connect(button_, &QPushButton::clicked, this, [this] { onLoginAction(); });
    }
    toggleOnlineState(serviceOnlineState());
}

void ServicePreferenceViewController::onLoginAction() {
    // From the session's value, not the button's title: a second press before the answer asks again.
    const bool online = !serviceOnlineState();
    // Shows the expected result before the session answers. For an offline service, a press shows
    // the go-offline title and requests true; until the flag changes, another press requests true
    // again.
    toggleOnlineState(online);
    if (session_) {
        session_->setServiceConnection(serviceName_, online);
    }
}

void ServicePreferenceViewController::onAutoLoginAction(bool on) {
    if (session_) {
        session_->setServiceAutoLogin(serviceName_, on);
    }
}

uikit::KVSwitcher* ServicePreferenceViewController::autoLoginSwitch() {
    // Called for its effect: it has the rows built if there are none, for example after a memory
    // warning dropped them, so that autoLogin_ belongs to the current table.
    tableGroups();
    return autoLogin_ ? autoLogin_->cell()->switcher() : nullptr;
}

uikit::TableGroups ServicePreferenceViewController::constructTableGroups() {
    autoLogin_ = std::make_shared<uikit::SwitchInputCellController>();
    uikit::SwitchInputCell* cell = autoLogin_->cell();
    cell->textLabel()->setTextFormat(Qt::PlainText);
    cell->textLabel()->setText(uikit::loc(QStringLiteral("Auto Login with YAV:")));
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    // The initial value is set before toggled is connected; the other way round, building the row
    // could send the session's own value back to it as a request.
    cell->switcher()->setOn(session_ && session_->serviceFlag(serviceName_, ServiceSession::Flag::AutoLogin));
    QObject::connect(cell->switcher(), &QAbstractButton::toggled, this,
                     [this](bool on) { onAutoLoginAction(on); });
    return {{autoLogin_}};
}

void ServicePreferenceViewController::loadView() {
    JEQWrappedGenericTableViewController::loadView();
    // Has to precede the header code, which uses button_; the button is made without a parent and
    // the header's layout takes it in.
    updateOnlineButton();
    auto* header = new QWidget;
    header->setFixedHeight(44);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(9, 0, 9, 0);
    button_->setFixedHeight(44);
    layout->addWidget(button_);
    tableView()->setTableHeaderWidget(header);
    tableView()->setContentInsets(QMargins(0, 10, 0, 0));
}

void ServicePreferenceViewController::viewWillAppear(bool animated) {
    // The id check prevents a second registration if the screen appears again without having
    // disappeared. The guarded pointer makes a late report harmless once the screen is gone.
    if (observer_ < 0 && session_) {
        QPointer<ServicePreferenceViewController> guard(this);
        observer_ =
            session_->addObserver([guard](const QString& service, ServiceSession::Flag flag, bool o, bool n) {
                if (guard) {
                    guard->changed(service, flag, o, n);
                }
            });
    }
    updateOnlineButton(); // a change made while hidden shows now
    JEQWrappedGenericTableViewController::viewWillAppear(animated);
}

void ServicePreferenceViewController::viewDidDisappear(bool) {
    if (observer_ >= 0 && session_) {
        session_->removeObserver(observer_);
    }
    // Resetting the id lets the next viewWillAppear register again.
    observer_ = -1;
}

void ServicePreferenceViewController::changed(const QString& service, ServiceSession::Flag flag,
                                              bool oldValue, bool newValue) {
    // Reports about other services, and those that change nothing, are dropped.
    if (service != serviceName_ || oldValue == newValue) {
        return;
    }
    if (flag == ServiceSession::Flag::Online) {
        updateOnlineButton();
    } else if (uikit::KVSwitcher* sw = autoLoginSwitch()) {
        // The new value came from the session, so the switch is moved silently; otherwise toggled
        // would send it back through onAutoLoginAction.
        const QSignalBlocker quiet(sw);
        sw->setOn(newValue);
    }
}

} // namespace shell
