#include "Classes/accounts/websession/defaultsessionclient.h"

#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"

namespace accounts {

QVariantMap DefaultSessionClient::serviceDictionary() const {
    const VavSession* session = VavSession::defaultSession();
    return session ? session->serviceDictionary() : QVariantMap();
}

QString DefaultSessionClient::signURL(const QString& url, const QVariantMap& parameters,
                                      bool signHttpPost) const {
    const VavSession* session = VavSession::defaultSession();
    return session ? session->signURL(url, wimurl::urlParameters(parameters), signHttpPost) : QString();
}

QVariantMap DefaultSessionClient::memberDir() const {
    const VavSession* session = VavSession::defaultSession();
    return session ? session->getMemberDir() : QVariantMap();
}

QVariantMap DefaultSessionClient::buddiesInfo() const {
    const VavSession* session = VavSession::defaultSession();
    return session ? session->buddiesInfo() : QVariantMap();
}

QString DefaultSessionClient::userName() const {
    const VavSession* session = VavSession::defaultSession();
    return session ? session->yavId() : QString();
}

QString DefaultSessionClient::clientToWebWithDestUrl(const QString& destination) const {
    // Only a signed-in session has a link to give.
    const VavSession* session = VavSession::defaultSession();
    return session && !session->yavId().isEmpty() ? session->clientToWebWithDestUrl(destination) : QString();
}

} // namespace accounts
