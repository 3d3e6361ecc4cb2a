/*
 * Specializes the web view for promotional pages and for details about a buddy. The first can
 * exchange its address for a link from the session before loading. The second asks for details
 * through a callback and shows them when hostBuddyInfoArrived delivers them, so setBuddy has to
 * come first.
 */
#include "Classes/uikit/web/promoscreens.h"

#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"

namespace uikit {

PromoViewController::PromoViewController(QWidget* parent) : WebViewController(parent) {
    setToolbarHidden(true);
}

void PromoViewController::setTitleString(const QString& title) {
    setTitle(title);
}

void PromoViewController::setPageUrl(const QUrl& url) {
    QUrl address = url;
    if (autoClientToWebWithDestUrl && url.isValid()) {
        if (const auto& session = SessionHooks::shared().session) {
            // Fully encoded, so escapes in the page address survive. An empty link leaves the
            // plain address in use.
            const QString link = session->clientToWebWithDestUrl(url.toString(QUrl::FullyEncoded));
            if (!link.isEmpty())
                address = QUrl(link);
        }
    }
    // The destination stays the page asked for, even when a session link is what gets loaded.
    setDestination(url);
    setUrl(address);
}

MoreBuddyInfoViewController::MoreBuddyInfoViewController(QWidget* parent) : WebViewController(parent) {
    setTitle(loc(QStringLiteral("More Info")));
}

void MoreBuddyInfoViewController::setBuddy(const QVariantMap& buddy) {
    // Stored before the request, since the answer is matched against it and the callback might
    // answer immediately.
    buddy_ = buddy;
    setTitle(buddy.value(QStringLiteral("displayName")).toString());
    if (buddy.contains(QStringLiteral("service"))) {
        return;
    }
    if (requestBuddyInfo) {
        requestBuddyInfo(buddy.value(QStringLiteral("yavId")).toString());
    }
}

QString MoreBuddyInfoViewController::wrappedHtml(const QString& html) {
    // HTML that mentions both words is taken to set its own scale; otherwise a head with scale 0.6
    // is put in front.
    if (html.contains(QLatin1String("viewport"), Qt::CaseInsensitive) &&
        html.contains(QLatin1String("meta"), Qt::CaseInsensitive)) {
        return html;
    }
    return QStringLiteral(
               "<html><head><meta name=\"viewport\" content=\"initial-scale = 0.6\"></head></html>") +
           html;
}

void MoreBuddyInfoViewController::hostBuddyInfoArrived(const QString& yavId, const QString& html) {
    // Drops a late answer for a buddy shown earlier.
    if (yavId != buddy_.value(QStringLiteral("yavId")).toString()) {
        return;
    }
    if (html.isEmpty()) {
        // With no details, an "imserv" buddy gets the general service page; for others the view
        // stays as it is.
        if (buddy_.value(QStringLiteral("userType")).toString() == QLatin1String("imserv")) {
            setUrl(imServicePage);
        }
        return;
    }
    setHtml(wrappedHtml(html));
}

} // namespace uikit
