// What the shared screen helpers need of the web IM session and of the app, as small interfaces the app
// installs at start-up: the session's service dictionary, link signing and member-directory reply, the
// account owner, the network's state and the simple web page screen. Without them the helpers answer
// "not available" (nothing, false) and open nothing. Main thread only.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {
class NavigationStack;
class Screen;
} // namespace platform::ui

namespace uikit {

class WebImSessionClient {
public:
    virtual ~WebImSessionClient() = default;
    // The session's service dictionary ("servicePromo", "serviceURLs", ...); empty before it arrives.
    virtual QVariantMap serviceDictionary() const = 0;
    // The address signed by the session for a GET (or a POST), with its extra parameters.
    virtual QString signURL(const QString& url, const QVariantMap& parameters, bool signHttpPost) const = 0;
    // The member-directory reply the session keeps ({"response": {"data": ...}}).
    virtual QVariantMap memberDir() const = 0;
    // The session's contact list object, when it has one.
    virtual QVariant buddyListManager() const = 0;
    // The session's lists of other users by the kind of list ("blocked" holds the uids the user
    // blocked); empty before the session has them.
    virtual QVariantMap buddiesInfo() const { return {}; }
    // The user the session is signed in as; empty while it is not.
    virtual QString userName() const { return {}; }
    // The session's sign-on link that opens `destination` signed in; empty when it gives none.
    virtual QString clientToWebWithDestUrl(const QString& destination) const {
        Q_UNUSED(destination);
        return {};
    }
};

struct SessionHooks {
    std::shared_ptr<WebImSessionClient> session;
    // The owner account signed in now (sign-in manager).
    std::function<QVariant()> activeOwner;
    // Whether the network is up; unset means the platform's network state.
    std::function<bool()> isNetworkUp;
    // The app's simple web page screen for an address and a title (with the small spinner when asked);
    // unset means the kit's own web view screen.
    std::function<platform::ui::Screen*(const QString& url, const QString& title, bool tinyIndicator)>
        webPage;
    // The product's page at the app store, for the rating prompt.
    QString storePageUrl;

    static SessionHooks& shared();
};

struct WebPages {
    // The owner's profile from the member-directory reply: response.data.infoArray[0].profile.
    static QVariant getOwnerProfile();
    static QVariant getBuddyList();
    static QVariant getActiveOwner();
    static bool isNetworkAlive();
    // When the network is down, first shows the "No internet connection" alert.
    static bool isNetworkAliveWithErrorPopup();

    // Pushes the web page screen, bottom bar hidden, on `stack`; false without a stack or an address.
    static bool openWEBpage(const QString& url, const QString& title, bool tinyIndicator,
                            platform::ui::NavigationStack* stack);
    // The registration page of an outside network: the service's association address with "geo/<locale>"
    // appended, signed by the session; false without the service info, the stack, a promo address in the
    // session or an association address.
    static bool openSocialNetworkRegistrationWEBPage(const QString& service, const QVariantMap& serviceInfo,
                                                     platform::ui::NavigationStack* stack);
    static bool openVZRegistrationWEBPage(const QVariantMap& info, platform::ui::NavigationStack* stack);
    static bool openGTalkRegistrationWEBPage(const QVariantMap& info, platform::ui::NavigationStack* stack);
    // As above with the locale itself appended ("ru-ru" for Russian).
    static bool openPelnovoRegistrationWEBPage(const QVariantMap& info, platform::ui::NavigationStack* stack);
    // The product's store page, opened outside the app; false without one configured.
    static bool openAppleStoreRateAppView();

    // The address a registration page opens, before signing (empty when the session lacks it).
    static QString registrationAddress(const QString& service, const QString& localeSuffix);
};

} // namespace uikit
