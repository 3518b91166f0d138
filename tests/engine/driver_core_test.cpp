// The driver core against a real file system: every test works in its own
// temporary folder with its own HOME, so nothing outside it is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image.h>

#include "bilevel_png.h"
#include "zem_clock.h"
#include "zem_driver.h"
#include "zem_log.h"
#include "zem_stb_memory.h"
#include "zem_tex.h"
#include "log_capture.h"

namespace {

std::string read_file(std::string const& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(std::string const& path, std::string const& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

bool is_dir(std::string const& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> list_dir(std::string const& dir) {
    std::vector<std::string> out;
    std::string cmd = "/bin/ls -A '" + dir + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    if (p) pclose(p);
    return out;
}

// Saves and restores one environment variable.
struct EnvGuard {
    std::string name;
    bool had;
    std::string old;
    explicit EnvGuard(char const* n) : name(n) {
        char const* v = getenv(n);
        had = v != nullptr;
        if (had) old = v;
    }
    ~EnvGuard() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

bool logged(char const* needle) { return LogCapture::has(needle); }

class DriverCore : public ::testing::Test {
protected:
    EnvGuard home_{"HOME"}, xdg_{"XDG_DATA_HOME"}, data_{"ZEM_DATA_DIR"}, path_{"PATH"};
    LogCapture log;
    std::string root;

    void SetUp() override {
        char tmpl[] = "/tmp/zem_driver_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        mkdir((root + "/home").c_str(), 0755);
        setenv("HOME", (root + "/home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("ZEM_DATA_DIR");
        driver_init(0);
        log.clear();
    }
    void TearDown() override {
        zem_clock_set(nullptr, nullptr);
        driver_deinit();
        std::string cmd = "/bin/rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string mk(std::string const& rel) {
        std::string p = root + "/" + rel;
        std::string cmd = "/bin/mkdir -p '" + p + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        return p;
    }
};

TEST_F(DriverCore, DataFolderPrecedence) {
    // Each row builds the folders it names below root, then asks where the
    // data folder is for an executable at root/app/bin/game.
    struct Case {
        char const* folders;  // space separated, relative to root
        bool env;             // ZEM_DATA_DIR set to root/envdata
        char const* want;     // relative to root, or an absolute answer
    } cases[] = {
        {"app/bin/data app/data", false, "app/bin/data"},
        {"app/data", false, "app/data"},
        {"", false, "../data"},
        {"app/bin/data app/data envdata", true, "envdata"},
        {"app/bin/data", true, "envdata"},  // the override wins even when missing
    };
    for (auto const& c : cases) {
        std::string cmd = "rm -rf '" + root + "/app' '" + root + "/envdata'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::istringstream folders(c.folders);
        for (std::string f; folders >> f;) mk(f);
        if (c.env) setenv("ZEM_DATA_DIR", (root + "/envdata").c_str(), 1);
        else unsetenv("ZEM_DATA_DIR");
        std::string want = c.want[0] == '.' ? c.want : root + "/" + c.want;
        EXPECT_EQ(driver_find_data_dir((root + "/app/bin/game").c_str()), want) << c.folders;
    }
    unsetenv("ZEM_DATA_DIR");
    EXPECT_EQ(driver_find_data_dir(nullptr), "../data");
    // This process: the test runner sits beside the generated data folder.
    setenv("ZEM_DATA_DIR", (root + "/envdata").c_str(), 1);
    EXPECT_EQ(std::string(driver_data_dir()), root + "/envdata");
}

TEST_F(DriverCore, AlternativeFolderComesFirstPerFile) {
    std::string data = mk("data"), alt = mk("alt");
    setenv("ZEM_DATA_DIR", data.c_str(), 1);
    write_file(data + "/both.png", "data");
    write_file(alt + "/both.png", "alt");
    write_file(data + "/only-data.png", "data");
    mk("alt/folder.png");  // a folder of that name does not count as a file
    driver_set_altdir(alt.c_str());
    EXPECT_EQ(std::string(driver_data_fname("both.png")), alt + "/both.png");
    EXPECT_EQ(std::string(driver_data_fname("only-data.png")), data + "/only-data.png");
    EXPECT_EQ(std::string(driver_data_fname("missing.png")), data + "/missing.png");
    EXPECT_EQ(std::string(driver_data_fname("folder.png")), data + "/folder.png");
    EXPECT_EQ(std::string(driver_data_fname("sub/x.png")), data + "/sub/x.png");
    EXPECT_EQ(driver_data_load("both.png"), "alt");
    driver_set_altdir(nullptr);
    EXPECT_EQ(driver_data_load("both.png"), "data");
    EXPECT_TRUE(driver_data_exists("only-data.png"));
    EXPECT_EQ(driver_data_fsize("only-data.png"), 4);

    // Names that would leave the folder are refused, not resolved.
    for (char const* bad : {"../secret", "a/../../b", "/etc/passwd", "..", ""}) {
        log.lines().clear();
        EXPECT_STREQ(driver_data_fname(bad), "") << bad;
        EXPECT_TRUE(logged("data name refused")) << bad;
        EXPECT_FALSE(driver_data_exists(bad));
    }
    EXPECT_STREQ(driver_data_fname(nullptr), "");
    // A name that makes the path longer than the path buffer is refused.
    std::string longname(600, 'n');
    log.lines().clear();
    EXPECT_STREQ(driver_data_fname(longname.c_str()), "");
    EXPECT_TRUE(logged("data path too long"));
    std::string longalt(600, 'a');
    driver_set_altdir(longalt.c_str());  // cut to its field, never overrun
    EXPECT_EQ(strlen(driver_get_altdir()), 511u);
}

TEST_F(DriverCore, DocumentsFolderRules) {
    struct Case {
        char const* gamename;
        char const* xdg;  // null: unset
        bool home;
        char const* want;  // relative to root, or "."
    } cases[] = {
        {"", nullptr, true, "."},
        {"Kestro 2", nullptr, true, "home/.local/share/Kestro 2"},
        {"Kestro 2", "XDG", true, "xdg/Kestro 2"},
        {"Kestro 2", "", true, "home/.local/share/Kestro 2"},
        {"Kestro 2", "relative/xdg", true, "home/.local/share/Kestro 2"},
        {"Kestro 2", nullptr, false, "."},
    };
    for (auto const& c : cases) {
        driver_set_gamename(c.gamename);
        if (!c.xdg) unsetenv("XDG_DATA_HOME");
        else if (std::string(c.xdg) == "XDG") setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        else setenv("XDG_DATA_HOME", c.xdg, 1);
        if (c.home) setenv("HOME", (root + "/home").c_str(), 1);
        else unsetenv("HOME");
        std::string want = std::string(c.want) == "." ? "." : root + "/" + c.want;
        EXPECT_EQ(std::string(driver_doc_dir()), want) << c.gamename << " " << (c.xdg ? c.xdg : "-");
        EXPECT_TRUE(is_dir(want)) << want;  // made with its parents
        EXPECT_EQ(std::string(driver_doc_fname("a.dat")), want + "/a.dat");
    }
    setenv("HOME", (root + "/home").c_str(), 1);
    EXPECT_EQ(std::string(driver_get_home_dir()), root + "/home");
    unsetenv("HOME");
    EXPECT_STREQ(driver_get_home_dir(), "");
    EXPECT_STREQ(driver_get_osinfo(), "Linux");
}

TEST_F(DriverCore, DocumentNamesThatLeaveTheFolderAreRefused) {
    driver_set_gamename("Kestro 2");
    std::string outside = root + "/outside.dat";
    for (char const* bad : {"../outside.dat", "a/b.dat", "/tmp/x", "..", "x..y", ""}) {
        log.lines().clear();
        EXPECT_STREQ(driver_doc_fname(bad), "") << bad;
        EXPECT_TRUE(logged("document name refused")) << bad;
        EXPECT_FALSE(driver_doc_save(bad, "x", 1)) << bad;
        EXPECT_FALSE(driver_doc_exists(bad));
        EXPECT_EQ(driver_doc_load(bad), "");
    }
    EXPECT_FALSE(driver_doc_save(nullptr, "x", 1));
    struct stat st;
    EXPECT_NE(stat(outside.c_str(), &st), 0);
    // Over-long names are refused with a log line instead of overflowing.
    std::string longname(600, 'n');
    log.lines().clear();
    EXPECT_STREQ(driver_doc_fname(longname.c_str()), "");
    EXPECT_TRUE(logged("document path too long"));
    EXPECT_FALSE(driver_doc_save(longname.c_str(), "x", 1));
}

TEST_F(DriverCore, BufferedLoads) {
    std::string dir = mk("files");
    write_file(dir + "/100.bin", std::string(100, 'a'));
    write_file(dir + "/4.bin", "wxyz");
    write_file(dir + "/empty.bin", "");
    struct Case {
        char const* file;
        int max;
        int want;
    } cases[] = {
        {"100.bin", 10, 10}, {"100.bin", 100, 100}, {"100.bin", 1000, 100}, {"4.bin", 10, 4},
        {"4.bin", 0, 0},     {"4.bin", -5, 0},      {"empty.bin", 10, 0},   {"missing.bin", 10, 0},
    };
    for (auto const& c : cases) {
        char buf[1024];
        memset(buf, '#', sizeof buf);
        std::string path = dir + "/" + c.file;
        EXPECT_EQ(driver_file_load(path.c_str(), buf, c.max), c.want) << c.file << " " << c.max;
        EXPECT_EQ(buf[c.want], '#') << "wrote past the count";
    }
    EXPECT_EQ(driver_file_load((dir + "/4.bin").c_str(), nullptr, 10), 0);

    // Whole-file loads: any bytes, an empty file quietly empty, a missing one
    // logged.
    std::string zeros("a\0b\0c", 5);
    write_file(dir + "/zeros.bin", zeros);
    EXPECT_EQ(driver_file_load((dir + "/zeros.bin").c_str()), zeros);
    log.lines().clear();
    EXPECT_EQ(driver_file_load((dir + "/empty.bin").c_str()), "");
    EXPECT_TRUE(log.lines().empty());
    int len = 7;
    EXPECT_EQ(driver_file_alloc((dir + "/empty.bin").c_str(), &len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(driver_file_load((dir + "/missing.bin").c_str()), "");
    EXPECT_TRUE(logged(("file not found: " + dir + "/missing.bin").c_str()));
    EXPECT_EQ(driver_file_alloc(dir.c_str(), &len), nullptr);  // a folder is not a file
    unsigned char* bytes = driver_file_alloc((dir + "/4.bin").c_str(), &len);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(len)), "wxyz");
    free(bytes);

    EXPECT_EQ(driver_file_fsize((dir + "/100.bin").c_str()), 100);
    EXPECT_EQ(driver_file_fsize((dir + "/missing.bin").c_str()), 0);
    EXPECT_EQ(driver_file_fsize(dir.c_str()), 0);
    EXPECT_GT(driver_file_mtime((dir + "/4.bin").c_str()), 0);
    EXPECT_EQ(driver_file_mtime((dir + "/missing.bin").c_str()), 0);
    EXPECT_TRUE(driver_file_exists((dir + "/empty.bin").c_str()));
    EXPECT_FALSE(driver_file_exists(dir.c_str()));
    EXPECT_FALSE(driver_file_exists(nullptr));
}

TEST_F(DriverCore, SaveReplacesWholeOrNotAtAll) {
    driver_set_gamename("Kestro 2");
    ASSERT_TRUE(driver_doc_save("a.dat", "first version", 13));
    EXPECT_EQ(driver_doc_load("a.dat"), "first version");
    ASSERT_TRUE(driver_doc_save("a.dat", "v2", 2));
    EXPECT_EQ(driver_doc_load("a.dat"), "v2");
    ASSERT_TRUE(driver_doc_save("empty.dat", nullptr, 0));
    EXPECT_TRUE(driver_doc_exists("empty.dat"));
    EXPECT_EQ(driver_doc_fsize("empty.dat"), 0);
    ASSERT_TRUE(driver_doc_save("private.dat", "p", 1, 0600));
    struct stat st;
    ASSERT_EQ(stat(driver_doc_fname("private.dat"), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A write that fails half way (the file size limit stops it) leaves the
    // old copy whole and no temporary file behind.
    std::string big(256 * 1024, 'B');
    struct rlimit old_lim;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_lim), 0);
    struct rlimit lim = old_lim;
    lim.rlim_cur = 64 * 1024;
    void (*old_sig)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    log.lines().clear();
    bool saved = driver_doc_save("a.dat", big.data(), static_cast<int>(big.size()));
    setrlimit(RLIMIT_FSIZE, &old_lim);
    signal(SIGXFSZ, old_sig);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(logged("file not writable"));
    EXPECT_EQ(driver_doc_load("a.dat"), "v2");

    // Failing rename (the target is a folder) and a missing folder: reported.
    std::string docs = driver_doc_dir();
    mkdir((docs + "/folder.dat").c_str(), 0755);
    EXPECT_FALSE(driver_doc_save("folder.dat", "x", 1));
    EXPECT_FALSE(driver_file_save((root + "/no/such/dir/f").c_str(), "x", 1));
    EXPECT_FALSE(driver_file_save((root + "/f").c_str(), nullptr, 3));
    EXPECT_FALSE(driver_file_save((root + "/f").c_str(), "x", -1));
    for (auto const& name : list_dir(docs)) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

TEST_F(DriverCore, CloudFilesLiveInTheDocumentsFolder) {
    driver_set_gamename("Kestro 2");
    std::string bytes("\x01\x00\x02", 3);
    ASSERT_TRUE(driver_cloud_save("settings-cloud.dat", bytes.data(), 3));
    EXPECT_EQ(read_file(std::string(driver_doc_dir()) + "/settings-cloud.dat"), bytes);
    EXPECT_TRUE(driver_cloud_exists("settings-cloud.dat"));
    EXPECT_EQ(driver_cloud_fsize("settings-cloud.dat"), 3);
    EXPECT_EQ(driver_cloud_load("settings-cloud.dat"), bytes);
    char buf[2];
    EXPECT_EQ(driver_cloud_load("settings-cloud.dat", buf, 2), 2);
    ASSERT_TRUE(driver_cloud_save("zero.bin", "", 0));
    EXPECT_EQ(driver_cloud_load("zero.bin"), "");
    EXPECT_EQ(driver_cloud_load("missing.bin"), "");
}

TEST_F(DriverCore, TimerTicksWithInjectedClock) {
    static int64_t now_us;
    zem_clock_set([] { return now_us; }, nullptr);
    struct Case {
        int64_t base_us, now_us, want;
    } cases[] = {
        {10900000, 11100000, 200},   // 1,000 for the seconds minus 800 for the microseconds
        {10000000, 11999500, 1999},  // truncated, not rounded
        {10900000, 10900999, 0},
        {10900000, 12899500, 1999},  // 1.9995 s after a base at 10.9 s
        {10900000, 10899500, 0},     // half a millisecond back truncates toward zero
        {10900000, 10898000, -2},
        {0, 86400001000LL, 86400001},
    };
    for (auto const& c : cases) {
        now_us = c.base_us;
        driver_timer_reset_ticks();
        now_us = c.now_us;
        EXPECT_EQ(driver_timer_get_ticks(), c.want) << c.base_us << " -> " << c.now_us;
        EXPECT_EQ(gc_get_ticks(), c.want);
    }
    // The first call takes the base.
    zem_clock_set([] { return now_us; }, nullptr);
    now_us = 5000000;
    EXPECT_EQ(driver_timer_get_ticks(), 0);
    now_us += 250000;
    EXPECT_EQ(driver_timer_get_ticks(), 250);
    gc_timer_reset();
    EXPECT_EQ(driver_timer_get_ticks(), 0);
}

TEST_F(DriverCore, FrameTimerCountsDueFrames) {
    static int64_t now_us;
    now_us = 1000000;
    zem_clock_set([] { return now_us; }, nullptr);
    EXPECT_EQ(driver_timer_tick(), 0);  // rate 0: off
    driver_timer_set(60);
    EXPECT_EQ(driver_timer_tick(), 0);  // first call
    now_us += 60000;
    EXPECT_EQ(driver_timer_tick(), 4);  // frames at 0, 1/60, 2/60, 3/60
    EXPECT_EQ(driver_timer_tick(), 0);
    now_us += 10000;  // 0.07 s: the frame at 4/60 has started
    EXPECT_EQ(driver_timer_tick(), 1);
    now_us += 3600LL * 1000000;  // an hour asleep: every frame due, at once
    EXPECT_EQ(driver_timer_tick(), 216000);
    EXPECT_EQ(driver_timer_tick(), 0);
}

TEST_F(DriverCore, TextureLoadWithoutLoaderIsNotLoaded) {
    int w = 5, h = 5, tw = 5, th = 5;
    EXPECT_EQ(driver_tex_load("gui-button1", &w, &h, &tw, &th), 0u);
    EXPECT_EQ(w + h + tw + th, 0);
    EXPECT_TRUE(logged("driver_tex_load gui-button1"));
    driver_set_tex_loader([](char const*, int* a, int* b, int* c, int* d) -> unsigned {
        *a = *b = 1;
        *c = *d = 64;
        return 7;
    });
    EXPECT_EQ(driver_tex_load("x", &w, &h, &tw, &th), 7u);
    EXPECT_EQ(tw, 64);
    driver_set_tex_loader(nullptr);
}

// The log file holds lines logged before the game name was set, after its
// first line, in order; the backlog kept meanwhile is bounded.
TEST_F(DriverCore, LogBacklogReachesTheFileInOrder) {
    zem_log_set_sink(nullptr);  // the real path: zem_log -> driver_log_printf
    driver_deinit();
    driver_init(DRIVER_PART_LOG);
    EXPECT_FALSE(driver_log_is_open());
    zem_log("early line one");
    driver_log_printf("early line %d\n", 2);
    EXPECT_FALSE(driver_log_is_open());
    driver_set_gamename("Kestro 2");
    driver_log_printf("after the name\n");
    ASSERT_TRUE(driver_log_is_open());
    std::string path = std::string(driver_doc_dir()) + "/zemcode.log";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // for the user's eyes only
    driver_deinit();
    std::string text = read_file(path);
    EXPECT_EQ(text.rfind("[_driver_log_init]\n", 0), 0u) << text.substr(0, 200);
    size_t a = text.find("early line one\n"), b = text.find("early line 2\n"),
           c = text.find("after the name\n"), d = text.find("\n[_driver_log_deinit]\n");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_NE(b, std::string::npos);
    EXPECT_NE(d, std::string::npos);

    // A long run without a log file keeps a bounded backlog. (The log an
    // older build left readable by all is made the user's own again.)
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    driver_init(DRIVER_PART_LOG);
    for (int i = 0; i < 20000; ++i) driver_log_printf("line %05d\n", i);
    driver_set_gamename("Kestro 2");
    driver_log_printf("last\n");
    driver_deinit();
    text = read_file(path);
    EXPECT_NE(text.find("line 00000\n"), std::string::npos);
    EXPECT_EQ(text.find("line 19999\n"), std::string::npos);
    EXPECT_NE(text.find("log lines dropped before the log file opened]"), std::string::npos);
    EXPECT_NE(text.find("last\n"), std::string::npos);
    EXPECT_LT(text.size(), 2u << 20);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    driver_init(0);
}

// The URL reaches xdg-open as one argument, untouched, without a shell.
TEST_F(DriverCore, OpenUrlRunsNoShell) {
    std::string bin = mk("bin"), record = root + "/argv.txt", marker = root + "/x";
    std::string stub = "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record +
                       "'\n";
    write_file(bin + "/xdg-open", stub);
    chmod((bin + "/xdg-open").c_str(), 0755);
    setenv("PATH", (bin + ":" + path_.old).c_str(), 1);

    struct Case {
        std::string url;
        bool opens;
    } cases[] = {
        {"https://example.com/store?a=1&b=2", true},
        {"http://example.com/$(touch " + marker + ")", true},
        {"HTTPS://example.com/`touch " + marker + "`;\"quoted\" 'single'", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"https://", false},
        {"", false},
        {"-http://x", false},
        {"http://example.com/\nsecond", false},
        {"http://example.com/\x1b[2J", false},
        {"http://" + std::string(5000, 'a'), false},
    };
    for (auto const& c : cases) {
        unlink(record.c_str());
        log.lines().clear();
        int pid = _driver_open_url_platform(c.url.c_str());
        if (!c.opens) {
            EXPECT_EQ(pid, -1) << c.url;
            EXPECT_TRUE(logged("open_url: refused")) << c.url;
            EXPECT_FALSE(driver_file_exists(record.c_str())) << c.url;
            continue;
        }
        ASSERT_GT(pid, 0) << c.url;
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(read_file(record), "[" + c.url + "]\n");
        EXPECT_FALSE(driver_file_exists(marker.c_str())) << c.url;
    }
    EXPECT_EQ(_driver_open_url_platform(nullptr), -1);
    // driver_open_url answers 0 / -1 and logs the link.
    log.lines().clear();
    EXPECT_EQ(driver_open_url("file:///x"), -1);
    EXPECT_TRUE(logged("Driver::weblink: file:///x"));
    // No xdg-open at all: refused to start, reported.
    setenv("PATH", (root + "/nothing").c_str(), 1);
    EXPECT_EQ(driver_open_url("https://example.com/"), -1);
}

TEST_F(DriverCore, RecordTextsAreBounded) {
    std::string longtext(1000, 'c');
    driver_set_caption(longtext.c_str());
    EXPECT_EQ(strlen(driver_get_caption()), 255u);
    driver_set_icon(longtext.c_str());
    EXPECT_EQ(strlen(driver_get_icon()), 511u);
    driver_set_idiom(nullptr);
    EXPECT_STREQ(driver_get_idiom(), "");
    char path[] = "a/b\\c";
    _driver_dirname(path);
    EXPECT_STREQ(path, "a/b");
    _driver_dirname(path);
    EXPECT_STREQ(path, "a");
    _driver_dirname(path);
    EXPECT_STREQ(path, "a");
    // driver_init resets the record.
    driver_set_size(10, 20);
    driver_set_scale(2);
    driver_init(0);
    int w = -1, h = -1;
    driver_get_size(&w, &h);
    EXPECT_EQ(w + h, 0);
    EXPECT_FLOAT_EQ(driver_get_scale(), 1.0f);
    EXPECT_FLOAT_EQ(driver_get_aspect(), 1.0f);
}

// ---- the pictures' memory ------------------------------------------------

// The pages of [p, p + n): whether all are mapped, and how many resident
// (mincore fails with ENOMEM on a page that is not mapped). `pages` is
// made by the caller, so nothing is allocated between a free and the look.
struct PageLook {
    bool mapped = false;
    size_t resident = 0;
};
[[maybe_unused]] PageLook look_at_pages(void const* p, size_t n, std::vector<unsigned char>& pages) {
    size_t const page = size_t(sysconf(_SC_PAGESIZE));
    uintptr_t const from = uintptr_t(p) / page * page;
    size_t const len = uintptr_t(p) + n - from;
    PageLook look;
    if (pages.size() < (len + page - 1) / page) return look;
    look.mapped = mincore(reinterpret_cast<void*>(from), len, pages.data()) == 0;
    for (size_t i = 0; look.mapped && i < (len + page - 1) / page; i++) look.resident += pages[i] & 1;
    return look;
}

// What the pictures free goes back to the system: once their large blocks
// freed reach the give-back amount, none of their pages stays resident
// (whether the heap served them or mapped them alone), for the file bytes
// and the upload's levels as for the decoder's blocks on an account.
TEST(PictureMemory, LargeBlocksFreedAreGivenBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks for itself";
#else
    size_t const page = size_t(sysconf(_SC_PAGESIZE));
    // As after a large picture: the C library's allocator, having mapped
    // and freed a large block, serves smaller ones from its heap.
    {
        size_t const large = size_t(24) << 20;
        void* volatile big = std::malloc(large);
        ASSERT_NE(big, nullptr);
        std::memset(big, 1, large);
        std::free(big);
    }
    struct Case {
        size_t size;
        bool account;
    } const cases[] = {
        {ZEM_STB_LARGE_BYTES, false},
        {size_t(1) << 20, false},
        {size_t(1) << 20, true},
        {size_t(5) << 20, false},
    };
    for (Case const& c : cases) {
        zem_stb_give_back();
        size_t const count = (ZEM_STB_GIVE_BYTES + c.size - 1) / c.size;
        std::vector<unsigned char*> blocks;
        std::vector<unsigned char> pages(c.size / page + 2);
        ZemStbAccount a;
        if (c.account) zem_stb_account_open(&a, int64_t(1) << 40);
        for (size_t i = 0; i < count; i++) {
            auto* p = static_cast<unsigned char*>(c.account ? zem_stb_malloc(c.size) : zem_picture_malloc(c.size));
            ASSERT_NE(p, nullptr) << c.size;
            std::memset(p, 0xA5, c.size);
            blocks.push_back(p);
        }
        // Every block is resident while it is used; the last free gives
        // them all back. The first and last page of a block may hold the
        // heap's own records.
        size_t resident = 0, inner = 0;
        for (unsigned char* p : blocks) resident += look_at_pages(p, c.size, pages).resident;
        EXPECT_GE(resident, count * (c.size / page)) << c.size;
        for (unsigned char* p : blocks) zem_stb_free(p);
        if (c.account) {
            EXPECT_EQ(a.taken, 0);
            zem_stb_account_close(&a);
        }
        resident = 0;
        for (unsigned char* p : blocks) {
            PageLook look = look_at_pages(p + page, c.size - 2 * page, pages);
            inner += (c.size - 2 * page) / page;
            if (look.mapped) resident += look.resident;
        }
        EXPECT_LE(resident, inner / 100) << c.size << ": " << resident << " of " << inner << " pages resident";
    }
#endif
}

// Growing and shrinking a block keeps its contents up to the shorter size,
// small and large, growing in place or moved, and across the large size
// threshold either way, charged to the account as it goes; what it was
// before is given back.
TEST(PictureMemory, ReallocKeepsTheContents) {
    size_t const M = ZEM_STB_LARGE_BYTES;
    struct Case {
        size_t from, to;
    } const cases[] = {
        {100, 5000},        {5000, 100},          // heap
        {1000, 3 * M},      {3 * M, 1000},        // across the threshold
        {M, 40 * M},        {40 * M, 2 * M},      // mapping to mapping
        {2 * M, 2 * M + 1}, {2 * M + 100, 2 * M}, // the same pages
        {M - 64, M + 64},
    };
    ZemStbAccount a;
    zem_stb_account_open(&a, int64_t(1) << 30);
    for (Case const& c : cases) {
        auto* p = static_cast<unsigned char*>(zem_stb_malloc(c.from));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < c.from; i++) p[i] = static_cast<unsigned char>(i * 7 + i / 251);
        auto* q = static_cast<unsigned char*>(zem_stb_realloc(p, c.to));
        ASSERT_NE(q, nullptr) << c.from << " -> " << c.to;
        EXPECT_EQ(a.taken, zem_stb_block_bytes(c.to));
        size_t bad = 0;
        for (size_t i = 0; i < std::min(c.from, c.to); i++) bad += q[i] != static_cast<unsigned char>(i * 7 + i / 251);
        EXPECT_EQ(bad, 0u) << c.from << " -> " << c.to;
        std::memset(q, 0, c.to);  // all of it is the block's
        zem_stb_free(q);
        EXPECT_EQ(a.taken, 0);
    }
    zem_stb_account_close(&a);
}

// A size no picture can need (past the address space, or past what the
// pictures' memory takes at all) gets null, and a block asked to grow that
// far stays as it was. A decode whose memory the system refuses fails with
// the decoder's own reason logged.
TEST(PictureMemory, AbsurdSizesFailCleanly) {
    EXPECT_EQ(zem_picture_malloc(SIZE_MAX), nullptr);
    EXPECT_EQ(zem_picture_malloc(size_t(1) << 62), nullptr);
    EXPECT_EQ(zem_picture_malloc(size_t(1) << 61), nullptr);
    EXPECT_EQ(zem_picture_malloc((size_t(1) << 40) + 1), nullptr);
    for (size_t size : {size_t(1000), size_t(4) * ZEM_STB_LARGE_BYTES}) {
        auto* p = static_cast<unsigned char*>(zem_stb_malloc(size));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, size);
        EXPECT_EQ(zem_stb_realloc(p, size_t(1) << 61), nullptr);
        EXPECT_EQ(zem_stb_realloc(p, SIZE_MAX), nullptr);
        EXPECT_EQ(std::count(p, p + size, 0x5A), std::ptrdiff_t(size));
        zem_stb_free(p);
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator needs address space of its own";
#else
    // An 8192 x 4096 picture (128 MiB decoded) in a process of its own
    // whose address space leaves 64 MiB more.
    char dir[] = "/tmp/zem_picmem_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string const path = std::string(dir) + "/large.png";
    write_file(path, bilevel_png(8192, 4096, 0x336699));
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        long vm_kb = 0;
        std::istringstream status(read_file("/proc/self/status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) vm_kb = std::atol(line.c_str() + 7);
        rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = rlim_t(vm_kb + 64 * 1024) * 1024;
        if (vm_kb == 0 || setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
        LogCapture log;
        int w = 0, h = 0, tw = 0, th = 0;
        unsigned tex = _driver_tex_load(path.c_str(), &w, &h, &tw, &th);
        _exit(tex == 0 && w + h + tw + th == 0 && log.has("stbi_load failed " + path + " - Out of memory") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // With the room there is, the same file decodes.
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = _stbi_load(path.c_str(), &w, &h, &channels, 4);
    EXPECT_NE(pixels, nullptr);
    EXPECT_EQ(w * int64_t(h), int64_t(8192) * 4096);
    stbi_image_free(pixels);
    std::remove(path.c_str());
    rmdir(dir);
#endif
}

}  // namespace
