// The one place where a tapped or chosen link is sent on its way: web pages to the in-app web view or the
// system browser, phone and SMS links after a confirmation, mail links to the system, the app's own "yav"
// links to the app. Only the schemes listed below ever leave the app; everything else is dropped, since
// links come from peers' messages. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace uikit {

// What the router needs of the app around it. The app installs one; tests install a recorder.
class LinkEnvironment {
public:
    virtual ~LinkEnvironment() = default;
    virtual bool canPlaceCalls() const = 0;
    // Hands an address to the desktop (browser, mail program, dialler).
    virtual void openExternally(const QUrl& url) = 0;
    // Pushes a web view on the selected tab's stack (or its modal one). `url` is shown as given unless
    // `preauthenticated`, in which case it is first turned into the session's sign-on link.
    virtual void openInWebView(const QUrl& url, bool animated, bool preauthenticated) = 0;
    // Asks the user; `answer` gets true for the action button.
    virtual void confirm(const QString& title, const QString& actionTitle,
                         std::function<void(bool)> answer) = 0;
    // The app's own links ("yav:goim...").
    virtual void handleAppUrl(const QUrl& url) = 0;
    // The web sign-on service's own address ("SNS"), when the session has one.
    virtual std::optional<QUrl> wellKnownUrl(const QString& key) const = 0;
    virtual void callAfter(std::int64_t delayMs, std::function<void()> fn) = 0;
};

struct LinkRouterConfig {
    // The own web domains whose pages may be opened signed on. Subdomains count.
    QStringList ownWebDomains{QStringLiteral("korvel.invalid"), QStringLiteral("kvim.invalid")};
    // The maps web site: links to its "/maps" page try the maps app first.
    QString mapsHost = QStringLiteral("korvel.invalid");
    QString mapsAppFormat = QStringLiteral("geovanta:search?%1");
    std::int64_t mapsFallbackDelayMs = 2000;
};

class URLDisptacher {
public:
    static URLDisptacher& sharedDispatcher();

    void setEnvironment(std::shared_ptr<LinkEnvironment> environment) { env_ = std::move(environment); }
    const std::shared_ptr<LinkEnvironment>& environment() const { return env_; }
    void setConfig(const LinkRouterConfig& config) { config_ = config; }
    const LinkRouterConfig& config() const { return config_; }

    // Text as typed or tapped: made ASCII (IDNA hosts, percent-encoded rest) and parsed.
    void dispatch(const QString& text, bool externally = false, bool forceUnauthenticated = false);
    void dispatchURL(const QUrl& url, bool externally = false, bool forceUnauthenticated = false);
    void openURLWithWebViewController(const QUrl& url, bool animated = true, bool preauthenticated = false);

    // The host is one of the own web domains or below one.
    bool isOwnWebHost(const QString& host) const;
    // The schemes that may leave the app.
    static bool isAllowedScheme(const QString& scheme);
    // What of a mail link goes to the mail program: the addresses, a subject and a body. Anything else a
    // link may carry ("attach", "cc", headers) is dropped, since some mail programs honour an "attach"
    // of a local file. Nothing when neither an address nor a subject or body is left.
    static std::optional<QUrl> mailLinkForDesktop(const QUrl& url);

    // A "yav" link's event (text before "?") and its parameters (keys in lower case, values decoded).
    static QString eventFromUrl(const QUrl& url, QVariantMap* parameters);

private:
    void openExternally(const QUrl& url);

    std::shared_ptr<LinkEnvironment> env_;
    LinkRouterConfig config_;
};
using URLDispatcher = URLDisptacher;

// "+" becomes a space, then percent escapes are decoded as UTF-8; nothing when they are not UTF-8.
std::optional<QString> unescapeFromUrl(const QString& s);
// Splits at "&" and ";"; pairs that do not decode are skipped.
QVariantMap queryDictionary(const QString& query);

} // namespace uikit
