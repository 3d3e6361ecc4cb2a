// The signature that places requests of the maps web service carry: HMAC-SHA1 over the path and escaped
// query, keyed with the service key read as web-safe base64, written as padded web-safe base64. Stateless.
#pragma once

#include <QString>

class MCLocationGoogleUrlSign {
public:
    // `text` is the path, "?" and the escaped query; `key` defaults to the settings' key.
    static QString signUrl(const QString& text);
    static QString signUrl(const QString& text, const QString& key);
};
