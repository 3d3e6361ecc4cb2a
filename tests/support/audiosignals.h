// Test signals and measures for the codecs and engines of calls.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// A sine of `hz` at the given rate.
inline std::vector<int16_t> tone(int rate, double hz, int samples, double amplitude = 8000) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        out[size_t(i)] = int16_t(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return out;
}

namespace detail {
inline double correlationAt(const int16_t* a, size_t na, const int16_t* b, size_t nb, int delay,
                            size_t limit) {
    double ab = 0, aa = 0, bb = 0;
    const size_t n = std::min({na, nb > size_t(delay) ? nb - size_t(delay) : 0, limit});
    for (size_t i = 0; i < n; ++i) {
        const double x = a[i], y = b[i + size_t(delay)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}
} // namespace detail

// How well b carries a, allowing b a delay of 0 to maxDelay samples that may drift (a jitter buffer moves
// it): the median over windows of 4,000 samples of each window's best normalised cross-correlation. The
// delay is searched in steps of 4 samples, then to the sample (a full search is too slow for the
// sanitizers' builds).
inline double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxDelay) {
    constexpr size_t kWindow = 4000;
    std::vector<double> windows;
    for (size_t start = 0; start + kWindow <= a.size(); start += kWindow) {
        const int16_t* wa = a.data() + start;
        const int16_t* wb = b.data() + std::min(start, b.size());
        const size_t nb = b.size() > start ? b.size() - start : 0;
        auto at = [&](int d) { return detail::correlationAt(wa, kWindow, wb, nb, d, kWindow); };
        int bestDelay = 0;
        double best = -2;
        for (int d = 0; d <= maxDelay; d += 4) {
            const double c = at(d);
            if (c > best)
                best = c, bestDelay = d;
        }
        for (int d = std::max(0, bestDelay - 3); d <= std::min(maxDelay, bestDelay + 3); ++d)
            best = std::max(best, at(d));
        windows.push_back(best);
    }
    if (windows.empty())
        return 0;
    std::sort(windows.begin(), windows.end());
    return windows[windows.size() / 2];
}

inline double meanSquare(const int16_t* s, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i)
        e += double(s[i]) * s[i];
    return e / n;
}

} // namespace testsupport
