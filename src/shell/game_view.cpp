// Screen registry and stack. The registry maps names (byte order) to the
// screen objects it owns; GameView switches between them by name only.
#include "game_view.h"

#include <cstring>
#include <map>
#include <string>

#include "builds.h"
#include "game.h"
#include "trans.h"
#include "zem_log.h"

namespace {

struct GameViewRegistry {
    std::map<std::string, State*> states;
    // The log account current when the last switch was asked for (null: the
    // program's own), while the screen it made current has not been painted:
    // that first paint (or a transition's capture of the screen) loads what
    // the screen shows, and is part of the switch, whenever it comes.
    ZemLogAccountRef asked;
};

GameViewRegistry g_views;

bool _gameview_name_ok(char const* name) {
    if (!name) {
        zem_log("GameView: null screen name refused\n");
        return false;
    }
    if (std::strlen(name) >= GAMEVIEW_NAME_MAX) {
        zem_log("GameView: screen name '%.40s...' longer than %d bytes refused\n", name,
                GAMEVIEW_NAME_MAX - 1);
        return false;
    }
    return true;
}

// Fills a name field; the caller has checked the length.
void _gameview_set(char* field, char const* name) {
    std::memset(field, 0, GAMEVIEW_NAME_MAX);
    std::memcpy(field, name, std::strlen(name));
}

// Entries 1..15 move to 0..14; entry 15 is cleared.
void _gameview_shift_up(GameView& v) {
    std::memmove(v.stack[0], v.stack[1], sizeof v.stack - GAMEVIEW_NAME_MAX);
    std::memset(v.stack[GAMEVIEW_STACK - 1], 0, GAMEVIEW_NAME_MAX);
}

// Entries 0..14 move to 1..15; the bottom entry is lost.
void _gameview_shift_down(GameView& v) {
    std::memmove(v.stack[1], v.stack[0], sizeof v.stack - GAMEVIEW_NAME_MAX);
    std::memset(v.stack[0], 0, GAMEVIEW_NAME_MAX);
}

void _gameview_trans(char const* from, char const* to, int mode, int op) {
    int t = builds_trans_get(from, to, mode, op);
    if (t != -1) game_trans_grab(game_this(), 1, t);
}

}  // namespace

var State::call(var msg) {
    (void)msg;
    return var();
}

void GameView::register_state(char const* name, State* s) {
    if (!_gameview_name_ok(name)) {
        delete s;  // never reachable by name: the registry's to free
        return;
    }
    g_views.states[name] = s;
}

void GameView::unregister_states() {
    for (auto& kv : g_views.states) delete kv.second;
    g_views.states.clear();
    g_views.asked = nullptr;
}

State* GameView::find_state(char const* name) {
    if (!name) return nullptr;
    auto it = g_views.states.find(name);
    return it == g_views.states.end() ? nullptr : it->second;
}

int gameview_registry_size() { return (int)g_views.states.size(); }

State* GameView::get_state(int i) const {
    if (i < 0 || i >= GAMEVIEW_STACK) return nullptr;
    char name[GAMEVIEW_NAME_MAX];
    std::memcpy(name, stack[i], GAMEVIEW_NAME_MAX);
    name[GAMEVIEW_NAME_MAX - 1] = 0;
    return find_state(name);
}

bool GameView::in_stack(char const* name) const {
    if (!name || std::strlen(name) >= GAMEVIEW_NAME_MAX) return false;
    for (auto const& entry : stack)
        if (std::strncmp(entry, name, GAMEVIEW_NAME_MAX) == 0) return true;
    return false;
}

void GameView::state_init() {
    if (State* s = find_state(current)) s->init();
}

void GameView::state_deinit() {
    if (State* s = find_state(current)) s->deinit();
}

void GameView::state_paint() {
    ZemLogAccountRef const asked = std::move(g_views.asked);
    g_views.asked = nullptr;
    ZemLogSource source(asked);
    if (State* s = find_state(current)) s->paint();
}

void GameView::state_loop(float dt) {
    if (State* s = find_state(current)) s->loop(dt);
}

void GameView::state_event(Event e) {
    if (State* s = find_state(current)) s->event(e);
}

var GameView::state_call(var msg) {
    State* s = find_state(current);
    if (!s) return var();
    return s->call(msg.__copy__());
}

void GameView::next(char const* name_in, int mode) {
    if (!_gameview_name_ok(name_in)) return;
    // Callers pass entries of this very stack: take a copy before shifting.
    char name[GAMEVIEW_NAME_MAX];
    _gameview_set(name, name_in);

    _gameview_trans(current, name, mode, 0);
    if (State* s = find_state(current)) s->deinit();
    _gameview_set(stack[0], name);
    _gameview_set(current, name);

    // A deeper copy of the name becomes the top; what was above it goes.
    int deepest = 0;
    for (int i = 1; i < GAMEVIEW_STACK; i++)
        if (std::strncmp(stack[i], name, GAMEVIEW_NAME_MAX) == 0) deepest = i;
    for (int i = 0; i < deepest; i++) _gameview_shift_up(*this);

    if (State* s = find_state(current)) s->init();
    g_views.asked = zem_log_source();
}

void GameView::push(char const* name_in, int mode) {
    if (!_gameview_name_ok(name_in)) return;
    char name[GAMEVIEW_NAME_MAX];
    _gameview_set(name, name_in);

    _gameview_trans(current, name, mode, 1);
    _gameview_shift_down(*this);
    _gameview_set(stack[0], name);
    next(stack[0], -1);
}

void GameView::pop(int mode) {
    if (stack[1][0] == 0) return;
    char below[GAMEVIEW_NAME_MAX];
    std::memcpy(below, stack[1], GAMEVIEW_NAME_MAX);
    below[GAMEVIEW_NAME_MAX - 1] = 0;
    _gameview_trans(current, below, mode, -1);
    _gameview_shift_up(*this);
    next(stack[0], -1);
}
