// A crowd chatting on README's server: the real program (-headless with
// mods/mod_server.lua) on a free loopback port, and this process as its
// clients: `addresses` loopback addresses (127.0.0.1 up) with `per`
// connections each, every one joined and then sending `rate` chat lines a
// second (lines of `bytes` bytes, 60 by default; each connection at its own
// phase). `bytes` with a "b" after it ("60001b") makes the crowd's lines
// an "x" and blanks up to that many bytes. Beside them an honest player
// joins from an address of its own and says a line a second (of `bytes`
// bytes, at most 60 of them when the crowd sends blanks).
// Prints the server's frames in each second of the chat (counted by a mod
// that runs the server mod and adds a count to its loop), their least,
// median and mean, the processor time the server took (a share of one
// core), how many lines went in, how many copies of them reached the
// connections, how many connections were told about dropped lines, and how
// many of the honest player's lines reached the crowd's first connection
// (and how often it was told that the chat is busy), and how many of them
// the server's log holds beside all the chat lines it wrote.
//
//   build/bench_server_chat [addresses [per address [lines a second [seconds [bytes[b] [program]]]]]]
//   (default 15 x 16 connections and the honest player, 2 lines a second, 20 seconds, 60 bytes,
//   this build's kestro2; another build's program compares the two)
#include <enet/enet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "counting_server_mod.h"
#include "net.h"
#include "server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// One joined connection: a bare ENet host bound to its loopback address.
struct Conn {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::string uid;
    bool joined = false;  // the server set its state
    double next = 0;      // seconds into the chat of its next line
    double every = 1;     // seconds between its lines
    long lines_sent = 0;
    long lines_got = 0;   // chat lines of others received
    long notices = 0;     // lines only it was told (its own drops)
    long busy = 0;        // of them, that the chat is busy
    long honest_got = 0;  // lines of the honest player received
};

char const* const kHonestUid = "honest";

bool send_frame(Conn& c, std::string const& type, std::string const& data) {
    std::string coded;
    if (!net_frame(c.uid, c.uid, "", type, data, &coded)) return false;
    ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(c.peer, 0, pk) < 0) {
        enet_packet_destroy(pk);
        return false;
    }
    return true;
}

