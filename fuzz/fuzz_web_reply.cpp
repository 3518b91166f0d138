// Feeds arbitrary account-service replies through the real HTTP client and
// the reply dispatch: a loopback listener of our own accepts the request,
// answers with the input cut into reads of varying size (status line,
// headers and body may be split anywhere), then closes; the client is polled
// between the writes, and a finished reply goes through game_web_loop.
// Input: [split seed][reply bytes...].
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game_web.h"
#include "zem_log.h"
#include "zem_web.h"

namespace {

// Answers every call without touching files, the screen or a mod.
class FuzzHost : public GameWebHost {
public:
    void settings_sync() override {}
    GameWebIdentity identity() override {
        GameWebIdentity id;
        id.udid = "0123456789abcdef0123456789abcdef";
        return id;
    }
    std::string sync_doc() override { return "{}"; }
    std::string store_data_json() override { return "{}"; }
    void clear_account() override {}
    void set_login(GameWebLogin const& login) override {
        if (login.uid.size() > 63 || login.uname.size() > 63 || login.server.size() > 255 ||
            login.token.size() > 255 || login.login_key.size() != 32)
            abort();
    }
    void one_moment() override {}
    void show_error(std::string const&) override {}
    void login_body(std::string const& body) override {
        if (body.size() < 2) abort();
    }
    void receipts_body(std::string const&) override {}
    void store_body(std::string const&) override {}
    void achievement(std::string const&, double) override {}
    bool has_mod() override { return true; }
    void mod_event(std::string const& type, std::string const&) override {
        if (type.compare(0, 4, "api:") != 0) abort();
    }
};

int _listener(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool once = (zem_log_set_stdout(false), zem_web_init(), game_web_init(), true);
    (void)once;
    static int port = 0;
    static int listener = _listener(&port);
    static FuzzHost host;
    if (listener < 0 || size < 1) return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    std::string reply(reinterpret_cast<char const*>(data + 1), size - 1);

    WebRequest* req = new WebRequest();
    req->host = "127.0.0.1";
    req->port = port;
    req->path = "/k2/api.php?&_action=login";
    req->transfer = zem_web_create("127.0.0.1", port, req->path.c_str(), nullptr, 0, 30);
    if (req->transfer->error) {
        delete req;
        return 0;
    }
    int server = accept(listener, nullptr, nullptr);
    if (server < 0) {
        delete req;
        return 0;
    }
    int one = 1;
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    game_web_queue(req);  // owned by the queue from here on
    // Let the request go out, then answer in pieces of 1 to 64 bytes.
    for (int i = 0; i < 100; ++i) game_web_loop(host);
    size_t at = 0;
    while (at < reply.size()) {
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + (seed >> 16) % 64;
        if (n > reply.size() - at) n = reply.size() - at;
        if (send(server, reply.data() + at, n, MSG_NOSIGNAL) <= 0) break;
        at += n;
        game_web_loop(host);
    }
    // Read what the client sent, so closing sends an orderly end of stream
    // rather than a reset.
    char sink[4096];
    while (recv(server, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    close(server);
    for (int i = 0; i < 100000 && game_web_queue_size() > 0; ++i) game_web_loop(host);
    if (game_web_queue_size() > 0) abort();  // a closed reply must finish
    return 0;
}
