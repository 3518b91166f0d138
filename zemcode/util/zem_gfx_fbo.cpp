// Framebuffer objects for render-to-texture. The GL entry points come
// through the EXT extension, loaded with SDL_GL_GetProcAddress (they do not
// link against the GL library) once a context is current.
#include <SDL.h>
#include <SDL_opengl.h>

#include "zem_gfx.h"
#include "zem_log.h"

namespace {

// Wraps the framebuffer calls behind one shared table of entry points, filled on first use. A
// framebuffer is created together with its colour texture, bound for drawing, copied from if
// needed, and deleted along with the texture. Steps that need the extension go through _fbo_api
// first, so without a current context or the required calls they are skipped or return false.
struct FboApi {
    PFNGLGENFRAMEBUFFERSEXTPROC gen = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC texture2d = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC status = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC del = nullptr;
    PFNGLBLITFRAMEBUFFEREXTPROC blit = nullptr;  // optional: older drivers lack it
};

FboApi g_fbo;

bool _fbo_api() {
    FboApi& a = g_fbo;
    if (!SDL_GL_GetCurrentContext()) return false;
    // gen doubles as the loaded flag: while it is null, each call looks the entry points up again.
    if (!a.gen) {
        a.gen = (PFNGLGENFRAMEBUFFERSEXTPROC)SDL_GL_GetProcAddress("glGenFramebuffersEXT");
        a.bind = (PFNGLBINDFRAMEBUFFEREXTPROC)SDL_GL_GetProcAddress("glBindFramebufferEXT");
        a.texture2d =
            (PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)SDL_GL_GetProcAddress("glFramebufferTexture2DEXT");
        a.status =
            (PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)SDL_GL_GetProcAddress("glCheckFramebufferStatusEXT");
        a.del = (PFNGLDELETEFRAMEBUFFERSEXTPROC)SDL_GL_GetProcAddress("glDeleteFramebuffersEXT");
        if (SDL_GL_ExtensionSupported("GL_EXT_framebuffer_blit"))
            a.blit = (PFNGLBLITFRAMEBUFFEREXTPROC)SDL_GL_GetProcAddress("glBlitFramebufferEXT");
    }
    // blit is left out of the test, so fbo_blit has to check it separately.
    return a.gen && a.bind && a.texture2d && a.status && a.del;
}

}  // namespace

bool fbo_available() { return _fbo_api(); }

bool fbo_create(int w, int h, unsigned* fbo, unsigned* tex) {
    *fbo = 0;
    *tex = 0;
    if (!_fbo_api()) {
        zem_log("create_fbo failed\n");
        return false;
    }
    FboApi& a = g_fbo;
    GLuint t = 0, f = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The texture has a single level. GL's default minifying filter reads mipmaps, which would
    // leave it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    a.gen(1, &f);
    // The new framebuffer is still bound on return, so the caller binds whatever it draws to next.
    a.bind(GL_FRAMEBUFFER_EXT, f);
    a.texture2d(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, t, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    bool ok = a.status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    zem_log(ok ? "create_fbo success\n" : "create_fbo failed\n");
    *fbo = f;
    *tex = t;
    return ok;
}

void fbo_bind(unsigned fbo) {
    if (_fbo_api()) g_fbo.bind(GL_FRAMEBUFFER_EXT, fbo);
}

unsigned fbo_current() {
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    return static_cast<unsigned>(bound);
}

// Copies colour from src into the framebuffer bound at the call. Both arrays hold two corners, x0,
// y0, x1, y1, not a width and height.
bool fbo_blit(unsigned src, int const from[4], int const to[4]) {
    if (!_fbo_api() || !g_fbo.blit) return false;
    FboApi& a = g_fbo;
    unsigned target = fbo_current();
    a.bind(GL_READ_FRAMEBUFFER_EXT, src);
    a.bind(GL_DRAW_FRAMEBUFFER_EXT, target);
    a.blit(from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3], GL_COLOR_BUFFER_BIT,
           GL_NEAREST);
    // Joins the read and draw bindings again on the target; otherwise later reads would still come
    // from src.
    a.bind(GL_FRAMEBUFFER_EXT, target);
    return true;
}

void fbo_delete(unsigned fbo, unsigned tex) {
    if (fbo && _fbo_api()) {
        GLuint f = fbo;
        g_fbo.del(1, &f);
    }
    if (tex) {
        GLuint t = tex;
        glDeleteTextures(1, &t);
    }
}
