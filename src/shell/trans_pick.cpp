// Screen-to-world picking: a point of the viewport mapped through the
// current GL matrices onto the drawing plane z = 1.
#include <GL/glu.h>
#include <SDL_opengl.h>

#include "trans.h"
#include "zem_driver.h"
#include "zem_gfx.h"

namespace {

// gluUnProject of a window point at depth z; false when the matrices do not
// invert (the point is then left at the origin).
bool _trans_unproject(double wx, double wy, double z, double const model[16], double const proj[16],
                      GLint const vp[4], CVector3* out) {
    double x = 0, y = 0, w = 0;
    *out = CVector3{0, 0, 0};
    if (gluUnProject(wx, wy, z, model, proj, vp, &x, &y, &w) != GL_TRUE) return false;
    *out = CVector3{(float)x, (float)y, (float)w};
    return true;
}

}  // namespace

CVector3 pmyview_get_coords(float x, float y) {
    GLfloat mf[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLfloat pf[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLint vp[4] = {0, 0, 1, 1};
    glGetFloatv(GL_MODELVIEW_MATRIX, mf);
    glGetFloatv(GL_PROJECTION_MATRIX, pf);
    glGetIntegerv(GL_VIEWPORT, vp);
    double model[16], proj[16];
    for (int i = 0; i < 16; i++) {
        model[i] = mf[i];
        proj[i] = pf[i];
    }
    double wx = (double)vp[0] + x;
    double wy = (double)vp[1] + vp[3] - y;  // GL's origin is the bottom left
    CVector3 near_p, far_p;
    if (!_trans_unproject(wx, wy, 0, model, proj, vp, &near_p) ||
        !_trans_unproject(wx, wy, 1, model, proj, vp, &far_p))
        return CVector3{0, 0, 0};
    CVector3 dir = Normalize(Vector(near_p, far_p));
    double t = intersectRayPlane(near_p, dir, CVector3{0, 0, 1}, CVector3{0, 0, 1});
    return CVector3{(float)(near_p.x + dir.x * t), (float)(near_p.y + dir.y * t),
                    (float)(near_p.z + dir.z * t)};
}

CVector3 omyview_get_coords(float x, float y) {
    float s = driver_get_scale();
    return pmyview_get_coords(x * s, y * s);
}

void myview_get_display_size(CVector3* lo, CVector3* hi) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    CVector3 a = pmyview_get_coords(0, 0);
    CVector3 b = pmyview_get_coords((float)vp[2], (float)vp[3]);
    int orient = (int)gfx_get_orient();
    switch (orient) {
    case 0:
        *lo = a;
        *hi = b;
        break;
    case 180:
        *lo = b;
        *hi = a;
        break;
    case 270:
        *lo = CVector3{b.x, a.y, a.z};
        *hi = CVector3{a.x, b.y, b.z};
        break;
    case 90:
        *lo = CVector3{a.x, b.y, a.z};
        *hi = CVector3{b.x, a.y, b.z};
        break;
    default:
        break;  // other orientations leave both untouched
    }
}
