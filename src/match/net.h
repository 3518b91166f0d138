// Match message transport over ENet (UDP).
//
// A Net endpoint has an inbox and an outbox. Game code queues messages with
// send(), calls loop() once per frame, and drains what arrived with poll().
//
// Wire unit: one ENet packet on channel 0 holds one run-length coded frame:
//
//   offset  size  field
//        0    16  uid    NUL-padded text, at most 15 characters
//       16    16  name   NUL-padded text, at most 15 characters
//       32    16  token  NUL-padded text, at most 15 characters
//       48    16  type   NUL-padded text, at most 15 characters
//       64     n  payload, any bytes
//
// Client frames carry the client's uid, name, token and the type; server
// frames carry only the type. A receiver forces NUL at bytes 15, 31, 47 and
// 63 before reading the texts. Frames shorter than 64 bytes are malformed.
//
// Admission: the ENet connect data must be the protocol version (12). The
// server then sends "challenge" (a random number as text when it has a
// password, else empty); the client answers every later frame with
// token = md5hex(password + "|" + challenge)[0..15). The server expects
// md5hex(md5hex(server_password + "|" + uid + "|" + name)[0..15) + "|" +
// challenge)[0..15). A peer that has not passed this ("joined") gets no
// messages and none of its frames reach the inbox.
//
// Limits that keep one peer from stalling or starving the other side (all
// far above what an honest match uses):
//   - one loop call handles at most NET_LOOP_EVENTS events and about
//     NET_LOOP_BYTES decoded bytes; the rest waits in ENet for the next call;
//   - while the unread inbox holds NET_INBOX_MAX messages or NET_INBOX_BYTES
//     bytes, loop takes no new events;
//   - server: a peer that sends more than NET_PEER_FRAMES frames or
//     NET_PEER_BYTES decoded bytes within one second, or has more than
//     NET_PEER_QUEUE_MAX bytes of reliable data waiting to go to it, is
//     dropped; so is a connection that has not joined NET_JOIN_DEADLINE_MS
//     after it connected (or after it was refused). The deadline is the
//     server's alone: a client waits for its join as long as ENet tries;
//   - server: one address holds at most NET_PEERS_PER_ADDRESS connections,
//     of which at most NET_JOINED_PER_ADDRESS may have joined (a join past
//     that is refused), and a handshake that has not finished NET_JOIN_DEADLINE_MS after it
//     began gives its slot back (half-open connections cannot fill the
//     server);
//   - server: connections that hold a slot without having joined (waiting
//     to answer the challenge, or refused or leaving) are bounded. At most
//     NET_UNJOINED_PER_ADDRESS from one address wait to join (a newer one is
//     refused). Past NET_UNJOINED_MAX of them in all, the one that has
//     waited longest is let go (those already leaving first); so is one
//     that has waited NET_WAIT_GRACE_MS or more while fewer than
//     NET_SLOTS_SPARE slots are free (or held by unfinished handshakes) and
//     another waits too. An honest client answers within a round trip, so
//     crowds from many addresses cannot keep a newcomer out, and joiners
//     arriving together at a nearly full server are not let go; joined
//     connections are never let go to make room;
//   - server: a transport handshake costs its sender one datagram and need
//     never finish, so an unfinished one goes before anything else: when a
//     connect arrives and every slot is taken, the address holding the most
//     unfinished handshakes loses its oldest (the newcomer takes the slot),
//     and they do not count towards NET_UNJOINED_MAX. A flood of them
//     churns its own share and cannot push out a connection answering the
//     challenge; only a flood from more addresses than there are slots
//     shortens every handshake's life (to about the slots over the flood's
//     rate), so a joiner slower than that to acknowledge is lost;
//   - ENet itself takes no packet larger than a frame can be (NET_PACK_MAX)
//     and holds at most NET_PEER_BYTES of a peer's unfinished packets (the
//     client: NET_PEER_QUEUE_MAX), so fragments of a huge packet that never
//     completes cannot pin memory;
//   - server: joins in time. Each join runs the match's join and leave
//     (a seat, a fresh match when it empties), so an address pays for its
//     joins from an account of NET_JOIN_BURST tokens, one back every
//     NET_JOIN_EVERY_MS: a household's players or a match's players coming
//     back at once get in, a crowd of fresh uids churning does not. A uid
//     that is joined at the moment or joined from that address of late (a
//     player back after a drop, before or after its old connection goes)
//     may also use a reserve of as many tokens again, so it gets back in at
//     once. All addresses together share NET_JOINS_BURST tokens, one back
//     every 1/NET_JOINS_PER_SECOND s; an address's heat (the joins it tried
//     of late, each cooling over NET_JOIN_COOL_MS) decides who goes when
//     they run low: an address's first join in a while always goes, a hot
//     one only while enough is left for the colder ones, so the crowd's
//     busiest addresses are refused and a quiet newcomer is not. A join past
//     either is refused as one past NET_JOINED_PER_ADDRESS. At most
//     NET_JOIN_ACCOUNTS addresses keep an account (one that has refilled
//     and cooled is forgotten; past that the coldest go);
//   - server: the transport's own event types ("join", "rejoin", "leave")
//     from a client are dropped, so the match never mistakes them for real
//     arrivals and departures.
// Every drop is logged through the endpoint's line limit; a refusal names
// the peer's address and the reason.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;

