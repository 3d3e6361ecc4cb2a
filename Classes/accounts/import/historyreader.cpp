#include "Classes/accounts/import/historyreader.h"

#include <QDateTime>
#include <QIODevice>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <optional>

namespace accounts {

namespace {

// Where the reader stands in the file.
enum class Stage { Start, InHistory, Done };

} // namespace

struct HistoryReader::Impl {
    explicit Impl(QIODevice* device) : xml(device) {}

    QXmlStreamReader xml;
    Stage stage = Stage::Start;
    bool damaged = false;
    // Characters taken by the entry being read (texts, keys and data).
    qint64 characters = 0;

    void fail() {
        damaged = true;
        stage = Stage::Done;
    }

    // Moves to the next start or end element, skipping text between elements; false at the end of the
    // bytes or on an error.
    bool nextElement() {
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EndElement) {
                return true;
            }
            if (token == QXmlStreamReader::Invalid) {
                return false;
            }
        }
        return false;
    }

    // Skips the element just started, with everything inside it, within the nesting bound.
    bool skipElement(int depth) {
        int open = 1;
        while (open > 0) {
            if (!nextElement()) {
                return false;
            }
            if (xml.isStartElement()) {
                if (depth + ++open > kMaxEntryDepth * 2) {
                    return false;
                }
            } else {
                --open;
            }
        }
        return true;
    }

    // The text of the element just started, up to its end; nothing past the entry's bound, or when an
    // element starts inside it.
    std::optional<QString> elementText() {
        QString text;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                characters += xml.text().size();
                if (characters > kMaxEntryCharacters) {
                    return std::nullopt;
                }
                text += xml.text();
                break;
            case QXmlStreamReader::EndElement:
                return text;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // The value whose element has just started: nothing when it is damaged or past the bounds.
    std::optional<QVariant> value(int depth) {
        if (depth > kMaxEntryDepth) {
            return std::nullopt;
        }
        // A copy: the reader's view of the name ends with its next token.
        const QString name = xml.name().toString();
        if (name == u"dict") {
            QVariantMap map;
            QString key;
            bool haveKey = false;
            while (nextElement()) {
                if (xml.isEndElement()) {
                    return map;
                }
                if (xml.name() == u"key") {
                    std::optional<QString> text = elementText();
                    if (!text) {
                        return std::nullopt;
                    }
                    key = *text;
                    haveKey = true;
                    continue;
                }
                std::optional<QVariant> v = value(depth + 1);
                if (!v || !haveKey) {
                    return std::nullopt;
                }
                map.insert(key, *v);
                haveKey = false;
            }
            return std::nullopt;
        }
        if (name == u"array") {
            QVariantList list;
            while (nextElement()) {
                if (xml.isEndElement()) {
                    return list;
                }
                std::optional<QVariant> v = value(depth + 1);
                if (!v) {
                    return std::nullopt;
                }
                list << *v;
            }
            return std::nullopt;
        }
        if (name == u"true" || name == u"false") {
            const bool b = name == u"true";
            return elementText() ? std::optional<QVariant>(b) : std::nullopt;
        }
        const std::optional<QString> text = elementText();
        if (!text) {
            return std::nullopt;
        }
        if (name == u"string") {
            return QVariant(*text);
        }
        if (name == u"integer") {
            bool ok = false;
            const QString t = text->trimmed();
            if (t.startsWith(u'-')) {
                const qlonglong v = t.toLongLong(&ok);
                return ok ? std::optional<QVariant>(v) : std::nullopt;
            }
            const qulonglong v = t.toULongLong(&ok);
            return ok ? std::optional<QVariant>(QVariant::fromValue<qulonglong>(v)) : std::nullopt;
        }
        if (name == u"real") {
            bool ok = false;
            const double v = text->trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(v) : std::nullopt;
        }
        if (name == u"date") {
            // Whole seconds in UTC, as the format writes them; a date that does not read stays a date
            // that is no time (the import refuses the entry).
            QDateTime time = QDateTime::fromString(text->trimmed(), Qt::ISODate);
            if (time.isValid()) {
                time = time.toUTC();
            }
            return QVariant(time);
        }
        if (name == u"data") {
            QByteArray base64 = text->toLatin1();
            base64.replace('\n', "").replace('\t', "").replace(' ', "");
            return QVariant(QByteArray::fromBase64(base64));
        }
        return std::nullopt;
    }

    // From the start of the file to the first element of the history array: false (and finished) when
    // the file holds no history; damaged when it is no property list.
    void findHistory() {
        stage = Stage::Done;
        if (!nextElement() || !xml.isStartElement() || xml.name() != u"plist") {
            damaged = true;
            return;
        }
        if (!nextElement()) {
            damaged = xml.hasError();
            return;
        }
        if (!xml.isStartElement() || xml.name() != u"dict") {
            // A list that is no dictionary is no history, but it must still be a list.
            if (xml.isStartElement() && !skipElement(0)) {
                damaged = true;
            }
            return;
        }
        while (nextElement()) {
            if (xml.isEndElement()) {
                return; // the dictionary has no history
            }
            if (xml.name() != u"key") {
                if (!skipElement(0)) {
                    damaged = true;
                    return;
                }
                continue;
            }
            characters = 0;
            const std::optional<QString> key = elementText();
            if (!key || !nextElement() || !xml.isStartElement()) {
                damaged = true;
                return;
            }
            if (*key == u"history" && xml.name() == u"array") {
                stage = Stage::InHistory;
                return;
            }
            if (!skipElement(0)) {
                damaged = true;
                return;
            }
        }
        damaged = true;
    }
};

HistoryReader::HistoryReader(QIODevice* device) : d(std::make_unique<Impl>(device)) {
    // Entities declared inside the file expand at most this many characters in all (no "billion laughs").
    d->xml.setEntityExpansionLimit(4096);
}

HistoryReader::~HistoryReader() = default;

QVariantList HistoryReader::next(int count) {
    QVariantList entries;
    if (d->stage == Stage::Start) {
        d->findHistory();
    }
    while (d->stage == Stage::InHistory && entries.size() < count) {
        if (!d->nextElement()) {
            d->fail();
            break;
        }
        if (d->xml.isEndElement()) {
            d->stage = Stage::Done; // the history array ended; what follows it is not read
            break;
        }
        d->characters = 0;
        const bool isDictionary = d->xml.name() == u"dict";
        const std::optional<QVariant> entry = d->value(1);
        if (!entry) {
            d->fail();
            break;
        }
        if (isDictionary) {
            entries << *entry;
        }
    }
    return entries;
}

HistoryReader::Status HistoryReader::status() const {
    if (d->damaged) {
        return Status::Damaged;
    }
    return d->stage == Stage::Done ? Status::Finished : Status::Reading;
}

QString HistoryReader::errorString() const {
    if (!d->damaged) {
        return {};
    }
    return d->xml.hasError() ? d->xml.errorString() : QStringLiteral("an entry past its bounds");
}

} // namespace accounts
