// Feeds arbitrary messages to both halves of match sync on a small match.
// Input: a sequence of [side byte][type byte][len lo][len hi][payload...];
// side 0 goes to the server handler, 1 to the client handler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kestro_sync.h"
#include "net.h"
#include "zem_clock.h"
#include "zem_log.h"

namespace {

uint32_t g_fuzz_now = 1000;
// The program's one clock, in microseconds, moved only by the input.
int64_t _fuzz_clock_us() { return int64_t(g_fuzz_now) * 1000; }

struct FuzzMatch {
    std::unique_ptr<Kestro> server = std::make_unique<Kestro>();
    std::unique_ptr<Kestro> client = std::make_unique<Kestro>();
    Net net;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool once = (zem_log_set_stdout(false), true);
    (void)once;
    static FuzzMatch* fm = new FuzzMatch();
    static bool clocked = (zem_clock_set(_fuzz_clock_us, nullptr), true);
    (void)clocked;
    kestro_hooks_set(KestroHooks{nullptr, nullptr, nullptr});
    kestro_sync_init();
    Kestro& s = *fm->server;
    Kestro& c = *fm->client;
    sys_init(s);
    sys_init(c);
    int neutral = user_init(s, "neutral", 0x808080, 0).n;
    int ua = user_init(s, "alice", 0xff0000, 0).n;
    kestro_text_set(s.items[ua].user_uid, 16, "u1");
    for (int i = 0; i < 6; ++i) planet_init(s, i < 2 ? ua : neutral, float(i * 150), 0, 50, 30);
    static char const* types[] = {"P", "send", "redirect", "refresh", "join", "A", "S",
                                  "I", "D", "F", "R", "X"};
    size_t i = 0;
    while (i + 4 <= size) {
        int side = data[i] & 1;
        std::string type = types[data[i + 1] % 12];
        size_t len = size_t(data[i + 2]) | size_t(data[i + 3]) << 8;
        i += 4;
        if (len > size - i) len = size - i;
        NetMessage m("u1", "alice", type, std::string(reinterpret_cast<char const*>(data + i), len), 0);
        i += len;
        if (side == 0)
            kestro_server_handle(&fm->net, s, m);
        else
            kestro_client_handle(&fm->net, c, m);
        g_fuzz_now += 17;
        sys_loop(s, 1.0f / 60, 0);
        sys_loop(c, 1.0f / 60, 0);
        kestro_server_loop(&fm->net, s);
        // Feed what the server said to the client, as a real link would.
        for (NetMessage& out : fm->net.outbox) kestro_client_handle(&fm->net, c, out);
        fm->net.outbox.clear();
    }
    if (s.items[0].in_use || c.items[0].in_use) abort();
    return 0;
}
