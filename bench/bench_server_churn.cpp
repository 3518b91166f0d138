// A crowd joining and leaving README's server without end, and what it does
// to the operator's log: the real program (-headless with mods/mod_server.lua)
// on a free loopback port with a documents folder of its own, and this
// process as the crowd: `addresses` loopback addresses (127.1.x.y) with `per`
// connections each, every one joining under a fresh uid and leaving as soon
// as the server has seated it, again and again. Forty seconds before the end
// an honest player joins from 127.0.0.1 and says two lines a second apart.
// Prints the joins and leaves a second (and the crowd's joins the server
// refused), the server's frames in each second (counted by a mod that runs
// the server mod and adds a count to its loop; least, median and mean), the
// growth of the log file and of standard output over the run and in its
// last minute, the processor time the server took, and whether the honest
// player was seated and its join and both lines are in the log.
//
//   build/bench_server_churn [addresses [per address [seconds [program]]]]
//   (default 64 x 4 connections for 300 seconds, this build's kestro2)
//
// Other crowds, by the word first:
//   burst [addresses [program]]: that many new addresses (default 40) join
//     at once, one player each, and stay; prints how many of their join
//     lines are in the log.
//   arrivals [addresses [a second [program]]]: new addresses (default 200,
//     10 a second) join one after another, each saying 0 to 3 lines a
//     second apart and staying; an honest player joins half-way and says two
//     lines. Prints the join lines and chat lines in the log, and the honest
//     player's.
//   slow [addresses [period [seconds [program]]]]: every address (default
//     5,000) joins under a fresh uid and leaves at once, once a period
//     (default 20 s), for the run (default 300 s). An honest player joins
//     first, says two lines and leaves half-way; a second joins a minute
//     before the end, says two lines and leaves. Prints the log's growth
//     (in all and in the last minute) and whether both honest players'
//     joins, lines and leaves are in the log.
#include <enet/enet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "counting_server_mod.h"
#include "net.h"
#include "server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// One connection slot: a bare ENet host bound to its address, made anew
// for every join.
struct Slot {
    std::string from;
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::string uid;
    Clock::time_point since;
    bool leaving = false;
};

bool send_frame(ENetHost* host, ENetPeer* peer, std::string const& uid, std::string const& name,
                std::string const& type, std::string const& data) {
    std::string coded;
    if (!net_frame(uid, name, "", type, data, &coded)) return false;
    ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer, 0, pk) < 0) {
        enet_packet_destroy(pk);
        return false;
    }
    enet_host_flush(host);
    return true;
}

bool connect_from(Slot& s, ENetAddress const& to) {
    ENetAddress local;
    enet_address_set_host(&local, s.from.c_str());
    local.port = 0;
    s.host = enet_host_create(&local, 1, 1, 0, 0);
    if (!s.host) return false;
    enet_host_compress_with_range_coder(s.host);
    s.peer = enet_host_connect(s.host, &to, 1, NET_PROTOCOL_VERSION);
    s.since = Clock::now();
    s.leaving = false;
    return s.peer != nullptr;
}

void drop(Slot& s) {
    if (s.host) enet_host_destroy(s.host);
    s.host = nullptr;
    s.peer = nullptr;
}

// Services a crowd slot; counts a join that the server seated, and one it
// let go before (refused).
void churn(Slot& s, ENetAddress const& to, long& serial, long& seated, long& refused) {
    if (!s.host) {
        s.uid = "c" + std::to_string(serial++);
        if (!connect_from(s, to)) drop(s);
        return;
    }
    ENetEvent ev;
    while (s.host && enet_host_service(s.host, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) send_frame(s.host, s.peer, s.uid, s.uid, "ping", "");
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            refused += !s.leaving;
            drop(s);
            return;
        }
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        NetFrame f;
        if (net_parse(ev.packet->data, ev.packet->dataLength, &f) && f.type == "state" && !s.leaving) {
            seated++;
            s.leaving = true;
            enet_peer_disconnect(s.peer, 0);
        }
        enet_packet_destroy(ev.packet);
    }
    // A connection that went nowhere is made anew.
    if (s.host && Clock::now() - s.since > std::chrono::seconds(5)) drop(s);
}

