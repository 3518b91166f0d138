// The chat model of a match: the lines received so far.
#pragma once

#include <string>
#include <vector>

class Chat {
public:
    Chat() = default;
    // Clears the lines for a new match.
    void reset() { lines.clear(); }

    std::vector<std::string> lines;
};
