// A markup page rebuilt every frame in a real window (Xvfb with llvmpipe in
// CI): 1280 x 720, a page of two inline 5600 x 5600 pictures (about 4 KB of
// PNG each) as a mod or server page that changes its text every frame would
// be. Each frame builds the page from its text, lays it out, paints it and
// waits for the GPU (glFinish), then deletes the tree.
//
// Cases:
//   same page      the same text every frame: the first build, then the
//                  frames after it (mean, median, p95) and frames a second;
//   new pictures   pictures of new bytes every frame (a hostile page), four
//                  times the frames at 60 a second: the frame times and how
//                  many of the frames' pictures showed;
//   thin           five new 2049 x 1 pictures every frame (each a texture
//                  of 4096 x 64), thirty times the frames at 60 a second,
//                  each page built while the last still lives, as a mod's
//                  page is rebuilt: the resident memory (now and peak)
//                  and the pictures decoded, in a process of its own that
//                  starts as the program does (which sets nothing of the
//                  C library's allocator: the heap's free pages are given
//                  back where pictures are freed, see zem_stb_memory.h);
//   tiny tga       two new 23-byte TGAs of 8192 x 4096 every frame, four
//                  times the frames at 60 a second: the longest frame,
//                  which decoding may stretch;
//   gallery        an honest page of ten 1280 x 720 photo-like JPEGs, built
//                  once and painted at 60 frames a second: how long after
//                  its build began the last picture shows.
// Every case prints its longest frame and its frames a second. Name cases
// ("same", "new", "thin", "tga", "gallery") after the frame count to run only those.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench_markup [frames [case...]]
#include <GL/gl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "bilevel_png.h"
#include "gl_fixture.h"
#include "html2gui.h"
#include "zem_base64.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_gui_label.h"

namespace {

double _wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double mean() const {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / double(v.size());
    }
    double pct(double p) const {
        if (v.empty()) return 0;
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, size_t(p * double(s.size())))];
    }
};

std::string _b64(std::string const& bytes) {
    return base64_encode(reinterpret_cast<unsigned char const*>(bytes.data()), unsigned(bytes.size()));
}

std::string _page(std::string const& a, std::string const& b) {
    return "<table><tr><td><img data='" + _b64(a) + "' width=600></td><td><img data='" + _b64(b) +
           "' width=600></td></tr></table>";
}

// A row of pictures, each drawn `width` wide.
std::string _row(std::vector<std::string> const& pictures, int width) {
    std::string page = "<table><tr>";
    for (std::string const& p : pictures)
        page += "<td><img data='" + _b64(p) + "' width=" + std::to_string(width) + "></td>";
    return page + "</tr></table>";
}

// A 23-byte run-length TGA of w x h: one packet of 128 pixels, and the
// decoder reads on past the end of the data as zeros.
std::string _tiny_tga(int w, int h, unsigned char blue) {
    std::string t(18, '\0');
    t[2] = 10;  // run-length true colour
    t[12] = char(w & 255);
    t[13] = char(w >> 8);
    t[14] = char(h & 255);
    t[15] = char(h >> 8);
    t[16] = 32;
    t[17] = 0x28;  // top-left origin, 8 bits of alpha
    t += std::string("\xff", 1);
    t += std::string(1, char(blue)) + std::string("\x20\x20\xff", 3);
    return t;
}

// Peak and current resident memory of this process, in MB.
void _memory(double* peak, double* now) {
    *peak = *now = 0;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long kb = 0;
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) *peak = kb / 1024.0;
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) *now = kb / 1024.0;
    }
    std::fclose(f);
}

// The page of the last frame, when pages are kept until the next is built.
std::unique_ptr<Container> g_kept;
bool g_keep = false;

// One frame: build, lay out, paint, finish. Returns the pictures that drew.
int _frame(GlWindow& win, std::string const& page) {
    gfx_clear();
    gfx_ortho();
    auto built = std::make_unique<Container>();
    Container& root = *built;
    root.add(html2gui(page, var(VAR_DICT, 0)), 0, 0);
    root.loop();
    root.resize();
    root.paint();
    glFinish();
    int shown = 0;
    for (Widget* w : root._list_descendants())
        if (DataImage* d = dynamic_cast<DataImage*>(w)) shown += d->tex != 0;
    win.swap();
    if (g_keep) g_kept = std::move(built);  // the last page goes only now
    return shown;
}

