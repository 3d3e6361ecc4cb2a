// The members of a KVIM conference from the XML that an offline conference message carries: every
// element named exactly "member" gives its "id" attribute, trimmed, in document order, each uid once.
// The XML comes from peers: no DTD is read and no entity other than the predefined ones is expanded.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class KVParticipantsParser {
public:
    // Nothing for a text that is empty or blank.
    static std::optional<KVParticipantsParser> create(const QString& xml);

    // The member uids; nothing when the first parse failed. Parsed once: later calls give what the
    // first one collected, also after a failure.
    std::optional<QStringList> getParticipantsUIDs();

private:
    explicit KVParticipantsParser(QString xml) : xml_(std::move(xml)) {}

    QString xml_;
    bool parsed_ = false;
    QStringList uids_;
};
