// Collation keys as plain bytes, and a file that keeps them between runs. CollationKeyMaker makes the
// keys of the default locale's collation with QCollator's default options, straight from ICU: two keys
// compare byte by byte as QCollator orders their texts. CollationKeyFile keeps the keys of a list's
// texts, so that a start sorts a stored list without making them again; its keys serve only the same
// ICU and ICU data, locale and options, and are refused otherwise. A maker lives on one thread; the file's
// functions are thread-safe (each reads or writes the whole file).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringView>

struct UCollator;

class CollationKeyMaker {
public:
    explicit CollationKeyMaker(const QLocale& locale = QLocale());
    ~CollationKeyMaker();
    CollationKeyMaker(const CollationKeyMaker&) = delete;
    CollationKeyMaker& operator=(const CollationKeyMaker&) = delete;

    // False for the C locale (whose QCollator compares code points) or when ICU opens no collator:
    // the caller uses QCollator then. Opens the collator.
    bool isValid() const;
    // Opens the collator at the first key: ICU's collation data costs a start about 2 MB, which a
    // sort that finds every key kept never spends. Empty when no collator opens.
    QByteArray key(QStringView text) const;
    // What the keys depend on, known without opening the collator: ICU's version, its data's (the
    // version it names and the file it lies in, whose collation rules the keys follow), the locale
    // and the options. Empty for the C locale.
    const QByteArray& signature() const { return signature_; }
    // A file as the signature names it: its size, the time its content last changed and its inode. A
    // new build of the file is a new inode or content; a new link to it, or new permissions, is neither.
    // Empty when the file cannot be read.
    static QByteArray fileIdentity(const QByteArray& path);

private:
    bool open() const;

    QByteArray name_; // the collation's locale, as ICU names it; empty for the C locale
    QByteArray signature_;
    mutable UCollator* collator_ = nullptr;
    mutable bool tried_ = false;
};

using CollationKeys = QHash<QString, QByteArray>; // text -> its key

class CollationKeyFile {
public:
    // The keys stored at `path` for `signature`; none when the file is missing, damaged or was made
    // for another signature. They are read in place: their texts and bytes lie in `data`, which must
    // outlive them (copy one to keep it longer).
    static CollationKeys read(const QString& path, const QByteArray& signature, QByteArray& data);
    // Replaces the file with `keys` made for `signature`; false when the write failed.
    static bool write(const QString& path, const QByteArray& signature, const CollationKeys& keys);
};
