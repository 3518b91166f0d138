// The server side of the transport.
//
// Server peer: connected (challenge sent) -> joined on its first accepted
// frame -> removed on disconnect. Access rules:
//   - a connect whose data is not the protocol version is refused (data 12)
//     and gets no peer record;
//   - a frame that is malformed, has no uid, changes uid or name, or carries
//     the wrong token refuses the peer: it is disconnected (data 12), its
//     record goes to state 0, and nothing it sends afterwards is read;
//   - only joined peers in state 1 receive messages, broadcasts included,
//     and only those queued after they joined (loop() sends what was queued
//     before it reads anything new).
// A uid that joins from a second connection drops the older ones ("rejoin");
// the later disconnect of a dropped connection reports no "leave".
// The limits of net.h are applied here: a peer that floods, lets reliable
// data pile up, or does not join in time is cut at once
// (enet_peer_disconnect_now frees its slot without waiting for it) and then
// forgotten exactly as a disconnect would, "leave" included.
//
// ENet slots, and who gives one up for a newcomer:
//   - unfinished handshake: ENet answered a connect and waits for its
//     acknowledgement (ACKNOWLEDGING_CONNECT); no peer record, no event yet.
//     A connect costs the sender one datagram, so these go first: when a
//     connect arrives and no slot is free, the datagram hook resets one,
//     from the address holding the most, its oldest;
//   - leaving: refused or dropped, its goodbye not finished;
//   - waiting: connected (or its connect event not taken yet) and answering
//     the challenge. Only these and the leaving count towards
//     NET_UNJOINED_MAX, so handshakes cannot push them out;
//   - joined: never let go to make room.
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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

// Milliseconds from then to now; a clock that went back gives 0.
uint32_t _net_since(uint32_t now, uint32_t then) {
    return int32_t(now - then) > 0 ? now - then : 0;
}

size_t _net_reliable_bytes(ENetList* list) {
    size_t n = 0;
    for (ENetListIterator it = enet_list_begin(list); it != enet_list_end(list); it = enet_list_next(it)) {
        ENetOutgoingCommand const* c = reinterpret_cast<ENetOutgoingCommand const*>(it);
        if (c->packet && (c->command.header.command & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE))
            n += c->fragmentLength;
    }
    return n;
}

// Reliable data waiting for the peer: not yet sent, or sent and not yet
// acknowledged.
size_t _net_queued(ENetPeer* ep) {
    return _net_reliable_bytes(&ep->outgoingCommands) + _net_reliable_bytes(&ep->sentReliableCommands);
}

// Open servers, for the datagram hook: ENet hands it only the host.
std::vector<NetServer*> g_servers;

