// Reading the sign-up service's XML answers, which come from outside: the name/value pairs of the root's
// "param" children. A body that is no well-formed XML, or that declares a document type or uses an
// entity, gives nothing. A name given twice keeps its first value: a later one never overrides what the
// service said first (so "status" 101 then 0 is still a refusal). Pure function; any thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace signupanswer {

QHash<QString, QString> readParams(const QByteArray& body);

} // namespace signupanswer
