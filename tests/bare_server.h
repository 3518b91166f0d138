// A bare server for tests of the client: the transport's own server with no
// mod behind it, sending what the test says.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net.h"

// The messages of one frame from a bare server, kind and payload each.
using BareSent = std::vector<std::pair<std::string, std::string>>;

// Hands `client` one frame's messages from `bare`: sent together to uid
// (once the server has heard the join, which sets uid), then both ends
// serviced until all of them are in the client's inbox, or 200 rounds pass.
inline void bare_deliver(NetServer& bare, std::string& uid, Net* client, BareSent const& sent) {
    if (!uid.empty())
        for (auto const& m : sent) bare.send(uid, m.first, m.second, NET_FLAG_RELIABLE);
    for (int i = 0; i < 200 && client; i++) {
        bare.loop(1);
        NetMessage m;
        while (bare.poll(&m))
            if (m.type == "join") uid = m.uid;
        client->loop(1);
        if (client->inbox.size() - size_t(client->inbox_read) >= sent.size()) break;
    }
}