// A datagram addressed to no connection yet: ENet reads a connect from it
// and gives it a slot. A compressed one may hold anything, so it counts.
bool _net_connect_attempt(unsigned char const* data, size_t len) {
    if (!data || len < 2) return false;
    uint16_t word = uint16_t(data[0] << 8 | data[1]);
    uint16_t peer_id = word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peer_id != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
    if (word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return true;
    size_t header = (word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
    return len > header && (data[header] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT;
}

// "a.b.c.d:port" of a connection, for the operator's lines.
std::string _net_where(ENetPeer const* ep) {
    if (!ep) return "?";
    char ip[64] = "?";
    if (enet_address_get_host_ip(&ep->address, ip, sizeof ip) != 0) snprintf(ip, sizeof ip, "?");
    char text[96];
    snprintf(text, sizeof text, "%s:%u", ip, unsigned(ep->address.port));
    return text;
}

// Why the system will not let us bind the address: ENet only says that it
// failed, so the same bind is tried on a socket of our own.
std::string _net_bind_reason(ENetAddress const& addr) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return strerror(errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(addr.port);
    a.sin_addr.s_addr = addr.host;  // ENet keeps it in network order
    std::string why = "the system refused the socket";
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) why = strerror(errno);
    close(s);
    return why;
}

}  // namespace

void NetJoinAccounts::_bring_up(Account& a, uint32_t now) {
    double const ms = double(_net_since(now, a.at));
    a.tokens = std::min(double(NET_JOIN_BURST), a.tokens + ms / NET_JOIN_EVERY_MS);
    a.heat = std::max(0.0, a.heat - ms / NET_JOIN_COOL_MS);
    a.at = now;
}

bool NetJoinAccounts::_rested(Account const& a) {
    return a.tokens >= double(NET_JOIN_BURST) && a.heat <= 0;
}

char const* NetJoinAccounts::admit(uint32_t address, std::string const& uid, bool back, uint32_t now) {
    if (!started_) {
        started_ = true;
        all_at_ = swept_ = now;
    }
    all_tokens_ = std::min(double(NET_JOINS_BURST),
                           all_tokens_ + double(_net_since(now, all_at_)) * NET_JOINS_PER_SECOND / 1000.0);
    all_at_ = now;
    auto it = accounts_.find(address);
    if (it == accounts_.end()) {
        if (accounts_.size() >= size_t(NET_JOIN_ACCOUNTS)) _make_room(now);
        it = accounts_.emplace(address, Account()).first;
        it->second.at = now;
    }
    Account& a = it->second;
    _bring_up(a, now);
    uint32_t const hash = uint32_t(std::hash<std::string>()(uid));
    bool known = false;
    for (int i = 0; i < a.uid_count && !known; ++i) known = a.uids[i] == hash;
    // A player coming back after a drop, before or after its old connection
    // has gone, may take its address's tokens into the reserve.
    bool const returns = back || known;
    double const heat = a.heat;
    a.heat = std::min(a.heat + 1, double(2 * NET_JOINED_PER_ADDRESS));
    if (a.tokens < (returns ? 1.0 - NET_JOIN_BURST : 1.0)) return "its address joins more often than it may";
    // An address's first join in a while always goes; the more an address
    // has tried of late, the less of the server's reserve it may use, so a
    // crowd of busy addresses runs dry first and leaves the rest to quiet ones.
    if (heat >= 1) {
        double const share = std::max(0.0, 1.0 - heat / NET_JOINED_PER_ADDRESS);
        if (all_tokens_ < 1.0 - NET_JOINS_BURST * share)
            return "the server takes many joins, and its address has tried often of late";
    }
    a.tokens -= 1;
    all_tokens_ = std::max(all_tokens_ - 1, -2.0 * NET_JOINS_BURST);
    if (!known) {
        a.uids[a.uid_next] = hash;
        a.uid_next = (a.uid_next + 1) % NET_JOIN_BURST;
        a.uid_count = std::min(a.uid_count + 1, int(NET_JOIN_BURST));
    }
    return nullptr;
}

void NetJoinAccounts::sweep(uint32_t now, bool force) {
    if (!force && _net_since(now, swept_) < 1000) return;
    swept_ = now;
    for (auto it = accounts_.begin(); it != accounts_.end();) {
        _bring_up(it->second, now);
        if (_rested(it->second))
            it = accounts_.erase(it);
        else
            ++it;
    }
}

void NetJoinAccounts::_make_room(uint32_t now) {
    sweep(now, true);
    if (accounts_.size() < size_t(NET_JOIN_ACCOUNTS)) return;
    // The coldest quarter goes (least heat, then the most tokens): a
    // forgotten address only looks newer, so a busy one is kept longest.
    struct Cold {
        double heat, tokens;
        uint32_t address;
    };
    std::vector<Cold> all;
    all.reserve(accounts_.size());
    for (auto const& e : accounts_) all.push_back({e.second.heat, e.second.tokens, e.first});
    size_t const drop = all.size() / 4;
    std::nth_element(all.begin(), all.begin() + long(drop), all.end(), [](Cold const& x, Cold const& y) {
        return x.heat != y.heat ? x.heat < y.heat : x.tokens > y.tokens;
    });
    for (size_t i = 0; i < drop; ++i) accounts_.erase(all[i].address);
}

void NetJoinAccounts::clear() {
    accounts_.clear();
    all_tokens_ = NET_JOINS_BURST;
    started_ = false;
}

bool NetServer::open() {
    if (is_open) return true;
    if (!net_enet_startup()) return false;
    ENetAddress addr;
    addr.host = ENET_HOST_ANY;
    if (!host.empty() && enet_address_set_host(&addr, host.c_str()) != 0) {
        zem_log("net: cannot resolve the address %s to listen on\n", host.c_str());
        return false;
    }
    open_error.clear();
    if (port < 0 || port > 65535) {
        zem_log("An error occurred while trying to create an ENet server host. (1)\n");
        open_error = "no such port";
        zem_log("net: cannot listen on UDP port %d: %s\n", port, open_error.c_str());
        return false;
    }
    addr.port = enet_uint16(port);
    enet = enet_host_create(&addr, NET_SERVER_PEERS, 1, 0, 0);
    if (!enet) {
        zem_log("An error occurred while trying to create an ENet server host. (1)\n");
        open_error = _net_bind_reason(addr);
        zem_log("net: cannot listen on UDP port %d: %s\n", port, open_error.c_str());
        return false;
    }
    enet_host_compress_with_range_coder(enet);
    enet->duplicatePeers = NET_PEERS_PER_ADDRESS;
    enet->maximumPacketSize = NET_PACK_MAX;
    enet->maximumWaitingData = NET_PEER_BYTES;
    handshakes_.assign(enet->peerCount, Handshake());
    enet->intercept = &NetServer::_intercept;
    if (std::find(g_servers.begin(), g_servers.end(), this) == g_servers.end()) g_servers.push_back(this);
    if (port == 0) {
        ENetAddress bound;
        if (enet_socket_get_address(enet->socket, &bound) == 0) port = bound.port;
    }
    is_open = 1;
    return true;
}

void NetServer::deinit() {
    joined_.clear();
    join_accounts_.clear();
    senders_.clear();
    NetENet::deinit();
}

NetServer::~NetServer() {
    if (enet) enet->intercept = nullptr;
    g_servers.erase(std::remove(g_servers.begin(), g_servers.end(), this), g_servers.end());
}

int NetServer::_intercept(ENetHost* host, ENetEvent* ev) {
    (void)ev;
    if (!_net_connect_attempt(host->receivedData, host->receivedDataLength)) return 0;
    for (NetServer* s : g_servers) {
        if (s->enet != host) continue;
        s->_make_room_for_connect(net_ticks());
        break;
    }
    return 0;  // ENet reads the datagram as always
}

void NetServer::_refuse(NetPeer* p, char const* why) {
    ++frames_refused;
    ++frames_dropped;
    net_log(this, "net: refused %s (uid \"%s\"): %s\n", _net_where(p->peer).c_str(), zem_log_safe(p->uid).c_str(),
            why);
    p->state = 0;
    p->since = net_ticks();
    if (p->peer) enet_peer_disconnect(p->peer, NET_PROTOCOL_VERSION);
}

void NetServer::_drop(NetPeer* p, char const* why) {
    net_log(this, "net: disconnecting peer \"%s\" at %s: %s\n", zem_log_safe(p->uid).c_str(),
            _net_where(p->peer).c_str(), why);
    ENetPeer* ep = p->peer;
    _forget(p);
    if (ep) enet_peer_disconnect_now(ep, NET_PROTOCOL_VERSION);
}

namespace {

// A slot in use by a connection that has no peer record: its handshake is
// under way, or it was refused at its connect and has not left.
bool _net_slot_unrecorded(ENetPeer const* ep) {
    return ep->state != ENET_PEER_STATE_DISCONNECTED && ep->data == nullptr;
}

// ENet answered the connect and waits for the other side to acknowledge.
bool _net_slot_unfinished(ENetPeer const* ep) { return ep->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT; }

// The handshake finished; the connect event has not been taken yet.
bool _net_slot_connecting(ENetPeer const* ep) {
    return ep->state == ENET_PEER_STATE_CONNECTION_PENDING || ep->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
}

}  // namespace

void NetServer::_note_handshakes(uint32_t now) {
    if (!enet) return;
    for (size_t i = 0; i < enet->peerCount && i < handshakes_.size(); ++i) {
        ENetPeer const* ep = &enet->peers[i];
        Handshake& h = handshakes_[i];
        if (!_net_slot_unrecorded(ep)) {
            h.seen = false;
        } else if (!h.seen || h.connect_id != ep->connectID) {
            h.seen = true;
            h.connect_id = ep->connectID;
            h.since = now;
            h.order = ++handshake_order_;
        }
    }
}

// ENet slots without a record (a handshake that began and never finished:
// the other side sent its connect and went quiet; or a connection refused
// at its connect that never acknowledges its goodbye) are reset after the
// deadline: they never reach the peer list, so nothing else would free them
// before ENet's own half-minute timeout.
void NetServer::_expire_handshakes(uint32_t now) {
    if (!enet) return;
    _note_handshakes(now);
    for (size_t i = 0; i < enet->peerCount && i < handshakes_.size(); ++i) {
        ENetPeer* ep = &enet->peers[i];
        Handshake& h = handshakes_[i];
        if (!h.seen || _net_since(now, h.since) <= uint32_t(NET_JOIN_DEADLINE_MS)) continue;
        net_log(this, "net: reset a connection at %s whose handshake did not finish\n", _net_where(ep).c_str());
        enet_peer_reset(ep);
        h.seen = false;
    }
}

void NetServer::_make_room_for_connect(uint32_t now) {
    if (!enet || handshakes_.size() < enet->peerCount) return;
    // Most connects find a free slot: ENet takes that one.
    for (size_t i = 0; i < enet->peerCount; ++i)
        if (enet->peers[i].state == ENET_PEER_STATE_DISCONNECTED) return;
    _note_handshakes(now);
    // Unfinished handshakes by address; failing those, refused connections
    // that have not left.
    struct Slot {
        uint32_t address;
        uint64_t order;
        size_t index;
    };
    std::vector<Slot> unfinished;
    unfinished.reserve(enet->peerCount);
    Slot leaving{0, 0, 0};
    bool any_leaving = false;
    for (size_t i = 0; i < enet->peerCount; ++i) {
        ENetPeer const* ep = &enet->peers[i];
        if (!_net_slot_unrecorded(ep)) continue;
        Slot s{ep->address.host, handshakes_[i].order, i};
        if (_net_slot_unfinished(ep)) {
            unfinished.push_back(s);
        } else if (!_net_slot_connecting(ep) && (!any_leaving || s.order < leaving.order)) {
            leaving = s;
            any_leaving = true;
        }
    }
    Slot const* pick = any_leaving ? &leaving : nullptr;
    if (!unfinished.empty()) {
        // The address holding the most gives up its oldest (on a tie, the
        // oldest of those addresses): a flood from a few addresses pays for
        // itself, and a newcomer's own handshake is spared meanwhile.
        std::sort(unfinished.begin(), unfinished.end(), [](Slot const& a, Slot const& b) {
            return a.address != b.address ? a.address < b.address : a.order < b.order;
        });
        size_t best = 0, best_count = 0;
        for (size_t i = 0; i < unfinished.size();) {
            size_t j = i;
            while (j < unfinished.size() && unfinished[j].address == unfinished[i].address) ++j;
            size_t n = j - i;
            if (n > best_count || (n == best_count && unfinished[i].order < unfinished[best].order)) {
                best = i;
                best_count = n;
            }
            i = j;
        }
        pick = &unfinished[best];
    }
    if (!pick) return;  // every slot has joined or waits to: ENet refuses the connect
    ENetPeer* ep = &enet->peers[pick->index];
    net_log(this, "net: reset a connection at %s %s, as a newcomer needs its slot\n", _net_where(ep).c_str(),
            _net_slot_unfinished(ep) ? "whose handshake has not finished" : "that is leaving");
    enet_peer_reset(ep);
    handshakes_[pick->index].seen = false;
}

void NetServer::_make_room(uint32_t now, NetPeer const* keep) {
    if (!enet) return;
    _note_handshakes(now);
    for (;;) {
        // Who holds a slot without having joined, and who of them goes
        // first: one already leaving, else the one that has waited longest
        // (on a tie the earlier in the peer list, then in slot order).
        // Unfinished handshakes neither count nor go here: a newcomer's
        // connect takes one's slot when it needs it, so they are room.
        size_t room = 0, waiting = 0;
        NetPeer* pick = nullptr;
        size_t pick_slot = 0;
        bool picked = false, pick_going = false;
        uint32_t pick_age = 0;
        auto consider = [&](bool going, uint32_t age, NetPeer* p, size_t slot) {
            ++waiting;
            if (p && p == keep) return;
            if (picked && !(going && !pick_going) && !(going == pick_going && age > pick_age)) return;
            picked = true;
            pick_going = going;
            pick_age = age;
            pick = p;
            pick_slot = slot;
        };
        for (NetPeer* p : peers)
            if (!p->joined || p->state != 1) consider(p->state != 1, _net_since(now, p->since), p, 0);
        for (size_t i = 0; i < enet->peerCount; ++i) {
            ENetPeer* ep = &enet->peers[i];
            if (ep->state == ENET_PEER_STATE_DISCONNECTED || (_net_slot_unrecorded(ep) && _net_slot_unfinished(ep))) {
                ++room;
            } else if (_net_slot_unrecorded(ep)) {
                Handshake const* h = i < handshakes_.size() ? &handshakes_[i] : nullptr;
                bool seen = h && h->seen && h->connect_id == ep->connectID;
                consider(!_net_slot_connecting(ep), seen ? _net_since(now, h->since) : 0, nullptr, i);
            }
        }
        if (!picked) return;
        bool overdue = pick_going || pick_age >= uint32_t(NET_WAIT_GRACE_MS);
        bool crowded = waiting > size_t(NET_UNJOINED_MAX) ||
                       (room < size_t(NET_SLOTS_SPARE) && waiting > 1 && overdue);
        if (!crowded) return;
        if (pick) {
            _drop(pick, pick_going ? "it is leaving and a newcomer needs its slot"
                                   : "it waited longest to join while too many wait");
        } else {
            ENetPeer* ep = &enet->peers[pick_slot];
            net_log(this, "net: reset a connection at %s that holds a slot without joining, while too many do\n",
                    _net_where(ep).c_str());
            enet_peer_reset(ep);
            if (pick_slot < handshakes_.size()) handshakes_[pick_slot].seen = false;
        }
    }
}

// Peers that have not joined in time, and refused or dropped ones that do
// not finish leaving, give their slot back; then crowds waiting to join
// make room.
void NetServer::_expire() {
    uint32_t now = net_ticks();
    join_accounts_.sweep(now);
    _expire_handshakes(now);
    for (size_t i = 0; i < peers.size();) {
        NetPeer* p = peers[i];
        bool waiting = !p->joined || p->state != 1;
        if (waiting && _net_since(now, p->since) > uint32_t(NET_JOIN_DEADLINE_MS)) {
            _drop(p, p->state == 1 ? "did not join in time" : "did not leave in time");
            continue;  // p is gone; the same position holds the next one
        }
        ++i;
    }
    _make_room(now);
}

void NetServer::_check_queues() {
    for (size_t i = 0; i < peers.size();) {
        NetPeer* p = peers[i];
        if (p->peer && _net_queued(p->peer) > size_t(NET_PEER_QUEUE_MAX)) {
            _drop(p, "too much reliable data waiting for it");
            continue;
        }
        ++i;
    }
}

void NetServer::_handle_connect(ENetPeer* ep, uint32_t data) {
    if (data != NET_PROTOCOL_VERSION) {
        net_log(this, "net: refused %s: protocol v%u (this server speaks v%d)\n", _net_where(ep).c_str(),
                unsigned(data), int(NET_PROTOCOL_VERSION));
        ep->data = nullptr;
        enet_peer_disconnect(ep, NET_PROTOCOL_VERSION);
        return;
    }
    int waiting = 0;
    for (NetPeer* q : peers)
        if (!q->joined && q->peer && q->peer->address.host == ep->address.host) ++waiting;
    if (waiting >= NET_UNJOINED_PER_ADDRESS) {
        net_log(this, "net: refused %s: %d from that address are still joining\n", _net_where(ep).c_str(),
                waiting);
        ep->data = nullptr;
        enet_peer_disconnect_now(ep, NET_PROTOCOL_VERSION);
        return;
    }
    NetPeer* p = new NetPeer();
    p->state = 1;
    p->peer = ep;
    p->since = net_ticks();
    p->window = p->since;
    ep->data = p;
    peers.push_back(p);
    enet_peer_throttle_configure(ep, 5000, 0, 0);
    if (!password.empty()) p->challenge = _net_challenge();
    std::string coded;
    if (net_frame("", "", "", "challenge", p->challenge, &coded)) {
        ENetPacket* pk = enet_packet_create(coded.data(), coded.size(), ENET_PACKET_FLAG_RELIABLE);
        if (pk && enet_peer_send(ep, 0, pk) < 0) enet_packet_destroy(pk);
    }
    _make_room(p->since, p);
}

void NetServer::_handle_disconnect(ENetPeer* ep) {
    NetPeer* p = _net_peer_of(ep);
    if (p) _forget(p);
}

void NetServer::_forget(NetPeer* p) {
    // Only joined peers count: a refused stranger claiming the same uid
    // must not hide a real player's departure. The leave is queued while
    // the record is there, so it carries the player's name and address.
    int same = 0;
    for (NetPeer* q : peers)
        if (q->joined && q->uid == p->uid) ++same;
    if (p->joined && same == 1) {
        _queue(p, "leave", "");
        joins_.erase(p->uid);
    }
    if (p->peer) p->peer->data = nullptr;
    auto known = joined_.find(p->uid);
    if (known != joined_.end() && known->second == p) joined_.erase(known);
    p->peer = nullptr;
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i] == p) {
            peers.erase(peers.begin() + long(i));
            break;
        }
    }
    delete p;
}

