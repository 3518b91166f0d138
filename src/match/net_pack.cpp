// Frame coding and the endpoint base. The run-length coder is byte exact
// with what peers already send (see net.h for the control bytes); the only
// departure is that neither direction ever truncates: a result that would
// pass NET_PACK_MAX bytes is refused whole.
#include "net.h"

#include <enet/enet.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "md5.h"
#include "zem_clock.h"
#include "zem_log.h"

namespace {

// The copy stops one byte short of the field, and net_frame starts from a zero-filled header, so a
// zero always ends the text. Longer text is cut without notice.
void _net_put_field(std::string& frame, size_t at, std::string const& text) {
    size_t n = text.size() < NET_FIELD_SIZE - 1 ? text.size() : NET_FIELD_SIZE - 1;
    memcpy(&frame[at], text.data(), n);
}

// Needs a full field in memory. A field with no zero in it still ends after NET_FIELD_SIZE - 1
// bytes.
std::string _net_get_field(unsigned char const* f) {
    size_t n = 0;
    while (n < NET_FIELD_SIZE - 1 && f[n]) ++n;
    return std::string(reinterpret_cast<char const*>(f), n);
}

}  // namespace

NetMessage::NetMessage(std::string uid_, std::string name_, std::string type_, std::string data_,
                       int flags_)
    : uid(std::move(uid_)), name(std::move(name_)), type(std::move(type_)),
      data(std::move(data_)), flags(flags_) {}

uint32_t net_ticks() { return uint32_t(zem_ticks()); }

// Example: "aaab" becomes 83 'a' 01 'b', a repeat of three and then a literal of one.
bool net_pack(std::string const& in, std::string* out) {
    out->clear();
    // The receiver refuses a frame that unpacks past the limit (and the
    // server its sender with it), so such a frame is never sent, however
    // well it codes.
    if (in.size() > NET_PACK_MAX) return false;
    unsigned char const* b = reinterpret_cast<unsigned char const*>(in.data());
    size_t const n = in.size();
    size_t i = 0;
    while (i < n) {
        if (i + 1 < n && b[i + 1] == b[i]) {
            // The count has seven bits, so a run of 200 goes out as two repeats, 127 (FF) and 73
            // (C9).
            size_t k = 1;
            while (k < 127 && i + k < n && b[i + k] == b[i]) ++k;
            out->push_back(char(0x80 | k));
            out->push_back(char(b[i]));
            i += k;
        } else {
            size_t len = 1;
            while (len < 127 && i + len < n) {
                size_t j = i + len;
                // Only three equal bytes end a literal. "abbc" stays one literal of 5 coded bytes;
                // stopping at the pair would cost 6.
                if (j + 2 < n && b[j] == b[j + 1] && b[j] == b[j + 2]) break;
                ++len;
            }
            out->push_back(char(len));
            out->append(in, i, len);
            i += len;
        }
        // Input within the limit can still fail here, as a literal adds one byte for up to 127.
        if (out->size() > NET_PACK_MAX) {
            out->clear();
            return false;
        }
    }
    return true;
}

// Fails only on size: damaged input yields whatever can be decoded, so callers must check the
// result's length themselves.
bool net_unpack(std::string const& in, std::string* out) {
    out->clear();
    unsigned char const* b = reinterpret_cast<unsigned char const*>(in.data());
    size_t const n = in.size();
    size_t i = 0;
    while (i < n) {
        unsigned c = b[i++];
        if (c & 0x80) {
            if (i >= n) break;  // a repeat with no byte to repeat
            size_t k = c & 0x7F;
            // Tested before appending, because two coded bytes can grow into 127.
            if (out->size() + k > NET_PACK_MAX) goto too_big;
            out->append(k, char(b[i]));
            ++i;
        } else {
            size_t k = c;
            if (k > n - i) k = n - i;  // a literal cut short yields what is there
            if (out->size() + k > NET_PACK_MAX) goto too_big;
            out->append(in, i, k);
            i += k;
        }
    }
    return true;
too_big:
    out->clear();
    return false;
}

// A refusal comes back as an empty string, just as empty input does; use the two-argument form to
// tell them apart.
std::string net_pack(std::string const& in) {
    std::string out;
    net_pack(in, &out);
    return out;
}

std::string net_unpack(std::string const& in) {
    std::string out;
    net_unpack(in, &out);
    return out;
}

bool net_frame(std::string const& uid, std::string const& name, std::string const& token,
               std::string const& type, std::string const& data, std::string* out) {
    std::string frame(NET_HEADER_SIZE, '\0');
    _net_put_field(frame, 0, uid);
    _net_put_field(frame, 16, name);
    _net_put_field(frame, 32, token);
    _net_put_field(frame, 48, type);
    frame += data;
    return net_pack(frame, out);
}

// With uid, name and token blank the frame is the same for every receiver, which lets
// _flush_outbox share one packet. The header makes a good frame non-empty, so an empty result
// means too large.
std::string net_build(NetMessage const& m) {
    std::string out;
    net_frame("", "", "", m.type, m.data, &out);
    return out;
}

