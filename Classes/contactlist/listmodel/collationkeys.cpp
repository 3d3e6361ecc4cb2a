#include "Classes/contactlist/listmodel/collationkeys.h"

#include "platform/foundation/atomicfile.h"

#include <cstring>
#include <link.h>
#include <sys/stat.h>
#include <unicode/icudataver.h>
#include <unicode/putil.h>
#include <unicode/ucol.h>
#include <unicode/uversion.h>

namespace {
// The file: this tag, the signature's length and bytes, the number of entries, then each entry's text
// length (in UTF-16 units) and key length, its text and its key, padded to an even length so that the
// next text starts aligned: the texts and keys are read in place. Numbers are 32-bit in the machine's
// order (a file from a machine of the other order does not match the tag).
constexpr quint32 kFileTag = 0x54434b32; // "TCK2"

void put(QByteArray& out, quint32 n) {
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

// Reads a number at `at`; false past the end.
bool take(const QByteArray& data, qsizetype& at, quint32& n) {
    if (data.size() - at < qsizetype(sizeof n))
        return false;
    memcpy(&n, data.constData() + at, sizeof n);
    at += qsizetype(sizeof n);
    return true;
}

qsizetype even(qsizetype n) {
    return n + (n & 1);
}

// The file that ICU's data lies in, as its name and identity: a new build of the data under the same
// version numbers (a distribution's update) is a new file. Empty when the data is not in a loaded
// library (ICU then reads it from files under its data directory, which the signature names).
QByteArray icuDataFile() {
    QByteArray found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            const char* name = info->dlpi_name;
            if (!name || !strstr(name, "libicudata"))
                return 0;
            if (const QByteArray identity = CollationKeyMaker::fileIdentity(name); !identity.isEmpty())
                *static_cast<QByteArray*>(out) = QByteArray(name) + '|' + identity;
            return 1;
        },
        &found);
    return found;
}
} // namespace

QByteArray CollationKeyMaker::fileIdentity(const QByteArray& path) {
    // The content's time, not the inode's change time: that one also moves with every new hard link
    // (backups, package stores and profilers' caches make them) and with a change of permissions.
    struct stat st {};
    if (stat(path.constData(), &st) != 0)
        return {};
    return QByteArray::number(qint64(st.st_size)) + '|' + QByteArray::number(qint64(st.st_mtim.tv_sec)) +
           '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '|' +
           QByteArray::number(quint64(st.st_ino));
}

CollationKeyMaker::CollationKeyMaker(const QLocale& locale) {
    // QCollator collates by the locale's collation; in the C locale it compares code points.
    const QLocale collation = locale.collation();
    if (locale.language() == QLocale::C || collation.language() == QLocale::C)
        return;
    name_ = collation.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    // The collator's own version needs it open; the data it is built from is known without that.
    static const QByteArray icu = []() -> QByteArray {
        UVersionInfo library;
        u_getVersion(library);
        UVersionInfo data{};
        UErrorCode status = U_ZERO_ERROR;
        u_getDataVersion(data, &status);
        const char* directory = u_getDataDirectory();
        return QByteArray(reinterpret_cast<const char*>(library), U_MAX_VERSION_LENGTH) +
               QByteArray(reinterpret_cast<const char*>(data), U_MAX_VERSION_LENGTH) + '|' + icuDataFile() +
               '|' + QByteArray(directory ? directory : "") + '|' + qgetenv("ICU_DATA") + '|';
    }();
    signature_ = icu + name_ + QByteArrayLiteral("|tertiary|normalized|non-numeric|non-ignorable");
}

CollationKeyMaker::~CollationKeyMaker() {
    if (collator_)
        ucol_close(collator_);
}

bool CollationKeyMaker::open() const {
    if (tried_)
        return collator_ != nullptr;
    tried_ = true;
    if (name_.isEmpty())
        return false;
    // As QCollator opens its collator: the locale's BCP 47 name with "_", normalization on, the
    // default strength (case sensitive), no numeric mode, punctuation not ignored.
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(name_.constData(), &status);
    if (U_FAILURE(status) || !collator) {
        if (collator)
            ucol_close(collator);
        return false;
    }
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_DEFAULT_STRENGTH, &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return false;
    }
    collator_ = collator;
    return true;
}

bool CollationKeyMaker::isValid() const {
    return open();
}

QByteArray CollationKeyMaker::key(QStringView text) const {
    if (!open())
        return {};
    const auto* chars = reinterpret_cast<const UChar*>(text.utf16());
    const int length = int(text.size());
    QByteArray out(16 + length + (length >> 2), Qt::Uninitialized);
    int size =
        ucol_getSortKey(collator_, chars, length, reinterpret_cast<uint8_t*>(out.data()), int(out.size()));
    if (size > out.size()) {
        out.resize(size);
        size = ucol_getSortKey(collator_, chars, length, reinterpret_cast<uint8_t*>(out.data()),
                               int(out.size()));
    }
    out.truncate(size);
    return out;
}

CollationKeys CollationKeyFile::read(const QString& path, const QByteArray& signature, QByteArray& data) {
    CollationKeys keys;
    data.clear();
    if (signature.isEmpty())
        return keys;
    // A cache: a damaged file is set aside and logged, and the user is not told.
    platform::AtomicFile::load(
        path,
        [&](const QByteArray& file) {
            qsizetype at = 0;
            quint32 tag = 0, length = 0, count = 0;
            if (!take(file, at, tag) || tag != kFileTag || !take(file, at, length) ||
                file.size() - at < length)
                return false;
            // Made for another ICU, collation, locale or options: sound, but its keys would misorder.
            if (QByteArrayView(file.constData() + at, length) != QByteArrayView(signature))
                return true;
            at = even(at + length);
            if (!take(file, at, count) || count > quint32(file.size()))
                return false;
            CollationKeys read;
            read.reserve(count);
            for (quint32 i = 0; i < count; ++i) {
                quint32 chars = 0, bytes = 0;
                if (!take(file, at, chars) || !take(file, at, bytes) || chars > quint32(file.size()) ||
                    file.size() - at < qsizetype(chars) * 2 + qsizetype(bytes))
                    return false;
                const auto* text = reinterpret_cast<const QChar*>(file.constData() + at);
                at += qsizetype(chars) * 2;
                read.insert(QString::fromRawData(text, chars),
                            QByteArray::fromRawData(file.constData() + at, bytes));
                at = even(at + bytes);
            }
            if (at != file.size())
                return false;
            data = file;
            keys = std::move(read);
            return true;
        },
        nullptr, platform::AtomicFile::Report::Quiet);
    return keys;
}

bool CollationKeyFile::write(const QString& path, const QByteArray& signature, const CollationKeys& keys) {
    QByteArray out;
    put(out, kFileTag);
    put(out, quint32(signature.size()));
    out.append(signature);
    if (out.size() & 1)
        out.append('\0');
    put(out, quint32(keys.size()));
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        put(out, quint32(it.key().size()));
        put(out, quint32(it.value().size()));
        out.append(reinterpret_cast<const char*>(it.key().utf16()), it.key().size() * 2);
        out.append(it.value());
        if (out.size() & 1)
            out.append('\0');
    }
    return platform::AtomicFile::write(path, out);
}
