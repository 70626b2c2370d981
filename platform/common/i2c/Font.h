// Bitmap fonts of the screen and text drawing.
#pragma once

#include <cstdint>
#include <string>

#include "i2c/Frame.h"

namespace vornapp::i2c {

// Fixed cells of width x height pixels for the characters ' ' to '~'; each glyph is height row
// bytes, bit 7 the left column.
struct Font {
    int width;
    int height;
    const uint8_t* glyphs;
};

// 6 by 8 cells: 5 by 7 glyphs with a blank column on the right and a blank row below
// (descenders of ',' and '_' use it).
extern const Font Font_6x8;

// Draws text with the top left corner of its first cell at (x, y), lit or cleared; a character
// outside ' ' to '~' shows as '?'. Gives the width drawn.
int draw_text(Frame& frame, int x, int y, const Font& font, const std::string& text, bool lit = true);

}  // namespace vornapp::i2c
