// The web IM session as the shared screen helpers see it (uikit::SessionHooks): the service dictionary,
// link signing and member-directory record of the app's default session, whichever session is the
// default at the moment of the call (empty while it holds none). The session keeps no contact list
// object, so that answers "not available" (empty). Main thread.
#pragma once

#include "Classes/uikit/utils/sessionhooks.h"

namespace accounts {

class DefaultSessionClient : public uikit::WebImSessionClient {
public:
    QVariantMap serviceDictionary() const override;
    QString signURL(const QString& url, const QVariantMap& parameters, bool signHttpPost) const override;
    QVariantMap memberDir() const override;
    QVariant buddyListManager() const override { return {}; }
    QVariantMap buddiesInfo() const override;
    QString userName() const override;
    QString clientToWebWithDestUrl(const QString& destination) const override;
};

} // namespace accounts
