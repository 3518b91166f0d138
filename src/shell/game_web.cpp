// The account-service client; see game_web.h for the protocol.
//
// Invariant: every request in the queue has been handed to it by
// game_web_queue and is deleted exactly once, by game_web_loop when its
// transfer has finished (or by game_web_init/deinit). Handlers may queue new
// requests while the loop walks the queue: the walk is by index and re-reads
// the length, so they are examined in the same walk.
#include "game_web.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "md5.h"
#include "zem_log.h"

namespace {

struct GameWebService {
    std::string host;
    int port;
};

struct GameWebState {
    std::vector<WebRequest*> reqs;
    bool configured;  // the addresses below have been set up
    GameWebService service;
    GameWebService dev_service;
};

GameWebState _gw;

constexpr char const* _DEFAULT_HOST = "api.kestro2.net";
constexpr char const* _DEFAULT_DEV_HOST = "dev.kestro2.net";
constexpr int _HEADER_SIZE = 256;

// The limits outlive game_web_init: a test sets them before the program
// starts. A login carries the documents of one sync (at most 16 MB, base64
// inside JSON) and the news; the store page, a receipt check and a mod's
// answer are small; the terms page is a page of text.
//
// The account-service calls run in the background and wait as long as the
// service keeps sending (the transfer's inactivity time-out ends a silent
// one). The first-run page is the program's only screen until its text
// arrives, so its fetch alone has a deadline for the whole answer.
struct GameWebLimitsState {
    GameWebLimits limits[GAME_WEB_CALLS] = {
        {24 << 20, 0},    // GAME_WEB_ACCOUNT
        {1 << 20, 0},     // GAME_WEB_STORE
        {256 << 10, 0},   // GAME_WEB_RECEIPTS
        {1 << 20, 0},     // GAME_WEB_MOD
        {64 << 10, 5000}, // GAME_WEB_TERMS
    };
};

GameWebLimitsState _gw_limits;

// "host" or "host:port"; an IPv6 literal is written "[addr]:port".
bool _game_web_parse_service(char const* text, GameWebService& out) {
    if (!text || !*text) return false;
    std::string s = text;
    std::string host = s;
    std::string port_text;
    if (s[0] == '[') {
        size_t close = s.find(']');
        if (close == std::string::npos) return false;
        host = s.substr(1, close - 1);
        std::string rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port_text = rest.substr(1);
            if (port_text.empty()) return false;
        }
    } else {
        size_t colon = s.find(':');
        if (colon != std::string::npos) {
            if (s.find(':', colon + 1) != std::string::npos) return false;
            host = s.substr(0, colon);
            port_text = s.substr(colon + 1);
            if (port_text.empty()) return false;
        }
    }
    if (host.empty()) return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '/') return false;
    int port = 80;
    if (!port_text.empty()) {
        if (port_text.size() > 5) return false;
        port = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return false;
    }
    out.host = host;
    out.port = port;
    return true;
}

std::string _game_web_header(WebRequest& req, char const* name) {
    char buf[_HEADER_SIZE];
    if (!req.transfer) return std::string();
    zem_web_get_header(req.transfer, buf, sizeof buf, name);
    return std::string(buf);
}

std::string _game_web_strip(std::string const& s) {
    size_t a = 0;
    size_t b = s.size();
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && ws(s[a])) a++;
    while (b > a && ws(s[b - 1])) b--;
    return s.substr(a, b - a);
}

std::string _game_web_md5(std::string const& s) {
    char out[33];
    md5_digest(out, s.data(), static_cast<int>(s.size()));
    return std::string(out, 32);
}

