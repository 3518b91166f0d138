// The transport over real ENet on 127.0.0.1. Servers bind port 0 so tests
// can run in parallel; every wait is a bounded number of service rounds.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net.h"

namespace {

// Runs a real server and clients over loopback and checks what each side reports. A test calls
// start_server first, because clients need the port it was given, then adds clients or raw ENet
// peers and calls pump. That services the endpoints and files their messages in got until a
// condition holds, so checks on traffic come after it. To show that something does not arrive, a
// test waits for a message that does and then calls settle. Join tokens are made here from
// password, uid and name, for example "s3cret|u1|Alice".
std::string token_for(std::string const& server_pw, std::string const& uid, std::string const& name) {
    return net_token(server_pw + "|" + uid + "|" + name);
}

// A bare ENet host that speaks raw packets, for peers the transport would
// never produce itself.
struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<std::string> got;  // decoded frame types received
    bool connected = false;
    bool disconnected = false;
    uint32_t disconnect_data = 0;

    // This starts the connection but does not finish it: connected turns true in a later service
    // call. connect_data is the protocol version the peer claims, which the server can judge
    // before any frame arrives.
    RawPeer(int port, uint32_t connect_data) {
        net_enet_startup();
        host = enet_host_create(nullptr, 1, 1, 0, 0);
        // Both ends must use the same ENet compression, or neither can read the other's packets.
        enet_host_compress_with_range_coder(host);
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        a.port = enet_uint16(port);
        peer = enet_host_connect(host, &a, 1, connect_data);
    }
    // Destroying the host drops the connection without notifying the server.
    ~RawPeer() {
        if (host) enet_host_destroy(host);
    }
    // The timeout of 0 keeps this from blocking, so pump can call it every round; the loop takes
    // all events that are ready.
    void service() {
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                disconnect_data = ev.data;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                NetFrame f;
                // Bytes that do not parse leave no entry here.
                if (net_parse(ev.packet->data, ev.packet->dataLength, &f)) got.push_back(f.type);
                // A received packet belongs to the receiver, so it is freed whether or not it
                // parsed.
                enet_packet_destroy(ev.packet);
            }
        }
    }
    void send_raw(std::string const& bytes, bool reliable = true) {
        ENetPacket* pk = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        // ENet takes the packet over when the send succeeds. On failure, for instance when the
        // peer is not connected, it still belongs to the caller.
        if (enet_peer_send(peer, 0, pk) < 0) enet_packet_destroy(pk);
        // Puts the packet on the wire now instead of at the next service call.
        enet_host_flush(host);
    }
    void send_frame(std::string const& uid, std::string const& name, std::string const& tok,
                    std::string const& type, std::string const& data) {
        std::string coded;
        // A failed assertion returns from this helper only: nothing is sent, but the calling test
        // goes on.
        ASSERT_TRUE(net_frame(uid, name, tok, type, data, &coded));
        send_raw(coded);
    }
    bool has(std::string const& type) const {
        for (auto const& t : got)
            if (t == type) return true;
        return false;
    }
};

class NetLoopback : public ::testing::Test {
protected:
    std::unique_ptr<NetServer> server;
    // Held by pointer so that the NetClient* a test keeps stays valid when the vector grows.
    std::vector<std::unique_ptr<NetClient>> clients;
    // Owned by the fixture: TearDown deletes them, so a test adds each raw peer here as soon as it
    // is made.
    std::vector<RawPeer*> raws;
    // Messages pile up per endpoint for the whole test and are never cleared, so counts are totals
    // since its start.
    std::map<Net*, std::vector<NetMessage>> got;

