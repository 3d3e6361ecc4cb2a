// Answers of the sign-up service (its form and its registration answers): well-formed or not, with
// document types, entities, deep nesting and repeated names, they give pairs of plain ASCII only.
#include "Classes/accounts/registration/signupanswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QHash<QString, QString> params = signupanswer::readParams(bytes);
    for (auto it = params.begin(); it != params.end(); ++it) {
        for (const QString& text : {it.key(), it.value()}) {
            for (const QChar c : text) {
                if (c.unicode() >= 128) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
