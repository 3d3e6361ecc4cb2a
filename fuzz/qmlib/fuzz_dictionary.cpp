// JSON answers into the dictionary tree.
#include "qmlib/combaselib/json/qmdictionary.h"

#include <cstdint>

namespace {
void walk(const QMDictionaryEntry& e) {
    // One call per nesting level, so the depth of the parsed tree sets the stack used.
    for (const QMDictionaryEntry* c : e.children)
        walk(*c);
    (void)e.child(QStringLiteral("x"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto d = QMDictionary::create();
    d->parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Walked whether or not the parse succeeded.
    walk(d->root);
    return 0;
}
