// The chat model of a match: the lines received so far, the words the chat
// input completes and the saved input field that carries a half-typed line
// from one screen to the next. Lines arrive only through the running mod.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class TextInput;

// Lines kept, the newest ones: at most this many, of at most CHAT_BYTES_MAX
// bytes of text together (a whole day of a busy chat fits; a server that
// floods the chat cannot fill the memory).
constexpr size_t CHAT_LINES_MAX = 100000;
constexpr size_t CHAT_BYTES_MAX = size_t(16) << 20;
// Longest line in bytes; the rest is cut.
constexpr size_t CHAT_LINE_BYTES = 4096;

struct ChatLine {
    int32_t time;      // seconds since the epoch when appended
    int32_t color;     // 0xRRGGBB
    std::string text;
    int32_t bgcolor;   // a bar behind the line only when > 0
};

// Word completion in the chat input: the text and cursor at the first Tab
// and the Tabs pressed since another key. It belongs to one field: reset()
// and every newly built input start it afresh.
struct ChatTabState {
    std::string text;
    int cursor = 0;
    int count = 0;
};

class Chat {
public:
    // A headless game's chat has no saved input field (there is no screen).
    explicit Chat(bool headless);
    Chat(Chat const&) = delete;
    Chat& operator=(Chat const&) = delete;
    virtual ~Chat();

    // Empties the lines, the saved field (a new field replaces the old) and
    // the completion state; the keywords stay.
    void reset();
    // Adds a line stamped now, its text cut at CHAT_LINE_BYTES; the oldest
    // lines go beyond CHAT_LINES_MAX lines or CHAT_BYTES_MAX bytes.
    void append(int color, std::string const& text, int bgcolor);

    std::deque<ChatLine> lines;  // oldest first
    std::vector<std::string> keywords;
    TextInput* input = nullptr;  // owned; never in a widget tree
    ChatTabState completion;
    // Lines ever appended since the last reset, and resets so far: the chat
    // log uses them to measure only new lines.
    uint64_t appended = 0;
    uint64_t resets = 0;

private:
    bool headless_;
    size_t bytes_ = 0;  // text bytes of the lines kept
};
