// Stored object levels, value and pointer lists, and preference files over arbitrary bytes.
#include "qmlib/combaselib/addressbook/qmabmanager.h"
#include "qmlib/combaselib/files/qmpreferences.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)tlistFromByteArray<QMABPerson>(bytes);
    QMABPerson person;
    // Filled in place, into a new object each run so that nothing carries over between inputs.
    objectFromByteArray(person, bytes);
    // The list holds bare pointers made by the lambda, so they are deleted here; otherwise each
    // run would leak its phones.
    const QList<QMPhone*> phones = tplistFromByteArray<QMPhone>(bytes, [] { return new QMPhone; });
    qDeleteAll(phones);
    (void)QMPreferences::fromData<QMPreferences::Values>(bytes);
    (void)QMPreferences::fromData<QString>(bytes);
    return 0;
}
