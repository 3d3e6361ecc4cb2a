/*
 * Connects the web IM session to the rest of the app through callbacks. installWebSessionHooks()
 * hands the session its hooks and gives the contact classes their icon, sound and upload
 * callbacks. Sign-in and sign-out work through two static VavSession flags, signed-off and
 * auto-reconnect, which reconnectWebSession() reads before it connects; they must therefore be set
 * before it is called. Reports go the other way: the session names an event, and report() picks
 * the analytics or statistics call for it.
 */
#include "Classes/shell/app/websessionwiring.h"

#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/services/analytics/analytics.h"
#include "Classes/services/diagnostics/srpmanager.h"
#include "Classes/services/sounds/soundmanager.h"
#include "Classes/shell/app/appdelegate.h"
#include "Classes/shell/prefs/preferenceservice.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/networkstate.h"
#include "platform/ui/alert.h"

namespace shell {

namespace {

void report(const QString& event, const QVariantMap& data) {
    using services::analytics::MCGANData;
    // A key missing from the data reads as an empty text or as 0, so an event may leave fields
    // out.
    const auto text = [&data](const char* key) { return data.value(QLatin1String(key)).toString(); };
    const auto number = [&data](const char* key) { return data.value(QLatin1String(key)).toInt(); };
    if (event == kVavReportDeviceError) {
        const MCGANData::Error error{number("code"), text("domain"), text("description"), QString()};
        // Tested by presence, not content: an empty "text" that was supplied is still sent as one.
        if (data.contains(QStringLiteral("text"))) {
            MCGANData::sendGANDataForDeviceError(text("function"), text("text"), error);
        } else {
            MCGANData::sendGANDataForDeviceError(text("function"), error);
        }
        return;
    }
    if (event == kVavReportSevereServerError) {
        MCGANData::sendGANDataForSevereServerError(text("name"), number("status"), number("detail"),
                                                   text("contentType"), number("length"), text("encoding"));
        return;
    }
    // Both connection reports below take this map, with the clock skew and uid passed on as they
    // came.
    const QVariantMap user{{QStringLiteral("clockSkew"), data.value(QStringLiteral("clockSkew"))},
                           {QStringLiteral("uid"), data.value(QStringLiteral("uid"))}};
    if (event == kVavReportConnectionFail) {
        services::SRPManager::sharedInstance()->reportConnectionFail(
            user, number("stage"), number("category"), number("statusCode"), number("statusDetailCode"),
            text("hostAddress"));
        return;
    }
    if (event == kVavReportReconnect) {
        services::SRPManager::sharedInstance()->reportReconnect(user);
        return;
    }
    // Any other event goes out under its own name with its "action", so a new event that needs
    // more fields must get a branch above.
    services::analytics::UVOGANManager::trackEvent(event, text("action"));
}

} // namespace

void signInWebSession(MCPreferenceService& preferences) {
    // Both flags come first: after an earlier sign-out, reconnectWebSession() would otherwise
    // return without connecting.
    VavSession::setShouldAutoReconnect(true);
    VavSession::setUserSignedOff(false);
    // The reset comes before the connection, so that it starts from a fresh session. Clearing the
    // flag lets the next sign-in keep its session.
    if (preferences.isReLoginAfterMigrationRequired()) {
        if (VavSession* session = VavSession::defaultSession()) {
            session->resetSession();
        }
        preferences.setIsReLoginAfterMigrationRequired(false);
    }
    reconnectWebSession();
    services::analytics::MCInstallTrackerService::sendLoginViaUVOLogin();
}

void signOutWebSession() {
    // Marked before disconnecting, so a reconnection attempted while the session closes finds the
    // user signed off and does nothing.
    VavSession::setUserSignedOff(true);
    if (VavSession* session = VavSession::defaultSession()) {
        session->disconnectSession();
    }
}

void signInAfterPhoneRegistrationWebSession() {
    VavSession::setShouldAutoReconnect(true);
    VavSession::setUserSignedOff(false);
    // Reset without asking the migration flag, which is neither read nor cleared here.
    if (VavSession* session = VavSession::defaultSession()) {
        session->resetSession();
    }
    reconnectWebSession();
}

SignInActions signInActions(MCPreferenceService& preferences) {
    SignInActions actions;
    // Holds a reference, so `preferences` must outlive the returned actions and their copies.
    actions.signIn = [&preferences] { signInWebSession(preferences); };
    actions.signOn = actions.signIn;
    actions.signInAfterPhoneRegistration = signInAfterPhoneRegistrationWebSession;
    actions.signOut = signOutWebSession;
    return actions;
}

void reconnectWebSession() {
    VavSession* session = VavSession::defaultSession();
    // The null test has to stay first, as the user name is read from the session. Failing any
    // condition is a silent return with nothing queued: with the network down, for instance, a
    // later call has to make the connection.
    if (!session || VavSession::userSignedOff() || !VavSession::shouldAutoReconnect() ||
        session->userName().isEmpty() || !platform::NetworkState::instance().isReachable()) {
        return;
    }
    session->connect();
}

VavSessionAppHooks webSessionHooks(MCPreferenceService& preferences) {
    VavSessionAppHooks hooks;
    // The app accepts the session's authentication, severe-error and failed-login calls and does
    // nothing with them; the session reports them to analytics itself.
    hooks.signInAsInvisible = [] { return false; };
    hooks.deviceToken = [] {
        const ZorrimAppDelegate* app = ZorrimAppDelegate::sharedInstance();
        // An empty token stands for an app delegate that does not exist yet.
        return app ? app->deviceToken() : QByteArray();
    };
    hooks.report = report;
    hooks.signOut = signOutWebSession;
    hooks.signIn = [&preferences] { signInWebSession(preferences); };
    hooks.alert = [](const QString& title, const QString& message, std::function<void()> dismissed) {
        // Title and message are passed through loc() here, so the session gives string keys, not
        // finished text.
        auto* alert = new platform::ui::AlertView(uikit::loc(title), uikit::loc(message),
                                                  uikit::loc(QStringLiteral("OK")));
        alert->setObjectName(QStringLiteral("webSessionAlert"));
        // The callback is moved into the connection and lives as long as the alert. It may be
        // empty, hence the test before the call.
        QObject::connect(alert, &platform::ui::Popup::didDismiss, alert, [dismissed = std::move(dismissed)] {
            if (dismissed) {
                dismissed();
            }
        });
        alert->show();
    };
    return hooks;
}

void installWebSessionHooks(MCPreferenceService& preferences) {
    VavSession::setAppHooks(webSessionHooks(preferences));
    // Contacts' icons are fetched while the web IM account is connected.
    BuddyImage::setDownloadsAllowed([] {
        const VavSession* session = VavSession::defaultSession();
        return session && session->isConnected();
    });
    Buddy::setOnlineSound([] { services::SoundManager::sharedManager().playUserOnline(); });
    // The phone-book upload's results and failures.
    ABManager::setDefaultReporters(
        [](const QString& action, const QString& label) {
            services::analytics::UVOGANManager::trackEvent(QStringLiteral("Sync AB"), action, label);
        },
        [](const QVariantMap& user, int status, int detail, const QString& host) {
            services::SRPManager::sharedInstance()->reportFunctionFail(user, 1000, 1020, status, detail,
                                                                       host);
        });
}

} // namespace shell