    void start_server(std::string const& pw) {
        server = std::make_unique<NetServer>();
        server->init("127.0.0.1", 0, "server", "Server", pw);
        ASSERT_TRUE(server->open());
        // Port 0 lets the system choose; after open the field must hold the real port, which
        // add_client reads.
        ASSERT_GT(server->port, 0);
    }
    NetClient* add_client(std::string const& uid, std::string const& name, std::string const& pw) {
        clients.push_back(std::make_unique<NetClient>());
        NetClient* c = clients.back().get();
        c->init("127.0.0.1", server->port, uid, name, pw);
        // Success means that the local endpoint opened, not that the server accepted it. A client
        // with a wrong token passes here too and is closed during a later pump.
        EXPECT_TRUE(c->open());
        return c;
    }
    void drain(Net* n) {
        NetMessage m;
        while (n->poll(&m)) got[n].push_back(m);
    }
    // Services everything until pred holds; false after a bounded number of
    // rounds (each waits at most 1 ms inside ENet).
    bool pump(std::function<bool()> pred, int rounds = 3000) {
        for (int i = 0; i < rounds; ++i) {
            // The server takes the 1 ms wait and the clients below poll without one, so 3000 idle
            // rounds last about three seconds.
            server->loop(1);
            drain(server.get());
            for (auto& c : clients) {
                c->loop(0);
                drain(c.get());
            }
            for (RawPeer* r : raws) r->service();
            // Checked after every endpoint is drained, so the condition sees all messages of this
            // round.
            if (pred()) return true;
        }
        return false;
    }
    // The condition never holds, so all rounds run. This gives unwanted messages time to show up
    // before a test asserts their absence.
    void settle(int rounds = 60) {
        pump([] { return false; }, rounds);
    }
    // The uid "*" counts messages from anyone. An endpoint with no messages yet gets an empty list
    // and counts 0.
    int count(Net* n, std::string const& type, std::string const& uid = "*") {
        int k = 0;
        for (auto const& m : got[n])
            if (m.type == type && (uid == "*" || m.uid == uid)) ++k;
        return k;
    }
    std::vector<std::string> types(Net* n) {
        std::vector<std::string> t;
        for (auto const& m : got[n]) t.push_back(m.type);
        return t;
    }
    // Clients close while the server still exists, and raw peers go last. The server is null if a
    // test never started one.
    void TearDown() override {
        for (auto& c : clients) c->deinit();
        if (server) server->deinit();
        for (RawPeer* r : raws) delete r;
    }
};

TEST_F(NetLoopback, JoinWithoutPasswordAndOrderedDelivery) {
    start_server("");
    NetClient* c = add_client("u1", "Alice", "any");  // no server password: token unused
    // Queued before the connection exists: delivered after the ping, in order.
    c->send("", "chat", "one", 1);
    c->send("", "chat", "two", 1);
    ASSERT_TRUE(pump([&] { return count(server.get(), "chat") == 2; }));
    // The server reports "join" before it passes on the ping that caused it, so the two chats sit
    // at indexes 2 and 3.
    std::vector<std::string> want = {"join", "ping", "chat", "chat"};
    EXPECT_EQ(types(server.get()), want);
    for (auto const& m : got[server.get()]) {
        EXPECT_EQ(m.uid, "u1");
        EXPECT_EQ(m.name, "Alice");
    }
    EXPECT_EQ(got[server.get()][2].data, "one");
    EXPECT_EQ(got[server.get()][3].data, "two");
    EXPECT_EQ(count(c, "connect"), 1);
    EXPECT_EQ(server->get_name("u1"), "Alice");
    EXPECT_EQ(server->count_peers(), 1);

    // Server to one uid, and to everyone, with binary payloads.
    std::string blob("a\0b\xff", 4);
    // The payload has a zero byte inside, so its length of 4 was given explicitly; text handling
    // that stops at the zero would deliver just "a".
    server->send("u1", "I", blob, 1);
    server->send("", "A", std::string(4096, '\0'), 0);
    ASSERT_TRUE(pump([&] { return count(c, "I") == 1 && count(c, "A") == 1; }));
    for (auto const& m : got[c]) {
        if (m.type == "I") { EXPECT_EQ(m.data, blob); }
    }

    // A clean close reports "leave".
    c->deinit();
    // The client is closed as soon as deinit returns, while the server learns of it in the pump
    // below.
    EXPECT_EQ(c->is_open, 0);
    ASSERT_TRUE(pump([&] { return count(server.get(), "leave", "u1") == 1; }));
    EXPECT_EQ(server->count_peers(), 0);
}

