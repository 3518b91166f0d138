// The chat model.
#include "chat.h"

#include <ctime>

#include "zem_font.h"
#include "zem_gui_input.h"

Chat::Chat(bool headless) : headless_(headless) { reset(); }

Chat::~Chat() { delete input; }

void Chat::reset() {
    lines.clear();
    appended = 0;
    // A changed count makes ChatLog measure all its lines again.
    resets++;
    delete input;
    input = nullptr;
    completion = ChatTabState();
    if (!headless_) input = new TextInput(font_load("font", 20), "", 255);
}

void Chat::append(int color, std::string const& text, int bgcolor) {
    std::string clean = text.substr(0, CHAT_LINE_BYTES);
    for (char& ch : clean) {
        unsigned char b = (unsigned char)ch;
        // Bytes from 128 up pass, so UTF-8 text survives; a newline stays as a line break.
        if ((b < 32 && b != '\n') || b == 127) ch = ' ';
    }
    lines.push_back(ChatLine{(int32_t)::time(nullptr), color, clean, bgcolor});
    // Counts lines added since the reset, dropped ones included.
    appended++;
    while (lines.size() > CHAT_LINES_MAX) lines.pop_front();
}