// A player of its own address that joins at a time, says its lines a
// second apart once seated (and not before a time) and leaves at a time
// (never: at the end) once they are said.
struct Player {
    Slot slot;
    std::string name;
    double join_at = 0;
    std::vector<std::string> lines;
    double leave_at = -1;
    double talk_at = 0;  // the first line not before (seconds into the run)
    bool joined = false, seated = false, left = false;
    size_t said = 0;
    Clock::time_point seated_at;
};

void play(Player& p, ENetAddress const& to, double t) {
    Slot& s = p.slot;
    if (!p.joined && t >= p.join_at) {
        p.joined = true;
        if (!connect_from(s, to)) drop(s);
    }
    if (!s.host) return;
    ENetEvent ev;
    while (s.host && enet_host_service(s.host, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) send_frame(s.host, s.peer, s.uid, p.name, "ping", "");
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            drop(s);
            return;
        }
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        NetFrame f;
        if (!p.seated && net_parse(ev.packet->data, ev.packet->dataLength, &f) && f.type == "state") {
            p.seated = true;
            p.seated_at = Clock::now();
        }
        enet_packet_destroy(ev.packet);
    }
    if (!p.seated || p.left) return;
    if (p.said < p.lines.size() && t >= p.talk_at + double(p.said) &&
        Clock::now() - p.seated_at > std::chrono::seconds(long(p.said) + 1)) {
        send_frame(s.host, s.peer, s.uid, p.name, "message", p.lines[p.said]);
        p.said++;
    }
    if (p.leave_at >= 0 && t >= p.leave_at && p.said == p.lines.size()) {
        p.left = true;
        enet_peer_disconnect(s.peer, 0);
        enet_host_flush(s.host);
    }
}

// A crowd address that joins under a fresh uid and leaves at once, once a
// period.
struct Churner {
    Slot slot;
    double next = 0;
};

void churn_slowly(Churner& c, ENetAddress const& to, double t, double period, long& serial, long& seated,
                  long& refused) {
    Slot& s = c.slot;
    if (!s.host) {
        if (t < c.next) return;
        c.next += period;
        s.uid = "c" + std::to_string(serial++);
        if (!connect_from(s, to)) drop(s);
        return;
    }
    churn(s, to, serial, seated, refused);
}

