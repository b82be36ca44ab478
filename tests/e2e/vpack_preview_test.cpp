// vpack preview: the pictures are the installer's own screens, glyph by
// glyph and colour by colour, and preview writes nothing but them.
#include "vpack_fixture.h"

#ifndef VPACK_PREVIEW
TEST(PreviewTest, NeedsLibpng)
{
    GTEST_SKIP() << "vpack is built without libpng and zlib";
}
#else

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <set>

namespace e2e {
namespace {

// The 16 colours of the text attributes as the CGA card shows them.
const std::array<uint32_t, 16> Cga = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Picture {
    int width = 0, height = 0, bitDepth = 0, colourType = -1;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> index;  // one palette index a pixel

    uint32_t rgb(int x, int y) const { return palette.at(index[(size_t)y * width + x]); }
};

bool readPng(std::FILE* file, Picture& picture)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    picture.bitDepth = png_get_bit_depth(png, info);
    picture.colourType = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count))
        for (int i = 0; i < count; i++)
            picture.palette.push_back(colours[i].red << 16 | colours[i].green << 8 | colours[i].blue);
    png_set_packing(png);
    png_read_update_info(png, info);
    picture.index.resize((size_t)picture.width * picture.height);
    std::vector<png_bytep> rows(picture.height);
    for (int y = 0; y < picture.height; y++) rows[y] = picture.index.data() + (size_t)y * picture.width;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The picture at path; one of width 0 when it is missing or no PNG.
Picture readPicture(const fs::path& path)
{
    Picture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return picture;
    if (!readPng(file, picture)) picture = Picture{};
    std::fclose(file);
    return picture;
}

// A glyph that tells codepoints apart: its rows are bits of a hash of it.
std::array<uint8_t, 16> patternGlyph(uint32_t codepoint)
{
    std::array<uint8_t, 16> rows;
    uint32_t h = codepoint * 2654435761u;
    for (int y = 0; y < 16; y++) {
        h ^= h >> 13, h *= 0x5bd1e995u;
        rows[y] = (uint8_t)(h >> 24);
    }
    return rows;
}

std::string utf8(uint32_t c)
{
    return encodeUtf8(std::u32string(1, (char32_t)c));
}

// A font of patternGlyph for each of codepoints, in PSF2 (gzip) or PSF1
// (plain) form. The first glyph's entry also holds a sequence that begins
// with the second glyph's codepoint, which names no glyph of its own.
void writePatternFont(const fs::path& path, const std::vector<uint32_t>& codepoints, bool psf2)
{
    std::string glyphs, table;
    for (size_t g = 0; g < codepoints.size(); g++) {
        auto rows = patternGlyph(codepoints[g]);
        glyphs.append((const char*)rows.data(), rows.size());
        uint32_t follower = codepoints[(g + 1) % codepoints.size()];
        if (psf2) {
            table += utf8(codepoints[g]);
            if (g == 0) table += "\xFE" + utf8(follower) + utf8(0x301);
            table += "\xFF";
        } else {
            auto u16 = [&](uint32_t c) { table += (char)(c & 0xFF), table += (char)(c >> 8); };
            u16(codepoints[g]);
            if (g == 0) u16(0xFFFE), u16(follower), u16(0x301);
            u16(0xFFFF);
        }
    }
    std::string header;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) header += (char)(v >> (8 * i));
    };
    if (psf2) {
        u32(0x864AB572), u32(0), u32(32), u32(1), u32((uint32_t)codepoints.size()), u32(16), u32(16), u32(8);
        std::string bytes = header + glyphs + table;
        gzFile out = gzopen(path.c_str(), "wb9");
        gzwrite(out, bytes.data(), (unsigned)bytes.size());
        gzclose(out);
    } else {
        ASSERT_LE(codepoints.size(), 256u);
        glyphs.resize(256 * 16, '\0');
        for (size_t g = codepoints.size(); g < 256; g++) table += "\xFF\xFF";
        writeFile(path, std::string("\x36\x04\x02\x10", 4) + glyphs + table);
    }
}

// The Unicode glyph in each cell, its attribute, and the cursor.
struct Cell {
    uint32_t glyph;
    int attr;
};
Cell cellOf(const Screen& s, int column, int row)
{
    return {(uint32_t)s.rows[row - 1][column - 1], s.attr(column, row)};
}

