// json_decode on arbitrary bytes must never crash, and whatever it accepts
// must encode to text that decodes and re-encodes to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zem_json.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string text(reinterpret_cast<char const*>(data), size);
    var v;
    int r = json_decode(v, text.c_str(), static_cast<int>(text.size()));
    std::string once = json_encode(v);  // the partial tree too
    if (r != 0) return 0;
    int type = v.__type__();
    if (type != VAR_LIST && type != VAR_DICT) return 0;  // empty input: nothing was built
    var again;
    if (json_decode(again, once.data(), static_cast<int>(once.size())) != 0) abort();
    if (json_encode(again) != once) abort();
    return 0;
}
