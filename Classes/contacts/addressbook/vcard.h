// The user's address book is a vCard file of their choosing: versions 2.1, 3.0 and 4.0, with folded
// lines, quoted-printable values and their soft line breaks, character sets, escaped separators and the
// TYPE parameters that label numbers. The file comes from outside: it is read within a size and a number
// of people, and a larger one is refused as such rather than read in part. Plain Qt Core, any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// One person of a vCard file: the formatted name, the addresses and the labelled numbers.
struct VCardEntry {
    QString name;
    QStringList emails;
    QList<std::pair<QString, QString>> phones; // label ("cell", "home", "work" or empty), value
    // The person's picture when the card holds it inline (base64 or a "data:" address), as its bytes;
    // a picture named by any other address is never fetched.
    QByteArray photo;
};

struct VCardBook {
    enum class Status { Ok, Unreadable, TooLarge };
    Status status = Status::Ok;
    QList<VCardEntry> entries; // empty unless Ok
};

// The largest file and the most people read; a book beyond either is TooLarge.
inline constexpr qint64 kMaxVCardBytes = 32 * 1024 * 1024;
inline constexpr qsizetype kMaxVCardEntries = 50'000;
// The largest inline picture kept, decoded; a larger one is left out.
inline constexpr qsizetype kMaxVCardPhotoBytes = 2 * 1024 * 1024;
// The most addresses and numbers read of one person; the rest of them are left out.
inline constexpr qsizetype kMaxVCardValues = 100;

// The people of a vCard text, or TooLarge.
VCardBook parseVCardBook(const QByteArray& bytes);
// The people of a vCard text; none for a text beyond the limits.
QList<VCardEntry> parseVCards(const QByteArray& bytes);
// The file at `path`, refused unread when it is larger than the limit.
VCardBook readVCardFile(const QString& path);
