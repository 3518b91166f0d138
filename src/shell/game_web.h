// The account-service client: builds requests carrying the player's identity,
// queues them, polls them once a frame and dispatches each good reply by its
// "X-Type" header.
//
// Protocol (HTTP/1.0 to the configured service, GET or form POST):
//   path  "/k2/api.php" ("/kestrocom/k2/api.php" on the developer host)
//   query "?" then "&_udata=" "&_vinfo=" "&_version=" "&_osinfo=" "&_lid="
//         "&_name=" "&_token=" "&_passwd=" "&_udid=" "&_suuid=" "&_sname="
//         "&_action=", each followed by its percent-encoded value
//   reply headers, checked in this order: "X-Receipt" (acknowledged),
//         "X-Response" (must be exactly "OK"), "X-Error" (shown, not
//         dispatched), "X-Type" ("login", "receipts", "store", or anything:
//         every good reply also reaches the mod as "api:" + type)
//   login headers "X-UID", "X-Name", "X-Server", "X-Token", "X-News"; login
//         body {"html", "sync", "rank", "valid"}
//
// The client reaches the rest of the program only through GameWebHost, so the
// protocol runs the same against the real game and against tests. Requests in
// the queue are owned by it and deleted once finished.
//
// Every request keeps the reply body its kind allows (GameWebLimits): a
// larger reply fails like a refused connection. A request waits as long as
// the service keeps sending; one silent for the transfer's time-out (30 s)
// fails. A failed transfer or a reply without "X-Response: OK" is logged and
// dropped; the player is shown nothing. Log lines about broken replies carry
// the status, the length and a short cleaned excerpt, and their repeats are
// counted (zem_web_log).
#pragma once

#include <string>
#include <vector>

#include "zem_web.h"

// One request to the account service; owns its transfer.
class WebRequest {
public:
    std::string host;
    int port = 0;
    std::string path = "/";
    std::string body;  // non-empty: form POST; empty: GET
    float timeout = 30.0f;
    // The reply body kept and the time the whole request may take, 0 for
    // no such limit (zem_web_set_limits); the request kinds set them from
    // GameWebLimits.
    int max_body = ZEM_WEB_MAX_REPLY;
    int deadline_ms = 0;
    zem_web_request* transfer = nullptr;

    WebRequest() = default;
    virtual ~WebRequest();
    WebRequest(WebRequest const&) = delete;
    WebRequest& operator=(WebRequest const&) = delete;

    // Letters and digits kept, every other byte "%xx".
    static std::string urlencode(std::string const& text);
    // The reply body as received (any bytes), empty without a transfer.
    std::string get_response() const;
};

// The identity values sent with every request.
struct GameWebIdentity {
    std::string lid;
    std::string web_name;
    std::string web_token;
    std::string web_passwd;
    std::string udid;
    std::string suuid;  // social-layer user id
    std::string sname;  // social-layer user name
    std::string name;   // the typed login name; non-empty means a named account
};

// The login reply's header values, already cut to the fields they go to.
struct GameWebLogin {
    std::string uid;     // at most 63 characters
    std::string uname;   // at most 63
    std::string server;  // at most 255
    std::string token;   // at most 255
    int news_count = 0;
    bool named = false;      // a named account: qname and email are cleared
    std::string qname;       // quick play: the assigned name (at most 63)
    std::string login_key;   // 32 lower-case hex characters
};

// What the client needs from the rest of the program.
class GameWebHost {
public:
    virtual ~GameWebHost() = default;
    // Re-derives the identity fields (game_settings_sync).
    virtual void settings_sync() = 0;
    virtual GameWebIdentity identity() = 0;
    // The developer server switch.
    virtual bool debug_server() { return false; }
    virtual std::string version_info() { return "1.9.6-Desktop-OSX-REZ"; }
    virtual std::string osinfo() { return "OSX"; }
    // The document "sync.dat" as text, empty when missing.
    virtual std::string sync_doc() = 0;
    // JSON text of the store's receipts and validation map.
    virtual std::string store_data_json() = 0;
    // Clears uid and uname before a login.
    virtual void clear_account() = 0;
    // Stores a login reply's identity and sets logged_in.
    virtual void set_login(GameWebLogin const& login) = 0;
    // Tells the top screen a login is under way.
    virtual void one_moment() = 0;
    // Shows an error text (the error screen; nothing when headless).
    virtual void show_error(std::string const& text) = 0;
    // A login reply body (stripped, at least 2 characters): its "html",
    // "sync", "rank" (through game_web_handle_rank) and "valid" members.
    virtual void login_body(std::string const& body) = 0;
    // The stripped bodies of "receipts" and "store" replies.
    virtual void receipts_body(std::string const& body) = 0;
    virtual void store_body(std::string const& body) = 0;
    // Sets one social-layer achievement.
    virtual void achievement(std::string const& name, double value) = 0;
    // True when a mod host runs; mod_event hands it {"type", "value"}.
    virtual bool has_mod() = 0;
    virtual void mod_event(std::string const& type, std::string const& value) = 0;
};

