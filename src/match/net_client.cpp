// The ENet endpoint base and the client side of the transport.
//
// Client peer: connecting -> connected -> joined (challenge answered; the
// outbox flows) -> closed on disconnect. Until joined, queued messages wait
// in the outbox in order. The client keeps exactly one NetPeer, for its
// server, in peers[0]. A join is never given up here: a server that does not
// answer ends it only through ENet's own time-out ("disconnect"); whoever
// started the join (a mod, the player) may stop waiting sooner.
#include <enet/enet.h>

#include <chrono>

#include "net.h"
#include "zem_log.h"

namespace {

struct NetClientState {
    bool enet_ready = false;
};
NetClientState g_netc;

NetPeer* _net_client_peer(NetENet& n) { return n.peers.empty() ? nullptr : n.peers[0]; }

// A peer over loopback (127.0.0.0/8; ENet keeps the address in network
// byte order) gets a goodbye the moment it is sent: there is no wire to lose
// it on. Often it is this very program (the match it hosts, or its own
// client), run by the thread that would wait for it and so unable to answer.
bool _net_peer_on_loopback(ENetAddress const& a) {
    return reinterpret_cast<uint8_t const*>(&a.host)[0] == 127;
}

void _net_send_packet(ENetPeer* ep, std::string const& coded, int flags) {
    ENetPacket* pk = enet_packet_create(coded.data(), coded.size(),
                                        (flags & NET_FLAG_RELIABLE) ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!pk) {
        zem_log("net: out of memory for a %zu-byte packet\n", coded.size());
        return;
    }
    if (enet_peer_send(ep, 0, pk) < 0) enet_packet_destroy(pk);
}

}  // namespace

bool net_enet_startup() {
    if (g_netc.enet_ready) return true;
    if (enet_initialize() != 0) {
        zem_log("An error occurred while initializing ENet.\n");
        return false;
    }
    g_netc.enet_ready = true;
    return true;
}

void NetENet::_free_peers() {
    for (NetPeer* p : peers) {
        if (p->peer) p->peer->data = nullptr;
        delete p;
    }
    peers.clear();
}

void NetENet::deinit() {
    if (!is_open) return;
    int waiting = 0;
    for (NetPeer* p : peers) {
        if (!p->peer || p->peer->state == ENET_PEER_STATE_DISCONNECTED) continue;
        if (p->peer->state == ENET_PEER_STATE_CONNECTED) {
            enet_peer_disconnect(p->peer, 0);
            if (!_net_peer_on_loopback(p->peer->address)) ++waiting;
        } else {
            // Never connected (no server answered yet): nobody waits for a
            // goodbye, so none is awaited.
            enet_peer_reset(p->peer);
        }
    }
    _free_peers();
    if (enet) {
        enet_host_flush(enet);
        // Give the peers elsewhere a moment to acknowledge, so they see a
        // clean close rather than a timeout. Bounded by 500 ms in total.
        auto const start = std::chrono::steady_clock::now();
        int gone = 0;
        ENetEvent ev;
        while (gone < waiting) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start).count();
            if (spent >= 500) break;
            int r = enet_host_service(enet, &ev, enet_uint32(500 - spent));
            if (r <= 0) break;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) ++gone;
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        }
        enet_host_destroy(enet);
        enet = nullptr;
    }
    is_open = 0;
}

NetENet::~NetENet() { NetENet::deinit(); _free_peers(); }

std::string NetENet::get_name(std::string uid_) {
    // Refused peers keep the uid they claimed; they name nobody.
    for (NetPeer* p : peers)
        if (p->state == 1 && p->uid == uid_) return p->name;
    return "";
}

bool NetClient::open() {
    if (is_open) return true;
    if (!net_enet_startup()) return false;
    enet = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!enet) {
        zem_log("An error occurred while trying to create an ENet client host. (2)\n");
        return false;
    }
    enet_host_compress_with_range_coder(enet);
    enet->maximumPacketSize = NET_PACK_MAX;
    enet->maximumWaitingData = NET_PEER_QUEUE_MAX;
    ENetAddress addr;
    if (port < 0 || port > 65535 || enet_address_set_host(&addr, host.c_str()) != 0) {
        zem_log("net: cannot resolve server %s:%d\n", host.c_str(), port);
        enet_host_destroy(enet);
        enet = nullptr;
        return false;
    }
    addr.port = enet_uint16(port);
    ENetPeer* ep = enet_host_connect(enet, &addr, 1, NET_PROTOCOL_VERSION);
    if (!ep) {
        zem_log("net: no free peer to connect to %s:%d\n", host.c_str(), port);
        enet_host_destroy(enet);
        enet = nullptr;
        return false;
    }
    NetPeer* p = new NetPeer();
    p->state = 1;
    p->peer = ep;
    p->since = net_ticks();
    ep->data = p;
    peers.push_back(p);
    is_open = 1;
    return true;
}

void NetClient::loop(int ms) {
    if (!is_open || !enet) return;
    bool closed = false;
    loop_events = 0;
    size_t bytes = 0;
    enet_uint32 wait = enet_uint32(ms < 0 ? 0 : ms);
    ENetEvent ev;
    // Bounded like the server's loop: a server that floods us costs one
    // call's budget per frame, and the rest waits in ENet.
    while (!closed && loop_events < NET_LOOP_EVENTS && bytes < size_t(NET_LOOP_BYTES) && !_inbox_full()) {
        int r = enet_host_service(enet, &ev, wait);
        wait = 0;
        // A service that keeps failing (a server address nothing can be
        // sent to) is said once, not every frame until ENet gives up.
        if (r < 0 && !service_failing_) zem_log("net: client service failed\n");
        if (r != 0) service_failing_ = r < 0;
        if (r <= 0) break;
        ++loop_events;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
            if (ev.data != 0 && ev.data != NET_PROTOCOL_VERSION) {
                char text[80];
                snprintf(text, sizeof text, "incompatible server v%u (you have v%d)",
                         unsigned(ev.data), int(NET_PROTOCOL_VERSION));
                receive("", "error", text);
            }
            receive("", "disconnect", "");
            if (NetPeer* p = _net_client_peer(*this)) {
                p->state = 0;
                p->joined = 0;
            }
            closed = true;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            NetFrame f;
            bool ok = net_parse(ev.packet->data, ev.packet->dataLength, &f);
            enet_packet_destroy(ev.packet);
            if (ok) bytes += NET_HEADER_SIZE + f.payload.size();
            NetPeer* p = _net_client_peer(*this);
            if (!ok) {
                log_drop("short or oversized frame from the server");
            } else if (f.type == "challenge") {
                if (p) {
                    if (!password.empty()) p->token = net_token(password + "|" + f.payload);
                    p->joined = 1;
                }
                receive("", "connect", "");
                // The first frame the server sees from us: it fixes our uid.
                outbox.insert(outbox.begin(), NetMessage("", "", "ping", "", NET_FLAG_RELIABLE));
            } else {
                receive("", f.type, f.payload);
            }
        }
    }
    if (closed) {
        deinit();
        return;
    }
    NetPeer* p = _net_client_peer(*this);
    if (p && p->joined && p->peer) {
        for (NetMessage const& m : outbox) {
            std::string coded;
            if (!net_frame(uid, name, p->token, m.type, m.data, &coded)) {
                net_log(this, "net: message \"%s\" of %zu bytes is too large to send\n", m.type.c_str(),
                        m.data.size());
                continue;
            }
            _net_send_packet(p->peer, coded, m.flags);
        }
        outbox.clear();
    }
    enet_host_flush(enet);
}
