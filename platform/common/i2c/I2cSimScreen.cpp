/*
 * Plays the panel's side of the bus and turns the driver's transfers into an image file. write()
 * splits a command stream into commands for command(), which sets modes, window and pointer;
 * store() puts data bytes into the RAM where that pointer stands. publish() renders the RAM
 * through picture() after a command that alters the whole picture, or when a data transfer brings
 * the pointer round. Commands that place the pointer must therefore come before their data.
 */
#include "i2c/I2cSimScreen.h"

#include <cstdio>

#include "core/FileUtil.h"

namespace vornapp::i2c {

namespace {

// Argument bytes of each command that takes some; every other accepted command takes none.
int argument_count(uint8_t c) {
    // write() steps through the stream by these counts; a wrong one would make it take an argument
    // for the next command.
    switch (c) {
        case 0x81:
        case 0x8D:
        case 0x20:
        case 0xA8:
        case 0xD3:
        case 0xD5:
        case 0xD9:
        case 0xDA:
        case 0xDB:
            return 1;
        case 0x21:
        case 0x22:
            return 2;
        default:
            return 0;
    }
}

bool known_single(uint8_t c) {
    return c <= 0x1F || (c >= 0x40 && c <= 0x7F) || (c >= 0xA0 && c <= 0xA1) || (c >= 0xA4 && c <= 0xA7) ||
           c == 0xAE || c == 0xAF || (c >= 0xB0 && c <= 0xB7) || c == 0xC0 || c == 0xC8 || c == 0xE3;
}

}  // namespace

bool SimScreen::write(const uint8_t* data, size_t length, std::string& error) {
    if (length < 1 || (data[0] != ssd1306::kCommandStream && data[0] != ssd1306::kDataStream)) {
        error = "screen: no control byte 0x00 or 0x40";
        return false;
    }
    // Cleared per transfer: with horizontal addressing and the full window, a frame sent as eight
    // page transfers is published once, after the eighth, not half drawn.
    m_wrapped = false;
    if (data[0] == ssd1306::kDataStream) {
        for (size_t i = 1; i < length; ++i)
            store(data[i]);
        if (m_wrapped)
            publish();
        return true;
    }
    for (size_t i = 1; i < length;) {
        const size_t n = 1 + static_cast<size_t>(argument_count(data[i]));
        if (n == 1 && !known_single(data[i])) {
            char text[48];
            std::snprintf(text, sizeof(text), "screen: unknown command 0x%02x", data[i]);
            error = text;
            return false;
        }
        // command() reads c[1] and c[2] without looking at the length, so this check must come
        // first. Commands earlier in the stream have already taken effect.
        if (i + n > length) {
            error = "screen: command cut short";
            return false;
        }
        if (!command(data + i, n, error))
            return false;
        i += n;
    }
    return true;
}

bool SimScreen::command(const uint8_t* c, size_t, std::string& error) {
    switch (c[0]) {
        case 0xAE:
        case 0xAF:
            m_on = c[0] == 0xAF;
            publish();
            return true;
        case 0xA6:
        case 0xA7:
            m_inverse = c[0] == 0xA7;
            publish();
            return true;
        case 0xA4:
        case 0xA5:
            m_allLit = c[0] == 0xA5;
            publish();
            return true;
        case 0x20:
            if (c[1] > 2) {
                error = "screen: addressing mode out of range";
                return false;
            }
            m_mode = c[1];
            return true;
        case 0x21:
        case 0x22: {  // column or page window; the pointer goes to its start
            const bool columns = c[0] == 0x21;
            // Ends are inclusive: columns 0 to 127 pass, an end of 128 is refused. This bound
            // keeps store() inside the RAM.
            if (c[1] > c[2] || c[2] >= (columns ? ssd1306::kWidth : ssd1306::kPages)) {
                error = columns ? "screen: column window out of range" : "screen: page window out of range";
                return false;
            }
            (columns ? m_col : m_page) = (columns ? m_col0 : m_page0) = c[1];
            (columns ? m_col1 : m_page1) = c[2];
            return true;
        }
        // Pointer moves in one byte: 0xB3 selects page 3, and 0x05 then 0x17 give column 0x75, or
        // 117. The remainder keeps large high nibbles in the row: 0x1F over a low nibble of 0
        // gives 240 % 128 = 112.
        default:
            if (c[0] >= 0xB0 && c[0] <= 0xB7)
                m_page = c[0] - 0xB0;
            else if (c[0] <= 0x0F)
                m_col = (m_col & 0xF0) | c[0];
            else if (c[0] <= 0x1F)
                m_col = ((c[0] & 0x0F) << 4 | (m_col & 0x0F)) % ssd1306::kWidth;
            return true;  // timing, multiplex, orientation and the like change no picture here
    }
}

void SimScreen::store(uint8_t byte) {
    m_ram.bytes()[m_page * ssd1306::kWidth + m_col] = byte;
    if (m_mode == 2) {  // page addressing: the column runs to the end of the page and wraps
        m_col = (m_col + 1) % ssd1306::kWidth;
        m_wrapped = m_col == 0;
        return;
    }
    // The minor index moves with every byte, the major one when the minor passes its end. In
    // horizontal mode with the full window, column 127 of page 2 is followed by column 0 of page
    // 3; vertical mode swaps the roles.
    int& minor = m_mode == 0 ? m_col : m_page;
    int& major = m_mode == 0 ? m_page : m_col;
    const int minorEnd = m_mode == 0 ? m_col1 : m_page1, minorStart = m_mode == 0 ? m_col0 : m_page0;
    const int majorEnd = m_mode == 0 ? m_page1 : m_col1, majorStart = m_mode == 0 ? m_page0 : m_col0;
    if (++minor <= minorEnd)
        return;
    minor = minorStart;
    if (++major <= majorEnd)
        return;
    major = majorStart;
    m_wrapped = true;
}

Frame SimScreen::picture() const {
    Frame shown;
    for (size_t i = 0; i < shown.bytes().size(); ++i) {
        // Inversion applies after all-lit, so both together show dark. The RAM stays as it is, and
        // its picture returns when the modes are cleared.
        uint8_t b = m_allLit ? 0xFF : m_ram.bytes()[i];
        shown.bytes()[i] = !m_on ? 0 : m_inverse ? static_cast<uint8_t>(~b) : b;
    }
    return shown;
}

void SimScreen::publish() {
    const Frame shown = picture();
    std::string image = kImageHeader;
    for (int y = 0; y < Frame::height; ++y)
        for (int x = 0; x < Frame::width; ++x)
            image += shown.get(x, y) ? '\xff' : '\0';
    if (image == m_published)
        return;
    // Remembered only once the file is replaced, so a failed write is tried again at the next
    // publish() of the same picture.
    if (replace_file(m_imagePath, image))
        m_published = std::move(image);
}

}  // namespace vornapp::i2c
