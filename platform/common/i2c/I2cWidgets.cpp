/*
 * Draws the parts of the status picture into a frame, each from its own position and state. The
 * draw methods are const: state changes through update() or the fields, and the tick passed in
 * serves only to time blinking text.
 */
#include "i2c/Widgets.h"

namespace vornapp::i2c {

namespace {

constexpr int kCardWidth = 16, kCardHeight = 20, kCardCut = 4, kCardPitch = 18;

bool in_card(int px, int py) {
    // The last condition cuts the upper right corner: row 0 ends at column 12, row 1 at 13, and
    // from row 3 the full 16 columns count.
    return px >= 0 && py >= 0 && px < kCardWidth && py < kCardHeight && px - py <= kCardWidth - kCardCut;
}

// A 5-wide triangle of 3 rows, pointing up or down.
void triangle(Frame& frame, int x, int y, bool up) {
    for (int row = 0; row < 3; ++row) {
        const int half = up ? row : 2 - row;
        for (int col = 2 - half; col <= 2 + half; ++col)
            frame.set(x + col, y + row);
    }
}

}  // namespace

void SimCardExt::draw(Frame& frame, unsigned) const {
    const int ox = x + kCardPitch * (number - 1);
    for (int py = 0; py < kCardHeight; ++py) {
        for (int px = 0; px < kCardWidth; ++px) {
            if (!in_card(px, py))
                continue;
            // A pixel is on the edge when a direct neighbour lies outside the card. The edge is
            // solid for an inserted card and dotted otherwise; the inside is filled only when
            // selected, and the digit then takes the opposite shade to stay readable.
            const bool edge =
                !in_card(px - 1, py) || !in_card(px + 1, py) || !in_card(px, py - 1) || !in_card(px, py + 1);
            if (edge ? (inserted || (px + py) % 2 == 0) : selected)
                frame.set(ox + px, y + py);
        }
    }
    const std::string digit(1, number >= 0 && number <= 9 ? static_cast<char>('0' + number) : '?');
    draw_text(frame, ox + 5, y + 6, Font_6x8, digit, !selected);
}

void Data::update(uint8_t bits) {
    // A changed bit means activity, not a set one. From last = 0, bits 3 light both arrows, 3
    // again lights neither, and 2 then lights only received.
    received = ((bits ^ last) & 1) != 0;
    sent = ((bits ^ last) & 2) != 0;
    last = bits;
}

void Data::draw(Frame& frame, unsigned) const {
    if (sent)
        triangle(frame, x, y, true);
    if (received)
        triangle(frame, x, y + 4, false);
}

const char* NetworkInfo::label(Type type) {
    static const char* const labels[] = {"--", "2G", "1X", "3G", "H", "H+", "4G", "4G+", "5G"};
    // The table follows the order of the enum's values; a type outside None to Nr gets the label
    // of None.
    return type >= None && type <= Nr ? labels[type] : labels[None];
}

void NetworkInfo::draw(Frame& frame, unsigned) const {
    draw_text(frame, x, y, Font_6x8, label(type));
}

int SignalRatio::bars(double sinr) {
    if (sinr >= 20)
        return 4;
    if (sinr >= 13)
        return 3;
    if (sinr >= 0)
        return 2;
    if (sinr >= -10)
        return 1;
    return 0;  // also NaN
}

void SignalRatio::draw(Frame& frame, unsigned) const {
    // Lit bars are 2, 4, 6 and 8 rows high and unlit ones a single row. An sinr of 13 lights
    // three, giving heights 2, 4, 6 and 1.
    const int lit = bars(sinr), bottom = y + 17;
    for (int bar = 0; bar < 4; ++bar) {
        const int height = bar < lit ? 2 * (bar + 1) : 1;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < 3; ++col)
                frame.set(x + 4 * bar + col, bottom - row);
    }
}

void Bitmap::draw(Frame& frame, unsigned) const {
    // Rows start on a whole byte, so a width of 10 takes 2 bytes per row, the highest bit
    // leftmost. Pixels beyond the end of a short table stay unset.
    const int stride = (width + 7) / 8;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const size_t i = static_cast<size_t>(row * stride + col / 8);
            if (i < bits.size() && (bits[i] & (0x80 >> (col % 8))))
                frame.set(x + col, y + row);
        }
}

void Text::draw(Frame& frame, unsigned tick) const {
    // Blinking text shows for ticks 0 to 4 and is left out for 5 to 9, so its pace follows the
    // redraws.
    if (animation == Blink && (tick / 5) % 2 == 1)
        return;
    const int width = static_cast<int>(text.size()) * font->width;
    const int left = alignment == Right ? x - width : alignment == Centre ? x - width / 2 : x;
    draw_text(frame, left, y, *font, text);
}

}  // namespace vornapp::i2c
