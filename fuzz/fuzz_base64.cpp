// Decodes arbitrary bytes, then checks that encoding the result and decoding
// again gives the same bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zem_base64.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    bool complete = false;
    std::string out = base64_decode(reinterpret_cast<char const*>(data), size, &complete);
    if (out.size() > size) abort();
    std::string again = base64_encode(reinterpret_cast<unsigned char const*>(out.data()),
                                      unsigned(out.size()));
    bool c2 = false;
    if (base64_decode(again, &c2) != out || !c2) abort();
    return 0;
}
