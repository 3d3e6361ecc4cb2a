// Codec names are compared without regard to case, as signalling and the engines' codec lists give
// them ("speex" and "SPEEX", "vp8" and "VP8").
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace media {

inline bool sameCodecName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace media