// Frames of new pages: frame times, the longest, pictures shown.
// Paced frames start 1/60 s apart at the earliest, as with a display's
// refresh, so decoding has the time a real run gives it.
void _run_pages(GlWindow& win, char const* what, int n, int per_page, std::string (*page_of)(int frame),
                bool paced) {
    Stats s;
    int shown = 0;
    double t0 = _wall_ms();
    for (int i = 0; i < n; i++) {
        std::string page = page_of(i);
        if (paced) {
            double due = t0 + i * (1000.0 / 60), now = _wall_ms();
            if (now < due) {
                timespec ts{0, long((due - now) * 1e6)};
                nanosleep(&ts, nullptr);
            }
        }
        double f0 = _wall_ms();
        shown += _frame(win, page);
        s.add(_wall_ms() - f0);
    }
    double all = _wall_ms() - t0;
    double peak, now;
    _memory(&peak, &now);
    std::printf("%s: %d frames in %.0f ms: mean %.2f ms, median %.2f, p95 %.2f, longest %.1f"
                " -> %.1f frames/s (%d of %d pictures shown, %lld decoded); resident %.0f MB, peak %.0f MB\n",
                what, n, all, s.mean(), s.pct(0.5), s.pct(0.95), s.pct(1.0), 1000.0 * n / std::max(1e-3, all),
                shown, per_page * n, (long long)DataImage::decodes(), now, peak);
}

std::string _thin_page(int frame) {
    std::vector<std::string> pictures;
    for (int k = 0; k < 5; k++) pictures.push_back(bilevel_png(2049, 1, 0x20ff20, uint32_t(1000000 + 5 * frame + k)));
    return _row(pictures, 200);
}

std::string _new_page(int frame) {
    return _page(bilevel_png(5600, 5600, 0xff2020, uint32_t(2 * frame + 1)),
                 bilevel_png(5600, 5600, 0x2020ff, uint32_t(2 * frame + 2)));
}

std::string _tga_page(int frame) {
    return _page(_tiny_tga(8192, 4096, (unsigned char)(2 * frame)), _tiny_tga(8192, 4096, (unsigned char)(2 * frame + 1)));
}

// A w x h baseline JPEG at quality 85 of a photo-like picture: smooth
// colour fields with fine noise, different for each seed.
std::string _photo_jpeg(int w, int h, uint32_t seed) {
    std::vector<unsigned char> px(size_t(w) * h * 3);
    uint32_t r = seed * 2654435761u + 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            r = r * 1664525u + 1013904223u;
            int const noise = int(r >> 28) - 8;
            unsigned char* p = &px[(size_t(y) * w + x) * 3];
            p[0] = (unsigned char)std::clamp(int((x * 255) / w) + noise, 0, 255);
            p[1] = (unsigned char)std::clamp(int((y * 255) / h) + noise, 0, 255);
            p[2] = (unsigned char)std::clamp(int(((x + y + int(seed) * 97) % 256)) + noise, 0, 255);
        }
    std::string out;
    auto append = [](void* ctx, void* data, int size) {
        static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
    };
    stbi_write_jpg_to_func(append, &out, w, h, 3, px.data(), 85);
    return out;
}

// An honest gallery: one page of ten new photos, built once and painted
// at 60 frames a second until every picture shows.
void _run_gallery(GlWindow& win) {
    std::vector<std::string> photos;
    for (uint32_t i = 0; i < 10; i++) photos.push_back(_photo_jpeg(1280, 720, 31 + i));
    DataImage::cache_clear();
    DataImage::budget_refill(DATA_IMAGE_DECODE_CARRY_US);  // as a run starts
    std::string const page = _row(photos, 120);
    double const t0 = _wall_ms();
    gfx_clear();
    gfx_ortho();
    Container root;
    root.add(html2gui(page, var(VAR_DICT, 0)), 0, 0);
    double const built = _wall_ms() - t0;
    int shown = 0, frames = 0;
    double last = 0;
    for (; frames < 600 && shown < 10; frames++) {
        double due = t0 + frames * (1000.0 / 60), now = _wall_ms();
        if (now < due) {
            timespec ts{0, long((due - now) * 1e6)};
            nanosleep(&ts, nullptr);
        }
        gfx_clear();
        gfx_ortho();
        root.loop();
        root.resize();
        root.paint();
        glFinish();
        win.swap();
        shown = 0;
        for (Widget* w : root._list_descendants())
            if (DataImage* d = dynamic_cast<DataImage*>(w)) shown += d->tex != 0;
        last = _wall_ms() - t0;
    }
    std::printf("gallery: ten 1280 x 720 JPEGs of %zu bytes and more: build %.0f ms, %d of 10 shown %.0f ms"
                " after the build began (frame %d)\n",
                photos[0].size(), built, shown, last, frames - 1);
}

