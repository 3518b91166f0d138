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

long long file_size(std::string const& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

std::string read_file(std::string const& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The server mod with a count of its frames: one line a second.
char const* const kCountingMod =
    "require(\"mod_server\")\n"
    "local server_loop, frames, second = loop, 0, os.time()\n"
    "function loop(t)\n"
    "    server_loop(t)\n"
    "    frames = frames + 1\n"
    "    local now = os.time()\n"
    "    if now ~= second then\n"
    "        print(string.format(\"bench: %d frames in second %d\", frames, second))\n"
    "        frames, second = 0, now\n"
    "    end\n"
    "end\n";

// The frame counts the server printed for seconds from `from` on.
std::vector<int> frame_counts(std::string const& out, long from) {
    std::vector<int> r;
    size_t at = 0;
    while ((at = out.find("bench: ", at)) != std::string::npos) {
        int frames = 0;
        long second = 0;
        if (sscanf(out.c_str() + at, "bench: %d frames in second %ld", &frames, &second) == 2 && second >= from)
            r.push_back(frames);
        at += 7;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int addresses = argc > 1 ? atoi(argv[1]) : 64;
    int per = argc > 2 ? atoi(argv[2]) : 4;
    int seconds = argc > 3 ? atoi(argv[3]) : 300;
    std::string program = argc > 4 ? argv[4] : "";
    if (addresses < 1 || addresses > 2000 || per < 1 || per > int(NET_UNJOINED_PER_ADDRESS) || seconds < 60) {
        fprintf(stderr, "usage: bench_server_churn [addresses 1..2000 [per address 1..%d [seconds 60.. "
                        "[program]]]]\n", int(NET_UNJOINED_PER_ADDRESS));
        return 2;
    }
    if (!net_enet_startup()) return 1;
    char dir[] = "/tmp/bench_server_churn.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string const docs = std::string(dir) + "/docs";
    std::filesystem::create_directories(docs);
    setenv("XDG_DATA_HOME", docs.c_str(), 1);
    std::string const log_file = docs + "/Kestro 2/zemcode.log";
    std::string const out_file = std::string(dir) + "/server.txt";
    std::string const mod = std::string(dir) + "/counting_server.lua";
    std::ofstream(mod) << kCountingMod;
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
    std::vector<Slot> crowd(size_t(addresses * per));
    for (int a = 0; a < addresses; a++)
        for (int i = 0; i < per; i++)
            crowd[size_t(a * per + i)].from =
                "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);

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
