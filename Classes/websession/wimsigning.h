// Signed URLs of the web IM API: the parameters in canonical order, then "&sig_sha256=" and the
// signature. The signature is not computed on this path; the slot carries the text "(null)", as every
// peer of this client expects. Stateless; any thread.
#pragma once

#include <QString>
#include <QVariantMap>

namespace wimsigning {

// The base string of a URL with its query; an empty text for a null secret. Not used for a digest.
QString signatureBaseString(const QString& url, const QString& secret, bool post);
// The signature of a URL: none on this path.
QString sha256HashWithSecret(const QString& url, const QString& secret, bool post);
// "<url>?<query>&sig_sha256=(null)"; empty for an empty query.
QString sha256WithParameters(const QString& url, const QString& query, const QString& secret, bool post);
QString sha256WithDictionaryParameters(const QString& url, const QVariantMap& parameters,
                                       const QString& secret, bool post);

} // namespace wimsigning
