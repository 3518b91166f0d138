// A markup page rebuilt every frame in a real window (Xvfb with llvmpipe in
// CI): 1280 x 720, a page of two inline 5600 x 5600 pictures (about 4 KB of
// PNG each) as a mod or server page that changes its text every frame would
// be. Each frame builds the page from its text, lays it out, paints it and
// waits for the GPU (glFinish), then deletes the tree.
//
// Cases:
//   same page      the same text every frame: the first build, then the
//                  frames after it (mean, median, p95) and frames a second;
//   new pictures   pictures of new bytes every frame (a hostile page): the
//                  frame times and how many of the frames' pictures showed.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench_markup [frames]
#include <GL/gl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

// One frame: build, lay out, paint, finish. Returns the pictures that drew.
int _frame(GlWindow& win, std::string const& page) {
    gfx_clear();
    gfx_ortho();
    Container root;
    root.add(html2gui(page, var(VAR_DICT, 0)), 0, 0);
    root.loop();
    root.resize();
    root.paint();
    glFinish();
    int shown = 0;
    for (Widget* w : root._list_descendants())
        if (DataImage* d = dynamic_cast<DataImage*>(w)) shown += d->tex != 0;
    win.swap();
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 60;
    if (frames < 2) frames = 2;
    int const W = 1280, H = 720, SIDE = 5600;
    setenv("ZEM_DATA_DIR", ZEM_BINARY_DIR "/data", 0);
    GlWindow win(W, H);
    if (!win.ok()) {
        std::fprintf(stderr, "bench_markup: no window: %s\n", win.error().c_str());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    gfx_init();
    font_init();
    gfx_set_size(W, H);

    std::string const a = bilevel_png(SIDE, SIDE, 0xff2020), b = bilevel_png(SIDE, SIDE, 0x2020ff);
    std::string const page = _page(a, b);
    std::printf("bench_markup: %dx%d window, page of %zu bytes, two %d x %d pictures of %zu and %zu bytes\n",
                W, H, page.size(), SIDE, SIDE, a.size(), b.size());

    {
        double t0 = _wall_ms();
        int shown = _frame(win, page);
        double first = _wall_ms() - t0;
        Stats s;
        int shown_all = 0;
        for (int i = 1; i < frames; i++) {
            double f0 = _wall_ms();
            shown_all += _frame(win, page);
            s.add(_wall_ms() - f0);
        }
        std::printf("same page: first build %.1f ms (%d of 2 pictures shown)\n", first, shown);
        std::printf("same page: %d frames after it: mean %.2f ms, median %.2f, p95 %.2f -> %.1f frames/s"
                    " (%d of %d pictures shown)\n",
                    frames - 1, s.mean(), s.pct(0.5), s.pct(0.95), 1000.0 / std::max(1e-3, s.mean()),
                    shown_all, 2 * (frames - 1));
    }
    {
        // Every frame brings pictures of bytes never seen before.
        int n = std::max(2, frames / 4);
        std::vector<std::string> pages;
        for (int i = 0; i < n; i++)
            pages.push_back(_page(bilevel_png(SIDE, SIDE, 0xff2020, uint32_t(2 * i + 1)),
                                  bilevel_png(SIDE, SIDE, 0x2020ff, uint32_t(2 * i + 2))));
        Stats s;
        int shown = 0;
        double t0 = _wall_ms();
        for (int i = 0; i < n; i++) {
            double f0 = _wall_ms();
            shown += _frame(win, pages[size_t(i)]);
            s.add(_wall_ms() - f0);
        }
        double all = _wall_ms() - t0;
        std::printf("new pictures: %d frames in %.0f ms: mean %.2f ms, median %.2f, p95 %.2f, max %.1f"
                    " -> %.1f frames/s (%d of %d pictures shown)\n",
                    n, all, s.mean(), s.pct(0.5), s.pct(0.95), s.pct(1.0), 1000.0 * n / std::max(1e-3, all),
                    shown, 2 * n);
    }
    font_deinit();
    gfx_deinit();
    return 0;
}