size_t NetServer::_handle_receive(ENetPeer* ep, unsigned char const* bytes, size_t len) {
    NetPeer* p = _net_peer_of(ep);
    if (!p || p->state != 1) return 0;  // refused or unknown: no access
    uint32_t now = net_ticks();
    if (_net_since(now, p->window) >= 1000) {
        p->window = now;
        p->window_frames = 0;
        p->window_bytes = 0;
    }
    NetFrame f;
    if (!net_parse(bytes, len, &f)) {
        _refuse(p, "short or oversized frame from a client");
        return 0;
    }
    size_t decoded = NET_HEADER_SIZE + f.payload.size();
    p->window_frames += 1;
    p->window_bytes += decoded;
    if (p->window_frames > NET_PEER_FRAMES || p->window_bytes > size_t(NET_PEER_BYTES)) {
        _drop(p, "it sends more than its share");
        return decoded;
    }
    if (p->uid.empty()) {
        p->uid = f.uid;
        p->name = f.name;
        if (p->uid.empty()) {
            _refuse(p, "frame without a uid");
            return decoded;
        }
    }
    if (f.type == "disconnect") {
        p->state = 0;
        p->since = now;
        enet_peer_disconnect(ep, NET_PROTOCOL_VERSION);
        return decoded;
    }
    if (f.uid != p->uid || f.name != p->name) {
        _refuse(p, "frame with another uid or name");
        return decoded;
    }
    if (!password.empty()) {
        if (p->token.empty()) {
            std::string t1 = net_token(password + "|" + p->uid + "|" + p->name);
            p->token = net_token(t1 + "|" + p->challenge);
        }
        if (f.token != p->token) {
            _refuse(p, "wrong token");
            return decoded;
        }
    }
    if (!p->joined) {
        // Players and watchers behind one address: a few addresses must not
        // hold every slot. A rejoin replaces a connection, so it never counts.
        bool rejoin = false;
        for (NetPeer* q : peers)
            if (q != p && q->joined && q->state == 1 && q->uid == p->uid) rejoin = true;
        if (!rejoin && joined_from(ep->address.host) >= NET_JOINED_PER_ADDRESS) {
            _refuse(p, "its address holds as many joined connections as one may");
            return decoded;
        }
        if (char const* why = join_accounts_.admit(ep->address.host, p->uid, rejoin, now)) {
            _refuse(p, why);
            return decoded;
        }
        p->joined = 1;
        joined_[p->uid] = p;
        int same = 0;
        for (NetPeer* q : peers)
            if (q->joined && q->uid == p->uid) ++same;
        if (same > 1) {
            net_log(this, "going to disconnect extras...\n");
            for (size_t i = 0; i < peers.size(); ++i) {
                NetPeer* q = peers[i];
                if (q == p || !q->joined || q->uid != p->uid) continue;
                net_log(this, "disconnecting: %d\n", int(i));
                q->state = 0;
                q->since = now;
                if (q->peer) enet_peer_disconnect(q->peer, 0);
            }
            _queue(p, "rejoin", "");
        } else {
            _queue(p, "join", "");
        }
        // Never 0, which stands for "not joined".
        if (++join_serial_ == 0) ++join_serial_;
        joins_[p->uid] = join_serial_;
    }
    // The transport's own events: a client naming them would fake an
    // arrival or a departure to the match.
    if (f.type == "join" || f.type == "rejoin" || f.type == "leave") {
        log_drop("a client sent a transport event type");
        return decoded;
    }
    _queue(p, f.type, std::move(f.payload));
    return decoded;
}

