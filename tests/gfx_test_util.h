// Helpers shared by the graphics tests: temporary folders with
// image fixtures written by stb_image_write, and a pinned wall clock.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zem_driver.h"
#include "log_capture.h"
#include "zem_log.h"
#include "test_clock.h"

// Peak resident memory of this process so far, in bytes.
inline int64_t peak_rss() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return int64_t(u.ru_maxrss) * 1024;
}

// A fresh temporary folder, removed with its files at the end.
class TempDir {
public:
    TempDir() {
        char const* base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zem_gfx_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string const& path() const { return path_; }
    std::string sub(std::string const& name) const {
        std::string p = path_ + "/" + name;
        mkdir(p.c_str(), 0755);
        return p;
    }

private:
    std::string path_;
};

// Solid RGBA pixels.
inline std::vector<unsigned char> solid(int w, int h, uint32_t rgba) {
    std::vector<unsigned char> px((size_t)w * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = (unsigned char)(rgba >> 24);
        px[i + 1] = (unsigned char)(rgba >> 16);
        px[i + 2] = (unsigned char)(rgba >> 8);
        px[i + 3] = (unsigned char)rgba;
    }
    return px;
}

// Writes pixels as PNG or TGA, by the file's extension.
inline bool write_image(std::string const& path, int w, int h, std::vector<unsigned char> const& px) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".tga") == 0) {
        return stbi_write_tga(path.c_str(), w, h, 4, px.data()) != 0;
    }
    return stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4) != 0;
}

inline bool write_text(std::string const& path, std::string const& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    size_t n = fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return n == text.size();
}

inline void set_mtime(std::string const& path, int64_t t) {
    struct utimbuf ut;
    ut.actime = (time_t)t;
    ut.modtime = (time_t)t;
    utime(path.c_str(), &ut);
}

// A wall clock the test steps by hand, in seconds; read_us hands it to
// zem_clock_set.
struct TestClock {
    static int64_t& now() {
        static int64_t t = 1000000;
        return t;
    }
    static int64_t read_us() { return now() * TEST_US_PER_SECOND; }
};

// Points the driver's data folder ($ZEM_DATA_DIR) and documents folder
// ($XDG_DATA_HOME/<game name>) at test folders; restores both at the end.
class DriverFolders {
public:
    DriverFolders() {
        save("ZEM_DATA_DIR", &had_data_, &old_data_);
        save("XDG_DATA_HOME", &had_xdg_, &old_xdg_);
        old_game_ = driver_get_gamename();
        driver_set_gamename("docs");
    }
    ~DriverFolders() {
        restore("ZEM_DATA_DIR", had_data_, old_data_);
        restore("XDG_DATA_HOME", had_xdg_, old_xdg_);
        driver_set_gamename(old_game_.c_str());
    }
    // Data folder data_dir; documents in doc_root + "/docs" (returned).
    std::string use(std::string const& data_dir, std::string const& doc_root) {
        setenv("ZEM_DATA_DIR", data_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", doc_root.c_str(), 1);
        std::string docs = doc_root + "/docs";
        mkdir(docs.c_str(), 0755);
        return docs;
    }

private:
    static void save(char const* name, bool* had, std::string* old) {
        char const* v = getenv(name);
        *had = v != nullptr;
        *old = v ? v : "";
    }
    static void restore(char const* name, bool had, std::string const& old) {
        if (had) {
            setenv(name, old.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    bool had_data_ = false, had_xdg_ = false;
    std::string old_data_, old_xdg_, old_game_;
};
