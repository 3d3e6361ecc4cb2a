// The phone-book upload's answer comes from the network: any bytes, under any content type, must read
// as an answer or as none, and only the upload's own status counts as taken.
#include "Classes/contacts/addressbook/phonebookanswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const char* type : {"", "application/json", "text/html"}) {
        const PhoneBookAnswer answer = readPhoneBookAnswer(QString::fromLatin1(type), bytes);
        if (answer.done != (answer.status == 200)) {
            std::abort();
        }
        if (answer.done && (bytes.size() > kMaxPhoneBookAnswerBytes || QByteArray(type) == "text/html")) {
            std::abort(); // an answer over the bound or of another type is never taken
        }
    }
    return 0;
}
