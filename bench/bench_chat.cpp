// Cost of one frame of the chat log (ChatLog::loop: measuring new lines,
// scrolling, the height tab) once 1,000 and once 100,000 lines of 200
// characters have been appended: the log keeps the newest lines and
// measures each line once, so both should cost the same.
//   build/bench_chat [frames]   (the best of five rounds)
// Needs the generated data folder (the chat font).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "chat.h"
#include "chat_ui.h"
#include "game.h"
#include "zem_font.h"
#include "zem_log.h"

namespace {

// Milliseconds a frame; with line set, one new line arrives every frame.
double _frame_ms(ChatLog& log, int frames, Chat* chat, std::string const* line) {
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; i++) {
            if (line) chat->append(0xffffff, *line, 0);
            log.loop();
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best * 1e3 / frames;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 1000;
    if (frames < 1) frames = 1;
    zem_log_set_stdout(false);
    font_init();
    auto game = std::make_unique<Game>();
    game->chat = new Chat(true);
    ChatLog log(*game, 1, 1, 0);
    log.w = 600;
    log.log_w = 600;
    std::string line(200, 'x');
    for (size_t i = 0; i < line.size(); i += 7) line[i] = ' ';
    printf("font line height: %.1f\n", font_get_height(log.font, "", 0));
    for (int appends : {1000, 100000}) {
        game->chat->reset();
        for (int i = 0; i < appends; i++) game->chat->append(0xffffff, line, 0);
        log.loop();  // the first frame measures what is new
        printf("ChatLog::loop after %6d appends: %8.5f ms a frame, %8.5f ms with a new line "
               "each frame (%zu lines kept)\n",
               appends, _frame_ms(log, frames, game->chat, nullptr),
               _frame_ms(log, frames, game->chat, &line), game->chat->lines.size());
    }
    delete game->chat;
    game->chat = nullptr;
    font_deinit();
    return 0;
}
