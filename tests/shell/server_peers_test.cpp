// README's server (the real program, -headless with mods/mod_server.lua)
// against a crowd that joins under fresh uids and leaves at once, from a few
// loopback addresses, while an honest player joins and talks: the crowd's
// joins and leaves are charged to their addresses and held back once those
// are spent, and the honest player's join and lines are written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net.h"
#include "raw_peer.h"
#include "server_process.h"
#include "shell_tempdocs.h"
#include "zem_log.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ServerPeers, ACrowdChurningIsHeldToItsAddressesAndAnHonestPlayerIsWritten) {
    ShellTempDocs docs;
    int const port = free_udp_port();
    ServerProcess server;
    ASSERT_TRUE(server.start({"-headless", "-mod", std::string(ZEM_BINARY_DIR) + "/data/mod_server.lua", "-port",
                              std::to_string(port)},
                             docs.root + "/server.txt"));
    ASSERT_TRUE(server.wait_output("server: listening")) << server.output();
    auto const started = Clock::now();

    // Sixty-four addresses with two connections each, every one joining
    // under a fresh uid and leaving once the server has seated it: as many
    // joins as the server takes in time from all addresses together.
    struct Slot {
        std::string from;
        std::unique_ptr<RawPeer> peer;
        std::string uid;
        bool sent = false;
        bool leaving = false;
        Clock::time_point since;
    };
    std::vector<Slot> crowd;
    int const addresses = 64;
    for (int a = 0; a < addresses; a++)
        for (int i = 0; i < 2; i++)
            crowd.push_back(Slot{"127.0.1." + std::to_string(1 + a), nullptr, "", false, false, {}});
    long serial = 0, seated = 0;
    auto churn = [&] {
        for (Slot& s : crowd) {
            if (!s.peer || s.peer->disconnected || Clock::now() - s.since > std::chrono::seconds(5)) {
                s.peer = std::make_unique<RawPeer>(port, NET_PROTOCOL_VERSION, s.from.c_str());
                s.uid = "c" + std::to_string(serial++);
                s.sent = s.leaving = false;
                s.since = Clock::now();
                continue;
            }
            s.peer->service();
            if (s.peer->connected && !s.sent) {
                s.peer->send_frame(s.uid, s.uid, "", "ping", "");
                s.sent = true;
            }
            if (s.peer->has("state") && !s.leaving) {
                seated++;
                s.leaving = true;
                enet_peer_disconnect(s.peer->peer, 0);
                enet_host_flush(s.peer->host);
            }
        }
    };
    // Far more joins and leaves than the addresses' share of the log pays.
    auto const deadline = Clock::now() + std::chrono::seconds(60);
    while (seated < 2000 && Clock::now() < deadline) {
        churn();
        usleep(1000);
    }
    ASSERT_GE(seated, 1000) << "the crowd hardly joined";

    // An honest player joins during the churn and says two lines.
    NetClient honest;
    honest.init("127.0.0.1", port, "honest", "Zo\xc3\xab", "");
    ASSERT_TRUE(honest.open());
    int said = 0;
    bool seated_honest = false;
    std::string const first = "the first honest line", second = "the second honest line";
    auto const honest_deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < honest_deadline) {
        churn();
        honest.loop(0);
        NetMessage m;
        while (honest.poll(&m))
            if (m.type == "state") seated_honest = true;
        if (seated_honest && said < 2) honest.send(said++ == 0 ? first : second, NET_FLAG_RELIABLE);
        if (said == 2 && server.output().find(second) != std::string::npos) break;
        usleep(1000);
    }
    honest.deinit();
    for (Slot& s : crowd) s.peer.reset();
    server.stop();

    std::string const log = server.output();
    EXPECT_NE(log.find("join: uid honest, name Zo\xc3\xab, "), std::string::npos) << log.substr(log.size() - 4000);
    EXPECT_NE(log.find("chat: uid honest, name Zo\xc3\xab: " + first), std::string::npos);
    EXPECT_NE(log.find("chat: uid honest, name Zo\xc3\xab: " + second), std::string::npos);
    // The crowd's joins and leaves are paid from the pool: they write no
    // more than its accounts are given in the run (a start for each
    // address, the newcomers' share and the pool's rate), however many the
    // server seated...
    double const seconds = std::chrono::duration<double>(Clock::now() - started).count() + 1;
    long long const given = ZEM_LOG_POOL_NEWCOMERS_BURST + addresses * ZEM_LOG_POOL_START +
                            (long long)(seconds * double(ZEM_LOG_POOL_RATE + ZEM_LOG_POOL_NEWCOMERS_RATE));
    long long written = 0;
    int joins = 0, leaves = 0;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string const line = log.substr(at, end - at + 1);
        bool const join = line.find("join: uid c") != std::string::npos;
        bool const leave = line.find("leave: uid c") != std::string::npos;
        if (!join && !leave) continue;
        joins += join;
        leaves += leave;
        written += (long long)line.size();
    }
    EXPECT_LE(written, given) << joins << " joins and " << leaves << " leaves written in " << seconds << " s";
    // ... and what they held back is counted on those addresses (the
    // busiest by name, the others together), never on an account per uid.
    EXPECT_NE(log.find("peers at 127.0.1."), std::string::npos);
    EXPECT_EQ(log.find("] peer c"), std::string::npos);
}

}  // namespace
