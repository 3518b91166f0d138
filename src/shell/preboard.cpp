#include "preboard.h"

#include <cstring>
#include <string>

#include "game_settings.h"
#include "zem_log.h"

namespace {

struct PreboardState {
    int status = 0;  // 0: not read yet
};

PreboardState g_preboard;

}  // namespace

int preboard_get() {
    if (g_preboard.status != 0) return g_preboard.status;
    std::string text;
    settings_doc_load("preboard.txt", text);
    if (text.empty()) g_preboard.status = -2;
    // The whole file must be "OK": with a line end after it, it reads as -1.
    else g_preboard.status = text == "OK" ? 1 : -1;
    return g_preboard.status;
}

void preboard_set(int status) {
    g_preboard.status = status;
    char const* text = status == 1 ? "OK" : status == -1 ? "FAIL" : "";
    if (!settings_doc_save("preboard.txt", text, std::strlen(text)))
        zem_log("preboard: cannot write preboard.txt\n");
}

void preboard_reset() { g_preboard = PreboardState(); }
