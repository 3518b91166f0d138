// Feeds arbitrary packets to the frame decoder, then checks that a decoded
// frame packs and decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net.h"
#include "zem_log.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool quiet = (zem_log_set_stdout(false), true);
    (void)quiet;
    std::string raw;
    std::string in(reinterpret_cast<char const*>(data), size);
    if (!net_unpack(in, &raw)) return 0;
    if (raw.size() > NET_PACK_MAX) abort();
    std::string coded, back;
    if (net_pack(raw, &coded)) {
        if (!net_unpack(coded, &back) || back != raw) abort();
    }
    NetFrame f;
    if (net_parse(data, size, &f)) {
        if (f.uid.size() > 15 || f.name.size() > 15 || f.token.size() > 15 || f.type.size() > 15)
            abort();
        if (f.payload.size() + NET_HEADER_SIZE != raw.size()) abort();
    }
    return 0;
}
