// A listening socket on 127.0.0.1 with a free port, driven by the test by
// hand in its own thread: accept a connection, read the request, write a
// reply in pieces, close or reset. A listener that is never asked to accept
// is a service that takes connections and requests and never answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct LocalServer {
    int lfd = -1;
    int cfd = -1;  // the one accepted connection
    int port = 0;

    LocalServer() {
        lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 16) != 0) {
            ADD_FAILURE() << "cannot listen on loopback: " << strerror(errno);
            return;
        }
        socklen_t len = sizeof a;
        getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~LocalServer() {
        if (cfd >= 0) close(cfd);
        if (lfd >= 0) close(lfd);
    }
    LocalServer(LocalServer const&) = delete;
    LocalServer& operator=(LocalServer const&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    // True when a connection waits to be accepted (waiting at most wait_ms).
    bool pending(int wait_ms) {
        pollfd p{lfd, POLLIN, 0};
        return ::poll(&p, 1, wait_ms) == 1;
    }
    // Waits (at most wait_ms) for a connection and takes it (once).
    bool accept_one(int wait_ms = 5000) {
        if (cfd >= 0) {
            ADD_FAILURE() << "a connection was accepted already";
            return false;
        }
        if (!pending(wait_ms)) return false;
        cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0) return false;
        int one = 1;
        setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    // Reads exactly n bytes of the request (bounded wait).
    std::string read_bytes(size_t n) {
        std::string got;
        char buf[4096];
        while (got.size() < n) {
            pollfd p{cfd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) break;
            ssize_t k = recv(cfd, buf, std::min(sizeof buf, n - got.size()), 0);
            if (k <= 0) break;
            got.append(buf, static_cast<size_t>(k));
        }
        return got;
    }
    // Whatever has arrived, without waiting.
    std::string read_some() {
        std::string got;
        char buf[65536];
        ssize_t k;
        while ((k = recv(cfd, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(k));
        return got;
    }
    void reset() {
        linger l{1, 0};
        setsockopt(cfd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(cfd);
        cfd = -1;
    }
    void finish() {
        close(cfd);
        cfd = -1;
    }
};
