// Prints the mouth-to-ear delay of a whole call on loopback: two engines with WAV files for
// microphone and speaker, their sessions set up as the app does, media over the P2P transport straight
// over UDP on 127.0.0.1; clicks played into A's microphone are found in B's speaker. The two file
// devices tick on their own 10 ms clocks, so each figure may be up to 10 ms off either way.
#include "tests/support/testsupport.h"
#include "tests/voip/callharness.h"
#include "tests/voip/mediafixtures.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    calltest::CallPair pair(dir.path().toStdString());
    pair.makeSessions("", "");
    pair.start();
    if (!pair.connected()) {
        std::fprintf(stderr, "calltransport_bench: the call did not connect\n");
        return 1;
    }
    constexpr int kRate = 16000, kClicks = 20;
    std::vector<int16_t> clicks(size_t(kRate) * (kClicks / 2 + 2), 0);
    std::vector<size_t> at;
    for (int k = 0; k < kClicks; ++k) {
        const size_t start = size_t(kRate + k * kRate / 2 + k * 37);
        at.push_back(start);
        for (int i = 0; i < 80; ++i)
            clicks[start + size_t(i)] = int16_t(20000 * std::sin(2 * M_PI * 1000 * i / double(kRate)));
    }
    testsupport::writeWav(pair.a.mic, kRate, clicks);
    testsupport::writeWav(pair.b.mic, kRate, {});
    pair.a.restartFiles();
    pair.b.restartFiles();
    if (!tivra::test::waitUntil([&] { return pair.b.heard().size() >= clicks.size(); }, 60000)) {
        std::fprintf(stderr, "calltransport_bench: b heard too little\n");
        return 1;
    }
    const auto heard = pair.b.heard();
    std::vector<double> delays;
    for (size_t start : at)
        for (size_t i = start; i < std::min(heard.size(), start + kRate / 2); ++i)
            if (std::abs(int(heard[i])) > 3000) {
                delays.push_back(double(i - start) * 1000 / kRate);
                break;
            }
    if (delays.size() != at.size()) {
        std::printf("mouth-to-ear over the transport: only %zu of %zu clicks arrived\n", delays.size(),
                    at.size());
        return 1;
    }
    std::sort(delays.begin(), delays.end());
    std::printf("mouth-to-ear of a call over the transport on loopback (UDP), %s, no loss: median %.1f ms, "
                "largest %.1f ms (%d clicks; without a sound card's buffers, each within 10 ms)\n",
                pair.a.call()->sendCodec().plname.c_str(), delays[delays.size() / 2], delays.back(), kClicks);
    pair.endCall();
    return 0;
}
