// The stand-in home server (tests/standin_home_server.lua) and its match
// server role run as the real program, with their logs, for online-play
// tests; and the join token the account service makes for a password.
#pragma once

#include <string>
#include <vector>

#include "game_client.h"
#include "kestro.h"
#include "md5.h"
#include "server_process.h"
#include "zem_driver.h"

// A server process with its output file.
struct LoggedServer : ServerProcess {
    std::string out;

    void start(std::string const& log, std::vector<std::string> words) {
        out = log;
        ServerProcess::start(std::move(words), out);
    }
    std::string text() const { return driver_file_load(out.c_str()); }
    bool logged(std::string const& s) const { return text().find(s) != std::string::npos; }
};

inline std::string md5hex(std::string const& s) {
    char out[33];
    md5_digest(out, s.data(), (int)s.size());
    return out;
}

// A home server on home_port (password pw) that sends players on to a match
// server on match_port; logs in folder/home.txt and folder/match.txt.
struct StandinServers {
    int home_port = free_udp_port();
    int match_port = free_udp_port();
    LoggedServer home, match;

    void start(std::string const& folder) {
        std::string const mod = std::string(ZEM_SOURCE_DIR) + "/tests/standin_home_server.lua";
        home.start(folder + "/home.txt",
                   {"-headless", "-mod", mod, "-port", std::to_string(home_port), "-password", "pw",
                    "-match_host", "127.0.0.1", "-match_port", std::to_string(match_port)});
        match.start(folder + "/match.txt",
                    {"-headless", "-mod", mod, "-port", std::to_string(match_port), "-role", "match"});
    }
    bool up() const { return home.logged("hosting on") && match.logged("hosting on"); }
};

// Planets in the match model, all or those of the user with owner_uid.
inline int online_planets(Kestro& k, char const* owner_uid = nullptr) {
    int c = 0;
    for (int i = 1; i < k.top; i++) {
        Item const& it = k.items[i];
        if (it.in_use != 1 || !it.has_planet) continue;
        if (!owner_uid || std::string(kestro_item_read(k, it.owner_n).user_uid) == owner_uid) c++;
    }
    return c;
}

// The button item of that name, or 0.
inline int online_button(Kestro& k, std::string const& name) {
    for (int i = 1; i < k.top; i++)
        if (k.items[i].in_use == 1 && k.items[i].has_button && name == k.items[i].button_name) return i;
    return 0;
}
