// Match frame painting speed in a real window (Xvfb with llvmpipe in CI):
// 1280 x 720, 30 planets at video quality 3 (fleet lights on), about a
// thousand ship units in flight, particles, labels and shapes.
//
// Per frame: milliseconds from bkgr_paint through sys_paint to glFinish, the
// CPU part (until sys_paint returns, before glFinish), the CPU time of the
// whole process (the driver's raster threads included) and the GL draw calls
// (glDrawArrays and glDrawElements, counted by link-time wrapping). A second
// run splits the frame by phase, with glFinish after each phase. Last, the
// driver's floor: one small quad drawn and finished, what any frame pays
// however little it draws.
//
// The process starts as the program's does: the program sets nothing of the
// C library's allocator at start (game_init), and neither does this; a
// process-wide setting made there belongs here too.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench_paint [frames]
#include <GL/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gl_fixture.h"
#include "kestro_scene.h"
#include "kestro_ui.h"
#include "zem_font.h"
#include "zem_gfx.h"
#include "zem_tex.h"

namespace {

long g_draw_calls = 0;

double _wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double _clock_ms(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double _cpu_ms() { return _clock_ms(CLOCK_THREAD_CPUTIME_ID); }

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double mean() const {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? 0 : s / v.size();
    }
    double pct(double p) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
    }
};

}  // namespace

extern "C" void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
extern "C" void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    g_draw_calls++;
    __real_glDrawArrays(mode, first, count);
}