// The length test must come before the field reads. On failure *out is left untouched.
bool net_parse(unsigned char const* bytes, size_t len, NetFrame* out) {
    std::string raw;
    if (!net_unpack(std::string(reinterpret_cast<char const*>(bytes), len), &raw)) return false;
    if (raw.size() < NET_HEADER_SIZE) return false;
    unsigned char const* h = reinterpret_cast<unsigned char const*>(raw.data());
    out->uid = _net_get_field(h);
    out->name = _net_get_field(h + 16);
    out->token = _net_get_field(h + 32);
    out->type = _net_get_field(h + 48);
    out->payload.assign(raw, NET_HEADER_SIZE, std::string::npos);
    return true;
}

// Cut to 15 characters so that it fits its header field with the closing zero; a token shortened
// in transit would not match the server's.
std::string net_token(std::string const& text) {
    char hex[33];
    md5_digest(hex, text.data(), int(text.size()));
    return std::string(hex, 15);
}

// Both bounds are exclusive and must lie within long long for the cast. Fractions are dropped and
// text after the last number is ignored: "12 7.9" with count 2 gives 12 and 7. On failure, earlier
// entries of out may already be written.
bool net_read_numbers(std::string const& text, int count, double lo, double hi, long long* out) {
    char const* p = text.c_str();
    char const* end = p + text.size();
    for (int i = 0; i < count; ++i) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) return false;
        char* stop = nullptr;
        double v = strtod(p, &stop);
        if (stop == p || !std::isfinite(v) || v <= lo || v >= hi) return false;
        out[i] = static_cast<long long>(v);
        p = stop;
    }
    return true;
}

void Net::init(std::string host_, int port_, std::string uid_, std::string name_,
               std::string password_) {
    host = std::move(host_);
    port = port_;
    uid = std::move(uid_);
    name = std::move(name_);
    password = std::move(password_);
    is_open = 0;
}

void Net::send(std::string uid_, std::string type, std::string data, int flags) {
    // Looked up before uid_ is moved away on the next line.
    std::string n = get_name(uid_);
    outbox.emplace_back(std::move(uid_), std::move(n), std::move(type), std::move(data), flags);
}

void Net::send(std::string data, int flags) { send("", "message", std::move(data), flags); }

void Net::receive(std::string uid_, std::string type, std::string data) {
    // May find no name for a peer that is not joined, so NetServer::_queue sets the name again
    // afterwards.
    std::string n = get_name(uid_);
    inbox_bytes_ += data.size();
    inbox.emplace_back(std::move(uid_), std::move(n), std::move(type), std::move(data), 0);
}

bool Net::poll(NetMessage* out) {
    if (inbox_read < 0 || size_t(inbox_read) >= inbox.size()) {
        inbox.clear();
        inbox_read = 0;
        inbox_bytes_ = 0;
        return false;
    }
    // Each message is read once: hand it over rather than copy its payload.
    NetMessage& next = inbox[size_t(inbox_read++)];
    // The size is taken before the move empties the message; the clamp keeps the unsigned total
    // from wrapping.
    inbox_bytes_ -= next.data.size() < inbox_bytes_ ? next.data.size() : inbox_bytes_;
    *out = std::move(next);
    // Clearing on the last read, not on the next poll, lets NetServer::loop see an empty inbox and
    // forget its senders.
    if (size_t(inbox_read) >= inbox.size()) {
        inbox.clear();
        inbox_read = 0;
        inbox_bytes_ = 0;
    }
    return true;
}

// Both loops stop taking events while this holds, leaving the rest in ENet. Messages already read
// do not count.
bool Net::_inbox_full() const {
    size_t unread = inbox_read >= 0 && size_t(inbox_read) < inbox.size() ? inbox.size() - size_t(inbox_read) : 0;
    return unread >= NET_INBOX_MAX || inbox_bytes_ >= size_t(NET_INBOX_BYTES);
}

uint32_t Net::join_serial(std::string const& uid_) const {
    auto it = joins_.find(uid_);
    return it == joins_.end() ? 0 : it->second;
}

void Net::log_limited(char const* file, int line, char const* function, char const* format, ...) {
    uint32_t now = net_ticks();
    // Unsigned subtraction survives the tick counter wrapping: from 0xFFFFFF00 to 5 is 261 ms.
    if (now - drop_window_ >= 1000) {
        // The count of suppressed lines appears only when a later call opens a new window.
        if (drop_quiet_ > 0) zem_log("net: %d more lines caused by peers not logged\n", drop_quiet_);
        drop_window_ = now;
        drop_lines_ = 0;
        drop_quiet_ = 0;
    }
    if (drop_lines_ >= NET_LOG_LINES) {
        ++drop_quiet_;
        return;
    }
    ++drop_lines_;
    va_list args;
    va_start(args, format);
    std::string text = zem_vformat(format, args);
    va_end(args);
    // Passed as an argument, so a percent sign in a peer's text is not read as a format.
    _zem_iprintf(file, line, function, 0, "%s", text.c_str());
}

void Net::log_drop(char const* why) {
    // Counted even when the log limit swallows the line.
    ++frames_dropped;
    net_log(this, "net: dropped frame: %s\n", why);
}
