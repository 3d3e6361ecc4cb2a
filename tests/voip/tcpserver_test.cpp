// The statistics companion's TCP server: relaying between clients, sending to all, retrying a taken
// port every second and removing closed clients five seconds after they close (on the test clock).
#include "tests/support/testsupport.h"
#include "tests/voip/voiptest.h"
#include "voip/base/asyncpacketsocket.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"
#include "voip/transport/tcpserver.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <mutex>

using talk_base::AsyncPacketSocket;
using talk_base::SocketAddress;
using tivra::test::waitUntil;

// Sockets and threads are real while time is moved by hand. What depends on the clock is therefore
// checked straight after a drain, and what depends on the network is polled with waitUntil.
TEST(StatsServer, RelaysBetweenClientsRetriesATakenPortAndRemovesClosedClientsLater) {
    talk_base::FakeClock clock;
    // Put back to null only after the inner block, so the server, the sockets and both threads are
    // destroyed while the fake clock still exists.
    talk_base::SetClock(&clock);
    {
        // The port is taken at first.
        QTcpServer squatter;
        // Port 0 lets the system pick a free port, which is then read back. A fixed number could
        // clash with another program.
        ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
        const SocketAddress address(0x7F000001, squatter.serverPort());
        talk_base::Thread thread("stats");
        thread.Start();
        TCPServer server(&thread, address);
        voiptest::drain(thread);
        EXPECT_FALSE(server.IsListening());
        server.SendToAll("nobody", 6); // no client: nothing happens
        squatter.close();
        // 999 ms and then 1 ms pin the retry to exactly 1000 ms: one millisecond short, the freed
        // port must still not be in use.
        clock.AdvanceTime(999);
        voiptest::drain(thread);
        EXPECT_FALSE(server.IsListening());
        clock.AdvanceTime(1);
        voiptest::drain(thread);
        ASSERT_TRUE(server.IsListening());

        talk_base::Thread clientThread("clients");
        clientThread.Start();
        talk_base::BasicPacketSocketFactory factory;
        std::vector<std::unique_ptr<AsyncPacketSocket>> clients;
        std::mutex mutex;
        std::map<int, std::vector<std::string>> got;
        struct Sink : sigslot::has_slots {
        } sink;
        clientThread.Invoke([&] {
            for (int i = 0; i < 3; ++i) {
                clients.emplace_back(factory.CreateClientTcpSocket(SocketAddress(0x7F000001, 0), address,
                                                                   talk_base::ProxyInfo(), "", false));
                // i is captured by value because the loop variable is gone by the time a packet
                // arrives. The handler runs while the test thread reads got, hence the mutex.
                clients.back()->SignalReadPacket.connect(
                    &sink, [&, i](AsyncPacketSocket*, const char* d, size_t n, const SocketAddress&) {
                        std::lock_guard<std::mutex> lock(mutex);
                        got[i].emplace_back(d, n);
                    });
            }
        });
        ASSERT_TRUE(waitUntil([&] { return server.ClientCount() == 3; }));
        // The server having three clients does not mean that the client sockets have already seen
        // their connection succeed, so both ends are waited for before sending.
        ASSERT_TRUE(waitUntil([&] {
            int connected = 0;
            clientThread.Invoke([&] {
                for (auto& c : clients)
                    connected += c->GetState() == AsyncPacketSocket::STATE_CONNECTED;
            });
            return connected == 3;
        }));
        clientThread.Invoke([&] { clients[0]->Send("from 0", 6); });
        server.SendToAll("to all", 6);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            // Clients 1 and 2 get "from 0" and "to all"; client 0 gets just "to all". Counting
            // makes the order of arrival irrelevant.
            return got[1].size() == 2 && got[2].size() == 2 && got[0].size() == 1;
        }));
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(got[0], std::vector<std::string>({"to all"}))
                << "the sender does not get its packet back";
        }
        clientThread.Invoke([&] { clients[2].reset(); });
        // The five seconds begin when the server notices the closed connection. Moving the clock
        // before its removal task is queued would start the delay late and break the exact 4999 +
        // 1 check below.
        ASSERT_TRUE(waitUntil([&] { return thread.size() > 0; })) << "the clean-up waits its turn";
        clock.AdvanceTime(4999);
        voiptest::drain(thread);
        EXPECT_EQ(server.ClientCount(), 3u) << "a closed client stays for five seconds";
        clock.AdvanceTime(1);
        voiptest::drain(thread);
        EXPECT_EQ(server.ClientCount(), 2u);
        // clients is declared before mutex, got and sink, so it would outlive them at the end of
        // the block. Clearing it here, on the sockets' thread, ends the callbacks that use them.
        clientThread.Invoke([&] { clients.clear(); });
    }
    talk_base::SetClock(nullptr);
}