void service(Conn& c) {
    ENetEvent ev;
    while (enet_host_service(c.host, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) send_frame(c, "ping", "");
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        NetFrame f;
        if (net_parse(ev.packet->data, ev.packet->dataLength, &f)) {
            if (f.type == "state") c.joined = true;
            if (f.type == "chat") {
                if (f.payload.find("\"uid\":\"\"") != std::string::npos) {
                    c.notices++;
                    c.busy += f.payload.find("Chat is busy") != std::string::npos;
                } else {
                    c.lines_got++;
                    c.honest_got += f.payload.find(std::string("\"uid\":\"") + kHonestUid + "\"") != std::string::npos;
                }
            }
        }
        enet_packet_destroy(ev.packet);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int addresses = argc > 1 ? atoi(argv[1]) : 15;
    int per = argc > 2 ? atoi(argv[2]) : 16;
    double rate = argc > 3 ? atof(argv[3]) : 2;
    int seconds = argc > 4 ? atoi(argv[4]) : 20;
    int bytes = argc > 5 ? atoi(argv[5]) : 60;
    bool const blanks = argc > 5 && argv[5][0] != 0 && argv[5][strlen(argv[5]) - 1] == 'b';
    std::string program = argc > 6 ? argv[6] : "";
    if (addresses < 1 || addresses > 200 || per < 1 || per > 16 || rate <= 0 || seconds < 2 || bytes < 8 ||
        bytes > 65000) {
        fprintf(stderr, "usage: bench_server_chat [addresses 1..200 [per address 1..16 [lines a second "
                        "[seconds [bytes 8..65000, \"b\" after it for blanks [program]]]]]]\n");
        return 2;
    }
    if (!net_enet_startup()) return 1;
    char dir[] = "/tmp/bench_server_chat.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string mod = std::string(dir) + "/counting_server.lua";
    std::ofstream(mod) << counting_server_mod(true);
    int port = free_udp_port();
    ServerProcess server;
    if (!program.empty()) server.program = program;
    if (!server.start({"-headless", "-mod", mod, "-port", std::to_string(port), "-homes", "12"},
                      std::string(dir) + "/server.txt") ||
        !server.wait_output("server: listening")) {
        fprintf(stderr, "the server did not start:\n%s\n", server.output().c_str());
        return 1;
    }

    // The crowd, then the honest player (the last connection, alone at the
    // address after theirs).
    std::vector<Conn> conns(size_t(addresses * per + 1));
    ENetAddress to;
    enet_address_set_host(&to, "127.0.0.1");
    to.port = enet_uint16(port);
    // A few at a time from each address: the server lets no more than
    // NET_UNJOINED_PER_ADDRESS from one address wait to join.
    for (int a = 0; a <= addresses; a++) {
        int const n = a < addresses ? per : 1;
        for (int i0 = 0; i0 < n; i0 += NET_UNJOINED_PER_ADDRESS) {
            int i1 = std::min(n, i0 + int(NET_UNJOINED_PER_ADDRESS));
            for (int i = i0; i < i1; i++) {
                Conn& c = conns[size_t(a * per + i)];
                c.uid = a < addresses ? "b" + std::to_string(a * per + i) : kHonestUid;
                c.every = a < addresses ? 1.0 / rate : 1.0;
                ENetAddress local;
                enet_address_set_host(&local, ("127.0.0." + std::to_string(a + 1)).c_str());
                local.port = 0;
                c.host = enet_host_create(&local, 1, 1, 0, 0);
                if (!c.host) {
                    fprintf(stderr, "cannot make a host on 127.0.0.%d\n", a + 1);
                    return 1;
                }
                enet_host_compress_with_range_coder(c.host);
                c.peer = enet_host_connect(c.host, &to, 1, NET_PROTOCOL_VERSION);
            }
            for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
                int waiting = 0;
                for (int i = 0; i <= a * per + i1 - 1; i++) {
                    service(conns[size_t(i)]);
                    waiting += i >= a * per + i0 && !conns[size_t(i)].joined;
                }
                if (waiting == 0) break;
                usleep(2000);
            }
        }
    }
    int joined = 0;
    for (Conn& c : conns) joined += c.joined;
    printf("%d of %zu connections joined from %d addresses\n", joined, conns.size(), addresses + 1);

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> phase(0, 1);
    for (Conn& c : conns) c.next = phase(rng) * c.every;
    // The chat starts on a new second of the server's clock.
    long first = long(time(nullptr)) + 1;
    while (long(time(nullptr)) < first) {
        for (Conn& c : conns) service(c);
        usleep(2000);
    }
    auto start = Clock::now();
    double cpu_start = server.cpu_seconds();
    long sent = 0;
    std::string pad = " -";
    while (pad.size() < size_t(bytes)) pad += " a line of chat as players type them";
    std::string const blank_line = "x" + std::string(size_t(bytes) - 1, ' ');
    size_t const honest_bytes = size_t(blanks ? std::min(bytes, 60) : bytes);
    for (;;) {
        auto frame_start = Clock::now();
        double t = std::chrono::duration<double>(frame_start - start).count();
        if (t >= seconds) break;
        for (Conn& c : conns) {
            service(c);
            if (c.joined && t >= c.next) {
                bool const honest = &c == &conns.back();
                if (blanks && !honest)
                    send_frame(c, "message", blank_line);
                else
                    send_frame(c, "message", c.uid + pad.substr(0, (honest ? honest_bytes : size_t(bytes)) - c.uid.size()));
                c.next += c.every;
                c.lines_sent++;
                sent++;
            }
            enet_host_flush(c.host);
        }
        // The clients run at 60 frames a second, as the game does.
        std::this_thread::sleep_until(frame_start + std::chrono::microseconds(16667));
    }
    double cpu = server.cpu_seconds() - cpu_start;
    // What the last lines still bring.
    for (auto end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
        for (Conn& c : conns) service(c);
        usleep(2000);
    }
    long got = 0, told = 0;
    for (Conn& c : conns) {
        got += c.lines_got;
        told += c.notices > 0;
    }
    Conn const& honest = conns.back();
    std::string const log = server.output();
    std::vector<int> frames = frame_counts(log, first);
    // The chat lines the log holds: the honest player's, everybody's, and
    // the counts of those it did not write.
    auto count = [&](std::string const& what) {
        long n = 0;
        for (size_t at = 0; (at = log.find(what, at)) != std::string::npos; at += what.size()) n++;
        return n;
    };
    long const honest_logged = count(std::string("chat: uid ") + kHonestUid + ", name ");
    long honest_printed = 0;
    for (size_t at = log.rfind("bench: "); at != std::string::npos;) {
        int frames_in = 0;
        long second = 0, said = 0;
        if (sscanf(log.c_str() + at, "bench: %d frames in second %ld, %ld honest", &frames_in, &second, &said) == 3)
            honest_printed = said;
        break;
    }
    long const chat_logged = count("$ chat: uid ");
    long unlogged = 0;
    for (size_t at = 0; (at = log.find("$ chat: ", at)) != std::string::npos; at += 8) {
        long n = 0;
        char rest[32] = "";
        if (sscanf(log.c_str() + at, "$ chat: %ld more lines not %31s", &n, rest) == 2) unlogged += n;
    }
    if (frames.size() > size_t(seconds)) frames.resize(size_t(seconds));
    server.stop();
    for (Conn& c : conns) enet_host_destroy(c.host);
    if (frames.empty()) {
        fprintf(stderr, "the server printed no frame counts\n");
        return 1;
    }
    std::vector<int> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (int f : frames) mean += f;
    mean /= double(frames.size());
    printf("server frames a second over %zu s of chat:", frames.size());
    for (int f : frames) printf(" %d", f);
    printf("\n  least %d, median %d, mean %.1f; the server took %.0f %% of a core\n", sorted.front(),
           sorted[sorted.size() / 2], mean, 100 * cpu / seconds);
    printf("lines sent %ld (%.0f a second); copies received %ld (%.0f a second, %.1f a line); "
           "%ld of %zu connections told of dropped lines\n",
           sent, double(sent) / seconds, got, double(got) / seconds, sent ? double(got) / double(sent) : 0.0, told,
           conns.size());
    printf("the honest player's lines: %ld of %ld reached the crowd's first connection; told %ld time(s) "
           "that the chat is busy\n",
           conns.front().honest_got, honest.lines_sent, honest.busy);
    printf("the log: %ld of the honest player's lines (the mod printed %ld), %ld chat lines in all (%.1f a "
           "second), %ld counted as not logged\n",
           honest_logged, honest_printed, chat_logged, double(chat_logged) / seconds, unlogged);
    std::filesystem::remove_all(dir);
    return 0;
}
