#include "Classes/messages/log/kvparticipantsparser.h"

#include <QXmlStreamReader>

std::optional<KVParticipantsParser> KVParticipantsParser::create(const QString& xml) {
    if (xml.trimmed().isEmpty()) {
        return std::nullopt;
    }
    return KVParticipantsParser(xml);
}

std::optional<QStringList> KVParticipantsParser::getParticipantsUIDs() {
    if (parsed_) {
        return uids_;
    }
    parsed_ = true;
    QXmlStreamReader reader(xml_);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
            // A document type may declare entities; a peer's list needs neither.
            reader.raiseError(QStringLiteral("document type or entity in a member list"));
            break;
        }
        if (token != QXmlStreamReader::StartElement || reader.name() != QLatin1String("member")) {
            continue;
        }
        const QString id = reader.attributes().value(QLatin1String("id")).toString().trimmed();
        if (!id.isEmpty() && !uids_.contains(id)) {
            uids_ << id;
        }
    }
    if (reader.hasError()) {
        return std::nullopt;
    }
    return uids_;
}