enum {
    NET_PROTOCOL_VERSION = 12,
    NET_HEADER_SIZE = 64,
    NET_FIELD_SIZE = 16,
    NET_PACK_MAX = 65536,  // largest coded or decoded frame
    NET_FLAG_RELIABLE = 1,
    NET_LOOP_EVENTS = 512,
    NET_LOOP_BYTES = 4 << 20,
    NET_INBOX_MAX = 16384,
    NET_INBOX_BYTES = 64 << 20,
    NET_PEER_FRAMES = 1000,
    NET_PEER_BYTES = 4 << 20,
    NET_PEER_QUEUE_MAX = 16 << 20,
    NET_JOIN_DEADLINE_MS = 5000,
    NET_UNJOINED_PER_ADDRESS = 4,
    NET_UNJOINED_MAX = 64,  // connections waiting to join, from all addresses
    NET_SLOTS_SPARE = 8,    // free slots kept for newcomers while others wait
    NET_WAIT_GRACE_MS = 3000,  // more than an honest client needs to answer
    NET_PEERS_PER_ADDRESS = 32,
    NET_JOINED_PER_ADDRESS = 16,  // players and watchers behind one address
    NET_SERVER_PEERS = 256,       // connections a server takes at once
    NET_LOG_LINES = 5,  // lines a peer can cause per second and endpoint
    // Joins in time (see the limits above): an address's account.
    NET_JOIN_BURST = 2 * NET_JOINED_PER_ADDRESS,  // new uids an address may join at once
    NET_JOIN_EVERY_MS = 1000,                     // and then one every so often
    NET_JOIN_COOL_MS = 60000,                     // an attempt's weight in an address's heat lasts this long
    NET_JOIN_ACCOUNTS = 8192,                     // addresses with an account at most
    // The whole server's joins, from all addresses together.
    NET_JOINS_BURST = 128,
    NET_JOINS_PER_SECOND = 64,
};

struct NetMessage {
    std::string uid;
    std::string name;
    std::string type;
    std::string data;  // may hold NUL bytes
    int flags = 0;     // bit 0: reliable
    int reserved = 0;

    NetMessage() = default;
    NetMessage(std::string uid_, std::string name_, std::string type_, std::string data_,
               int flags_);
};

// One ENet connection. A server keeps one per client, a client one for its
// server. state: 1 connected, 0 refused or being dropped (no access).
struct NetPeer {
    int state = 0;
    int joined = 0;
    ENetPeer* peer = nullptr;
    std::string uid;
    std::string name;
    std::string challenge;
    std::string token;
    // Server bookkeeping: when it connected or was refused, and what it
    // sent in the current one-second window.
    uint32_t since = 0;
    uint32_t window = 0;
    int window_frames = 0;
    size_t window_bytes = 0;
};

