// The social layer: one signed-in identity over the Steam driver.
//
// The instance is made on first use (see zem_social.h); a process where it
// is not allowed (a dedicated server) never makes it, never starts Steam and
// answers every query as signed out.
#include "zem_social.h"

#include <cstdio>

#include "zem_log.h"

namespace {

struct Social {
    int signed_in = 0;
    std::string network;
    std::string id;
    std::string uuid;
    std::string name;
};

struct SocialState {
    Social* social = nullptr;
    bool allowed = true;
    social_event_fn sink = nullptr;
};

SocialState g_social;

void _social_post(int type) {
    if (!g_social.sink) return;
    Event e{};
    e.type = type;
    g_social.sink(e);
}

// The instance, made when missing and allowed; null otherwise.
Social* _social_get() {
    if (g_social.social) return g_social.social;
    if (!g_social.allowed) return nullptr;
    zem_log("social_init\n");
    g_social.social = new Social();
    driver_social_init();
    return g_social.social;
}

}  // namespace

void social_set_event_sink(social_event_fn fn) { g_social.sink = fn; }

void social_set_allowed(bool allowed) { g_social.allowed = allowed; }

bool social_init() {
    _social_get();
    return true;
}

void social_loop() {
    if (g_social.social) driver_social_loop();
}

void social_deinit() {
    if (!g_social.social) return;
    zem_log("social_deinit\n");
    driver_social_deinit();
    social_logout();
    delete g_social.social;
    g_social.social = nullptr;
}

bool social_exists() { return g_social.social != nullptr; }

void social_login(char const* network, char const* id, char const* name) {
    Social* s = _social_get();
    if (!s) return;
    if (!network || !id || !name) {
        social_logout();
        return;
    }
    char uuid[256];
    snprintf(uuid, sizeof uuid, "%s:%s", network, id);
    if (s->signed_in && s->uuid == uuid) return;
    social_logout();
    // The sink may have run arbitrary code; the instance is still ours.
    s = g_social.social;
    if (!s) return;
    s->signed_in = 1;
    s->network = network;
    s->id = id;
    s->uuid = uuid;
    s->name = name;
    zem_log("social_login name: %s, uuid: %s\n", s->name.c_str(), s->uuid.c_str());
    _social_post(EVT_LOGIN);
}

void social_logout() {
    Social* s = _social_get();
    if (!s || !s->signed_in) return;
    zem_log("social_logout: %s\n", s->uuid.c_str());
    _social_post(EVT_LOGOUT);
    if (g_social.social) *g_social.social = Social();
}

std::string social_user_uuid() {
    Social* s = _social_get();
    return s ? s->uuid : std::string();
}

std::string social_user_name() {
    Social* s = _social_get();
    return s ? s->name : std::string();
}

std::string social_user_network() {
    Social* s = _social_get();
    return s ? s->network : std::string();
}

void social_achievement_set(char const* name, double value) {
    if (_social_get()) driver_social_achievment_set(name, value);
}

void social_achievements_reset() {
    if (_social_get()) driver_social_achievements_reset();
}

bool social_achievements_show() { return _social_get() && driver_social_achievements_show(); }

void social_leaderboard_submit(char const* name, double value) {
    if (_social_get()) driver_social_leaderboard_submit(name, value);
}

int social_leaderboard_show(char const* name) {
    return _social_get() ? driver_social_leaderboard_show(name) : 0;
}

var social_friends_get() { return _social_get() ? driver_social_friends_get() : var(VAR_LIST, 0); }

void social_friends_invite() {
    zem_log("social_friends_invite\n");
    driver_social_friends_invite();
}

void social_share(char const* a, char const* b, char const* c) {
    // The texts come from mods: excerpts of them.
    zem_log("social_share: '%s' '%s' '%s'\n", zem_log_excerpt_c(a).c_str(), zem_log_excerpt_c(b).c_str(),
            zem_log_excerpt_c(c).c_str());
    driver_social_share(a, b, c);
}