// What one kind of request may cost: the reply body it keeps and the time
// from its start to the whole reply (0: none; only the inactivity time-out).
struct GameWebLimits {
    int max_body;
    int deadline_ms;
};

enum GameWebCall {
    GAME_WEB_ACCOUNT,   // login and account creation: identity, news, documents
    GAME_WEB_STORE,     // the store page
    GAME_WEB_RECEIPTS,  // receipt validation
    GAME_WEB_MOD,       // every call a mod makes (k2_api_call), whatever its action
    GAME_WEB_TERMS,     // the first-run page's terms text
    GAME_WEB_CALLS
};

// The limits of a kind, for the request kinds and the first-run page; tests
// may change them (game_web_limits_reset puts the defaults back; neither
// game_web_init nor game_web_deinit touches them).
GameWebLimits& game_web_limits(GameWebCall call);
void game_web_limits_reset();

// Ranks that have an achievement ("rank1" .. "rank64"); a reported rank
// above this sets the achievements that exist and no more.
constexpr int GAME_WEB_RANK_MAX = 64;

// Resets the module: empties (and deletes) the queue and reads the service
// configuration from the environment: KESTRO_ACCOUNT_SERVICE and
// KESTRO_ACCOUNT_SERVICE_DEV, each "host" or "host:port" (port 80 when
// absent).
void game_web_init();
void game_web_deinit();

// Service configuration; false (logged, unchanged) for an invalid text.
bool game_web_set_service(char const* host_port);
bool game_web_set_dev_service(char const* host_port);
std::string game_web_service_host(bool debug_server);
int game_web_service_port(bool debug_server);

// Path and query string for one action; re-derives the identity first.
std::string game_core_request(GameWebHost& host, WebRequest& req, std::string const& action);

// Starts the transfer (with the request's limits) when the request has none
// and appends it to the queue, which owns it from then on.
void game_web_queue(WebRequest* req);
int game_web_queue_size();
// The request at this place in the queue (still owned by it), or null.
WebRequest* game_web_queued(int index);

// Polls every queued request once; handles and deletes the finished ones in
// queue order. A failed transfer or an invalid reply is logged and dropped.
void game_web_loop(GameWebHost& host);
void game_web_handle(GameWebHost& host, WebRequest& req);
void game_web_handle_login(GameWebHost& host, WebRequest& req);
// Logs the rank and sets "rank1" .. "rankN" (N capped to GAME_WEB_RANK_MAX).
void game_web_handle_rank(GameWebHost& host, int rank);
// A reply's "rank" number as an int: truncated toward zero, NaN as 0, values
// beyond the int range clamped (converting them directly is undefined).
int game_web_rank_value(double rank);
// Does nothing in this build: receives every non-empty "X-Receipt" header.
void game_reliable_remove(std::string const& receipt);

// The per-login key: MD5 hex of uid + "|" + MD5 hex of web_name for a named
// account, of uid + "|" + udid for quick play.
std::string game_web_login_key(std::string const& uid, bool named, std::string const& web_name,
                               std::string const& udid);

// The request kinds. "login" and "create" from the program's own screens
// are account calls (GAME_WEB_ACCOUNT); a mod's call (from_mod) takes the
// mods' bounds whatever its action, as does any other action.
void game_web_do_login(GameWebHost& host);
void game_web_do_action(GameWebHost& host, std::string const& action, std::string const& data,
                        bool from_mod = false);
void game_web_receipts(GameWebHost& host);
void game_web_store(GameWebHost& host);
void game_web_friends();