class Net {
public:
    int is_open = 0;
    int lag = 0;  // ms, written by the client sync
    std::string uid;
    std::string name;
    std::string password;
    std::vector<NetMessage> inbox;
    int inbox_read = 0;
    std::vector<NetMessage> outbox;
    std::string host;
    int port = 0;

    Net() = default;
    Net(Net const&) = delete;
    Net& operator=(Net const&) = delete;

    // Starts the endpoint. Returns false (after one log line) when the ENet
    // host or the connection could not be made; the endpoint stays closed
    // and may be opened again later.
    virtual bool open() { return false; }
    // Services the transport, waiting at most ms for the first event.
    virtual void loop(int ms) { (void)ms; }
    virtual void deinit() {}
    virtual std::string get_name(std::string uid_) { (void)uid_; return ""; }
    virtual bool is_local() { return false; }
    virtual int count_peers() { return 0; }
    virtual ~Net() = default;

    void init(std::string host_, int port_, std::string uid_, std::string name_,
              std::string password_);
    // An empty uid means every client (server side) or the server (client).
    void send(std::string uid_, std::string type, std::string data, int flags);
    // The chat and mod form: type "message", empty uid.
    void send(std::string data, int flags);
    void receive(std::string uid_, std::string type, std::string data);
    // Moves the next unread inbox message to out; false when none is left.
    bool poll(NetMessage* out);

    // Logs a line that a peer's traffic caused: at most NET_LOG_LINES per
    // second per endpoint; the rest are counted and reported in one line
    // later. Use through net_log(net, format, ...).
    void log_limited(char const* file, int line, char const* function, char const* format, ...)
        __attribute__((format(printf, 5, 6)));
    // Logs a dropped or refused frame through the same limit.
    void log_drop(char const* why);

    // A number that changes each time the transport lets uid join ("join"
    // or "rejoin"; frames a peer sends with those types do not count), and
    // 0 while no joined peer has that uid. Only uids with a joined peer are
    // kept, so the table never outgrows the peer list.
    uint32_t join_serial(std::string const& uid_) const;
    size_t join_table_size() const { return joins_.size(); }
    // Unread inbox bytes (payloads).
    size_t inbox_bytes() const { return inbox_bytes_; }
    // Events handled by the last loop call.
    int loop_events = 0;
    // Frames dropped (log_drop) and, on a server, peers refused for a bad
    // frame, since the endpoint was made. An honest match keeps both at 0.
    uint32_t frames_dropped = 0;
    uint32_t frames_refused = 0;

protected:
    uint32_t drop_window_ = 0;
    int drop_lines_ = 0;
    int drop_quiet_ = 0;
    size_t inbox_bytes_ = 0;
    std::map<std::string, uint32_t> joins_;  // uid -> serial of its last join
    uint32_t join_serial_ = 0;
    bool _inbox_full() const;
};

#define net_log(net, ...) (net)->log_limited(__FILE__, __LINE__, __func__, __VA_ARGS__)

class NetENet : public Net {
public:
    ENetHost* enet = nullptr;
    std::vector<NetPeer*> peers;  // owned

    // Disconnects every peer (data 0), waits up to 500 ms for those not on
    // loopback to go, destroys the host. Safe to call when closed.
    void deinit() override;
    std::string get_name(std::string uid_) override;
    int count_peers() override { return int(peers.size()); }
    ~NetENet() override;

protected:
    void _free_peers();
};

class NetClient : public NetENet {
public:
    bool open() override;
    void loop(int ms) override;

private:
    bool service_failing_ = false;  // said once until the service works again
};

// A client of a match hosted by this same program: the client sync leaves
// the shared model alone.
class NetLocal : public NetClient {
public:
    bool is_local() override { return true; }
};

