/*
 * Draws the model's planet items with immediate-mode GL, texturing off meanwhile, then leaves
 * white and texturing on for later drawing.
 */
#include "planets_paint_seam.h"

#include <GL/gl.h>

#include <cmath>

void planets_paint(Kestro& k, float) {
    int top = k.top < KESTRO_ITEMS ? k.top : KESTRO_ITEMS;
    glDisable(GL_TEXTURE_2D);
    for (int i = 1; i < top; ++i) {
        Item const& it = k.items[i];
        // The negated comparison also skips a NaN radius.
        if (it.in_use != 1 || !it.has_planet || !(it.planet_r > 0)) continue;
        uint32_t c = it.planet_color;
        glColor4ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c), 255);
        glBegin(GL_TRIANGLE_FAN);
        glVertex2f(it.position_x, it.position_y);
        // 33 rim points: the last repeats the first, closing the disc.
        for (int s = 0; s <= 32; ++s) {
            float a = float(s) * 6.2831853f / 32;
            glVertex2f(it.position_x + std::cos(a) * it.planet_r, it.position_y + std::sin(a) * it.planet_r);
        }
        glEnd();
    }
    glColor4ub(255, 255, 255, 255);
    glEnable(GL_TEXTURE_2D);
}
