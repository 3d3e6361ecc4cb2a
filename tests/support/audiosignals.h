// Test signals and measures for the codecs and engines of calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace testsupport {

// A vowel-like signal: a 200 Hz fundamental with falling harmonics, at the given rate.
inline std::vector<int16_t> voiced(int rate, int samples) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * M_PI * 200 * h * i / double(rate)) / h;
        out[size_t(i)] = int16_t(5000 * v);
    }
    return out;
}

// The best normalised cross-correlation of b against a over delays of b from 0 to maxDelay samples.
inline double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxDelay) {
    double best = 0;
    for (int d = 0; d <= maxDelay; ++d) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i + size_t(d) < b.size() && i < a.size(); ++i) {
            ab += double(a[i]) * b[i + size_t(d)];
            aa += double(a[i]) * a[i];
            bb += double(b[i + size_t(d)]) * b[i + size_t(d)];
        }
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

inline double meanSquare(const int16_t* s, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += double(s[i]) * s[i];
    return e / n;
}

} // namespace testsupport