// The loopback address of the crowd's address number a.
std::string crowd_address(int a) { return "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1); }

long long file_size(std::string const& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

std::string read_file(std::string const& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The crowds other than the default churn; the server is up. Returns
// main's status.
int other_crowd(std::string const& mode, std::vector<int> const& n, ServerProcess& server, ENetAddress const& to,
                std::string const& log_file, std::string const& out_file) {
    auto count_of = [](std::string const& text, std::string const& what) {
        long c = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) c++;
        return c;
    };
    auto run_for = [&](double seconds, auto&& step) {
        auto const start = Clock::now();
        for (;;) {
            double const t = std::chrono::duration<double>(Clock::now() - start).count();
            if (t >= seconds) break;
            step(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    long long const log0 = file_size(log_file), out0 = file_size(out_file);
    double const cpu0 = server.cpu_seconds();
    if (mode == "burst" || mode == "arrivals") {
        int const addresses = n[0];
        double const per_second = mode == "burst" ? 0 : n[1];
        std::vector<Player> crowd(static_cast<size_t>(addresses));
        long lines = 0;
        for (int a = 0; a < addresses; a++) {
            Player& p = crowd[size_t(a)];
            p.slot.from = crowd_address(a);
            p.slot.uid = p.name = "b" + std::to_string(a);
            p.join_at = per_second > 0 ? a / per_second : 0;
            if (mode == "arrivals")
                for (int i = 0; i < a % 4; i++) p.lines.push_back("line " + std::to_string(i) + " of " + p.name);
            lines += long(p.lines.size());
        }
        Player honest;
        honest.slot.from = "127.0.0.1";
        honest.slot.uid = "honest";
        honest.name = "Honest";
        honest.join_at = per_second > 0 ? addresses / per_second / 2 : 0;
        honest.lines = {"the first honest line", "the second honest line"};
        double const seconds = (per_second > 0 ? addresses / per_second : 0) + 10;
        run_for(seconds, [&](double t) {
            for (Player& p : crowd) play(p, to, t);
            if (mode == "arrivals") play(honest, to, t);
        });
        long seated = 0;
        for (Player& p : crowd) seated += p.seated;
        for (Player& p : crowd) drop(p.slot);
        drop(honest.slot);
        double const cpu = server.cpu_seconds() - cpu0;
        long long const grew = file_size(log_file) - log0 + file_size(out_file) - out0;
        server.stop();
        std::string const log = read_file(log_file);
        long joins = 0, said = 0;
        for (Player& p : crowd) {
            joins += log.find("join: uid " + p.name + ", name " + p.name + ",") != std::string::npos;
            for (std::string const& l : p.lines) said += log.find(": " + l + "\n") != std::string::npos;
        }
        if (mode == "burst")
            printf("%d new addresses joining at once: %ld seated, %ld of %d join lines in the log\n", addresses,
                   seated, joins, addresses);
        else
            printf("%d new addresses at %.0f a second: %ld seated, %ld of %d join lines and %ld of %ld chat lines "
                   "in the log\n",
                   addresses, per_second, seated, joins, addresses, said, lines);
        printf("log file and standard output grew %.2f MB; the server took %.0f %% of a core\n", double(grew) / 1e6,
               100 * cpu / seconds);
        if (mode == "arrivals")
            printf("the honest player's join %s, first line %s, second line %s in the log\n",
                   count_of(log, "join: uid honest, name Honest") ? "is" : "is NOT",
                   count_of(log, "the first honest line") ? "is" : "is NOT",
                   count_of(log, "the second honest line") ? "is" : "is NOT");
        return 0;
    }
    // slow: every address joins and leaves once a period, two honest players
    // beside them.
    int const addresses = n[0];
    double const period = n[1];
    int const seconds = n[2];
    std::vector<Churner> crowd(static_cast<size_t>(addresses));
    for (int a = 0; a < addresses; a++) {
        crowd[size_t(a)].slot.from = crowd_address(a);
        crowd[size_t(a)].next = 2 + period * a / addresses;  // the first honest player joins first
    }
    Player first, second;
    first.slot.from = "127.0.0.1";
    first.slot.uid = "honest";
    first.name = "Honest";
    first.lines = {"the first honest line", "the second honest line"};
    first.join_at = 0;
    first.talk_at = seconds / 2.0 - 3;
    first.leave_at = seconds / 2.0;
    second.slot.from = "127.0.0.2";
    second.slot.uid = "second";
    second.name = "Second";
    second.lines = {"the first line of the second", "the second line of the second"};
    second.join_at = seconds - 60;
    second.leave_at = seconds - 40;
    long serial = 0, seated = 0, refused = 0;
    std::vector<long long> grown;
    int second_mark = 0;
    run_for(seconds, [&](double t) {
        for (Churner& c : crowd) churn_slowly(c, to, t, period, serial, seated, refused);
        play(first, to, t);
        play(second, to, t);
        if (t >= second_mark + 1) {
            second_mark++;
            grown.push_back(file_size(log_file) - log0 + file_size(out_file) - out0);
        }
    });
    double const cpu = server.cpu_seconds() - cpu0;
    for (Churner& c : crowd) drop(c.slot);
    drop(first.slot);
    drop(second.slot);
    long long const log_run = file_size(log_file) - log0, out_run = file_size(out_file) - out0;
    server.stop();
    std::string const log = read_file(log_file);
    long long const last_minute = grown.size() > 60 ? grown.back() - grown[grown.size() - 61] : grown.back();
    printf("%d addresses joining and leaving once every %.0f s for %d s: %ld joins and leaves (%.0f a second), "
           "%ld joins refused\n",
           addresses, period, seconds, seated, double(seated) / seconds, refused);
    printf("log file grew %.2f MB, standard output %.2f MB (%.2f MB together; %.2f MB in the last minute)\n",
           double(log_run) / 1e6, double(out_run) / 1e6, double(log_run + out_run) / 1e6, double(last_minute) / 1e6);
    printf("the server took %.0f %% of a core\n", 100 * cpu / seconds);
    for (Player const* p : {&first, &second}) {
        std::string const who = "uid " + p->slot.uid + ", name " + p->name;
        printf("honest %s: join %s, first line %s, second line %s, leave %s in the log\n", p->slot.uid.c_str(),
               count_of(log, "join: " + who) ? "is" : "is NOT", count_of(log, ": " + p->lines[0]) ? "is" : "is NOT",
               count_of(log, ": " + p->lines[1]) ? "is" : "is NOT", count_of(log, "leave: " + who) ? "is" : "is NOT");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The crowd's kind, then its numbers.
    std::string mode = "churn";
    if (argc > 1 && (std::string(argv[1]) == "burst" || std::string(argv[1]) == "arrivals" ||
                     std::string(argv[1]) == "slow")) {
        mode = argv[1];
        argc--;
        argv++;
    }
    std::vector<int> defaults = mode == "burst"      ? std::vector<int>{40}
                                : mode == "arrivals" ? std::vector<int>{200, 10}
                                : mode == "slow"     ? std::vector<int>{5000, 20, 300}
                                                     : std::vector<int>{64, 4, 300};
    std::vector<int> n = defaults;
    for (size_t i = 0; i < n.size() && int(i) + 1 < argc; i++) n[i] = atoi(argv[i + 1]);
    std::string program = argc > int(n.size()) + 1 ? argv[n.size() + 1] : "";
    int addresses = n[0];
    bool ok = addresses >= 1 && addresses <= 60000;
    if (mode == "churn")
        ok = ok && addresses <= 2000 && n[1] >= 1 && n[1] <= int(NET_UNJOINED_PER_ADDRESS) && n[2] >= 60;
    if (mode == "arrivals") ok = ok && n[1] >= 1;
    if (mode == "slow") ok = ok && n[1] >= 1 && n[2] >= 90;
    if (!ok) {
        fprintf(stderr,
                "usage: bench_server_churn [addresses 1..2000 [per address 1..%d [seconds 60.. [program]]]]\n"
                "       bench_server_churn burst [addresses [program]]\n"
                "       bench_server_churn arrivals [addresses [a second [program]]]\n"
                "       bench_server_churn slow [addresses [period [seconds 90.. [program]]]]\n",
                int(NET_UNJOINED_PER_ADDRESS));
        return 2;
    }
    int per = n.size() > 1 ? n[1] : 1;
    int seconds = n.size() > 2 ? n[2] : 0;
    if (!net_enet_startup()) return 1;
    char dir[] = "/tmp/bench_server_churn.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string const docs = std::string(dir) + "/docs";
    std::filesystem::create_directories(docs);
    setenv("XDG_DATA_HOME", docs.c_str(), 1);
    std::string const log_file = docs + "/Kestro 2/zemcode.log";
    std::string const out_file = std::string(dir) + "/server.txt";
    std::string const mod = std::string(dir) + "/counting_server.lua";
    std::ofstream(mod) << counting_server_mod(false);
    int port = free_udp_port();
    ServerProcess server;
    if (!program.empty()) server.program = program;
    if (!server.start({"-headless", "-mod", mod, "-port", std::to_string(port)},
                      out_file) ||
        !server.wait_output("server: listening")) {
        fprintf(stderr, "the server did not start:\n%s\n", server.output().c_str());
        return 1;
    }
    ENetAddress to;
    enet_address_set_host(&to, "127.0.0.1");
    to.port = enet_uint16(port);
    if (mode != "churn") {
        int const status = other_crowd(mode, n, server, to, log_file, out_file);
        // BENCH_KEEP=1 keeps the server's folder (its log) to read.
        if (getenv("BENCH_KEEP")) printf("the server's folder: %s\n", dir);
        else std::filesystem::remove_all(dir);
        return status;
    }
    std::vector<Slot> crowd(size_t(addresses * per));
    for (int a = 0; a < addresses; a++)
        for (int i = 0; i < per; i++) crowd[size_t(a * per + i)].from = crowd_address(a);

    Slot honest;
    honest.from = "127.0.0.1";
    honest.uid = "honest";
    int honest_said = 0;
    Clock::time_point honest_seated;

    long long const log0 = file_size(log_file), out0 = file_size(out_file);
    std::vector<long long> grown;  // log and standard output, each second
    long serial = 0, seated = 0, refused = 0;
    bool honest_in = false;
    // The churn starts on a new second of the server's clock.
    long const first = long(time(nullptr)) + 1;
    while (long(time(nullptr)) < first) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto const start = Clock::now();
    double const cpu0 = server.cpu_seconds();
    int second = 0;
    for (;;) {
        double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t >= seconds) break;
        for (Slot& s : crowd) churn(s, to, serial, seated, refused);
        if (t >= seconds - 40 && !honest.host && honest_said == 0) connect_from(honest, to);
        if (honest.host) {
            ENetEvent ev;
            while (enet_host_service(honest.host, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) send_frame(honest.host, honest.peer, "honest", "Honest", "ping", "");
                if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
                NetFrame f;
                if (net_parse(ev.packet->data, ev.packet->dataLength, &f) && f.type == "state" && honest_said == 0) {
                    honest_said = 1;
                    honest_in = true;
                    honest_seated = Clock::now();
                }
                enet_packet_destroy(ev.packet);
            }
            auto since = Clock::now() - honest_seated;
            if (honest_said == 1 && since > std::chrono::seconds(1)) {
                send_frame(honest.host, honest.peer, "honest", "Honest", "message", "the first honest line");
                honest_said = 2;
            } else if (honest_said == 2 && since > std::chrono::seconds(2)) {
                send_frame(honest.host, honest.peer, "honest", "Honest", "message", "the second honest line");
                honest_said = 3;
            }
        }
        if (t >= second + 1) {
            second++;
            grown.push_back(file_size(log_file) - log0 + file_size(out_file) - out0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double const cpu = server.cpu_seconds() - cpu0;
    for (Slot& s : crowd) drop(s);
    drop(honest);
    long long const log_run = file_size(log_file) - log0, out_run = file_size(out_file) - out0;
    std::vector<int> frames = frame_counts(server.output(), first);
    if (frames.size() > size_t(seconds)) frames.resize(size_t(seconds));
    server.stop();
    std::string const log = read_file(log_file);
    auto has = [&](char const* text) { return log.find(text) != std::string::npos; };
    long long const last_minute = grown.size() > 60 ? grown.back() - grown[grown.size() - 61] : grown.back();
    printf("%d addresses x %d connections for %d s: %ld joins and leaves (%.0f a second), %ld joins refused "
           "(%.0f a second)\n",
           addresses, per, seconds, seated, double(seated) / seconds, refused, double(refused) / seconds);
    if (!frames.empty()) {
        std::vector<int> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        double mean = 0;
        for (int f : frames) mean += f;
        mean /= double(frames.size());
        printf("server frames a second over %zu s: least %d, median %d, mean %.1f\n", frames.size(), sorted.front(),
               sorted[sorted.size() / 2], mean);
    } else {
        printf("the server printed no frame counts\n");
    }
    printf("log file grew %.2f MB, standard output %.2f MB (%.2f MB together; %.2f MB in the last minute)\n",
           double(log_run) / 1e6, double(out_run) / 1e6, double(log_run + out_run) / 1e6, double(last_minute) / 1e6);
    printf("the server took %.0f %% of a core\n", 100 * cpu / seconds);
    printf("the honest player %s seated; its join %s, first line %s, second line %s in the log\n",
           honest_in ? "was" : "was NOT", has("join: uid honest, name Honest") ? "is" : "is NOT",
           has("the first honest line") ? "is" : "is NOT",
           has("the second honest line") ? "is" : "is NOT");
    std::filesystem::remove_all(dir);
    return 0;
}
