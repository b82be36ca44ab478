// Counts in words and text made safe for a terminal, for every vpack message.
#include "common/text.h"

std::string counted(uint64_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The length of the UTF-8 sequence at s[i] when it is a character that is
// no control, else 0.
static size_t printableLength(const std::string& s, size_t i)
{
    unsigned char lead = (unsigned char)s[i];
    if (lead >= 0x20 && lead < 0x7F) return 1;
    size_t more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    if (!more || s.size() - i <= more) return 0;
    uint32_t code = lead & (0x3F >> more);
    for (size_t k = 1; k <= more; k++) {
        unsigned char next = (unsigned char)s[i + k];
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    static const uint32_t shortest[4] = {0, 0x80, 0x800, 0x10000};
    bool control = code >= 0x80 && code <= 0x9F, surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < shortest[more] || code > 0x10FFFF || control || surrogate ? 0 : more + 1;
}

std::string printable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = printableLength(text, i);
        if (n) {
            out.append(text, i, n);
            i += n;
        } else {
            static const char hex[] = "0123456789abcdef";
            unsigned char c = (unsigned char)text[i++];
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