// Joins paid for by their address, and by the whole server (see "joins in
// time" above). Each address that joined or tried to of late has an account:
// tokens (NET_JOIN_BURST, one back every NET_JOIN_EVERY_MS; a uid joined at
// the moment or joined from there of late, a return, may take the tokens down
// to -NET_JOIN_BURST), its heat (one for each join it tried, cooling by one
// every NET_JOIN_COOL_MS) and the uids it joined last. The server's own
// tokens (NET_JOINS_BURST, NET_JOINS_PER_SECOND back) run out for the
// hottest addresses first: one whose heat has cooled below one always goes;
// a hotter one may take them below zero, to -NET_JOINS_BURST for the
// coldest and less the hotter it is, not at all from a heat of
// NET_JOINED_PER_ADDRESS on. Accounts that have refilled and cooled are
// forgotten; past NET_JOIN_ACCOUNTS the coldest quarter goes (a forgotten
// address only looks newer). Times are net_ticks() milliseconds.
class NetJoinAccounts {
public:
    // Decides on a join of uid from address: nullptr when it may go (it is
    // charged), else why not. back: uid is joined at the moment (a rejoin).
    // Every attempt warms its address.
    char const* admit(uint32_t address, std::string const& uid, bool back, uint32_t now);
    // Forgets the accounts that have refilled and cooled, at most once a
    // second unless forced.
    void sweep(uint32_t now, bool force = false);
    size_t size() const { return accounts_.size(); }
    void clear();

private:
    struct Account {
        double tokens = NET_JOIN_BURST;
        double heat = 0;
        uint32_t at = 0;  // when tokens and heat were last brought up to date
        uint32_t uids[NET_JOIN_BURST] = {};  // hashes of the uids joined last, a ring
        int uid_count = 0;
        int uid_next = 0;
    };
    std::unordered_map<uint32_t, Account> accounts_;
    double all_tokens_ = NET_JOINS_BURST;
    uint32_t all_at_ = 0;
    bool started_ = false;
    uint32_t swept_ = 0;
    static void _bring_up(Account& a, uint32_t now);
    static bool _rested(Account const& a);
    void _make_room(uint32_t now);
};

class NetServer : public NetENet {
public:
    // Binds the port on every address, or on `host` when it is set. Port 0
    // lets the system choose; `port` then holds the port actually bound.
    // On failure the log says why (the system's reason, such as an address
    // already in use) and `open_error` holds that reason.
    bool open() override;
    void loop(int ms) override;
    void deinit() override;
    // The name of uid's joined connection ("" when none), found by uid.
    std::string get_name(std::string uid_) override;
    std::string open_error;
    ~NetServer() override;

    // The IPv4 address (ENet's host word, network byte order) of uid's
    // joined connection, for the match's own per-address limits; false when
    // no joined connection has that uid. Never part of a message: mods do
    // not learn the players' addresses.
    bool joined_address(std::string const& uid_, uint32_t* host_out) const;
    // Addresses with a join account (bounded by NET_JOIN_ACCOUNTS).
    size_t join_accounts() const { return join_accounts_.size(); }
    // The IPv4 address of the connection that queued the newest inbox message
    // of uid, while the inbox still holds messages to read (a departure's
    // "leave" included, after its connection is gone); else that of uid's
    // joined connection. What a message makes the program write is charged
    // to where it came from. False when neither is known. Never part of a
    // message.
    bool sender_address(std::string const& uid_, uint32_t* host_out) const;
    // Joined connections from that address, players and watchers.
    int joined_from(uint32_t address_host) const;
    // The uids of the joined connections from that address.
    std::vector<std::string> joined_uids_from(uint32_t address_host) const;

private:
    // The joined connection of each uid, so that a message for one player
    // finds its connection without a walk through every peer. An entry may
    // outlive its connection's access (refused, or replaced by a rejoin);
    // _joined_peer checks that, and _forget removes the entry with its peer.
    std::unordered_map<std::string, NetPeer*> joined_;
    NetPeer* _joined_peer(std::string const& uid_) const;
    // uid -> the address its newest queued message came from; forgotten once
    // every message has been read, so it never outgrows the inbox.
    std::unordered_map<std::string, uint32_t> senders_;
    // Queues a message of p's to the inbox under p's uid and name, and notes
    // where it came from.
    void _queue(NetPeer const* p, std::string type, std::string data);
    // ENet's hook for every datagram the server receives, before ENet reads
    // it: a connect that would find no free slot gets one (see
    // _make_room_for_connect). Never consumes the datagram.
    static int _intercept(ENetHost* host, ENetEvent* ev);
    void _handle_connect(ENetPeer* ep, uint32_t data);
    void _handle_disconnect(ENetPeer* ep);
    // Decoded bytes of the frame (0 when it was not read).
    size_t _handle_receive(ENetPeer* ep, unsigned char const* bytes, size_t len);
    void _refuse(NetPeer* p, char const* why);
    // Cuts the connection at once (the slot is free again) and forgets the
    // peer as a disconnect would, "leave" included.
    void _drop(NetPeer* p, char const* why);
    void _forget(NetPeer* p);
    void _expire();
    // Notes when each slot without a record was first seen.
    void _note_handshakes(uint32_t now);
    void _expire_handshakes(uint32_t now);
    // A connect has arrived and every slot is taken: resets an unfinished
    // handshake (from the address holding the most, its oldest), else the
    // longest-known refused connection that has not left. Joined and
    // waiting connections keep their slots (ENet then refuses the connect).
    void _make_room_for_connect(uint32_t now);
    // Lets the longest-waiting connections go while too many wait or the
    // last free slots are taken (see the limits above); never keep, the
    // connection just taken. Unfinished handshakes are room here, not
    // waiting connections.
    void _make_room(uint32_t now, NetPeer const* keep = nullptr);
    void _check_queues();
    // Sends the outbox. A run of messages with the same type, data and
    // flags (one line to many players) is built into one packet that every
    // recipient shares.
    void _flush_outbox();

