#include "Classes/accounts/registration/signupanswer.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace signupanswer {

QHash<QString, QString> readParams(const QByteArray& body) {
    QHash<QString, QString> pairs;
    QXmlStreamReader xml(body);
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            return {}; // no document types, no entities
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && xml.name() == QLatin1String("param")) {
                const QXmlStreamAttributes a = xml.attributes();
                if (a.hasAttribute(QStringLiteral("name")) && a.hasAttribute(QStringLiteral("value"))) {
                    const QString name = a.value(QStringLiteral("name")).toString();
                    const QString value = a.value(QStringLiteral("value")).toString();
                    auto ascii = [](const QString& s) {
                        return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 128; });
                    };
                    if (ascii(name) && ascii(value) && !pairs.contains(name)) {
                        pairs.insert(name, value);
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (xml.hasError()) {
        return {};
    }
    return pairs;
}

} // namespace signupanswer
