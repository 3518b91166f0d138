// The real program as a dedicated server in a child process, for tests that
// play against it over loopback: a free UDP port, the start with its
// command-line words (output to a file) and a stop that always reaps it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// Ports for test servers are taken below the kernel's ephemeral range
// (32768 and up on Linux): a port the kernel handed out and took back could
// be handed at once to a client socket of another test running beside this
// one, before the server binds it. Each test process walks its own stretch
// of 20000..32767, from an offset of its pid, and skips ports in use.
inline int free_udp_port() {
    constexpr int first = 20000, span = 12768;
    static int step = 0;  // ports this process has handed out
    for (int tries = 0; tries < span; tries++) {
        int const port = first + int((unsigned(getpid()) * 211u + unsigned(step++)) % unsigned(span));
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        if (s < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        bool const free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (free) return port;
    }
    return 0;
}

// A UDP port on loopback bound to a socket that never answers (so nothing
// else can take it): a join there waits for ever.
struct SilentUdpPort {
    int fd = -1;
    int port = 0;
    SilentUdpPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentUdpPort() {
        if (fd >= 0) close(fd);
    }
    SilentUdpPort(SilentUdpPort const&) = delete;
    SilentUdpPort& operator=(SilentUdpPort const&) = delete;
};

struct ServerProcess {
    pid_t pid = -1;
    std::string out;                   // the file its output goes to
    std::string program = ZEM_GAME_EXE;  // this build's, unless another is named

    // Starts the program with the words; its output goes to out_file.
    bool start(std::vector<std::string> words, std::string const& out_file) {
        words.insert(words.begin(), program);
        out = out_file;
        pid = fork();
        if (pid == 0) {
            if (!freopen(out_file.c_str(), "w", stdout)) _exit(126);
            dup2(fileno(stdout), 2);
            std::vector<char*> argv;
            for (auto& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid > 0;
    }
    // What it has written so far.
    std::string output() const {
        std::ifstream f(out);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Waits until its output holds `text` (a server's "server: listening"
    // before anyone joins: a loaded machine may take seconds to start it);
    // false once ms of wall time pass or the process has ended.
    bool wait_output(std::string const& text, int ms = 60000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (output().find(text) == std::string::npos) {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
            if (pid <= 0 || std::chrono::steady_clock::now() > end) return output().find(text) != std::string::npos;
            usleep(10000);
        }
        return true;
    }
    // Waits up to ms for the process to end by itself; its wait status, or
    // -1 while it still runs (it is then left running).
    int wait_exit(int ms) {
        if (pid <= 0) return -1;
        for (int i = 0; i <= ms / 10; i++) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            usleep(10000);
        }
        return -1;
    }
    // Seconds of processor time it has taken so far (0 when unknown).
    double cpu_seconds() const {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        size_t close = stat.rfind(')');
        if (pid <= 0 || close == std::string::npos) return 0;
        // Fields after the name: state is the 3rd, utime the 14th, stime the 15th.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && rest >> field; i++)
            if (i >= 14) ticks += atof(field.c_str());
        return ticks / double(sysconf(_SC_CLK_TCK));
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) != pid; i++) usleep(10000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~ServerProcess() { stop(); }
};
