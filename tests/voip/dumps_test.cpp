// RTP dumps written by a call and replayed in time, and the statistics companion with its rate
// limiter and its reports to a client on 127.0.0.1:3300.
#include "tests/support/testsupport.h"
#include "tests/voip/transportharness.h"
#include "tests/voip/voiptest.h"
#include "voip/base/bytebuffer.h"
#include "voip/base/rtpdump.h"
#include "voip/base/timeutils.h"
#include "voip/transport/jtransportcore.h"
#include "voip/transport/jtransportfromfile.h"
#include "voip/transport/tcpserver.h"
#include "voip/transport/transportinfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace voiptest;
using tivra::test::waitUntil;

namespace {

std::vector<talk_base::RtpDumpPacket> readDump(const QString& path) {
    std::vector<talk_base::RtpDumpPacket> out;
    talk_base::FileStream f;
    if (!f.Open(path.toStdString(), "rb"))
        return out;
    talk_base::RtpDumpReader reader(&f);
    talk_base::RtpDumpPacket p;
    while (reader.ReadPacket(&p))
        out.push_back(p);
    return out;
}

// An rtpplay file made by hand: its start time and (elapsed ms, RTP payload) records.
void writeDump(const QString& path, uint32_t startSec, uint32_t startUsec,
               const std::vector<std::pair<uint32_t, std::string>>& packets) {
    talk_base::ByteBuffer b;
    b.WriteString("#!rtpplay1.0 0.0.0.0/0\n");
    b.WriteUInt32(startSec);
    b.WriteUInt32(startUsec);
    b.WriteUInt32(0);
    b.WriteUInt32(0);
    for (const auto& [elapsed, payload] : packets) {
        b.WriteUInt16(uint16_t(8 + payload.size()));
        b.WriteUInt16(uint16_t(payload.size()));
        b.WriteUInt32(elapsed);
        b.WriteString(payload);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b.Data(), qint64(b.Length()));
}

} // namespace

TEST(RtpDumps, ModeOneWritesWhatCameInWhatWasHandedOverAndWhatWasSent) {
    QTemporaryDir dir;
    {
        Pair pair;
        pair.a.params.rtpDumpMode = 1;
        pair.a.params.logPath = dir.path().toStdString();
        pair.a.params.logPref = "x";
        pair.a.params.rtpFiles[0] = "only-one-name-given.rtp"; // not all six: the folder's names are used
        pair.Start();
        ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 15000));
        ASSERT_TRUE(pair.a.Send("audio_rtp", "out"));
        ASSERT_TRUE(pair.a.Send("video_rtcp", "report"));
        ASSERT_TRUE(pair.b.Send("audio_rtp", "in"));
        ASSERT_TRUE(waitUntil(
            [&] { return pair.a.ReceivedOn("audio_rtp") == 1 && pair.b.ReceivedOn("video_rtcp") == 1; }));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("only-one-name-given.rtp"))));
    const auto in = readDump(dir.filePath(QStringLiteral("x_audio_in.rtp")));
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].data.substr(2), "in");
    const auto handed = readDump(dir.filePath(QStringLiteral("x_audio_out.rtp")));
    const auto sent = readDump(dir.filePath(QStringLiteral("x_audio_outsent.rtp")));
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].is_rtcp);
    const auto video = readDump(dir.filePath(QStringLiteral("x_video_outsent.rtp")));
    ASSERT_EQ(video.size(), 1u);
    EXPECT_TRUE(video[0].is_rtcp) << "second byte 200 marks RTCP";
    EXPECT_TRUE(readDump(dir.filePath(QStringLiteral("x_video_in.rtp"))).empty());
}

TEST(RtpDumps, ReplayKeepsEachStreamInTimeAndALaterStreamPlaysLater) {
    QTemporaryDir dir;
    const QString audio = dir.filePath(QStringLiteral("a.rtp"));
    const QString video = dir.filePath(QStringLiteral("v.rtp"));
    // Video was recorded half a second after audio.
    writeDump(audio, 1000, 0,
              {{0, "\x80\x60"
                   "a0"},
               {20, "\x80\x60"
                    "a1"}});
    writeDump(video, 1000, 500000,
              {{0, "\x80\x78"
                   "v0"}});
    talk_base::FakeClock clock;
    talk_base::SetClock(&clock);
    {
        Side side("replay");
        side.params.rtpDumpMode = 2;
        side.params.rtpFiles[0] = audio.toStdString();
        side.params.rtpFiles[1] = video.toStdString();
        side.Make();
        auto* replay = dynamic_cast<JTransportFromFile*>(side.transport->inner());
        ASSERT_NE(replay, nullptr);
        side.Start();
        ASSERT_TRUE(waitUntil([&] { return side.ReceivedOn("audio_rtp") == 1; }));
        EXPECT_EQ(side.ReceivedOn("video_rtp"), 0u);
        clock.AdvanceTime(20);
        ASSERT_TRUE(waitUntil([&] { return side.ReceivedOn("audio_rtp") == 2; }));
        clock.AdvanceTime(470);
        EXPECT_FALSE(waitUntil([&] { return side.ReceivedOn("video_rtp") == 1; }, 100));
        clock.AdvanceTime(10);
        EXPECT_TRUE(waitUntil([&] { return side.ReceivedOn("video_rtp") == 1; }));
        // The audio file ends: its end comes 200 ms after its last packet was due.
        clock.AdvanceTime(250);
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(side.mutex);
            int ends = 0, starts = 0, ready = 0;
            for (const auto& [code, name] : side.notifications) {
                ends += code == kNtfStreamEnd;
                starts += code == kNtfStreamStart;
                ready += code == kNtfReplayReady;
            }
            return ends == 2 && starts == 2 && ready == 1;
        }));
        const std::string none;
        EXPECT_EQ(side.transport->SendPkt("x", 1, &none), 0) << "the replay sends nothing";
        side.transport.reset();
    }
    talk_base::SetClock(nullptr);
}

