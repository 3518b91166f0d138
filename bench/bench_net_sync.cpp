// Traffic of match sync over loopback: a server with about 3,000 ship units
// in flight and two clients, stepped at 1/60 s of simulated time as fast as
// the machine goes. Prints per client the bytes and packets received per
// simulated second during the join burst and in steady state, and the
// client's wall-clock cost of applying one full sync. With an order rate,
// client 1 also sends that many "redirect" orders a simulated second after
// the join burst, to its fleets in turn (what the server then sends shows
// in both clients' steady figures).
//
//   build/bench_net_sync [ticks [orders a second]]
#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kestro_sync.h"
#include "net.h"
#include "zem_clock.h"

namespace {

uint32_t g_now = 1000;
int64_t bench_clock() { return int64_t(g_now) * 1000; }  // microseconds

struct Client {
    std::unique_ptr<Kestro> k = std::make_unique<Kestro>();
    NetClient net;
    double apply_ms_max = 0;
};

std::unique_ptr<Kestro> make_server(int* units_out) {
    auto s = std::make_unique<Kestro>();
    kestro_seed(*s, 3);
    sys_init(*s);
    int neutral = user_init(*s, "neutral", 0x808080, 0).n;
    int ua = user_init(*s, "alice", 0xff0000, 0).n;
    int ub = user_init(*s, "bob", 0x0000ff, 0).n;
    kestro_text_set(s->items[ua].user_uid, 16, "u1");
    kestro_text_set(s->items[ub].user_uid, 16, "u2");
    // Few, rich source planets: the unit count of a fleet grows with its
    // share of all ships on the map.
    int from[6], to[6];
    for (int i = 0; i < 6; ++i) {
        from[i] = planet_init(*s, i % 2 ? ua : ub, float(i * 400), 0, 50, 20000).n;
        to[i] = planet_init(*s, neutral, float(i * 400), 16000, 50, 10).n;
    }
    int units = 0;
    for (int round = 0; units < 3000 && round < 100; ++round) {
        int i = round % 6;
        if (!k2_send(*s, 40, from[i], to[(i + round) % 6])) break;
        units = 0;
        for (int n = 1; n < s->top; ++n) units += s->items[n].in_use == 1 && s->items[n].is_unit;
    }
    *units_out = units;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int ticks = argc > 1 ? atoi(argv[1]) : 1200;
    if (ticks < 120) ticks = 120;
    int order_rate = argc > 2 ? atoi(argv[2]) : 0;
    if (order_rate < 0) order_rate = 0;
    zem_clock_set(bench_clock, nullptr);
    kestro_sync_init();
    int units = 0;
    auto srv = make_server(&units);
    NetServer server;
    server.init("127.0.0.1", 0, "server", "Server", "");
    if (!server.open()) {
        fprintf(stderr, "cannot open the server\n");
        return 1;
    }
    Client c[2];
    char const* uids[2] = {"u1", "u2"};
    for (int i = 0; i < 2; ++i) {
        kestro_seed(*c[i].k, 10 + i);
        sys_init(*c[i].k);
        c[i].net.init("127.0.0.1", server.port, uids[i], uids[i], "");
        if (!c[i].net.open()) return 1;
    }
    int replicated = 0;
    for (int n = 1; n < srv->top; ++n) replicated += srv->items[n].in_use == 1 && srv->items[n].replicate;
    printf("server: %d replicated items, %d ship units in flight, %d ticks at 1/60 s\n", replicated,
           units, ticks);
    std::vector<int> fleets;  // client 1's, by server index
    int user1 = _kestro_find_uid(*srv, "u1");
    for (int n = 1; n < srv->top; ++n)
        if (srv->items[n].in_use == 1 && srv->items[n].has_fleet && srv->items[n].owner_n == user1) fleets.push_back(n);
    std::vector<int> planets;
    for (int n = 1; n < srv->top; ++n)
        if (srv->items[n].in_use == 1 && srv->items[n].has_planet) planets.push_back(n);
    if (order_rate > 0)
        printf("orders: %d a second from client 1 to its %zu fleets in turn\n", order_rate, fleets.size());
    long long orders = 0;

    uint64_t bytes_mark[2] = {0, 0}, packets_mark[2] = {0, 0};
    uint64_t join_bytes[2] = {0, 0}, join_packets[2] = {0, 0};
    int const join_ticks = 60;
    double sim_ms = 0;
    for (int t = 1; t <= ticks; ++t) {
        g_now += t % 3 == 0 ? 16 : 17;
        if (order_rate > 0 && t > join_ticks && !fleets.empty()) {
            for (long long due = (long long)(t - join_ticks) * order_rate / 60; orders < due; ++orders) {
                int fleet = fleets[size_t(orders % (long long)fleets.size())];
                int target = planets[size_t((orders / (long long)fleets.size()) % (long long)planets.size())];
                char text[64];
                snprintf(text, sizeof text, "%d %d 0", fleet, target);
                c[0].net.send("", "redirect", text, NET_FLAG_RELIABLE);
            }
        }
        kestro_server_loop(&server, *srv);
        server.loop(0);
        NetMessage m;
        while (server.poll(&m)) kestro_server_handle(&server, *srv, m);
        for (Client& cl : c) {
            kestro_client_loop(&cl.net, *cl.k);
            cl.net.loop(0);
            auto t0 = std::chrono::steady_clock::now();
            int handled = 0;
            while (cl.net.poll(&m)) {
                kestro_client_handle(&cl.net, *cl.k, m);
                ++handled;
            }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (handled >= replicated && ms > cl.apply_ms_max) cl.apply_ms_max = ms;
        }
        auto s0 = std::chrono::steady_clock::now();
        sys_loop(*srv, 1.0f / 60, 0);
        for (Client& cl : c) sys_loop(*cl.k, 1.0f / 60, 0);
        sim_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s0).count();
        if (t == join_ticks) {
            for (int i = 0; i < 2; ++i) {
                join_bytes[i] = c[i].net.enet->totalReceivedData;
                join_packets[i] = c[i].net.enet->totalReceivedPackets;
                bytes_mark[i] = join_bytes[i];
                packets_mark[i] = join_packets[i];
            }
        }
    }
    double steady_s = (ticks - join_ticks) / 60.0;
    for (int i = 0; i < 2; ++i) {
        double b = double(c[i].net.enet->totalReceivedData - bytes_mark[i]) / steady_s;
        double p = double(c[i].net.enet->totalReceivedPackets - packets_mark[i]) / steady_s;
        int mirrored = 0;
        for (int n = 1; n < c[i].k->top; ++n) mirrored += c[i].k->items[n].in_use == 1 && c[i].k->items[n].replicate;
        printf("client %d: join burst (first second) %llu bytes in %llu packets; steady %.0f B/s, %.1f packets/s; "
               "full sync applied in at most %.3f ms; %d items mirrored\n",
               i + 1, (unsigned long long)join_bytes[i], (unsigned long long)join_packets[i], b, p,
               c[i].apply_ms_max, mirrored);
    }
    printf("simulation of 3 models: %.3f ms per tick\n", sim_ms / ticks);
    if (order_rate > 0)
        printf("orders: %lld sent, %llu refused past the budget\n", orders,
               (unsigned long long)kestro_server_orders_refused(*srv));
    for (Client& cl : c) cl.net.deinit();
    server.deinit();
    return 0;
}
