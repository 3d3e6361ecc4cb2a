#include "Classes/profiles/card/zelvopage.h"

#include "Classes/accounts/websession/mpopcookierequest.h"
#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/uikit/web/webviewcontroller.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/screen.h"

#include <QPointer>
#include <QUrl>

namespace profiles {

void openZelvoPage(OBJCMMP_Profile* account, const QString& email, platform::ui::Screen* from) {
    if (!account || !account->isConnected() || !from) {
        return;
    }
    QPointer<platform::ui::Screen> guard(from);
    account->requestMPOPSessionKey(from, [guard, email](const QString& key, OBJCMMP_Profile* a) {
        if (key.isEmpty() || !guard || !guard->navigationStack() || !a) {
            return;
        }
        const QString origin = ProfilesManager::zelvoOrigin();
        // Each part of the page's path is encoded on its own.
        QStringList parts = ProfilesManager::zelvoUrlForEmail(email).split(u'/');
        for (QString& part : parts) {
            part = QString::fromLatin1(QUrl::toPercentEncoding(part));
        }
        const QString page = origin + u'/' + parts.join(u'/');
        const QString link =
            accounts::MPopCookieRequest::MPOPCookieRequestURLForUid(a->loginUid(), key, page, false);
        accounts::MPopCookieRequest::removePreviousMPopCookieForURL(QUrl(origin + u'/'));
        auto* web = new uikit::WebViewController;
        web->setToolbarHidden(false);
        web->setCookiesToRemove({QStringLiteral("Mpop")}, QUrl(link));
        web->setUrl(QUrl(link));
        guard->navigationStack()->push(web);
    });
}

} // namespace profiles