void NetServer::_queue(NetPeer const* p, std::string type, std::string data) {
    if (p->peer) senders_[p->uid] = p->peer->address.host;
    receive(p->uid, std::move(type), std::move(data));
    inbox.back().name = p->name;
}

bool NetServer::sender_address(std::string const& uid_, uint32_t* host_out) const {
    auto known = senders_.find(uid_);
    if (known != senders_.end()) {
        *host_out = known->second;
        return true;
    }
    return joined_address(uid_, host_out);
}

int NetServer::joined_from(uint32_t address_host) const { return int(joined_uids_from(address_host).size()); }

NetPeer* NetServer::_joined_peer(std::string const& uid_) const {
    auto known = joined_.find(uid_);
    if (known == joined_.end()) return nullptr;
    NetPeer* p = known->second;
    return p->joined && p->state == 1 && p->peer ? p : nullptr;
}

std::string NetServer::get_name(std::string uid_) {
    NetPeer const* p = _joined_peer(uid_);
    return p ? p->name : std::string();
}

std::vector<std::string> NetServer::joined_uids_from(uint32_t address_host) const {
    std::vector<std::string> uids;
    for (NetPeer const* q : peers)
        if (q->joined && q->state == 1 && q->peer && q->peer->address.host == address_host) uids.push_back(q->uid);
    return uids;
}