TEST_F(NetLoopback, PasswordChallenge) {
    start_server("s3cret");
    NetClient* good = add_client("u1", "Alice", token_for("s3cret", "u1", "Alice"));
    NetClient* bad = add_client("u2", "Bob", token_for("wrong", "u2", "Bob"));
    // Right password but presented for another name: the server's rule
    // binds the password to uid and name.
    NetClient* stolen = add_client("u3", "Carol", token_for("s3cret", "u1", "Alice"));
    // Waits for all three outcomes, since the order in which the server handles the clients is not
    // fixed.
    ASSERT_TRUE(pump([&] {
        return count(server.get(), "join", "u1") == 1 && bad->is_open == 0 && stolen->is_open == 0;
    }));
    EXPECT_EQ(count(server.get(), "join", "u2"), 0);
    EXPECT_EQ(count(server.get(), "join", "u3"), 0);
    EXPECT_EQ(count(bad, "disconnect"), 1);
    EXPECT_EQ(count(bad, "error"), 0);  // refusal carries our own version
    EXPECT_EQ(count(stolen, "disconnect"), 1);

    server->send("", "chat", "to all", 1);
    // Once the accepted client has its copy, the broadcast has gone out; settle then leaves time
    // for a stray copy to reach the refused ones.
    ASSERT_TRUE(pump([&] { return count(good, "chat") == 1; }));
    settle();
    EXPECT_EQ(count(bad, "chat"), 0);
    EXPECT_EQ(count(stolen, "chat"), 0);
    EXPECT_EQ(server->count_peers(), 1);
}

// Peers that never answered the challenge, or were refused, see nothing.
TEST_F(NetLoopback, BroadcastReachesOnlyJoinedPeers) {
    start_server("pw");
    NetClient* c = add_client("u1", "Alice", token_for("pw", "u1", "Alice"));
    // It connects with the right version, so it gets as far as the challenge, and then never
    // answers.
    RawPeer* silent = new RawPeer(server->port, NET_PROTOCOL_VERSION);
    raws.push_back(silent);
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 1 && silent->has("challenge"); }));
    // count_peers includes a connected peer that has not joined yet, so it cannot serve as a count
    // of players.
    EXPECT_EQ(server->count_peers(), 2);

    server->send("", "A", "x", 1);
    server->send("", "I", "y", 0);
    server->send("", "chat", "hello", 1);
    ASSERT_TRUE(pump([&] { return count(c, "chat") == 1; }));
    settle();
    // Comparing the whole list proves that none of the three broadcasts, reliable or not, reached
    // this peer.
    EXPECT_EQ(silent->got, std::vector<std::string>{"challenge"});

    // The same with a uid-addressed message for a uid the silent peer claims
    // without a token: it is refused, and still receives nothing.
    silent->send_frame("u1", "Alice", "", "ping", "");
    server->send("u1", "chat", "private", 1);
    // The second chat must reach the real u1, so the unproven claim has not taken over its
    // address.
    ASSERT_TRUE(pump([&] { return count(c, "chat") == 2; }));
    settle();
    EXPECT_EQ(silent->got, std::vector<std::string>{"challenge"});
    EXPECT_EQ(count(server.get(), "rejoin"), 0);
}

TEST_F(NetLoopback, RejoinDropsTheOlderConnection) {
    start_server("");
    NetClient* first = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join", "u1") == 1; }));
    NetClient* second = add_client("u1", "Alice", "");
    // A second join under a uid already present is reported as "rejoin", and the older connection
    // is closed.
    ASSERT_TRUE(pump([&] { return count(server.get(), "rejoin", "u1") == 1 && first->is_open == 0; }));
    // A longer wait than usual, because a late "leave" from the dropped connection is what the
    // next check rules out.
    settle(200);
    // The uid is still present through the newer connection, so losing the older one must not
    // count as leaving.
    EXPECT_EQ(count(server.get(), "leave"), 0);
    EXPECT_EQ(server->count_peers(), 1);
    EXPECT_EQ(count(first, "disconnect"), 1);

    server->send("u1", "chat", "still here", 1);
    ASSERT_TRUE(pump([&] { return count(second, "chat") == 1; }));

    second->deinit();
    // Now the last connection of u1 is gone, and "leave" is reported.
    ASSERT_TRUE(pump([&] { return count(server.get(), "leave", "u1") == 1; }));
}

