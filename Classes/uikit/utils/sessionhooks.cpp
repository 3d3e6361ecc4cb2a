/*
 * Web pages of the session are opened, and questions about its owner and the network answered,
 * through hooks that the app puts into one shared SessionHooks object. Each helper reads the hooks
 * at the moment of the call, so a session installed or replaced later takes effect at once. The
 * registration openers differ in service name and address suffix; all meet in openRegistration,
 * which builds the address, has the session sign it and hands it to openWEBpage. Failure is
 * reported by an empty value or false.
 */
#include "Classes/uikit/utils/sessionhooks.h"

#include "Classes/uikit/links/urldispatcher.h"
#include "Classes/uikit/strings/stringutils.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/foundation/networkstate.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"

namespace uikit {

// Starts with every hook unset, so callers must test each hook before using it, as the helpers
// below do.
SessionHooks& SessionHooks::shared() {
    static SessionHooks hooks;
    return hooks;
}

namespace {

// QVariant conversions of a missing or wrongly typed value give an empty map or list, so a
// malformed reply ends as an invalid QVariant. Entries after the first are ignored.
QVariant firstProfileOf(const QVariant& data) {
    const QVariantList infos = data.toMap().value(QStringLiteral("infoArray")).toList();
    if (infos.isEmpty()) {
        return {};
    }
    return infos.first().toMap().value(QStringLiteral("profile"));
}

} // namespace

QVariant WebPages::getOwnerProfile() {
    const auto& session = SessionHooks::shared().session;
    if (!session) {
        return {};
    }
    return firstProfileOf(safeValueForKeyPath(session->memberDir(), QStringLiteral("response.data")));
}

QVariant WebPages::getBuddyList() {
    const auto& session = SessionHooks::shared().session;
    return session ? session->buddyListManager() : QVariant();
}

QVariant WebPages::getActiveOwner() {
    const auto& owner = SessionHooks::shared().activeOwner;
    return owner ? owner() : QVariant();
}

// An installed hook decides alone; the platform's state is asked only when there is none.
bool WebPages::isNetworkAlive() {
    const auto& up = SessionHooks::shared().isNetworkUp;
    return up ? up() : platform::NetworkState::instance().isReachable();
}

bool WebPages::isNetworkAliveWithErrorPopup() {
    if (isNetworkAlive()) {
        return true;
    }
    showPredefinedMessageAlert(0);
    return false;
}

// The page is made by the app's factory or, without one, by the kit. A factory may return null to
// decline; then nothing is pushed and the caller gets false. tinyIndicator reaches only the
// factory.
bool WebPages::openWEBpage(const QString& url, const QString& title, bool tinyIndicator,
                           platform::ui::NavigationStack* stack) {
    if (!stack || url.isEmpty()) {
        return false;
    }
    platform::ui::Screen* page = nullptr;
    if (const auto& factory = SessionHooks::shared().webPage) {
        page = factory(url, title, tinyIndicator);
    } else {
        auto* own = new WebViewController;
        own->setUrl(QUrl(url));
        own->setTitle(title);
        page = own;
    }
    if (!page) {
        return false;
    }
    // Set before the push, so the page already carries the setting when the stack receives it.
    page->setHidesTabBar(true);
    stack->push(page, true);
    return true;
}

QString WebPages::registrationAddress(const QString& service, const QString& localeSuffix) {
    const auto& session = SessionHooks::shared().session;
    if (!session) {
        return {};
    }
    const QVariantMap services = session->serviceDictionary();
    // The promo address serves only as a gate: a session without one offers no registration, and
    // its value is not used further.
    if (safeValueForKeyPath(services, QStringLiteral("servicePromo.url")).toString().isEmpty()) {
        return {};
    }
    const QString base =
        safeValueForKeyPath(services, QStringLiteral("serviceURLs.%1.urls.association").arg(service))
            .toString();
    if (base.isEmpty()) {
        return {};
    }
    // Exactly one slash joins the parts: with the suffix "geo/en-us", both "host/join" and
    // "host/join/" give "host/join/geo/en-us".
    return base + (base.endsWith(u'/') ? QString() : QStringLiteral("/")) + localeSuffix;
}

namespace {

// Common path of the registration openers. An empty info map stops it before any address is built;
// of its contents only friendlyName is read, as the page title.
bool openRegistration(const QString& service, const QString& suffix, const QVariantMap& info,
                      platform::ui::NavigationStack* stack) {
    const auto& session = SessionHooks::shared().session;
    if (info.isEmpty() || !stack || !session) {
        return false;
    }
    const QString address = WebPages::registrationAddress(service, suffix);
    if (address.isEmpty()) {
        return false;
    }
    // Signing comes last, on the complete address with its suffix, so what is signed is what gets
    // opened. The false asks for a GET signature. Should the result be empty, openWEBpage refuses
    // it and false comes back.
    const QString signedAddress = session->signURL(address, {}, false);
    return WebPages::openWEBpage(signedAddress, info.value(QStringLiteral("friendlyName")).toString(), false,
                                 stack);
}

} // namespace

bool WebPages::openSocialNetworkRegistrationWEBPage(const QString& service, const QVariantMap& serviceInfo,
                                                    platform::ui::NavigationStack* stack) {
    return openRegistration(service, QStringLiteral("geo/") + str::lowercaseLanguageLocaleString(),
                            serviceInfo, stack);
}

// The name selects the entry under serviceURLs in the session's dictionary, here
// serviceURLs.studivz.urls.association, so it has to match the server's key.
bool WebPages::openVZRegistrationWEBPage(const QVariantMap& info, platform::ui::NavigationStack* stack) {
    return openSocialNetworkRegistrationWEBPage(QStringLiteral("studivz"), info, stack);
}

bool WebPages::openGTalkRegistrationWEBPage(const QVariantMap& info, platform::ui::NavigationStack* stack) {
    return openSocialNetworkRegistrationWEBPage(QStringLiteral("gtalk"), info, stack);
}

// Calls openRegistration directly, since the social network route would put "geo/" before the
// locale. Russian is fixed to "ru-ru" whatever the region; other languages use the usual language
// and region string.
bool WebPages::openPelnovoRegistrationWEBPage(const QVariantMap& info, platform::ui::NavigationStack* stack) {
    const QString locale = Utils::getLanguageOnly() == QLatin1String("ru")
                               ? QStringLiteral("ru-ru")
                               : str::lowercaseLanguageLocaleString();
    return openRegistration(QStringLiteral("pelnovo"), locale, info, stack);
}

bool WebPages::openAppleStoreRateAppView() {
    const QString page = SessionHooks::shared().storePageUrl;
    if (page.isEmpty()) {
        return false;
    }
    // The dispatcher's outcome is not looked at: true means that the address was handed over, not
    // that a page appeared.
    URLDisptacher::sharedDispatcher().dispatch(page, true);
    return true;
}

} // namespace uikit