bool NetServer::joined_address(std::string const& uid_, uint32_t* host_out) const {
    NetPeer const* p = _joined_peer(uid_);
    if (!p) return false;
    *host_out = p->peer->address.host;
    return true;
}

void NetServer::_flush_outbox() {
    ENetPacket* pk = nullptr;
    NetMessage const* built = nullptr;  // what pk holds
    auto done_with_packet = [&] {
        // ENet counts references: a packet no peer took is ours to free.
        if (pk && pk->referenceCount == 0) enet_packet_destroy(pk);
        pk = nullptr;
        built = nullptr;
    };
    for (NetMessage const& m : outbox) {
        if (!built || m.type != built->type || m.flags != built->flags || m.data != built->data) {
            done_with_packet();
            std::string coded = net_build(m);
            if (coded.empty()) {
                net_log(this, "net: message \"%s\" of %zu bytes is too large to send\n", m.type.c_str(),
                        m.data.size());
                continue;
            }
            pk = enet_packet_create(coded.data(), coded.size(),
                                    (m.flags & NET_FLAG_RELIABLE) ? ENET_PACKET_FLAG_RELIABLE : 0);
            if (!pk) {
                zem_log("net: out of memory for a %zu-byte packet\n", coded.size());
                continue;
            }
            built = &m;
        }
        if (!m.uid.empty()) {
            if (NetPeer* p = _joined_peer(m.uid)) enet_peer_send(p->peer, 0, pk);
            continue;
        }
        for (NetPeer* p : peers)
            if (p->state == 1 && p->joined && p->peer) enet_peer_send(p->peer, 0, pk);
    }
    done_with_packet();
    outbox.clear();
}