TEST(RtpDumps, ReplayFindsTheEarliestCompletePairOfDumps) {
    QTemporaryDir dir;
    for (const char* name : {"2013.01.05_10.00_audio_out.rtp", "2013.01.05_10.00_video_out.rtp",
                             "2013.02.01_09.30_audio_out.rtp", "2012.12.31_23.59_video_out.rtp"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::string a, v;
    JTransportFromFile::FindDumpPair(dir.path().toStdString(), "_out.rtp", &a, &v);
    EXPECT_EQ(a, dir.path().toStdString() + "/2013.01.05_10.00_audio_out.rtp");
    EXPECT_EQ(v, dir.path().toStdString() + "/2013.01.05_10.00_video_out.rtp");
    JTransportFromFile::FindDumpPair(dir.path().toStdString(), "_in.rtp", &a, &v);
    EXPECT_TRUE(a.empty() && v.empty());
}

TEST(RateWatcher, LimiterAndRates) {
    RateWatcher::ChannelRateLimiter open;
    EXPECT_EQ(open.onPacket({1000, 1500}), 1);
    EXPECT_EQ(open.all().packets(), 1u);
    EXPECT_EQ(open.passed().packets(), 1u);
    EXPECT_FLOAT_EQ(open.all().GetRateKbps(), 1.5f);

    RateWatcher::ChannelRateLimiter limited;
    limited.set_rate(64000);
    EXPECT_EQ(limited.onPacket({1000, 40000}), 0) << "more than half a second of data at once";
    EXPECT_EQ(limited.onPacket({1000, 30000}), 1);
    EXPECT_EQ(limited.onPacket({1001, 30000}), 0);
    // Ten seconds or more later the bucket is empty again, whatever the gap.
    EXPECT_EQ(limited.onPacket({1001 + 4000000000u, 30000}), 1);
    EXPECT_EQ(limited.all().packets(), 4u);
    EXPECT_EQ(limited.passed().packets(), 2u);

    RateWatcher watcher("audio_rtp");
    watcher.send_.onPacket({5, 100});
    watcher.onRouteChange(cricket::Candidate(), cricket::Candidate());
    EXPECT_EQ(watcher.send_.all().packets(), 0u);
}

TEST(TransportStatistics, AClientOnPort3300GetsRouteAndRateReports) {
    Pair pair;
    pair.a.Make(true);
    pair.b.Make();
    pair.a.Start();
    pair.b.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 15000));
    TransportInfo* info = pair.a.transport->info();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(waitUntil([&] { return info->server()->IsListening(); }, 5000)) << "port 3300 is taken";
    EXPECT_EQ(info->server()->ListeningAddress().ToString(), "127.0.0.1:3300");
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), 3300);
    ASSERT_TRUE(client.waitForConnected(5000));
    QByteArray stream;
    bool route = false, rate = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            stream.append(client.readAll());
            while (stream.size() >= 2) {
                const int len = (uint8_t(stream[0]) << 8) | uint8_t(stream[1]);
                if (stream.size() < 2 + len)
                    break;
                const QByteArray frame = stream.mid(2, len);
                stream.remove(0, 2 + len);
                if (frame.size() >= 10 && frame[0] == 0) {
                    const uint32_t channels = (uint8_t(frame[6]) << 24) | (uint8_t(frame[7]) << 16) |
                                              (uint8_t(frame[8]) << 8) | uint8_t(frame[9]);
                    route = route || (frame[5] == 0 && channels == 4);
                    rate = rate || (frame[5] == 1 && channels == 4);
                }
            }
            return route && rate;
        },
        10000));
    std::vector<RateInfo> infos;
    info->GetInfo(&infos);
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_EQ(infos[0].name, "audio_rtcp") << "sorted by name";
    EXPECT_FALSE(infos[0].route.local.type().empty());
}
