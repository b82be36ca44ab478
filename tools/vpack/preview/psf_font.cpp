// PSF1 and PSF2 console fonts: their glyphs and Unicode tables, read
// through zlib so that a gzip file and a plain one read alike.
#include "preview/psf_font.h"

#include <zlib.h>

#include <filesystem>

#include "dos/cp437.h"

static bool readWholeFont(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return error = "cannot be opened", false;
    uint8_t buffer[16384];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    int status;
    const char* why = n < 0 ? gzerror(file, &status) : nullptr;
    std::string reason = why ? why : "";
    gzclose(file);
    if (n < 0) return error = "cannot be read: " + reason, false;
    return true;
}

static uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

static void takeGlyphs(const std::vector<uint8_t>& bytes, size_t at, size_t count, PsfFont& font)
{
    for (size_t g = 0; g < count; g++) {
        Glyph glyph;
        for (int row = 0; row < GlyphHeight; row++) glyph[row] = bytes[at + g * GlyphHeight + row];
        font.glyphs.push_back(glyph);
    }
}

// PSF1: a 4-byte header, 256 or 512 glyphs of one byte per row, then for
// each glyph its UCS-2 codepoints up to 0xFFFF (0xFFFE begins sequences,
// which name no single codepoint).
static bool readPsf1(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error)
{
    uint8_t mode = bytes[2], height = bytes[3];
    size_t count = mode & 1 ? 512 : 256;
    if (height != GlyphHeight) return error = "is a font " + std::to_string(height) + " pixels high, not 16", false;
    if (!(mode & 2)) return error = "has no Unicode table", false;
    size_t at = 4 + count * GlyphHeight;
    if (bytes.size() < at) return error = "ends inside its glyphs", false;
    takeGlyphs(bytes, 4, count, font);
    bool inSequence = false;
    for (size_t glyph = 0; glyph < count && at + 1 < bytes.size(); at += 2) {
        uint32_t code = bytes[at] | bytes[at + 1] << 8;
        if (code == 0xFFFF) glyph++, inSequence = false;
        else if (code == 0xFFFE) inSequence = true;
        else if (!inSequence) font.byCodepoint.emplace(code, glyph);
    }
    return true;
}

// PSF2: a 32-byte header, glyphs of their own size, then for each glyph its
// codepoints in UTF-8, 0xFE beginning sequences and 0xFF ending the glyph.
static bool readPsf2(const std::vector<uint8_t>& bytes, PsfFont& font, std::string& error)
{
    if (bytes.size() < 32) return error = "ends inside its header", false;
    uint32_t headerSize = u32At(bytes, 8), flags = u32At(bytes, 12), count = u32At(bytes, 16),
             glyphSize = u32At(bytes, 20), height = u32At(bytes, 24), width = u32At(bytes, 28);
    if (width != GlyphWidth || height != GlyphHeight)
        return error = "is a font of " + std::to_string(width) + " x " + std::to_string(height) + " pixels, not 8 x 16",
               false;
    if (glyphSize != GlyphHeight) return error = "has glyphs of " + std::to_string(glyphSize) + " bytes, not 16", false;
    if (!(flags & 1)) return error = "has no Unicode table", false;
    if (headerSize < 32 || count > 65536 || bytes.size() < headerSize + (size_t)count * glyphSize)
        return error = "ends inside its glyphs", false;
    takeGlyphs(bytes, headerSize, count, font);
    size_t at = headerSize + (size_t)count * glyphSize;
    bool inSequence = false;
    for (size_t glyph = 0; glyph < count && at < bytes.size();) {
        uint8_t lead = bytes[at];
        if (lead == 0xFF) {
            glyph++, at++, inSequence = false;
            continue;
        }
        if (lead == 0xFE) {
            inSequence = true, at++;
            continue;
        }
        uint32_t code;
        int used = decodeUtf8(bytes.data() + at, (int)(bytes.size() - at), &code);
        if (used <= 0) return error = "has a Unicode table that is not UTF-8", false;
        if (!inSequence) font.byCodepoint.emplace(code, glyph);
        at += used;
    }
    return true;
}

bool loadPsfFont(const std::string& path, PsfFont& font, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!readWholeFont(path, bytes, error)) return false;
    font = PsfFont{};
    font.path = path;
    if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) return readPsf1(bytes, font, error);
    if (bytes.size() >= 4 && u32At(bytes, 0) == 0x864AB572) return readPsf2(bytes, font, error);
    return error = "is not a PSF font", false;
}

Glyph FontSet::glyphOf(uint8_t c) const
{
    // The VGA fonts draw the two pointers of 0x10 and 0x11 as the
    // triangles beside them in Unicode.
    static const std::pair<uint32_t, uint32_t> lookAlikes[] = {{0x25BA, 0x25B6}, {0x25C4, 0x25C0}};
    uint32_t codepoint = cp437Unicode[c];
    for (int pass = 0; pass < 2; pass++) {
        for (const PsfFont& font : fonts) {
            auto found = font.byCodepoint.find(codepoint);
            if (found != font.byCodepoint.end()) return font.glyphs[found->second];
        }
        for (const auto& alike : lookAlikes)
            if (alike.first == codepoint) codepoint = alike.second;
    }
    return Glyph{};
}

std::vector<std::string> installedConsoleFonts()
{
    // The full Greek font draws the double frames and every other glyph
    // of code page 437 but four Latin letters, which Lat15 adds (Uni2 has
    // them too, but draws the double frames single); Unifont's subset stands
    // in when only it is installed.
    static const char* const candidates[] = {
        "/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
        "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
        "/usr/share/consolefonts/Unifont-APL8x16.psf.gz",
    };
    std::vector<std::string> found;
    std::error_code ignored;
    for (const char* path : candidates)
        if (std::filesystem::is_regular_file(path, ignored)) found.push_back(path);
    return found;
}
