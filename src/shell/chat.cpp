// The chat model.
#include "chat.h"

#include <ctime>

#include "zem_font.h"
#include "zem_gui_input.h"

Chat::Chat(bool headless) : headless_(headless) { reset(); }

Chat::~Chat() { delete input; }

void Chat::reset() {
    lines.clear();
    bytes_ = 0;
    appended = 0;
    resets++;
    delete input;
    // Null matters when headless: no new field follows, and the destructor deletes this pointer
    // again.
    input = nullptr;
    completion = ChatTabState();
    if (!headless_) input = new TextInput(font_load("font", 20), "", 255);
}

void Chat::append(int color, std::string const& text, int bgcolor) {
    lines.push_back(ChatLine{(int32_t)::time(nullptr), color, text.substr(0, CHAT_LINE_BYTES), bgcolor});
    // Measures the stored, cut text, so dropping the line later subtracts exactly what was added.
    bytes_ += lines.back().text.size();
    appended++;
    // With full 4096-byte lines, the 4097th exceeds 16 MiB and drops the oldest; one line alone
    // always fits, so the deque never empties here.
    while (lines.size() > CHAT_LINES_MAX || bytes_ > CHAT_BYTES_MAX) {
        bytes_ -= lines.front().text.size();
        lines.pop_front();
    }
}
