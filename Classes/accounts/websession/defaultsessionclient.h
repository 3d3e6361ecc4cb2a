// The web IM session as the shared screen helpers see it (uikit::SessionHooks): the service dictionary
// and link signing of the app's default session, whichever session is the default at the moment of the
// call. The session keeps no member-directory reply and no contact list object, so those answer "not
// available" (empty). Main thread.
#pragma once

#include "Classes/uikit/utils/sessionhooks.h"

namespace accounts {

class DefaultSessionClient : public uikit::WebImSessionClient {
public:
    QVariantMap serviceDictionary() const override;
    QString signURL(const QString& url, const QVariantMap& parameters, bool signHttpPost) const override;
    QVariantMap memberDir() const override { return {}; }
    QVariant buddyListManager() const override { return {}; }
};

} // namespace accounts
