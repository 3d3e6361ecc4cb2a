// Framing and parsing of received KVIM packets: a stream of messages and status changes cut into
// socket-sized chunks, framed, dispatched to the parser and raised to the session's observer.
#include "mprotolib/mmp/mmpparser.h"
#include "mprotolib/mmp/mmpsession.h"

#include <QCoreApplication>
#include <QtEndian>
#include <benchmark/benchmark.h>

namespace {

// Builds a packet stream in memory with Writer, packet and stream, then feeds it in 8,192-byte
// slices to an assembler that hands whole packets to the session's parser. The parser's results
// end in this observer, which only counts them, so the time is spent on framing, parsing and
// dispatch. The stream is made before the timed loop and reused by each iteration.
struct Counting : MPL::MMPObserver {
    long events = 0;
    void handleIncomingMessage(MPL::MMPInterface*, QString, MPL::IMIncomingMessagePtr) override { ++events; }
    void handleUserStatusChange(MPL::MMPInterface*, MPL::MMPUserStatusChange) override { ++events; }
};

class Writer {
public:
    Writer& ul(quint32 v) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        bytes.append(b, 4);
        return *this;
    }
    // The prefix counts bytes, not characters, also for lps16: a five-letter UTF-16 text gets the
    // prefix 10, and an empty string is just a zero prefix.
    Writer& lps(const QByteArray& s) {
        ul(quint32(s.size()));
        bytes.append(s);
        return *this;
    }
    Writer& lps16(const QString& s) {
        return lps(QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2));
    }
    QByteArray bytes;
};

// The header is eleven 32-bit words, 44 bytes, with the body length in the fifth; it must match
// the body, or the next packet would be looked for in the wrong place.
QByteArray packet(quint32 type, const QByteArray& body) {
    Writer h;
    h.ul(0xDEADBEEF).ul(0x00010018).ul(1).ul(type).ul(quint32(body.size()));
    for (int i = 0; i < 6; ++i)
        h.ul(0);
    return h.bytes + body;
}

QByteArray stream(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        const QByteArray from = "contact" + QByteArray::number(i % 50) + "@example.test";
        // Every fourth packet is a status change, so 10,000 packets hold 2,500 of them and 7,500
        // messages.
        if (i % 4 == 3) {
            out += packet(0x100F, Writer()
                                      .ul(1)
                                      .lps("status_dnd")
                                      .lps16(QStringLiteral("Занят"))
                                      .lps16({})
                                      .lps(from)
                                      .ul(0x4900)
                                      .lps("client")
                                      .bytes);
        } else {
            Writer w;
            // Typing-free texts with the no-receipt flag, so nothing is written back.
            w.ul(quint32(i))
                .ul(0x4)
                .lps(from)
                .lps16(QStringLiteral("Привет, как дела? Сообщение номер %1").arg(i));
            w.lps({}).lps({});
            // These eight bytes go in raw, without the length prefix lps would add.
            w.bytes.append("12345678", 8);
            out += packet(0x1009, w.bytes);
        }
    }
    return out;
}

void BM_FramingAndParsing(benchmark::State& state) {
    const int count = 10000;
    const QByteArray bytes = stream(count);
    Counting observer;
    MPL::MMPInterface* session = MPL::createInterfaceForObserver(MPL::moduleFactories(), &observer);
    // The cast is unchecked and relies on the factories making an MPL::MMP.
    MPL::MMPParser* parser = static_cast<MPL::MMP*>(session)->parser();
    // Lives outside the loop because a packet can straddle two slices. The stream ends on a packet
    // boundary, so the next iteration starts with no remainder.
    MPL::MMPPacketAssembler assembler;
    for (auto _ : state) {
        for (qsizetype i = 0; i < bytes.size(); i += 8192) {
            assembler.receive(bytes.mid(i, 8192), [&](const MPL::mmppacketfifo& p) {
                parser->dispatch(p);
                return true;
            });
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    benchmark::DoNotOptimize(observer.events);
    // Comes while observer, which the session was given, still exists.
    session->release();
}
BENCHMARK(BM_FramingAndParsing)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
