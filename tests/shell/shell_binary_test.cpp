// The real program: started as a child process with its own documents
// folder, its output captured in a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class ShellBinary : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zem_bin_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    void spawn(std::vector<std::string> args, bool leak_check = true) {
        std::string out = dir + "/out.txt";
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("XDG_DATA_HOME", dir.c_str(), 1);
            if (!leak_check) {
                // Mesa's driver is unloaded when the window closes; what it
                // still holds then has no frames to suppress by. The
                // in-process window tests check the shell's own memory.
                std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
                setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
            }
            std::vector<char*> argv;
            static std::string exe = ZEM_GAME_EXE;
            argv.push_back(&exe[0]);
            for (auto& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    std::string output() const {
        std::ifstream f(dir + "/out.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Polls until the output holds the text or the child ends (20 s bound).
    bool wait_for_output(std::string const& text) {
        for (int i = 0; i < 2000; i++) {
            if (output().find(text) != std::string::npos) return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exit_status = status;
                return output().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits for the end of the child (20 s bound); -1 when it did not end.
    int wait_exit() {
        if (pid < 0) return exit_status;
        for (int i = 0; i < 2000; i++) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                exit_status = status;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string dir;
    pid_t pid = -1;
    int exit_status = -1;
};

TEST_F(ShellBinary, HeadlessNeedsAMod) {
    spawn({"-headless", "-port", "0"});
    int status = wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(output().find("error -mod $FNAME must be provided when running in -headless mode"),
              std::string::npos);
    // A dedicated server never reads or writes the player's settings.
    struct stat st;
    EXPECT_NE(stat((dir + "/Kestro 2/settings-local.dat").c_str(), &st), 0);
}

TEST_F(ShellBinary, HeadlessWithModKeepsRunning) {
    spawn({"-headless", "-mod", "servers/main.lua"});
    ASSERT_TRUE(wait_for_output("servers/main.lua"));
    EXPECT_GT(pid, 0) << output();  // still serving
    kill(pid, SIGTERM);  // the server shuts down in order
    int status = wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(output().find("stop signal received"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat((dir + "/Kestro 2/settings-local.dat").c_str(), &st), 0);
}

// A mod whose main file does not load is reported by the loader, and its
// init is still called: with none defined, that call fails and the mod
// stops. A stopped mod with no endpoint is no idle server; "-crash exit"
// ends the run with the mod's status.
TEST_F(ShellBinary, AModThatDoesNotLoadStillHasItsInitCalled) {
    {
        std::ofstream f(dir + "/broken.lua");
        f << "function init(\n";
    }
    spawn({"-headless", "-mod", dir + "/broken.lua"});
    ASSERT_TRUE(wait_for_output("<eof>")) << output();
    ASSERT_TRUE(wait_for_output("attempt to call")) << output();
    kill(pid, SIGTERM);
    int status = wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output().find("does not start"), std::string::npos) << output();
    EXPECT_EQ(output().find("idle all"), std::string::npos) << output();

    spawn({"-headless", "-mod", dir + "/missing.lua", "-crash", "exit"});
    status = wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << output();
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_NE(output().find("file missing"), std::string::npos) << output();
    EXPECT_NE(output().find("attempt to call"), std::string::npos) << output();
}

TEST_F(ShellBinary, WindowedRunsPacedFramesAndQuits) {
    // Like every window test, this one fails without an X server rather
    // than passing unseen: scripts/test.sh runs one under Xvfb.
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "needs an X server (scripts/test.sh runs Xvfb)";
    spawn({}, false);
    ASSERT_TRUE(wait_for_output("menus_preboard")) << output();
    // The first screen's text box loads its fade texture when it first
    // paints, inside the frame loop: the stop signal is seen no earlier than
    // the next frame, which is still paced, so at least one frame is counted.
    ASSERT_TRUE(wait_for_output("/fade.png")) << output();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);  // SDL turns it into a quit event
    int status = wait_exit();
    ASSERT_TRUE(WIFEXITED(status)) << output();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string out = output();
    size_t at = out.find("frame rate: ");
    ASSERT_NE(at, std::string::npos) << out;
    double rate = 0;
    int frames = 0;
    ASSERT_EQ(sscanf(out.c_str() + at, "frame rate: %lf per second over %d frames (target 60)", &rate, &frames), 2)
        << out;
    EXPECT_GT(frames, 0);
    printf("[ measured ] frame rate %.1f per second over %d frames (target 60)\n", rate, frames);
    for (char const* f : {"settings-cloud.dat", "settings-local.dat"}) {
        struct stat st;
        ASSERT_EQ(stat((dir + "/Kestro 2/" + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 4268);
    }
}

}  // namespace
