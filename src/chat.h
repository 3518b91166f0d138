// The chat model of a match: the lines received so far and the words the
// chat input completes. Lines arrive only through the running mod.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct ChatLine {
    int32_t time;      // seconds since the epoch when appended
    int32_t color;     // 0xRRGGBB
    std::string text;
    int32_t bgcolor;   // a bar behind the line only when > 0
};

class Chat {
public:
    Chat() = default;
    virtual ~Chat() = default;
    // Clears the lines for a new match; the keywords stay.
    void reset() { lines.clear(); }
    void append(int color, std::string const& text, int bgcolor) {
        lines.push_back(ChatLine{(int32_t)::time(nullptr), color, text, bgcolor});
    }

    std::vector<ChatLine> lines;
    std::vector<std::string> keywords;
};
