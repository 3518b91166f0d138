// Stand-in for the pixel-art element until the real one exists: it draws
// nothing yet, and its value is the picture's base64 text. Delete this file
// pair when the real PixArt element lands (html2gui then includes pixart.h).
#pragma once

#include <string>

#include "zem_gui.h"

class PixArt : public Widget {
public:
    std::string text;
    PixArt(char const* data, int edit, int bg, int border);
    var get_value() override;
};
