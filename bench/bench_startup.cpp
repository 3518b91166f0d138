// Start-up time: from exec to the first presented frame, for the game and
// for a bare SDL2 + GL program that opens the same full-screen window and
// clears it. The two run in turn under the same X server, each with a fresh
// home folder; the medians and their ratio are printed.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench_startup [runs]
//
// The game reports its first frame when KESTRO_EXIT_AFTER_FIRST_FRAME is
// set (and exits there); this program does the same with --bare.
#include <SDL.h>
#include <SDL_opengl.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long _now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The bare program: the window the game opens on a first start (full
// screen at the desktop's size, the same GL attributes), cleared once.
int _bare() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) mode.w = 1280, mode.h = 720;
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, mode.w,
                                     mode.h,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE |
                                         SDL_WINDOW_FULLSCREEN);
    if (!w) return 1;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) return 1;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(w);
    fprintf(stderr, "first frame at %lld us\n", _now_us());
    fflush(stderr);
    _exit(0);
}

int _remove(char const* path, struct stat const*, int, FTW*) { return remove(path); }

// Runs argv with a fresh home folder; microseconds from the spawn to the
// first frame the program reports, -1 when it reports none.
long long _run(std::vector<std::string> const& args) {
    char home[] = "/tmp/bench_startup_XXXXXX";
    if (!mkdtemp(home)) return -1;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; e++) {
        if (!strncmp(*e, "HOME=", 5)) continue;
        env_text.push_back(*e);
    }
    env_text.push_back(std::string("HOME=") + home);
    env_text.push_back("KESTRO_EXIT_AFTER_FIRST_FRAME=1");
    env_text.push_back("KESTRO_ACCOUNT_SERVICE=127.0.0.1:9");
    env_text.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args_copy = args;
    for (auto& s : args_copy) argv.push_back(&s[0]);
    argv.push_back(nullptr);

    int err[2];
    if (pipe(err) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid = 0;
    long long start = _now_us();
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(err[1]);
    long long first = -1;
    if (rc == 0) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = read(err[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        waitpid(pid, nullptr, 0);
        size_t at = text.rfind("first frame at ");
        if (at != std::string::npos) first = atoll(text.c_str() + at + 15);
    }
    close(err[0]);
    nftw(home, _remove, 16, FTW_DEPTH | FTW_PHYS);
    return first < 0 ? -1 : first - start;
}

double _median(std::vector<long long> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && !strcmp(argv[1], "--bare")) return _bare();
    int runs = argc > 1 ? atoi(argv[1]) : 10;
    if (runs < 1) runs = 1;
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    std::string dir(self, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/'));
    std::string game = dir + "/kestro2", bare = std::string(self);
    std::vector<long long> game_us, bare_us;
    for (int i = 0; i < runs; i++) {
        long long g = _run({game}), b = _run({bare, "--bare"});
        if (g < 0 || b < 0) {
            fprintf(stderr, "bench_startup: a program showed no frame (game %lld, bare %lld)\n", g, b);
            return 1;
        }
        game_us.push_back(g);
        bare_us.push_back(b);
    }
    double gm = _median(game_us) / 1000, bm = _median(bare_us) / 1000;
    printf("bench_startup: %d paired runs, exec to first presented frame (median)\n", runs);
    printf("  game %.1f ms, bare SDL2 + GL %.1f ms, ratio %.2f\n", gm, bm, bm > 0 ? gm / bm : 0);
    return 0;
}