// Every cell's 8 × 16 block: the glyph's set pixels in the foreground
// colour, the others in the background (bits 4-6; the blink bit shows
// the text as it is between blinks), the cursor as a two-row underline.
void expectPictureOf(const Picture& picture, const Screen& screen,
                     const std::function<std::array<uint8_t, 16>(uint32_t)>& glyphOf)
{
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 400);
    int wrong = 0;
    for (int row = 1; row <= 25; row++)
        for (int column = 1; column <= 80; column++) {
            Cell cell = cellOf(screen, column, row);
            auto rows = glyphOf(cell.glyph);
            if (column == screen.cursorColumn && row == screen.cursorRow) rows[14] = rows[15] = 0xFF;
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 8; x++) {
                    uint32_t want = Cga[rows[y] & (0x80 >> x) ? cell.attr & 15 : (cell.attr >> 4) & 7];
                    uint32_t got = picture.rgb((column - 1) * 8 + x, (row - 1) * 16 + y);
                    if (got != want && wrong++ < 5)
                        ADD_FAILURE() << "cell " << column << "," << row << " (U+" << std::hex << cell.glyph
                                      << ", attribute " << cell.attr << ") pixel " << std::dec << x << "," << y
                                      << ": " << std::hex << got << " instead of " << want;
                }
        }
    EXPECT_EQ(wrong, 0);
}

std::vector<std::string> mediaOf(const fs::path& package)
{
    std::vector<std::string> args;
    if (fs::is_regular_file(package)) return args;
    if (!fs::is_directory(package / "disk1")) return {"--drive", "A=" + package.string()};
    for (int disk = 1; fs::is_directory(package / ("disk" + std::to_string(disk))); disk++)
        args.insert(args.end(), {"--drive", "A=" + (package / ("disk" + std::to_string(disk))).string()});
    return args;
}

// What the user sees installing the package: the menu, the dialog, the
// menu, the installation's waits and the closing box.
std::vector<Screen> userScreens(const fs::path& package, const fs::path& dest)
{
    fs::create_directories(dest);
    std::vector<std::string> args = mediaOf(package);
    args.insert(args.end(), {"--drive", "C=" + dest.string(), "--keys", "1{ENTER}2", "--unattended"});
    RunResult run =
        fs::is_regular_file(package) ? runInstaller(args, dest, package.string()) : runInstaller(args, dest);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.log;
}

// Every glyph that screens show, for a font that has them all.
std::vector<uint32_t> glyphsOf(const std::vector<Screen>& screens)
{
    std::set<uint32_t> used;
    for (const Screen& s : screens)
        for (const auto& row : s.rows) used.insert(row.begin(), row.end());
    return std::vector<uint32_t>(used.begin(), used.end());
}

const char* const Names[] = {"menu.png", "destination.png", "install.png", "done.png"};

struct PreviewTest : ::testing::Test {
    ScratchDir dir;
    std::string savedTmp;

    void SetUp() override
    {
        if (std::string(VPACK_BINARY).empty()) GTEST_SKIP() << "vpack is not built";
        // preview's scratch directory goes here, to be seen removed.
        const char* tmp = std::getenv("TMPDIR");
        savedTmp = tmp ? tmp : "";
        fs::create_directories(dir / "tmp");
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    }
    void TearDown() override
    {
        if (savedTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", savedTmp.c_str(), 1);
    }

    fs::path demo(const std::vector<std::string>& options, const std::string& manifestLines = "")
    {
        PackageSource source(dir.path, sampleMembers(options.empty() || options[0] != "--self-extracting"),
                             manifestLines);
        fs::path out = dir / "package";
        RunResult built = source.build(out, options);
        EXPECT_EQ(built.exitCode, 0) << built.err;
        return out;
    }

    RunResult preview(const fs::path& package, const fs::path& out, std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"preview", package.string(), "-o", out.string(), "--installer", VINSTALL_BINARY};
        args.insert(args.end(), more.begin(), more.end());
        return vpack(args);
    }
};

