// A real SDL2 window with a legacy (2.1 compatibility) OpenGL context for
// tests that draw. Read pixels back with GlWindow::pixel before any swap.
//
// SDL's video is started once and left running, and Mesa's driver is pinned
// in memory once a context has been made (dlopen with RTLD_NODELETE on every
// GL library loaded), so even a test that shuts SDL down never unloads it:
// its allocations stay reachable and the leak checker stays quiet.
//
// Usage:
//   GlWindow win(64, 64);
//   ASSERT_TRUE(win.ok()) << win.error();
//   ... draw ...
//   uint32_t rgba = win.pixel(x, y);    // top-left origin, 0xRRGGBBAA
#pragma once

#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gl_fixture {

inline int pin_gl_library(struct dl_phdr_info* info, size_t, void*) {
    char const* name = info->dlpi_name;
    if (!name || !*name) return 0;
    static char const* const keep[] = {"_dri.so", "libGLX", "libGL.so", "libgallium", "libLLVM",
                                       "libglapi", "libGLdispatch"};
    for (char const* k : keep) {
        if (strstr(name, k)) {
            // Takes one more reference that is never dropped.
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            break;
        }
    }
    return 0;
}

inline void pin_gl_driver() { dl_iterate_phdr(pin_gl_library, nullptr); }

}  // namespace gl_fixture

class GlWindow {
public:
    explicit GlWindow(int w = 64, int h = 64) : w_(w), h_(h) {
        // Video stays initialised for the rest of the process: one X
        // connection serves every window, instead of a fresh connection
        // per test.
        if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error_ = std::string("SDL video: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
        win_ = SDL_CreateWindow("zem test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!win_) {
            error_ = std::string("SDL window: ") + SDL_GetError();
            return;
        }
        ctx_ = SDL_GL_CreateContext(win_);
        if (!ctx_) {
            error_ = std::string("GL context: ") + SDL_GetError();
            return;
        }
        SDL_GL_MakeCurrent(win_, ctx_);
        gl_fixture::pin_gl_driver();
        glViewport(0, 0, w, h);
        glReadBuffer(GL_BACK);
    }

    ~GlWindow() {
        if (ctx_) {
            SDL_GL_MakeCurrent(win_, nullptr);
            SDL_GL_DeleteContext(ctx_);
        }
        if (win_) SDL_DestroyWindow(win_);
    }

    GlWindow(GlWindow const&) = delete;
    GlWindow& operator=(GlWindow const&) = delete;

    bool ok() const { return ctx_ != nullptr; }
    std::string const& error() const { return error_; }
    SDL_Window* window() const { return win_; }
    int width() const { return w_; }
    int height() const { return h_; }

    // The back-buffer pixel at (x, y), top-left origin, as 0xRRGGBBAA.
    uint32_t pixel(int x, int y) const {
        unsigned char px[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, h_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return (uint32_t)px[0] << 24 | (uint32_t)px[1] << 16 | (uint32_t)px[2] << 8 | px[3];
    }

    // The whole back buffer, rows top to bottom, RGBA.
    std::vector<unsigned char> pixels() const {
        std::vector<unsigned char> out((size_t)w_ * h_ * 4);
        std::vector<unsigned char> row((size_t)w_ * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (int y = 0; y < h_; y++) {
            glReadPixels(0, h_ - 1 - y, w_, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
            memcpy(out.data() + (size_t)y * w_ * 4, row.data(), row.size());
        }
        return out;
    }

    // An EXT framebuffer entry point, loaded through SDL (they do not link).
    template <class Fn>
    static Fn proc(char const* name) {
        return reinterpret_cast<Fn>(SDL_GL_GetProcAddress(name));
    }

    void swap() const { SDL_GL_SwapWindow(win_); }

private:
    int w_, h_;
    SDL_Window* win_ = nullptr;
    SDL_GLContext ctx_ = nullptr;
    std::string error_;
};