TEST_F(NetLoopback, ProtocolVersionChecks) {
    start_server("");
    // Version 11 differs from ours, so the server refuses at connect time, before a challenge and
    // without telling the application.
    RawPeer* old = new RawPeer(server->port, 11);
    raws.push_back(old);
    ASSERT_TRUE(pump([&] { return old->disconnected; }));
    // The refusal carries the server's version, from which the other side can tell why it was
    // turned away.
    EXPECT_EQ(old->disconnect_data, uint32_t(NET_PROTOCOL_VERSION));
    EXPECT_FALSE(old->has("challenge"));
    EXPECT_EQ(server->count_peers(), 0);
    EXPECT_TRUE(got[server.get()].empty());

    // A server of another version refuses us with its own number.
    ENetAddress a;
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    ENetHost* other = enet_host_create(&a, 4, 1, 0, 0);
    ASSERT_NE(other, nullptr);
    enet_host_compress_with_range_coder(other);
    ENetAddress bound;
    // The host was bound to port 0, so the port the client needs is read back from the socket.
    enet_socket_get_address(other->socket, &bound);
    clients.push_back(std::make_unique<NetClient>());
    NetClient* c = clients.back().get();
    c->init("127.0.0.1", bound.port, "u1", "A", "");
    ASSERT_TRUE(c->open());
    bool done = false;
    // pump services a NetServer, and this host is a plain ENet one, so the test runs its own
    // bounded loop.
    for (int i = 0; i < 3000 && !done; ++i) {
        ENetEvent ev;
        while (enet_host_service(other, &ev, 1) > 0)
            if (ev.type == ENET_EVENT_TYPE_CONNECT) enet_peer_disconnect(ev.peer, 13);
        c->loop(0);
        drain(c);
        done = count(c, "disconnect") == 1;
    }
    // Destroyed before the assertion, so that a failure does not leak the host.
    enet_host_destroy(other);
    ASSERT_TRUE(done);
    // Just these two, in this order: no "connect" is reported for a server that refused.
    ASSERT_EQ(got[c].size(), 2u);
    EXPECT_EQ(got[c][0].type, "error");
    // The text holds both numbers, so it must change together with NET_PROTOCOL_VERSION.
    EXPECT_EQ(got[c][0].data, "incompatible server v13 (you have v12)");
    EXPECT_EQ(got[c][1].type, "disconnect");
    EXPECT_EQ(c->is_open, 0);
}

// Hostile peers: every bad frame closes that peer only; the server keeps
// serving the honest client.
TEST_F(NetLoopback, MalformedFramesRefuseThePeer) {
    start_server("");
    NetClient* honest = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 1; }));

    std::string header_ok;
    // A valid frame, cut to 10 bytes in the cases below so that its packed data ends early.
    ASSERT_TRUE(net_frame("u9", "Eve", "", "ping", "", &header_ok));
    // The "short" case unpacks to 63 bytes, one less than the 64 zero bytes of "no uid", so the
    // two fail for different reasons.
    struct {
        char const* what;
        std::string bytes;
    } const cases[] = {
        {"decodes to nothing", std::string(1, char(0x80))},
        {"short", net_pack(std::string(63, 'a'))},
        {"truncated literal", header_ok.substr(0, 10)},
        {"no uid", net_pack(std::string(64, '\0'))},
        {"expands past the limit", std::string(1200, char(0xFF))},
        {"lone repeat byte", std::string(1, char(0x85))},
    };
    // Each case needs a fresh peer, because the refusal ends the connection. The name in what
    // shows which case failed.
    for (auto const& c : cases) {
        RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION);
        raws.push_back(r);
        ASSERT_TRUE(pump([&] { return r->has("challenge"); })) << c.what;
        r->send_raw(c.bytes);
        ASSERT_TRUE(pump([&] { return r->disconnected; })) << c.what;
        // The version is our own here, so a client refused this way sees no version mismatch.
        EXPECT_EQ(r->disconnect_data, uint32_t(NET_PROTOCOL_VERSION)) << c.what;
    }
    // A peer that changes its uid after joining is dropped with a "leave".
    RawPeer* turn = new RawPeer(server->port, NET_PROTOCOL_VERSION);
    raws.push_back(turn);
    ASSERT_TRUE(pump([&] { return turn->has("challenge"); }));
    // The server has no password, so an empty token is enough to join as u7.
    turn->send_frame("u7", "Mallory", "", "ping", "");
    turn->send_frame("u8", "Mallory", "", "chat", "spoof");
    // Reliable packets on one channel keep their order, so this frame arrives behind the offending
    // one and must be ignored although its uid is right again.
    turn->send_frame("u7", "Mallory", "", "chat", "after refusal");
    ASSERT_TRUE(pump([&] { return turn->disconnected; }));
    settle();
    EXPECT_EQ(count(server.get(), "join", "u7"), 1);
    EXPECT_EQ(count(server.get(), "chat"), 0);
    EXPECT_EQ(count(server.get(), "leave", "u7"), 1);

    // Random junk in bulk, without waiting between packets.
    std::mt19937 rng(11);
    // The fixed seed makes the junk the same on each run: 8 peers send 20 packets each.
    for (int k = 0; k < 8; ++k) {
        RawPeer* r = new RawPeer(server->port, NET_PROTOCOL_VERSION);
        raws.push_back(r);
        // Waits for the connection alone, since ENet refuses to send before it is up.
        ASSERT_TRUE(pump([&] { return r->connected; }));
        for (int i = 0; i < 20; ++i) {
            // Lengths run from 0 to 199, so empty packets can occur as well.
            std::string junk(rng() % 200, '\0');
            for (char& ch : junk) ch = char(rng());
            r->send_raw(junk, i % 2);
        }
    }
    settle(200);
    // Traffic must still flow both ways for the client that joined before the junk.
    server->send("", "chat", "alive", 1);
    ASSERT_TRUE(pump([&] { return count(honest, "chat") == 1; }));
    honest->send("", "chat", "me too", 1);
    ASSERT_TRUE(pump([&] { return count(server.get(), "chat", "u1") == 1; }));
}