// Each picture is the screen the installer showed at the wait it stands
// for, in every package form and with either font form: the glyph of each
// cell's code page 437 byte, found through the font's Unicode table.
TEST_F(PreviewTest, PicturesAreTheScreensCellByCell)
{
    struct Case {
        const char* name;
        std::vector<std::string> buildOptions;
        bool psf2;
        int installWait;  // the wait install.png shows; 0: the last but one
        std::string colours = "";
    } cases[] = {
        {"floppy set, at its disk change", {"--floppy", std::to_string(PACKAGE_OFFSET + 30000)}, true, 4},
        {"self-extracting file, at its end", {"--self-extracting"}, false, 0},
        {"directory package, blinking title and closing box", {}, true, 0, "colours 9F 1E 17 3F CE 70\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "package"), fs::remove_all(dir / "in"), fs::remove_all(dir / "pictures");
        fs::path package = demo(c.buildOptions, c.colours);
        std::vector<Screen> screens = userScreens(package, dir / ("dest-" + std::to_string(&c - cases)));
        ASSERT_GE(screens.size(), 5u);
        fs::path font = dir / (c.psf2 ? "pattern.psf.gz" : "pattern.psf");
        writePatternFont(font, glyphsOf(screens), c.psf2);

        RunResult r = preview(package, dir / "pictures", {"--font", font.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        size_t install = c.installWait ? c.installWait - 1 : screens.size() - 2;
        const Screen* shown[] = {&screens[0], &screens[1], &screens[install], &screens.back()};
        EXPECT_NE(shown[2]->text(20).find("Install Progress"), std::string::npos);
        EXPECT_NE(shown[3]->text(10).find("Usage Information"), std::string::npos);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(Names[i]);
            Picture picture = readPicture(dir / "pictures" / Names[i]);
            EXPECT_EQ(picture.colourType, PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(picture.bitDepth, 4);
            expectPictureOf(picture, *shown[i], patternGlyph);
        }
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the scratch directory is left behind";
    }
}

// Read apart from vpack's reader: glyph g of a gzip PSF1 font with a
// Unicode table, and the glyph of a codepoint.
struct VgaFont {
    std::string bytes;
    std::map<uint32_t, int> glyphOf;

    explicit VgaFont(const std::string& path)
    {
        gzFile in = gzopen(path.c_str(), "rb");
        char buffer[4096];
        for (int n; in && (n = gzread(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        if (in) gzclose(in);
        int count = bytes[2] & 1 ? 512 : 256;
        size_t at = 4 + count * 16;
        for (int g = 0; g < count && at + 1 < bytes.size(); at += 2) {
            uint32_t code = (uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8;
            if (code == 0xFFFF) g++;
            else if (code == 0xFFFE)  // a sequence, up to the glyph's end
                while (at + 3 < bytes.size() && ((uint8_t)bytes[at + 2] != 0xFF || (uint8_t)bytes[at + 3] != 0xFF))
                    at += 2;
            else glyphOf.emplace(code, g);
        }
    }
    std::array<uint8_t, 16> glyph(uint32_t codepoint) const
    {
        std::array<uint8_t, 16> rows{};
        auto found = glyphOf.find(codepoint);
        if (found != glyphOf.end())
            for (int y = 0; y < 16; y++) rows[y] = (uint8_t)bytes[4 + found->second * 16 + y];
        return rows;
    }
};

// A target name that holds control bytes: the install window draws ESC
// and 0x01 as their glyphs (and rings BEL), and preview reads those
// screens back like any other.
TEST_F(PreviewTest, ScreensWhoseCellsHoldControlBytesReadBack)
{
    fs::path package = dir / "package";
    writeFile(package / "INSTALL.SCR", ScriptBuilder::standard().entry("A.TXT", "E\x1b\x01\x07X.TXT", 0, 'O').end().bytes);
    writeFile(package / "A.TXT", "hello");
    std::vector<Screen> screens = userScreens(package, dir / "dest");
    ASSERT_GE(screens.size(), 4u);
    const Screen& install = screens[screens.size() - 2];
    std::string shown;
    for (int row = 1; row <= 25; row++) shown += install.textRaw(row) + "\n";
    EXPECT_NE(shown.find("C:\\APPS\\E\u2190\u263AX.TXT"), std::string::npos) << shown;
    fs::path font = dir / "pattern.psf.gz";
    writePatternFont(font, glyphsOf(screens), true);

    RunResult r = preview(package, dir / "pictures", {"--font", font.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectPictureOf(readPicture(dir / "pictures" / "install.png"), install, patternGlyph);
}

// Without --font, the frames, letters and bars are the VGA font's: the
// double-line frames drawn double (a font that draws them single, first
// in line, would give other pixels).
TEST_F(PreviewTest, DefaultFontIsTheVgaFont)
{
    const std::string path = "/usr/share/consolefonts/FullGreek-VGA16.psf.gz";
    if (!fs::exists(path)) GTEST_SKIP() << "console-setup-linux is not installed";
    VgaFont vga(path);
    fs::path package = demo({"--self-extracting"});
    std::vector<Screen> screens = userScreens(package, dir / "dest");
    ASSERT_GE(screens.size(), 5u);
    ASSERT_EQ(preview(package, dir / "pictures").exitCode, 0);
    Picture picture = readPicture(dir / "pictures" / "install.png");
    const Screen& s = screens[screens.size() - 2];
    struct Spot {
        int column, row;
        uint32_t glyph;
    } spots[] = {{1, 1, 0x2554}, {2, 1, 0x2550}, {1, 2, 0x2551}, {13, 22, 0x2588}, {3, 21, 'I'}};
    for (const Spot& spot : spots) {
        SCOPED_TRACE("cell " + std::to_string(spot.column) + "," + std::to_string(spot.row));
        ASSERT_EQ(cellOf(s, spot.column, spot.row).glyph, spot.glyph);
        Cell cell = cellOf(s, spot.column, spot.row);
        auto rows = vga.glyph(spot.glyph);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(picture.rgb((spot.column - 1) * 8 + x, (spot.row - 1) * 16 + y),
                          Cga[rows[y] & (0x80 >> x) ? cell.attr & 15 : (cell.attr >> 4) & 7])
                    << "pixel " << x << "," << y;
    }
}

// What preview refuses, and that it then leaves DIR as it was: only the
// four names are written, and only over pictures.
TEST_F(PreviewTest, RefusalsLeaveEverythingAsItWas)
{
    fs::path package = demo({"--self-extracting"});
    std::string whole = readFile(package);
    writeFile(dir / "cut.exe", whole.substr(0, whole.size() - 3000));
    writeFile(dir / "text.txt", "not a package at all");
    writeFile(dir / "small.psf", std::string("\x36\x04\x02\x08", 4) + std::string(256 * 8, '\x18') +
                                     repeat(std::string("\x41\x00\xFF\xFF", 4), 256));
    struct Case {
        const char* name;
        fs::path package;
        std::function<void(const fs::path&)> prepare;  // of DIR
        std::string message;
        std::vector<std::string> options = {};
    } cases[] = {
        {"a damaged package", dir / "cut.exe", nullptr, "cut.exe: the installer ends with exit code 12 on it"},
        {"no package", dir / "text.txt", nullptr, "text.txt: is no package"},
        {"DIR is a file", package, [](const fs::path& out) { writeFile(out, "mine"); },
         "out: exists and is not a directory"},
        {"a stranger's menu.png", package, [](const fs::path& out) { writeFile(out / "menu.png", "mine"); },
         "menu.png: exists and is not a picture; remove it first"},
        {"a directory named done.png", package, [](const fs::path& out) { fs::create_directories(out / "done.png"); },
         "done.png: exists and is not a picture"},
        {"a font that is no PSF font", package, nullptr, "text.txt: is not a PSF font",
         {"--font", (dir / "text.txt").string()}},
        {"a font 8 pixels high", package, nullptr, "small.psf: is a font 8 pixels high, not 16",
         {"--font", (dir / "small.psf").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path out = dir / "out";
        fs::remove_all(out);
        if (c.prepare) c.prepare(out);
        bool wasFile = fs::is_regular_file(out);
        std::map<std::string, std::string> before = wasFile ? std::map<std::string, std::string>{} : filesBelow(out);
        RunResult r = preview(c.package, out, c.options);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_EQ(last.find("vpack: "), 0u) << last;
        if (wasFile) EXPECT_EQ(readFile(out), "mine");
        else EXPECT_EQ(filesBelow(out), before);
        EXPECT_EQ(fs::exists(out), c.prepare != nullptr);
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
}

// Earlier pictures are replaced, a hard link to one is not written
// through, and the rest of DIR stays.
TEST_F(PreviewTest, ReplacesEarlierPicturesOnly)
{
    fs::path package = demo({"--self-extracting"});
    fs::path out = dir / "out";
    ASSERT_EQ(preview(package, out).exitCode, 0);
    std::string first = readFile(out / "menu.png");
    ASSERT_EQ(first.substr(1, 3), "PNG");
    writeFile(out / "notes.txt", "my notes");
    fs::create_hard_link(out / "menu.png", dir / "kept.png");
    writeFile(out / "done.png", std::string("\x89PNG\r\n\x1A\n", 8) + "an older picture");

    RunResult r = preview(package, out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(out / "notes.txt"), "my notes");
    EXPECT_EQ(readFile(dir / "kept.png"), first);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"menu.png", "destination.png", "install.png", "done.png", "notes.txt"}));
    EXPECT_EQ(readPicture(out / "done.png").width, 640);
}

}  // namespace
}  // namespace e2e

#endif
