// Display widgets the markup builder makes: elements that only draw. Their
// size is the requested style size (Widget::resize); none is focusable and
// none handles events.
//
//   TrophyWidget  three tinted image layers "<name>1".."<name>3" with a glow,
//                 a turning burst, a sweeping shine line and twinkling stars;
//   VectorArt     flat-coloured triangles read from a compact command text;
//   PlanetArt     a planet preview painted by the match's planet painter
//                 from a private two-slot record;
//   PixArtWidget  a pixel-art picture as an element of the tree.
#pragma once

#include <cstdint>
#include <vector>

#include "kestro.h"
#include "zem_gui.h"

class TrophyWidget : public Widget {
public:
    char layer1[32], layer2[32], layer3[32];  // image names; a longer name is cut (logged)
    int color1, color2, color3;               // 0xRRGGBB tints; color3 > 0 turns the shine on
    struct Star {
        float x, y, t, size;  // centre, phase 0..1 (1 or more: idle), size factor
    } stars[3];
    float clock1, clock2;  // animation clocks, random start in [0, 100)

    TrophyWidget(char const* name, int color1, int color2, int color3);
    void paint() override;
};

// One vertex as OpenGL reads it: stride 12, colour at byte 8.
struct _VectorVertex {
    float x, y;
    uint8_t r, g, b, a;
};
struct _VectorTri {
    _VectorVertex v[3];
};
static_assert(sizeof(_VectorVertex) == 12, "vector art vertices are handed to GL as they are");
static_assert(sizeof(_VectorTri) == 36, "three packed vertices");

// The text is a small stack machine read from its last character to its
// first: C (colour, hex), X and Y (decimal), P (store a point at x, y in the
// colour), T (emit the three stored points). Every other character except a
// space belongs to the number written right after the command, so hex
// colours use lower-case letters. A text lists each triangle as T followed
// by its three points (P X.. Y..), and a colour after the points using it.
class VectorArt : public Widget {
public:
    std::vector<_VectorTri> tris;

    void append(char const* text);
    void paint() override;
};

// The preview keeps its own planet in slot 1 of a two-slot record and, to
// paint, lends it to the Game's match model (slots 0-1, top and clock), which
// it gives back exactly. Without a Game (tests, headless) it keeps its
// record and paints nothing.
class PlanetArt : public Widget {
public:
    Item items[2];  // slot 0 all zero, slot 1 the planet
    Item* planet;
    Item saved[2];  // the model's slots 0-1 while paint borrows them
    float clock;

    PlanetArt(char const* data, int color, int team_color);
    PlanetArt(PlanetArt const&) = delete;
    PlanetArt& operator=(PlanetArt const&) = delete;
    void paint() override;  // paint_on the Game's model, when there is a Game
    // Lends the planet to k, paints it at the content centre with the GL
    // state saved around the planet painter, and restores k.
    void paint_on(Kestro& k);
};