TEST_F(NetLoopback, OversizedMessageIsRefusedAndTheRestGoes) {
    start_server("");
    NetClient* c = add_client("u1", "Alice", "");
    ASSERT_TRUE(pump([&] { return count(server.get(), "join") == 1; }));
    std::mt19937 rng(5);
    std::string big(70000, '\0');
    // Random bytes do not shrink when packed, so the message stays over the limit; 70000 equal
    // bytes might fit.
    for (char& ch : big) ch = char(rng());
    server->send("", "big", big, 1);
    server->send("", "small", "ok", 1);
    c->send("", "big", big, 1);
    c->send("", "small", "ok", 1);
    // "small" was queued after "big" on the same connection, so its arrival shows that the refused
    // message neither blocked nor closed it.
    ASSERT_TRUE(pump([&] { return count(c, "small") == 1 && count(server.get(), "small") == 1; }));
    settle();
    EXPECT_EQ(count(c, "big"), 0);
    EXPECT_EQ(count(server.get(), "big"), 0);
    // A large message that fits goes through whole.
    std::string fits(60000, '\0');
    for (char& ch : fits) ch = char(rng());
    server->send("", "fits", fits, 1);
    ASSERT_TRUE(pump([&] { return count(c, "fits") == 1; }));
    for (auto const& m : got[c]) {
        // Comparing the content, not just the arrival, catches lost or misplaced pieces.
        if (m.type == "fits") { EXPECT_EQ(m.data, fits); }
    }
}

TEST(NetOpen, FailureIsReportedNotFatal) {
    NetServer a;
    a.init("127.0.0.1", 0, "server", "Server", "");
    ASSERT_TRUE(a.open());
    NetServer b;
    // The first server still holds this port, so the second cannot bind it.
    b.init("127.0.0.1", a.port, "server", "Server", "");
    EXPECT_FALSE(b.open());  // port taken
    EXPECT_EQ(b.is_open, 0);
    b.loop(0);  // closed endpoints do nothing
    b.deinit();

    NetServer c;
    // UDP ports end at 65535, so 70000 must be rejected and not cut down to 16 bits.
    c.init("", 70000, "server", "Server", "");
    EXPECT_FALSE(c.open());
    NetClient d;
    d.init("127.0.0.1", -1, "u", "n", "");
    EXPECT_FALSE(d.open());
    // Queries and loop must also work on an endpoint that never opened.
    EXPECT_EQ(d.count_peers(), 0);
    d.loop(0);
    a.deinit();
    EXPECT_EQ(a.is_open, 0);
}

TEST(NetLocal, IsAClientThatSaysLocal) {
    NetLocal l;
    NetClient c;
    // The base class can be used by itself: it fails to open, knows no names and has no peers.
    Net base;
    EXPECT_TRUE(l.is_local());
    EXPECT_FALSE(c.is_local());
    EXPECT_FALSE(base.open());
    EXPECT_EQ(base.get_name("x"), "");
    EXPECT_EQ(base.count_peers(), 0);
}

}  // namespace
