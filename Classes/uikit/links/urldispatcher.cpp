/*
 * Sorts a link by scheme and host, then passes it to the installed LinkEnvironment or drops it.
 * Text enters through dispatch, which parses it, and dispatchURL takes the first branch that fits,
 * so the order of its tests matters. The router's state is the environment and the config; without
 * an environment links go nowhere. Actions that wait for a delay or an answer hold the environment
 * weakly, so they do not keep it alive. The free functions at the end decode percent-escaped text
 * and give nothing for bad UTF-8.
 */
#include "Classes/uikit/links/urldispatcher.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/strings/stringutils.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace uikit {

URLDisptacher& URLDisptacher::sharedDispatcher() {
    static URLDisptacher dispatcher;
    return dispatcher;
}

bool URLDisptacher::isAllowedScheme(const QString& scheme) {
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("ftp"),  QStringLiteral("mailto"),
                                     QStringLiteral("tel"),  QStringLiteral("sms"),
                                     QStringLiteral("yav"),  QStringLiteral("application")};
    return allowed.contains(scheme.toLower());
}

// Builds a new link instead of editing the given one, so a field that is not copied here cannot
// pass. For example "mailto:desk?SUBJECT=Hi&cc=x&subject=Yo" becomes "mailto:desk?subject=Hi".
std::optional<QUrl> URLDisptacher::mailLinkForDesktop(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // The addresses before "?", as they stand.
    const QString addresses = url.path(QUrl::FullyEncoded);
    QUrlQuery kept;
    const QUrlQuery given(url.query(QUrl::FullyEncoded));
    for (const QString& key : {QStringLiteral("subject"), QStringLiteral("body")}) {
        // The first of a key counts, whatever its case.
        for (const auto& [name, value] : given.queryItems(QUrl::FullyEncoded)) {
            if (name.compare(key, Qt::CaseInsensitive) == 0) {
                kept.addQueryItem(key, value);
                break;
            }
        }
    }
    QUrl out;
    out.setScheme(QStringLiteral("mailto"));
    out.setPath(addresses, QUrl::StrictMode);
    if (!kept.isEmpty()) {
        out.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    if (!out.isValid() || (addresses.trimmed().isEmpty() && kept.isEmpty())) {
        return std::nullopt;
    }
    return out;
}

bool URLDisptacher::isOwnWebHost(const QString& host) const {
    if (host.isEmpty()) {
        return false;
    }
    for (const QString& domain : config_.ownWebDomains) {
        // The dot in front of the domain is what keeps lookalikes out: "shop.korvel.invalid"
        // matches "korvel.invalid", but "notkorvel.invalid" does not.
        if (host.compare(domain, Qt::CaseInsensitive) == 0 ||
            host.endsWith(u'.' + domain, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void URLDisptacher::dispatch(const QString& text, bool externally, bool forceUnauthenticated) {
    const QString ascii = str::toPunyCodeUrlString(text);
    if (str::isNilOrEmpty(ascii)) {
        return;
    }
    // Strict parsing turns malformed text into an invalid QUrl, which dispatchURL drops.
    dispatchURL(QUrl(ascii.trimmed(), QUrl::StrictMode), externally, forceUnauthenticated);
}

void URLDisptacher::openExternally(const QUrl& url) {
    if (env_) {
        env_->openExternally(url);
    }
}

void URLDisptacher::dispatchURL(const QUrl& url, bool externally, bool forceUnauthenticated) {
    if (!env_ || !url.isValid()) {
        return;
    }
    const QString scheme = url.scheme().toLower();
    // Links without a scheme, and schemes outside the list, never reach the desktop.
    if (scheme.isEmpty() || !isAllowedScheme(scheme)) {
        return;
    }
    const QString host = url.host();
    if (scheme == QLatin1String("http") && url.path() == QLatin1String("/maps") &&
        (host == config_.mapsHost || host == QStringLiteral("www.") + config_.mapsHost)) {
        // Without a query there is nothing to search for, and the link is dropped with no page
        // shown.
        if (!url.hasQuery()) {
            return;
        }
        // With the default format a query of "q=oslo" gives "geovanta:search?q=oslo"; the query
        // keeps its percent escapes.
        openExternally(QUrl(config_.mapsAppFormat.arg(url.query(QUrl::FullyEncoded))));
        // The page shows anyway when no maps program took the search over.
        std::weak_ptr<LinkEnvironment> weak = env_;
        // If another environment was installed during the delay, lock() no longer equals env_ and
        // the page stays closed.
        env_->callAfter(config_.mapsFallbackDelayMs, [this, weak, url, externally] {
            if (weak.lock() != env_) {
                return;
            }
            if (externally) {
                openExternally(url);
            } else {
                openURLWithWebViewController(url);
            }
        });
        return;
    }
    if (scheme == QLatin1String("yav")) {
        // The event is compared in lower case, so "yav:GoIm" passes too; other events end here.
        if (eventFromUrl(url, nullptr).toLower() == QLatin1String("goim")) {
            env_->handleAppUrl(url);
        }
        return;
    }
    if (scheme == QLatin1String("tel") || scheme == QLatin1String("sms")) {
        if (!env_->canPlaceCalls()) {
            return;
        }
        const QString action =
            loc(scheme == QLatin1String("tel") ? QStringLiteral("Call") : QStringLiteral("SMS"));
        std::weak_ptr<LinkEnvironment> weak = env_;
        // The answer may come long after this call returns. A yes given once the environment is
        // gone does nothing.
        env_->confirm(url.path(), action, [weak, url](bool yes) {
            if (auto env = weak.lock(); env && yes) {
                env->openExternally(url);
            }
        });
        return;
    }
    if (scheme == QLatin1String("mailto")) {
        if (const auto mail = mailLinkForDesktop(url)) {
            openExternally(*mail);
        }
        return;
    }
    if (scheme == QLatin1String("ftp")) {
        openExternally(url);
        return;
    }
    if (scheme == QLatin1String("application")) {
        return; // meaningful only inside a web page
    }
    // http and https. Own pages open signed on in the app; the sign-on link never leaves the app.
    bool preauthenticated = false;
    // A page on the sign-on service's own host is opened plain, not wrapped in a sign-on link.
    // With no "SNS" address known, an own host counts as one to sign on.
    if (!forceUnauthenticated && isOwnWebHost(host)) {
        const auto sns = env_->wellKnownUrl(QStringLiteral("SNS"));
        preauthenticated = !(sns && sns->host() == host);
    }
    if (externally) {
        openExternally(url);
    } else {
        openURLWithWebViewController(url, true, preauthenticated);
    }
}

void URLDisptacher::openURLWithWebViewController(const QUrl& url, bool animated, bool preauthenticated) {
    if (env_) {
        // The host is checked again because this method is public: a caller asking for sign-on on
        // a foreign host gets a plain page.
        env_->openInWebView(url, animated, preauthenticated && isOwnWebHost(url.host()));
    }
}

// Splits the encoded text after the scheme by hand. "yav:goim?Number=1%2B2&x=a+b" gives the event
// "goim" with number "1+2" and x "a b". A repeated key keeps its last value, and parameters may be
// null when only the event matters.
QString URLDisptacher::eventFromUrl(const QUrl& url, QVariantMap* parameters) {
    if (parameters) {
        parameters->clear();
    }
    if (url.isEmpty()) {
        return {};
    }
    const QString whole = url.toString(QUrl::FullyEncoded);
    const QString specifier = whole.mid(whole.indexOf(u':') + 1);
    const qsizetype q = specifier.indexOf(u'?');
    // With no "?", or with one right at the start, the whole text is the event and the parameters
    // stay empty.
    if (q <= 0) {
        return specifier;
    }
    const QString event = specifier.left(q);
    QVariantMap pairs;
    qsizetype pos = q + 1;
    while (pos < specifier.size()) {
        // A tail without "=" ends the scan; the pairs found before it are kept.
        const qsizetype eq = specifier.indexOf(u'=', pos);
        if (eq < 0) {
            break;
        }
        const QString key = specifier.mid(pos, eq - pos).toLower();
        qsizetype amp = specifier.indexOf(u'&', eq + 1);
        if (amp < 0) {
            amp = specifier.size();
        }
        // A value that is not valid UTF-8 once decoded is skipped, not stored empty.
        if (const auto value = unescapeFromUrl(specifier.mid(eq + 1, amp - eq - 1))) {
            pairs.insert(key, *value);
        }
        pos = amp + 1;
    }
    if (parameters) {
        *parameters = pairs;
    }
    return event;
}

namespace {

std::optional<QString> percentDecodeUtf8(const QString& s) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(s.toUtf8());
    // Stateless makes a sequence cut off at the end, such as a lone "%C3", an error instead of
    // something held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() works lazily, so the result must become a QString before hasError() can tell
    // anything.
    const QString out = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<QString> unescapeFromUrl(const QString& s) {
    // Plus signs go first; done after decoding, the replacement would also turn an escaped "%2B"
    // into a space.
    QString plus = s;
    return percentDecodeUtf8(plus.replace(u'+', u' '));
}

// A piece needs exactly one "=": "a=1;b=2&c&d=3=4" gives only a and b. Unlike eventFromUrl, this
// keeps the case of keys and leaves "+" as it stands.
QVariantMap queryDictionary(const QString& query) {
    QVariantMap out;
    QString normal = query;
    normal.replace(u';', u'&');
    for (const QString& piece : normal.split(u'&')) {
        const QStringList kv = piece.trimmed().split(u'=');
        if (kv.size() != 2) {
            continue;
        }
        const auto key = percentDecodeUtf8(kv[0]);
        const auto value = percentDecodeUtf8(kv[1]);
        if (key && value) {
            out.insert(*key, *value);
        }
    }
    return out;
}

} // namespace uikit