extern "C" void __real_glDrawElements(GLenum mode, GLsizei count, GLenum type, void const* indices);
extern "C" void __wrap_glDrawElements(GLenum mode, GLsizei count, GLenum type, void const* indices) {
    g_draw_calls++;
    __real_glDrawElements(mode, count, type, indices);
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (frames < 1) frames = 1;
    int const W = 1280, H = 720;
    setenv("ZEM_DATA_DIR", ZEM_BINARY_DIR "/data", 0);
    GlWindow win(W, H);
    if (!win.ok()) {
        std::fprintf(stderr, "bench_paint: no window: %s\n", win.error().c_str());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    kestro_scene_start(W, H);
    auto k = std::make_unique<Kestro>();
    kestro_seed(*k, 7);
    sys_init(*k);
    KestroScene scene = kestro_busy_scene(*k);
    int particles = 0;
    for (int i = 0; i < k->parts_count; i++) particles += k->parts[(k->parts_head + i) % KESTRO_PARTS].in_use;
    auto ui = std::make_unique<KestroUI>();
    ui_view_set(*k, *ui, 0, 0, 1700, 1000);

    // Warm-up: textures, fonts and pictures load on the first frames.
    for (int i = 0; i < 10; i++) {
        gfx_clear();
        gfx_ortho();
        sys_paint(*k, *ui, scene.viewer, 1);
        glFinish();
        win.swap();
    }
    Stats total, cpu_wall, cpu, calls;
    double process0 = _clock_ms(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < frames; i++) {
        KestroSceneHost::now() += 16;
        k->clock += 1 / 60.0f;
        gfx_clear();
        gfx_ortho();
        glFinish();
        long c0 = g_draw_calls;
        double t0 = _wall_ms(), c_0 = _cpu_ms();
        sys_paint(*k, *ui, scene.viewer, 1);
        double t1 = _wall_ms(), c_1 = _cpu_ms();
        glFinish();
        double t2 = _wall_ms();
        total.add(t2 - t0);
        cpu_wall.add(t1 - t0);
        cpu.add(c_1 - c_0);
        calls.add(static_cast<double>(g_draw_calls - c0));
        win.swap();
    }
    double process = (_clock_ms(CLOCK_PROCESS_CPUTIME_ID) - process0) / frames;
    std::printf("bench_paint: %dx%d, %d planets, %d ship units, %d particles, %d frames, %ld cores\n",
                W, H, 30, scene.units, particles, frames, sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("frame (bkgr_paint .. sys_paint .. glFinish): mean %.2f ms, median %.2f, p95 %.2f\n",
                total.mean(), total.pct(0.5), total.pct(0.95));
    std::printf("CPU part (until sys_paint returns): wall mean %.2f ms, thread CPU mean %.2f ms\n",
                cpu_wall.mean(), cpu.mean());
    std::printf("CPU of all threads per frame (clear and swap included): %.2f ms\n", process);
    std::printf("GL draw calls per frame: %.0f; particles drawn as one triangle: %d of %d\n",
                calls.mean(), parts_paint_triangle_records(), particles);

    // Profiling run: the frame's phases one by one, each finished on the GPU.
    enum { kBkgr, kLayerM1, kSpheres, kOverlays, kParts, kLayer0, kYou, kPhases };
    char const* names[kPhases] = {"background+stars", "items layer -1", "planet spheres",
                                  "planet overlays",  "particles",      "items layer 0 + labels",
                                  "own-planet marker"};
    double sum[kPhases] = {};
    long phase_calls[kPhases] = {};
    int runs = frames / 2 > 0 ? frames / 2 : 1;
    for (int i = 0; i < runs; i++) {
        KestroSceneHost::now() += 16;
        k->clock += 1 / 60.0f;
        gfx_clear();
        gfx_ortho();
        glFinish();
        auto phase = [&](int p, auto&& fn) {
            long c0 = g_draw_calls;
            double t0 = _wall_ms();
            fn();
            glFinish();
            sum[p] += _wall_ms() - t0;
            phase_calls[p] += g_draw_calls - c0;
        };
        phase(kBkgr, [&] { bkgr_paint(*k); });
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(ui->to_screen.tm);
        phase(kLayerM1, [&] {
            draw_paint_pre();
            draw_paint(*k, scene.viewer, ui->rotation, -1);
        });
        phase(kSpheres, [&] { planets_paint_spheres(*k, 1 / (ui->fit * ui->zoom)); });
        phase(kOverlays, [&] { planets_paint_overlays(*k); });
        phase(kParts, [&] { parts_paint(*k); });
        phase(kLayer0, [&] {
            draw_paint(*k, scene.viewer, ui->rotation, 0);
            draw_paint_post();
        });
        phase(kYou, [&] { you_paint(*k); });
        gfx_ortho();
        win.swap();
    }
    std::printf("phases (mean ms, draw calls per frame):\n");
    for (int p = 0; p < kPhases; p++)
        std::printf("  %-24s %6.2f ms  %5.1f calls\n", names[p], sum[p] / runs,
                    static_cast<double>(phase_calls[p]) / runs);

    // The background under a view that eases toward its place, as the
    // galaxy map's does: the offset and zoom halve their distance to rest
    // every 8 frames and never quite get there.
    Stats easing;
    float const zoom0 = k->bkgr_zoom, dx0 = k->bkgr_dx;
    for (int i = 0; i < frames; i++) {
        KestroSceneHost::now() += 16;
        float left = std::pow(0.5f, i / 8.0f);
        k->bkgr_dx = dx0 + 0.05f * left;
        k->bkgr_zoom = zoom0 + 0.3f * left;
        gfx_clear();
        gfx_ortho();
        glFinish();
        double t0 = _wall_ms();
        bkgr_paint(*k);
        glFinish();
        easing.add(_wall_ms() - t0);
        win.swap();
    }
    k->bkgr_dx = dx0;
    k->bkgr_zoom = zoom0;
    std::printf("background under an easing view (%d frames): mean %.2f ms, median %.2f\n", frames,
                easing.mean(), easing.pct(0.5));

    // The driver's floor: a 16 x 16 quad of one colour, finished.
    Stats floor;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    float const quad[8] = {0, 0, 16, 0, 0, 16, 16, 16};
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, quad);
    for (int i = 0; i < frames; i++) {
        gfx_clear();
        gfx_ortho();
        glFinish();
        double t0 = _wall_ms();
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
        floor.add(_wall_ms() - t0);
        win.swap();
    }
    std::printf("driver floor, one small quad drawn and finished (%d frames): mean %.2f ms, median %.2f\n",
                frames, floor.mean(), floor.pct(0.5));
    kestro_scene_stop();
    return 0;
}
