/*
 * Draws both kinds of random value straight from the system generator, so there is no seed or
 * state to keep.
 */
#include "voip/base/helpers.h"

#include <QRandomGenerator>

namespace talk_base {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string CreateRandomString(size_t length) {
    std::string out(length, '\0');
    // bounded(64) gives 0 to 63, which leaves out the array's closing zero byte.
    for (char& c : out)
        c = kAlphabet[QRandomGenerator::system()->bounded(64)];
    return out;
}

uint32_t CreateRandomId() {
    return QRandomGenerator::system()->generate();
}

} // namespace talk_base
