// The screen's widgets. Each draws itself into a frame at its position (x, y: its top left corner,
// or for a Text the point its alignment refers to); tick counts the screen's redraws, for
// animations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "i2c/Font.h"
#include "i2c/Frame.h"

namespace vornapp::i2c {

// A SIM card of 16 by 20 pixels with a cut corner and the slot number, SIM n placed 18 (n - 1)
// pixels right of x: a solid edge when a card is inserted, a dotted one when not; filled, the
// number dark, when the slot is selected.
struct SimCardExt {
    SimCardExt(int x, int y, int number) : x(x), y(y), number(number) {}
    void draw(Frame& frame, unsigned tick) const;

    int x, y, number;
    bool inserted = false;
    bool selected = false;
};

// Link activity from a record's two toggle bits (bit 0 per receive, bit 1 per send): an up arrow
// (5 by 3, sent) over a down arrow (received, 4 rows below), each lit at the redraw after an update
// that saw its bit change.
struct Data {
    Data(int x, int y) : x(x), y(y) {}
    void update(uint8_t bits);
    void draw(Frame& frame, unsigned tick) const;

    int x, y;
    uint8_t last = 0;
    bool received = false;
    bool sent = false;
};

// The network type as a short label in Font_6x8.
struct NetworkInfo {
    enum Type : int {
        None = 0,      // "--"
        Gsm = 1,       // "2G"
        Cdma = 2,      // "1X"
        Umts = 3,      // "3G"
        Hspa = 4,      // "H"
        HspaPlus = 5,  // "H+"
        Lte = 6,       // "4G"
        LteA = 7,      // "4G+"
        Nr = 8,        // "5G"
    };
    static const char* label(Type type);  // any other value: "--"

    NetworkInfo(int x, int y) : x(x), y(y) {}
    void draw(Frame& frame, unsigned tick) const;

    int x, y;
    Type type = None;
};

// Signal quality from the SINR in dB as four bars 10 to 17 pixels below y, 3 pixels wide and 2, 4,
// 6 and 8 high: from -10 dB one bar, from 0 two, from 13 three, from 20 four; an unlit bar is its
// bottom row.
struct SignalRatio {
    SignalRatio(int x, int y) : x(x), y(y) {}
    static int bars(double sinr);
    void draw(Frame& frame, unsigned tick) const;

    int x, y;
    double sinr = -120.0;
};

// A one-bit image: rows of (width + 7) / 8 bytes, most significant bit first.
struct Bitmap {
    Bitmap(int x, int y, int width, int height, std::vector<uint8_t> bits)
        : x(x), y(y), width(width), height(height), bits(std::move(bits)) {}
    void draw(Frame& frame, unsigned tick) const;

    int x, y, width, height;
    std::vector<uint8_t> bits;
};

// One line of text. alignment: 0 x is its left edge, 1 its right edge, 2 its centre. animation:
// 0 still, 1 blinking (shown for 5 redraws, hidden for 5).
struct Text {
    enum Alignment : int { Left = 0, Right = 1, Centre = 2 };
    enum Animation : int { Still = 0, Blink = 1 };

    Text(int x, int y, const Font& font, int alignment, int animation)
        : x(x), y(y), font(&font), alignment(alignment), animation(animation) {}
    void draw(Frame& frame, unsigned tick) const;

    int x, y;
    const Font* font;
    int alignment, animation;
    std::string text;
};

}  // namespace vornapp::i2c
