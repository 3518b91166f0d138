// Reads a fuzz input front to back; past its end every read gives zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzBytes {
    uint8_t const* p;
    size_t left;
    uint8_t byte() {
        if (!left) return 0;
        left--;
        return *p++;
    }
    // A text of up to most - 1 bytes, its length taken from the next byte.
    std::string text(size_t most) {
        size_t n = byte() % most;
        std::string s;
        for (size_t i = 0; i < n && left; i++) s += static_cast<char>(byte());
        return s;
    }
};
