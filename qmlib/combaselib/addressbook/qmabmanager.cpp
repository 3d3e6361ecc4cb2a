/*
 * Supplies address book persons, either from a back end made by a replaceable factory or by
 * parsing a vCard file, and packs lists of them into bytes. The parser builds each person through
 * make(), which stores a hash of the name and one of the phones beside the data. Without a factory
 * the manager answers with an empty list.
 */
#include "qmlib/combaselib/addressbook/qmabmanager.h"

#include "qmlib/combaselib/system/qmhash.h"

#include <QFile>
#include <QRegularExpression>
#include <mutex>

namespace {

// Guards the factory, which is written by setBackEndFactory() and read by each manager's
// constructor.
std::mutex g_factoryLock;
QMABManager::BackEndFactory& factory() {
    static QMABManager::BackEndFactory f;
    return f;
}

// The first 8 hex digits of the MD5 make a 32-bit number: a digest starting 0000001f gives 31.
unsigned int hashOfText(const QString& text) {
    return qmMd5Hex(text.toUtf8()).left(8).toUInt(nullptr, 16);
}

} // namespace

// The order of these calls is the order in the stream, so changing it makes data already written
// unreadable.
void QMPhone::serialize(QMExtDataStream& s) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(s, this);
    level.stream().serialize(kind);
    level.stream().serialize(label);
    level.stream().serialize(field1);
    level.stream().serialize(field2);
    level.stream().serialize(field3);
    level.stream().serialize(number);
}

// The hashes are written as stored, not recomputed; code that changes the name or phones directly
// must refresh them.
void QMABPerson::serialize(QMExtDataStream& s) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(s, this);
    level.stream().serialize(nameHash);
    level.stream().serialize(phonesHash);
    level.stream().serialize(name);
    level.stream().serialize(phones);
}

unsigned int QMABPerson::hashOfName(const QString& name) {
    return hashOfText(name);
}

// A phone "home" 123 and a phone "work" 456 are hashed as "home:123,work:456". The order of the
// list therefore matters, while the kind and the three extra fields do not.
unsigned int QMABPerson::hashOfPhones(const QList<QMPhone>& phones) {
    QStringList items;
    for (const QMPhone& p : phones)
        items.append(p.label + QLatin1Char(':') + p.number);
    return hashOfText(items.join(QLatin1Char(',')));
}

QMABPerson QMABPerson::make(const QString& name, const QList<QMPhone>& phones) {
    QMABPerson person;
    person.name = name;
    person.phones = phones;
    person.nameHash = hashOfName(name);
    person.phonesHash = hashOfPhones(phones);
    return person;
}

// Affects managers constructed afterwards; existing ones keep the back end they have.
void QMABManager::setBackEndFactory(BackEndFactory f) {
    std::lock_guard<std::mutex> g(g_factoryLock);
    factory() = std::move(f);
}

QMABManager::QMABManager() {
    // The factory runs with this lock held, so it must not create a QMABManager or call
    // setBackEndFactory(): the mutex is not recursive.
    std::lock_guard<std::mutex> g(g_factoryLock);
    if (factory())
        d = factory()();
}

QMABManager::~QMABManager() = default;

QList<QMABPerson> QMABManager::persons() {
    return d ? d->persons() : QList<QMABPerson>();
}

void QMABManager::personsToByteArray(const QList<QMABPerson>& persons, QByteArray& out) {
    out = tlistToByteArray(persons);
}

QMVCardAddressBook::QMVCardAddressBook(QString path) : path_(std::move(path)) {}

QList<QMABPerson> QMVCardAddressBook::persons() {
    QFile f(path_);
    // A file that cannot be opened looks the same to the caller as an empty address book.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parse(f.readAll());
}

QList<QMABPerson> QMVCardAddressBook::parse(const QByteArray& vcardText) {
    // Unfold continuation lines first (a line break followed by a space or tab).
    QString text = QString::fromUtf8(vcardText);
    // Line ends are made uniform first, so the pattern below has one form of line break to match.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "TEL:12", a line break and " 34" become "TEL:1234".
    text.replace(QRegularExpression(QStringLiteral("\n[ \t]")), QString());

    QList<QMABPerson> result;
    QString fn;
    QString n;
    QList<QMPhone> phones;
    bool inCard = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString head = line.left(colon);
        const QString value = line.mid(colon + 1);
        const QStringList params = head.split(QLatin1Char(';'));
        // Drops a group prefix: "item1.TEL;TYPE=CELL:123" gives the property TEL.
        const QString property = params.first().section(QLatin1Char('.'), -1).toUpper();
        if (property == QLatin1String("BEGIN") &&
            value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = true;
            // Nothing carries over from an earlier card, including one that never reached its END.
            fn.clear();
            n.clear();
            phones.clear();
        } else if (!inCard) {
            continue;
        } else if (property == QLatin1String("FN")) {
            fn = value;
        } else if (property == QLatin1String("N")) {
            QStringList parts = value.split(QLatin1Char(';'));
            QStringList given;
            if (parts.size() > 1)
                given << parts.at(1);
            // The family name comes first in N, so "Family;Given;;;" becomes "Given Family".
            // Splitting an empty value still yields one part, so at(0) is valid; removing empty
            // parts avoids a stray space.
            given << parts.at(0);
            given.removeAll(QString());
            n = given.join(QLatin1Char(' '));
        } else if (property == QLatin1String("TEL")) {
            if (value.isEmpty())
                continue;
            QString label;
            for (qsizetype i = 1; i < params.size(); ++i) {
                QString p = params.at(i);
                if (p.startsWith(QLatin1String("TYPE="), Qt::CaseInsensitive))
                    p = p.mid(5);
                // Takes the first usable type and skips other parameters: in
                // "TEL;PREF=1;TYPE=CELL,VOICE" PREF=1 is passed over and the label is "cell". A
                // bare "CELL" works too.
                if (!p.isEmpty() && !p.contains(QLatin1Char('='))) {
                    label = p.section(QLatin1Char(','), 0, 0).toLower();
                    break;
                }
            }
            QMPhone phone;
            phone.kind = 5;
            phone.label = label.isEmpty() ? QStringLiteral("other") : label;
            phone.number = value;
            phones.append(phone);
        } else if (property == QLatin1String("END")) {
            // FN wins over N. A card with neither, or without phones, is still added; one with no
            // END is not.
            result.append(QMABPerson::make(fn.isEmpty() ? n : fn, phones));
            inCard = false;
        }
    }
    return result;
}