bool _open(GlWindow& win, int w, int h) {
    if (!win.ok()) {
        std::fprintf(stderr, "bench_markup: no window: %s\n", win.error().c_str());
        return false;
    }
    SDL_GL_SetSwapInterval(0);
    gfx_init();
    font_init();
    gfx_set_size(w, h);
    return true;
}

// The thin case in a process of its own, so that its peak is its own and
// the process starts as the program's does: nothing set beforehand.
void _thin(int frames, int w, int h) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
        g_keep = true;
        GlWindow win(w, h);
        if (!_open(win, w, h)) _exit(1);
        _run_pages(win, "thin", 30 * frames, 5, _thin_page, true);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    if (frames < 2) frames = 2;
    auto wanted = [&](char const* name) {
        if (argc <= 2) return true;
        for (int i = 2; i < argc; i++)
            if (std::string(argv[i]) == name) return true;
        return false;
    };
    int const W = 1280, H = 720, SIDE = 5600;
    setenv("ZEM_DATA_DIR", ZEM_BINARY_DIR "/data", 0);
    if (wanted("thin")) {
        std::printf("thin: five new 2049 x 1 pictures a frame\n");
        _thin(frames, W, H);
    }
    if (argc > 2 && !wanted("same") && !wanted("new") && !wanted("tga") && !wanted("gallery")) return 0;
    GlWindow win(W, H);
    if (!_open(win, W, H)) return 1;

    std::string const a = bilevel_png(SIDE, SIDE, 0xff2020), b = bilevel_png(SIDE, SIDE, 0x2020ff);
    std::string const page = _page(a, b);
    std::printf("bench_markup: %dx%d window, page of %zu bytes, two %d x %d pictures of %zu and %zu bytes\n",
                W, H, page.size(), SIDE, SIDE, a.size(), b.size());

    if (wanted("same")) {
        double t0 = _wall_ms();
        int shown = _frame(win, page);
        double first = _wall_ms() - t0;
        Stats s;
        int shown_all = 0, all_from = shown == 2 ? 0 : -1;
        double all_ms = shown == 2 ? first : 0;
        for (int i = 1; i < frames; i++) {
            double f0 = _wall_ms();
            int n = _frame(win, page);
            shown_all += n;
            s.add(_wall_ms() - f0);
            if (n == 2 && all_from < 0) {
                all_from = i;
                all_ms = _wall_ms() - t0;
            }
        }
        std::printf("same page: first build %.1f ms (%d of 2 pictures shown); both shown from frame %d,"
                    " %.0f ms after the first build began\n",
                    first, shown, all_from, all_ms);
        std::printf("same page: %d frames after it: mean %.2f ms, median %.2f, p95 %.2f, longest %.1f"
                    " -> %.1f frames/s (%d of %d pictures shown)\n",
                    frames - 1, s.mean(), s.pct(0.5), s.pct(0.95), s.pct(1.0), 1000.0 / std::max(1e-3, s.mean()),
                    shown_all, 2 * (frames - 1));
    }
    if (wanted("new")) {
        // Every frame brings pictures of bytes never seen before.
        _run_pages(win, "new pictures: two new 5600 x 5600 pictures a frame", 4 * frames, 2, _new_page, true);
    }
    if (wanted("gallery")) _run_gallery(win);
    if (wanted("tga")) _run_pages(win, "tiny tga: two new 23-byte 8192 x 4096 TGAs a frame", 4 * frames, 2, _tga_page, true);
    font_deinit();
    gfx_deinit();
    return 0;
}