std::string _game_web_cut(std::string const& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// "X-News" as a number: 0 when empty or not a number, clamped to int.
int _game_web_number(std::string const& s) {
    long v = strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

WebRequest* _game_web_request(GameWebHost& host, std::string const& action, GameWebCall call) {
    WebRequest* req = new WebRequest();
    bool dev = host.debug_server();
    req->host = game_web_service_host(dev);
    req->port = game_web_service_port(dev);
    req->path = game_core_request(host, *req, action);
    GameWebLimits const& lim = game_web_limits(call);
    req->max_body = lim.max_body;
    req->deadline_ms = lim.deadline_ms;
    return req;
}

// A request that could not be used: logged (repeats counted) and dropped.
void _game_web_failed(WebRequest& req, char const* kind, std::string const& line) {
    zem_web_log(kind, "web_loop %p: %s\n", static_cast<void*>(&req), line.c_str());
}

// The defaults, then the environment. Runs on first use too, so the address
// is right even before game_web_init.
void _game_web_configure() {
    if (_gw.configured) return;
    _gw.configured = true;
    _gw.service = GameWebService{_DEFAULT_HOST, 80};
    _gw.dev_service = GameWebService{_DEFAULT_DEV_HOST, 80};
    if (char const* env = getenv("KESTRO_ACCOUNT_SERVICE")) game_web_set_service(env);
    if (char const* env = getenv("KESTRO_ACCOUNT_SERVICE_DEV")) game_web_set_dev_service(env);
}

void _game_web_finish(size_t i) {
    WebRequest* req = _gw.reqs[i];
    if (req->transfer) zem_web_destroy(req->transfer);
    req->transfer = nullptr;
    _gw.reqs.erase(_gw.reqs.begin() + static_cast<long>(i));
    delete req;
}

void _game_web_clear_queue() {
    for (WebRequest* r : _gw.reqs) delete r;
    _gw.reqs.clear();
}

}  // namespace

WebRequest::~WebRequest() {
    if (transfer) zem_web_destroy(transfer);
    transfer = nullptr;
}

std::string WebRequest::urlencode(std::string const& text) {
    if (text.empty()) return std::string();
    int len = static_cast<int>(text.size());
    int need = zem_web_urlencode_len(text.data(), len);
    std::string out(static_cast<size_t>(need), '\0');
    zem_web_urlencode(&out[0], need, text.data(), len);
    out.resize(strlen(out.c_str()));
    return out;
}

std::string WebRequest::get_response() const {
    if (!transfer || !transfer->body || transfer->body_length <= 0) return std::string();
    return std::string(transfer->body, static_cast<size_t>(transfer->body_length));
}

void game_web_init() {
    _game_web_clear_queue();
    _gw.configured = false;
    _game_web_configure();
}

void game_web_deinit() { _game_web_clear_queue(); }

GameWebLimits& game_web_limits(GameWebCall call) {
    int i = call >= 0 && call < GAME_WEB_CALLS ? call : GAME_WEB_MOD;
    return _gw_limits.limits[i];
}

void game_web_limits_reset() { _gw_limits = GameWebLimitsState{}; }

bool game_web_set_service(char const* host_port) {
    _game_web_configure();
    if (!_game_web_parse_service(host_port, _gw.service)) {
        zem_log("account service: invalid address '%s' (host or host:port)", host_port ? host_port : "");
        return false;
    }
    return true;
}

bool game_web_set_dev_service(char const* host_port) {
    _game_web_configure();
    if (!_game_web_parse_service(host_port, _gw.dev_service)) {
        zem_log("account service: invalid developer address '%s' (host or host:port)",
                host_port ? host_port : "");
        return false;
    }
    return true;
}

std::string game_web_service_host(bool debug_server) {
    _game_web_configure();
    GameWebService const& s = debug_server ? _gw.dev_service : _gw.service;
    if (s.host.empty()) return debug_server ? _DEFAULT_DEV_HOST : _DEFAULT_HOST;
    return s.host;
}

int game_web_service_port(bool debug_server) {
    _game_web_configure();
    GameWebService const& s = debug_server ? _gw.dev_service : _gw.service;
    return s.port > 0 ? s.port : 80;
}

std::string game_core_request(GameWebHost& host, WebRequest& req, std::string const& action) {
    (void)req;
    host.settings_sync();
    GameWebIdentity id = host.identity();
    std::string q = host.debug_server() ? "/kestrocom/k2/api.php" : "/k2/api.php";
    q += "?";
    struct Pair {
        char const* key;
        std::string const& value;
    };
    std::string const empty;
    std::string const version = "1";
    std::string const vinfo = host.version_info();
    std::string const osinfo = host.osinfo();
    Pair const pairs[] = {
        {"&_udata=", empty},         {"&_vinfo=", vinfo},       {"&_version=", version},
        {"&_osinfo=", osinfo},       {"&_lid=", id.lid},        {"&_name=", id.web_name},
        {"&_token=", id.web_token},  {"&_passwd=", id.web_passwd}, {"&_udid=", id.udid},
        {"&_suuid=", id.suuid},      {"&_sname=", id.sname},    {"&_action=", action},
    };
    for (Pair const& p : pairs) {
        q += p.key;
        q += WebRequest::urlencode(p.value);
    }
    return q;
}

void game_web_queue(WebRequest* req) {
    if (!req) return;
    if (!req->transfer) {
        req->transfer = zem_web_create(req->host.c_str(), req->port, req->path.c_str(), req->body.data(),
                                       static_cast<int>(req->body.size()), static_cast<int>(req->timeout));
        zem_web_set_limits(req->transfer, req->max_body, req->deadline_ms);
    }
    _gw.reqs.push_back(req);
}

int game_web_queue_size() { return static_cast<int>(_gw.reqs.size()); }

WebRequest* game_web_queued(int index) {
    if (index < 0 || index >= game_web_queue_size()) return nullptr;
    return _gw.reqs[static_cast<size_t>(index)];
}

void game_web_loop(GameWebHost& host) {
    zem_web_log_flush();
    size_t i = 0;
    while (i < _gw.reqs.size()) {
        WebRequest* req = _gw.reqs[i];
        if (!req->transfer || !zem_web_poll(req->transfer)) {
            i++;
            continue;
        }
        zem_web_request* t = req->transfer;
        if (t->error) {
            _game_web_failed(*req, "failure", "failure");
            _game_web_finish(i);
            continue;
        }
        std::string receipt = _game_web_header(*req, "X-Receipt");
        if (!receipt.empty()) game_reliable_remove(receipt);
        std::string response = _game_web_header(*req, "X-Response");
        if (response != "OK") {
            // Any body may come here (a proxy's page, megabytes of noise):
            // the line carries its length and a short cleaned excerpt.
            int length = t->body ? t->body_length : 0;
            char head[64];
            snprintf(head, sizeof head, "' body %d '", zem_web_get_status(t));
            _game_web_failed(*req, "invalid response",
                             "invalid response '" + zem_web_excerpt(response.data(), (int)response.size(), 64) +
                                 head + zem_web_excerpt(t->body, length) + "' (" + std::to_string(length) +
                                 " bytes)");
            _game_web_finish(i);
            continue;
        }
        std::string error = _game_web_header(*req, "X-Error");
        if (!error.empty()) {
            zem_web_log("error", "web_loop %p: error '%s'\n", static_cast<void*>(req),
                        zem_web_excerpt(error.data(), (int)error.size()).c_str());
            host.show_error(error);
            _game_web_finish(i);
            continue;
        }
        game_web_handle(host, *req);
        // The handler may have queued requests; ours is still at index i
        // because new ones are only appended.
        _game_web_finish(i);
    }
}

void game_web_handle(GameWebHost& host, WebRequest& req) {
    std::string type = _game_web_header(req, "X-Type");
    std::string body = req.get_response();
    if (type == "login") {
        game_web_handle_login(host, req);
    } else if (type == "receipts") {
        host.receipts_body(_game_web_strip(body));
    } else if (type == "store") {
        host.store_body(_game_web_strip(body));
    }
    if (host.has_mod()) host.mod_event("api:" + type, body);
}

void game_web_handle_login(GameWebHost& host, WebRequest& req) {
    GameWebLogin login;
    login.uid = _game_web_cut(_game_web_header(req, "X-UID"), 63);
    std::string name = _game_web_header(req, "X-Name");
    login.uname = _game_web_cut(name, 63);
    login.server = _game_web_cut(_game_web_header(req, "X-Server"), 255);
    login.token = _game_web_cut(_game_web_header(req, "X-Token"), 255);
    login.news_count = _game_web_number(_game_web_header(req, "X-News"));
    // Header values may hold any byte but line ends: cleaned for the log.
    zem_log("login: %s %s\n", zem_web_excerpt(login.uid.data(), (int)login.uid.size()).c_str(),
            zem_web_excerpt(login.uname.data(), (int)login.uname.size()).c_str());
    zem_log("login-server: %s\n", zem_web_excerpt(login.server.data(), (int)login.server.size()).c_str());
    GameWebIdentity id = host.identity();
    login.named = !id.name.empty();
    if (!login.named) login.qname = _game_web_cut(name, 63);
    login.login_key = game_web_login_key(login.uid, login.named, id.web_name, id.udid);
    host.set_login(login);
    std::string body = _game_web_strip(req.get_response());
    if (body.size() < 2) return;
    host.login_body(body);
}

void game_web_handle_rank(GameWebHost& host, int rank) {
    zem_log("rank: cur = %d\n", rank);
    if (rank > GAME_WEB_RANK_MAX) {
        zem_log("rank: %d is beyond the last rank, setting %d\n", rank, GAME_WEB_RANK_MAX);
        rank = GAME_WEB_RANK_MAX;
    }
    for (int n = 1; n <= rank; n++) host.achievement("rank" + std::to_string(n), 100.0);
}

int game_web_rank_value(double rank) {
    if (!(rank == rank)) return 0;
    if (rank >= 2147483647.0) return INT_MAX;
    if (rank <= -2147483648.0) return INT_MIN;
    return static_cast<int>(rank);
}

void game_reliable_remove(std::string const& receipt) { (void)receipt; }

std::string game_web_login_key(std::string const& uid, bool named, std::string const& web_name,
                               std::string const& udid) {
    if (named) return _game_web_md5(uid + "|" + _game_web_md5(web_name));
    return _game_web_md5(uid + "|" + udid);
}

void game_web_do_login(GameWebHost& host) {
    host.settings_sync();
    host.clear_account();
    WebRequest* req = _game_web_request(host, "login", GAME_WEB_ACCOUNT);
    std::string rdata = host.store_data_json();
    req->body = "sync=" + WebRequest::urlencode(host.sync_doc()) + "&friends=" + WebRequest::urlencode("");
    game_web_friends();
    req->body += "&rdata=" + WebRequest::urlencode(rdata);
    // Purchase receipts are as good as payment: the log gets their size only.
    zem_log("rdata: %zu bytes\n", rdata.size());
    game_web_queue(req);
    host.one_moment();
}

void game_web_do_action(GameWebHost& host, std::string const& action, std::string const& data, bool from_mod) {
    bool account = !from_mod && (action == "login" || action == "create");
    WebRequest* req = _game_web_request(host, action, account ? GAME_WEB_ACCOUNT : GAME_WEB_MOD);
    req->body = "&data=" + WebRequest::urlencode(data);
    game_web_queue(req);
}

void game_web_receipts(GameWebHost& host) {
    WebRequest* req = _game_web_request(host, "receipts", GAME_WEB_RECEIPTS);
    req->body = "&rdata=" + WebRequest::urlencode(host.store_data_json());
    game_web_queue(req);
}

void game_web_store(GameWebHost& host) {
    WebRequest* req = _game_web_request(host, "store", GAME_WEB_STORE);
    game_web_queue(req);
}

void game_web_friends() { zem_log("player has %d friends\n", 0); }