namespace {

net_stop_fn g_wait_stop = nullptr;
constexpr enet_uint32 kWaitSlice = 100;  // ms between questions to g_wait_stop

// enet_host_service waiting up to wait ms, in slices when someone may ask
// the wait to end.
int _service(ENetHost* enet, ENetEvent* ev, enet_uint32 wait) {
    if (!g_wait_stop || wait <= kWaitSlice) return enet_host_service(enet, ev, wait);
    auto const start = std::chrono::steady_clock::now();
    for (;;) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                         .count();
        enet_uint32 left = spent < (long long)wait ? wait - enet_uint32(spent) : 0;
        int r = enet_host_service(enet, ev, left < kWaitSlice ? left : kWaitSlice);
        if (r != 0 || left <= kWaitSlice || g_wait_stop()) return r;
    }
}

}  // namespace

void net_set_wait_stop(net_stop_fn fn) { g_wait_stop = fn; }

void NetServer::loop(int ms) {
    if (!is_open || !enet) return;
    // Every message has been read: where they came from is of no more use.
    if (inbox.empty()) senders_.clear();
    _expire();
    // What was queued before this call goes to the peers joined before it:
    // a peer that joins below must not get the match's deltas ahead of the
    // reset and full records its join brings.
    _flush_outbox();
    loop_events = 0;
    size_t bytes = 0;
    enet_uint32 wait = enet_uint32(ms < 0 ? 0 : ms);
    ENetEvent ev;
    while (loop_events < NET_LOOP_EVENTS && bytes < size_t(NET_LOOP_BYTES) && !_inbox_full()) {
        int r = _service(enet, &ev, wait);
        wait = 0;
        if (r < 0) zem_log("net: server service failed\n");
        if (r <= 0) break;
        ++loop_events;
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: _handle_connect(ev.peer, ev.data); break;
            case ENET_EVENT_TYPE_DISCONNECT: _handle_disconnect(ev.peer); break;
            case ENET_EVENT_TYPE_RECEIVE:
                bytes += _handle_receive(ev.peer, ev.packet->data, ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                break;
            default: break;
        }
    }
    _flush_outbox();
    _check_queues();
    enet_host_flush(enet);
}
