// The address book is a vCard file that the user picked from anywhere: any bytes must read within the
// limits or be refused.
#include "Classes/contacts/addressbook/vcard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const VCardBook book = parseVCardBook(bytes);
    if (book.status != VCardBook::Status::Ok && !book.entries.isEmpty()) {
        std::abort();
    }
    for (const VCardEntry& entry : book.entries) {
        if (entry.name.contains(QChar(0))) {
            std::abort(); // no NUL ever reaches a name
        }
        if (entry.photo.size() > kMaxVCardPhotoBytes) {
            std::abort(); // an inline picture is kept only within its bound
        }
    }
    return 0;
}
