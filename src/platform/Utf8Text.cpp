/*
 * Converts between UTF-8 and UTF-16 with a fast path for ASCII. decode only checks the bytes and
 * leaves the conversion to Qt, while encode writes the bytes itself and returns to its fast loop
 * after each character that loop could not take.
 */
#include "platform/Utf8Text.h"

#include <cstring>

namespace corvane::utf8 {

QString decode(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        // One byte of 0x80 or more sends the whole input to Qt, from the start and not from p.
        if (word & 0x8080808080808080ull)
            return QString::fromUtf8(bytes);
        p += 8;
    }
    for (; p < end; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80)
            return QString::fromUtf8(bytes);
    }
    // ASCII is its own Latin-1 form, whose widening Qt does in vector steps.
    return QString::fromLatin1(bytes.data(), bytes.size());
}

char* encode(char* out, QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p < end) {
        // Four ASCII code units at a time: most paths are nothing else.
        while (end - p >= 4) {
            quint64 units;
            std::memcpy(&units, p, sizeof units);
            // Each unit must be below 0x80: 0x00E9 leaves 0x0080 under the mask and ends the fast
            // loop.
            if (units & 0xFF80FF80FF80FF80ull)
                break;
            *out++ = char(units);
            *out++ = char(units >> 16);
            *out++ = char(units >> 32);
            *out++ = char(units >> 48);
            p += 4;
        }
        if (p == end)
            break;
        const char32_t c = *p++;
        // The length follows the value: 0xE9 takes two bytes, C3 A9, and 0x20AC three, E2 82 AC.
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            // The pair D83D DE00 gives 0x1F600, written as F0 9F 98 80: four bytes for two units,
            // within the three per unit.
            const char32_t u = QChar::surrogateToUcs4(char16_t(c), *p++);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else {
            // Bytes written before this point stay in the buffer.
            return nullptr;
        }
    }
    return out;
}

}  // namespace corvane::utf8
