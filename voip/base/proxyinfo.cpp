/*
 * Unwraps a password through the raw bytes of its implementation; an unset one gives an empty
 * string.
 */
#include "voip/base/proxyinfo.h"

namespace talk_base {

std::string CryptString::Reveal() const {
    if (!impl_)
        return std::string();
    std::vector<unsigned char> raw;
    impl_->CopyRawTo(&raw);
    return std::string(raw.begin(), raw.end());
}

} // namespace talk_base
