// The server side of the transport.
//
// Server peer: connected (challenge sent) -> joined on its first accepted
// frame -> removed on disconnect. Access rules:
//   - a connect whose data is not the protocol version is refused (data 12)
//     and gets no peer record;
//   - a frame that is malformed, has no uid, changes uid or name, or carries
//     the wrong token refuses the peer: it is disconnected (data 12), its
//     record goes to state 0, and nothing it sends afterwards is read;
//   - only joined peers in state 1 receive messages, broadcasts included.
// A uid that joins from a second connection drops the older ones ("rejoin");
// the later disconnect of a dropped connection reports no "leave".
#include <enet/enet.h>

#include <cstdio>
#include <random>

#include "net.h"
#include "zem_log.h"

namespace {

// A challenge the peer cannot predict from earlier ones.
std::string _net_challenge() {
    std::random_device rd;
    char text[16];
    snprintf(text, sizeof text, "%d", int(rd() & 0x7FFFFFFF));
    return text;
}

NetPeer* _net_peer_of(ENetPeer* ep) { return ep ? static_cast<NetPeer*>(ep->data) : nullptr; }

}  // namespace

bool NetServer::open() {
    if (is_open) return true;
    if (!net_enet_startup()) return false;
    ENetAddress addr;
    addr.host = ENET_HOST_ANY;
    if (!host.empty() && enet_address_set_host(&addr, host.c_str()) != 0) {
        zem_log("net: cannot resolve the address %s to listen on\n", host.c_str());
        return false;
    }
    if (port < 0 || port > 65535) {
        zem_log("An error occurred while trying to create an ENet server host. (1)\n");
        return false;
    }
    addr.port = enet_uint16(port);
    enet = enet_host_create(&addr, 256, 1, 0, 0);
    if (!enet) {
        zem_log("An error occurred while trying to create an ENet server host. (1)\n");
        return false;
    }
    enet_host_compress_with_range_coder(enet);
    if (port == 0) {
        ENetAddress bound;
        if (enet_socket_get_address(enet->socket, &bound) == 0) port = bound.port;
    }
    is_open = 1;
    return true;
}

void NetServer::_refuse(NetPeer* p, char const* why) {
    log_drop(why);
    p->state = 0;
    if (p->peer) enet_peer_disconnect(p->peer, NET_PROTOCOL_VERSION);
}

void NetServer::_handle_connect(ENetPeer* ep, uint32_t data) {
    if (data != NET_PROTOCOL_VERSION) {
        ep->data = nullptr;
        enet_peer_disconnect(ep, NET_PROTOCOL_VERSION);
        return;
    }
    NetPeer* p = new NetPeer();
    p->state = 1;
    p->peer = ep;
    ep->data = p;
    peers.push_back(p);
    enet_peer_throttle_configure(ep, 5000, 0, 0);
    if (!password.empty()) p->challenge = _net_challenge();
    std::string coded;
    if (net_frame("", "", "", "challenge", p->challenge, &coded)) {
        ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
        if (pk && enet_peer_send(ep, 0, pk) < 0) enet_packet_destroy(pk);
    }
}

void NetServer::_handle_disconnect(ENetPeer* ep) {
    NetPeer* p = _net_peer_of(ep);
    if (!p) return;
    ep->data = nullptr;
    // Only joined peers count: a refused stranger claiming the same uid
    // must not hide a real player's departure.
    int same = 0;
    for (NetPeer* q : peers)
        if (q->joined && q->uid == p->uid) ++same;
    if (p->joined && same == 1) receive(p->uid, "leave", "");
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i] == p) {
            peers.erase(peers.begin() + long(i));
            break;
        }
    }
    delete p;
}

void NetServer::_handle_receive(ENetPeer* ep, unsigned char const* bytes, size_t len) {
    NetPeer* p = _net_peer_of(ep);
    if (!p || p->state != 1) return;  // refused or unknown: no access
    NetFrame f;
    if (!net_parse(bytes, len, &f)) {
        _refuse(p, "short or oversized frame from a client");
        return;
    }
    if (p->uid.empty()) {
        p->uid = f.uid;
        p->name = f.name;
        if (p->uid.empty()) {
            _refuse(p, "frame without a uid");
            return;
        }
    }
    if (f.type == "disconnect") {
        p->state = 0;
        enet_peer_disconnect(ep, NET_PROTOCOL_VERSION);
        return;
    }
    if (f.uid != p->uid || f.name != p->name) {
        _refuse(p, "frame with another uid or name");
        return;
    }
    if (!password.empty()) {
        if (p->token.empty()) {
            std::string t1 = net_token(password + "|" + p->uid + "|" + p->name);
            p->token = net_token(t1 + "|" + p->challenge);
        }
        if (f.token != p->token) {
            _refuse(p, "wrong token");
            return;
        }
    }
    if (!p->joined) {
        p->joined = 1;
        int same = 0;
        for (NetPeer* q : peers)
            if (q->joined && q->uid == p->uid) ++same;
        if (same > 1) {
            zem_log("going to disconnect extras...\n");
            for (size_t i = 0; i < peers.size(); ++i) {
                NetPeer* q = peers[i];
                if (q == p || !q->joined || q->uid != p->uid) continue;
                zem_log("disconnecting: %d\n", int(i));
                q->state = 0;
                if (q->peer) enet_peer_disconnect(q->peer, 0);
            }
            receive(p->uid, "rejoin", "");
        } else {
            receive(p->uid, "join", "");
        }
    }
    receive(p->uid, f.type, f.payload);
}

void NetServer::_flush_outbox() {
    for (NetMessage const& m : outbox) {
        std::string coded = net_build(m);
        if (coded.empty()) {
            zem_log("net: message \"%s\" of %zu bytes is too large to send\n", m.type.c_str(),
                    m.data.size());
            continue;
        }
        ENetPacket* pk = enet_packet_create(
            coded.data(), coded.size(), (m.flags & NET_FLAG_RELIABLE) ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (!pk) {
            zem_log("net: out of memory for a %zu-byte packet\n", coded.size());
            continue;
        }
        // One packet shared by every recipient; ENet counts references.
        for (NetPeer* p : peers) {
            if (p->state != 1 || !p->joined || !p->peer) continue;
            if (!m.uid.empty() && p->uid != m.uid) continue;
            enet_peer_send(p->peer, 0, pk);
        }
        if (pk->referenceCount == 0) enet_packet_destroy(pk);
    }
    outbox.clear();
}

void NetServer::loop(int ms) {
    if (!is_open || !enet) return;
    ENetEvent ev;
    int r = enet_host_service(enet, &ev, enet_uint32(ms < 0 ? 0 : ms));
    while (r > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: _handle_connect(ev.peer, ev.data); break;
            case ENET_EVENT_TYPE_DISCONNECT: _handle_disconnect(ev.peer); break;
            case ENET_EVENT_TYPE_RECEIVE:
                _handle_receive(ev.peer, ev.packet->data, ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                break;
            default: break;
        }
        r = enet_host_service(enet, &ev, 0);
    }
    if (r < 0) zem_log("net: server service failed\n");
    _flush_outbox();
    enet_host_flush(enet);
}