    // Per ENet slot without a peer record (a handshake under way, or a
    // connection refused at its connect that has not left): which
    // connection it is and when it was first seen.
    struct Handshake {
        uint32_t connect_id = 0;
        uint32_t since = 0;
        uint64_t order = 0;  // the order in which slots were first seen
        bool seen = false;
    };
    std::vector<Handshake> handshakes_;
    uint64_t handshake_order_ = 0;
    NetJoinAccounts join_accounts_;
};

// Run-length coding of frames. A control byte c >= 0x80 repeats the next
// byte (c & 0x7F) times; c < 0x80 copies the next c bytes. Both fail and
// leave out empty when the coded or the plain text would pass NET_PACK_MAX
// (the plain text is what the receiver checks); the caller logs
// (through the endpoint's line limit when a peer's data caused it).
bool net_pack(std::string const& in, std::string* out);
bool net_unpack(std::string const& in, std::string* out);
// Convenience forms: the coded text, or "" on failure.
std::string net_pack(std::string const& in);
std::string net_unpack(std::string const& in);

// A server frame for the message (type at byte 48, payload from 64), packed.
// "" when it does not fit the packing limit.
std::string net_build(NetMessage const& m);

// A frame with all four header texts, packed; false when too large.
bool net_frame(std::string const& uid, std::string const& name, std::string const& token,
               std::string const& type, std::string const& data, std::string* out);

// A received frame, decoded and split. False for a frame that does not
// decode or is shorter than the header.
struct NetFrame {
    std::string uid, name, token, type, payload;
};
bool net_parse(unsigned char const* bytes, size_t len, NetFrame* out);

// The first 15 characters of md5hex(text), the token length of the
// challenge.
std::string net_token(std::string const& text);

// Reads count numbers separated by spaces from a message's text (strtod's
// syntax; fields after the count-th are ignored). Each must be finite and
// lie strictly between lo and hi; it is stored truncated toward zero. False
// when one is missing, malformed or out of bounds (out may be partly
// written then).
bool net_read_numbers(std::string const& text, int count, double lo, double hi, long long* out);

// Initialises the ENet library once per run; false (logged) on failure.
bool net_enet_startup();

// Millisecond clock of the transport and the match (the hold-until times of
// the item records too): zem_ticks, the steady clock since the program's
// start, near enough; not the machine's boot, whose milliseconds leave the
// int range of the hold-until times after 25 days. Tests set it through
// zem_clock_set.
uint32_t net_ticks();

// Asked about every 100 ms while a server waits for traffic (an idle
// dedicated server waits up to a second): true ends the wait, so a stop
// request is seen at once. Null (the default) waits the whole time.
typedef bool (*net_stop_fn)();
void net_set_wait_stop(net_stop_fn fn);
