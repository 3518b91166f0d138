// Starts the stand-in account service (tests/standin_account_service.py) on
// a free loopback port for one test and stops it afterwards. The service
// also stops by itself when its standard input closes, so a crashed test
// leaves nothing running.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class StandinService {
public:
    explicit StandinService(std::vector<std::string> extra = {}) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        std::string script = std::string(ZEM_SOURCE_DIR) + "/tests/standin_account_service.py";
        std::vector<std::string> args = {ZEM_PYTHON, script, "--exit-on-eof"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        int rc = posix_spawnp(&pid_, ZEM_PYTHON, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        if (rc != 0) {
            pid_ = -1;
            close(out[0]);
            ADD_FAILURE() << "cannot start " ZEM_PYTHON;
            return;
        }
        // The first line is the port.
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        // Generous: interpreter start-up is slow on a loaded machine.
        while (line.size() < 16 && ::poll(&p, 1, 60000) == 1 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        port_ = atoi(line.c_str());
        if (port_ <= 0) ADD_FAILURE() << "the stand-in service did not report its port";
    }
    ~StandinService() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    StandinService(StandinService const&) = delete;
    StandinService& operator=(StandinService const&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};
