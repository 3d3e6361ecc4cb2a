// Where file sharing's requests go, from the configuration's [files] section: the host names that links
// carry for each network (a port may follow), the address those hosts are reached at, the scheme of
// requests, the storage-choice host and the web mail's new-mail check. Also decides which URLs a request
// may follow (http and https only) and which hosts may see the account's cookie or signature (only the
// configured file hosts). Read once at start-up; any thread afterwards.
#pragma once

#include <QString>
#include <QUrl>

namespace fileendpoints {

// Reads [files] (and [websession] mail) from the configuration in force; also tells the link detector
// the two link hosts.
void loadFromConfig();

// "files.kvim.test:8080": the KVIM file host as links name it.
QString kvimLinkHost();
QString uvoLinkHost();
// "http://<kvim link host>/": the base of the KVIM links sent to peers.
QString kvimLinkBase();
QString uvoLinkBase();
// The storage choice's URL template ("%SIZE%" in its query).
QString fileStorageUploadUrl();
// The web mail's new-mail check, which tells whether a cookie is accepted.
QUrl cookieCheckUrl();
// The web host name sent as "sourcehost".
QString sourceHost();

// The URL a request for `url` really goes to: a link host is reached at the configured address (the
// Host header keeps its name). Empty for a scheme other than http and https.
QUrl requestUrl(const QUrl& url);
// Whether a cookie or signature may be sent to `url`: a configured file host only.
bool mayCarryCredentials(const QUrl& url);
bool isAllowedScheme(const QUrl& url);

} // namespace fileendpoints
