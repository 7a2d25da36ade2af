/*
 * Converts between UTF-8 and UTF-16 by hand. toUtf16 decodes one lead byte and its continuation
 * bytes at a time and writes one or two UTF-16 units. toUtf8 joins surrogate pairs and encodes
 * each code point through appendUtf8. Neither conversion fails: what cannot be read becomes
 * U+FFFD.
 */
#include "odbc/Utf16.h"

#include <cstdint>

namespace odbc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c)
{
    // For example, U+00E9 falls in the two-byte range, giving 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9
    // (0x80 | 0x29).
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::u16string toUtf16(std::string_view s)
{
    std::u16string out;
    // Each byte yields at most one unit (a four-byte sequence gives two), so the input's size is
    // always enough.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            // Continuation bytes and bytes from 0xF8 up cannot start a sequence.
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        // The whole sequence must lie within the input.
        bool valid = i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto t = static_cast<uint8_t>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not text.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // For example, "\xC0\x80" decodes to 0, which is below the two-byte minimum of 0x80.
        if (!valid || c < kMinimum[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            out += static_cast<char16_t>(kReplacement);
            // Only the lead byte is skipped, so each following continuation byte gets a U+FFFD of
            // its own; a truncated "\xE4\xBD" at the end yields two.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // For example, U+1F600 less 0x10000 is 0xF600, which gives the units 0xD83D and
            // 0xDE00.
            out += static_cast<char16_t>(0xD800 | (c >> 10));
            out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += 1 + extra;
    }
    return out;
}

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    // This is only a capacity hint; the string grows as needed.
    out.reserve(s.size() * 3 / 2);
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A lone low surrogate, or a high surrogate with no low one after it, becomes U+FFFD,
            // which is three bytes in UTF-8.
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace odbc
