// The terminal's pure halves: key sequences as a terminal sends them turned
// into DOS keys, and screen updates played back on a small emulated
// 80 x 25 terminal to see that only changed cells go out, in the right
// colours, and that the picture ends up right.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "platform/terminal.h"

namespace {

// A DOS key without a character: its scan code marked with a flag, so that code 72, the up arrow,
// cannot be taken for the letter H.
int ext(int scan) { return KeyExtendedFlag | scan; }

// One decoding step: the key, and how many bytes it took from the front of the input. KeyNone with
// a used count of 0 means wait for more bytes; KeyNone with a higher count means those bytes are
// to be dropped.
struct Decoded {
    int key;
    int used;
};

// complete tells the decoder that no more bytes will follow for now, so it must decide on what it
// has.
Decoded decode(const std::string& bytes, bool complete)
{
    Decoded d{};
    d.key = decodeKeyBytes(reinterpret_cast<const uint8_t*>(bytes.data()), (int)bytes.size(), complete, &d.used);
    return d;
}

// Every key arrives whole in one read, as it does from a real terminal.
TEST(TerminalKeys, SequencesBecomeDosKeys)
{
    // Different terminals send different bytes for the same key, so several rows share one result.
    // Modifier parameters, such as the 5 in ESC [ 1 ; 5 A, do not change the key.
    struct Case {
        const char* name;
        std::string bytes;
        int key;
    } cases[] = {
        {"letter", "a", 'a'},
        {"enter", "\r", 13},
        {"ctrl-j", "\n", 10},
        {"backspace as DEL", "\x7f", 8},
        {"backspace as BS", "\b", 8},
        {"tab", "\t", 9},
        {"ctrl-c is a character", "\x03", 3},
        {"csi up", "\x1b[A", ext(72)},
        {"csi down", "\x1b[B", ext(80)},
        {"csi right", "\x1b[C", ext(77)},
        {"csi left", "\x1b[D", ext(75)},
        {"ss3 up", "\x1bOA", ext(72)},
        {"ss3 left", "\x1bOD", ext(75)},
        {"ctrl-up, modifier ignored", "\x1b[1;5A", ext(72)},
        {"xterm home", "\x1b[H", ext(71)},
        {"xterm end", "\x1b[F", ext(79)},
        {"ss3 home", "\x1bOH", ext(71)},
        {"ss3 end", "\x1bOF", ext(79)},
        {"vt home", "\x1b[1~", ext(71)},
        {"vt end", "\x1b[4~", ext(79)},
        {"rxvt home", "\x1b[7~", ext(71)},
        {"rxvt end", "\x1b[8~", ext(79)},
        {"insert", "\x1b[2~", ext(82)},
        {"delete", "\x1b[3~", ext(83)},
        {"shift-delete", "\x1b[3;2~", ext(83)},
        {"page up", "\x1b[5~", ext(73)},
        {"page down", "\x1b[6~", ext(81)},
        {"ctrl-page down", "\x1b[6;5~", ext(81)},
        {"ss3 f1", "\x1bOP", ext(59)},
        {"ss3 f4", "\x1bOS", ext(62)},
        {"csi f1 with modifier", "\x1b[1;2P", ext(59)},
        {"vt f1", "\x1b[11~", ext(59)},
        {"vt f4", "\x1b[14~", ext(62)},
        {"f5", "\x1b[15~", ext(63)},
        {"f6", "\x1b[17~", ext(64)},
        {"f9", "\x1b[20~", ext(67)},
        {"f10", "\x1b[21~", ext(68)},
        {"f11", "\x1b[23~", ext(133)},
        {"f12 swaps the disk", "\x1b[24~", KeySwap},
        {"shift-f12 too", "\x1b[24;2~", KeySwap},
        {"linux console f1", "\x1b[[A", ext(59)},
        {"linux console f5", "\x1b[[E", ext(63)},
        {"shift-tab", "\x1b[Z", ext(15)},
        {"keypad enter", "\x1bOM", 13},
        {"keypad 7", "\x1bOw", '7'},
        {"keypad minus", "\x1bOm", '-'},
        {"e acute", "\xc3\xa9", 130},
        {"no-break space", "\xc2\xa0", 255},
        {"light shade", "\xe2\x96\x91", 176},
        {"double horizontal", "\xe2\x95\x90", 205},
        {"sharp s", "\xc3\x9f", 225},
    };
    // Decoded with complete false: a finished sequence must be known as such at once, without
    // waiting to see whether more comes.
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes, false);
        EXPECT_EQ(d.key, c.key) << c.name;
        EXPECT_EQ(d.used, (int)c.bytes.size()) << c.name;
    }
}

TEST(TerminalKeys, UnknownSequencesAndForeignCharactersAreDropped)
{
    // Input that is well formed but has no DOS key, and input that is no valid UTF-8. The overlong
    // slash would come out as 0x2F if its bits were simply put together, so the decoder has to
    // check the length of the form too.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"unassigned tilde key", "\x1b[99~"},
        {"tilde past the table", "\x1b[200~"},
        {"keypad 5", "\x1b[E"},
        {"focus in", "\x1b[I"},
        {"sgr mouse", "\x1b[<0;12;5M"},
        {"unknown ss3", "\x1bOz\x1b"},
        {"linux console past f5", "\x1b[[F"},
        {"euro sign", "\xe2\x82\xac"},
        {"emoji", "\xf0\x9f\x98\x80"},
        {"ctrl-space", std::string(1, '\0')},
        {"stray continuation byte", "\x80"},
        {"invalid lead byte", "\xff"},
        {"overlong slash", "\xe0\x80\xaf"},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.bytes, false);
        EXPECT_EQ(d.key, KeyNone) << c.name;
        // The count must be above 0, or the caller would wait for more bytes and meet the same
        // junk again.
        EXPECT_GT(d.used, 0) << c.name;
    }
    // The unknown SS3 key ends at its final byte; the ESC after it is a key of its own.
    EXPECT_EQ(decode("\x1bOz\x1b", false).used, 3);
}

// A read may end inside a sequence: the decoder waits for more, and once
// nothing more comes a lone ESC is the ESC key while a torn sequence is junk.
TEST(TerminalKeys, TornSequencesWaitThenResolve)
{
    // Each row is a true beginning of something longer, so the bytes alone cannot settle what it
    // is.
    struct Case {
        const char* name;
        std::string bytes;
        int keyWhenComplete;
    } cases[] = {
        {"lone esc", "\x1b", 27},
        {"csi introducer", "\x1b[", KeyNone},
        {"csi with parameter", "\x1b[1", KeyNone},
        {"csi with modifier separator", "\x1b[1;", KeyNone},
        {"ss3 introducer", "\x1bO", KeyNone},
        {"linux console prefix", "\x1b[[", KeyNone},
        {"two-byte utf-8", "\xc3", KeyNone},
        {"three-byte utf-8", "\xe2\x96", KeyNone},
    };
    for (const auto& c : cases) {
        // The same bytes are decoded twice: first with more expected, where nothing may be
        // consumed, then with the input at an end, where all of them must be.
        Decoded waiting = decode(c.bytes, false);
        EXPECT_EQ(waiting.key, KeyNone) << c.name;
        EXPECT_EQ(waiting.used, 0) << c.name;
        Decoded done = decode(c.bytes, true);
        EXPECT_EQ(done.key, c.keyWhenComplete) << c.name;
        EXPECT_EQ(done.used, (int)c.bytes.size()) << c.name;
    }
}

// A key run together with the next one: typed fast, pasted, or ESC before a letter.
TEST(TerminalKeys, RunTogetherKeysComeOutOneByOne)
{
    // A byte that cannot continue a sequence ends it but is not swallowed: in ESC [ 1 ctrl-c z the
    // torn start is dropped, and ctrl-c and z are both delivered.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"mixed", "a\x1b[Ab\x1bOP\xc3\xa9\x1b[24~", {'a', ext(72), 'b', ext(59), 130, KeySwap}},
        {"esc esc", "\x1b\x1b", {27, 27}},
        {"esc before a letter", "\x1bx", {27, 'x'}},
        {"esc before an arrow", "\x1b\x1b[B", {27, ext(80)}},
        {"sequence broken by ctrl-c", "\x1b[1\x03z", {3, 'z'}},
        {"utf-8 broken by a letter", "\xc3Z", {'Z'}},
        {"unknown sequence then a letter", "\x1b[200~q", {'q'}},
    };
    for (const auto& c : cases) {
        std::vector<int> keys;
        size_t at = 0;
        // Works through the input as a reader would, cutting off the used bytes at each step. The
        // assertion on used also keeps a decoder that consumes nothing from looping here for ever.
        while (at < c.bytes.size()) {
            Decoded d = decode(c.bytes.substr(at), true);
            ASSERT_GT(d.used, 0) << c.name;
            if (d.key != KeyNone) keys.push_back(d.key);
            at += d.used;
        }
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// Junk that never ends must not jam the input buffer.
TEST(TerminalKeys, EndlessSequenceIsDroppedWithoutWaiting)
{
    // 42 bytes without a final byte. Although complete is false the decoder gives up and takes
    // them all, where a short torn sequence would wait.
    std::string junk = "\x1b[" + std::string(40, '1');
    Decoded d = decode(junk, false);
    EXPECT_EQ(d.key, KeyNone);
    EXPECT_EQ(d.used, (int)junk.size());
}

// ---- screen updates ----

// A terminal of 25 rows and `width` columns that understands what the
// renderer may send and notes anything else. The last column behaves as in
// xterm: the cursor waits there, and the next glyph wraps (and on the last
// row scrolls). Only the top-left 80 x 25 cells are kept.
struct Emulator {
    // May be more than 80. The cell arrays keep rows of 80 all the same, so cell indexes do not
    // depend on it.
    int width = ScreenColumns;
    uint32_t glyph[ScreenCells];
    // DOS attribute of each cell, or -1 for one not yet painted or painted before both colours
    // were set.
    int attr[ScreenCells];
    int column = 1, row = 1;
    // Set once a glyph stands in the last column. The column stays at width until the next glyph
    // wraps or a cursor move clears the flag.
    bool pendingWrap = false;
    bool cursorVisible = true;
    // DOS colour numbers; -1 is the terminal's own default, which no DOS attribute stands for.
    int fg = -1, bg = -1;
    bool blink = false;
    int glyphsWritten = 0;
    // Collects whatever the renderer should not have sent; expectShows demands that it is still
    // empty.
    std::string error;

    explicit Emulator(int columns = ScreenColumns) : width(columns)
    {
        for (int i = 0; i < ScreenCells; i++) glyph[i] = 0, attr[i] = -1;
    }

    // ANSI and DOS number the same eight colours with red and blue exchanged, that is with bits 0
    // and 2 swapped: ANSI 1, red, is DOS 4, and ANSI 3, yellow, is DOS 6, brown. Black, green,
    // magenta and white keep their numbers.
    static int dosColour(int ansi)
    {
        static const int fromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        return fromAnsi[ansi];
    }

    void sgr(const std::vector<int>& params)
    {
        // Parameters act from left to right, so a 0 has to come before the colours it would
        // otherwise undo. Bright backgrounds, 100 to 107, count as errors: bit 7 of a DOS
        // attribute means blinking here.
        for (int p : params) {
            if (p == 0) fg = bg = -1, blink = false;
            else if (p == 5) blink = true;
            else if (p >= 30 && p <= 37) fg = dosColour(p - 30);
            else if (p >= 90 && p <= 97) fg = 8 + dosColour(p - 90);
            else if (p >= 40 && p <= 47) bg = dosColour(p - 40);
            else error += "sgr " + std::to_string(p) + "; ";
        }
    }

    void put(uint32_t code)
    {
        // The wrap left over from the previous glyph happens now. On the bottom row it scrolls the
        // picture, so a renderer that writes on after the last cell spoils every row above, and
        // the comparison finds it.
        if (pendingWrap) {
            pendingWrap = false;
            column = 1;
            if (row == ScreenRows) {
                memmove(glyph, glyph + ScreenColumns, sizeof glyph[0] * (ScreenCells - ScreenColumns));
                memmove(attr, attr + ScreenColumns, sizeof attr[0] * (ScreenCells - ScreenColumns));
            } else {
                row++;
            }
        }
        // Reached only on a wide terminal, where column 80 does not wrap. The renderer must move
        // the cursor to the next row itself there.
        if (column > ScreenColumns) {
            error += "glyph past column 80; ";
            column++;
            return;
        }
        int i = (row - 1) * ScreenColumns + column - 1;
        glyph[i] = code;
        // Blink in bit 7, background in bits 4 to 6, foreground in bits 0 to 3: blinking light red
        // (12) on blue (1) gives 0x80 | 0x10 | 0x0C = 0x9C.
        attr[i] = fg < 0 || bg < 0 ? -1 : (blink ? 0x80 : 0) | bg << 4 | fg;
        glyphsWritten++;
        if (column == width) pendingWrap = true;
        else column++;
    }

    // Plays back one update. No parser state is kept between calls, so each update has to end on a
    // whole sequence.
    void feed(const char* bytes, int length)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
        const uint8_t* end = p + length;
        while (p < end) {
            if (*p == 0x1b) {
                if (end - p < 3 || p[1] != '[') {
                    error += "bad escape; ";
                    return;
                }
                p += 2;
                bool privateMode = *p == '?';
                if (privateMode) p++;
                // Starts with one parameter of 0, so a sequence without numbers counts as 0. Each
                // semicolon opens another, and digits add to the last one.
                std::vector<int> params(1, 0);
                while (p < end && ((*p >= '0' && *p <= '9') || *p == ';')) {
                    if (*p == ';') params.push_back(0);
                    else params.back() = params.back() * 10 + (*p - '0');
                    p++;
                }
                if (p == end) {
                    error += "torn sequence; ";
                    return;
                }
                uint8_t final = *p++;
                // Hiding and showing the cursor is the one private mode the renderer may use.
                if (privateMode && params == std::vector<int>{25} && (final == 'l' || final == 'h')) {
                    // A cursor move needs both numbers, row first, and both on the terminal. One
                    // outside is noted as an error, where a real terminal would quietly clamp it.
                    cursorVisible = final == 'h';
                } else if (!privateMode && final == 'H' && params.size() == 2 && params[0] >= 1 &&
                           params[0] <= ScreenRows && params[1] >= 1 && params[1] <= width) {
                    row = params[0], column = params[1], pendingWrap = false;
                } else if (!privateMode && final == 'm') {
                    sgr(params);
                } else {
                    error += std::string("unexpected final ") + (char)final + "; ";
                }
                continue;
            }
            // Even line ends and backspaces are refused: the cursor is to be placed by sequences
            // alone.
            if (*p < 0x20 || *p == 0x7f) {
                error += "control byte " + std::to_string(*p) + "; ";
                return;
            }
            uint32_t code = *p++;
            // The lead byte tells how many bytes follow, and the shifted mask removes its length
            // bits. For E2 95 90 two follow: 0xE2 & 0x0F = 2, then 2 << 6 | 0x15 = 0x95, then 0x95
            // << 6 | 0x10 = 0x2550, the double horizontal line.
            int more = code >= 0xf0 ? 3 : code >= 0xe0 ? 2 : code >= 0xc0 ? 1 : 0;
            if (more) code &= 0x3f >> more;
            for (; more; more--) code = code << 6 | (*p++ & 0x3f);
            put(code);
        }
    }
};

// What the DOS side wants shown, one byte of character and one of attribute a cell, row by row.
// The default is a blank screen in grey on black.
struct Screen {
    uint8_t chars[ScreenCells];
    uint8_t attrs[ScreenCells];
    Screen(uint8_t c = ' ', uint8_t a = 7)
    {
        memset(chars, c, sizeof chars);
        memset(attrs, a, sizeof attrs);
    }
};

// Keeps two pictures: shown is what the renderer believes the terminal displays, terminal is what
// its bytes really produced. Both carry over from one update to the next, so an error in an early
// update shows in a later comparison.
class TerminalUpdate : public ::testing::Test {
protected:
    TerminalPicture shown{};
    Emulator terminal;
    std::vector<char> out = std::vector<char>(TerminalUpdateMax);

    // No attribute byte equals -1, so the first update cannot take any colour for already set.
    void SetUp() override { shown.attribute = -1; }

    // Renders the change against shown, plays the bytes to the emulator and returns them for tests
    // that check the exact text. Calling it twice with the same screen therefore gives an empty
    // second result.
    std::string update(const Screen& s, int column, int row)
    {
        int n = renderScreenUpdate(&shown, s.chars, s.attrs, column, row, out.data());
        EXPECT_LE(n, (int)TerminalUpdateMax);
        terminal.feed(out.data(), n);
        return std::string(out.data(), n);
    }

    // The emulated terminal shows exactly the screen, with the cursor visible at (column,row).
    void expectShows(const Screen& s, int column, int row, const std::string& when)
    {
        // Checked before the cells: after a sequence it did not understand, the emulator's picture
        // says little about the renderer.
        ASSERT_EQ(terminal.error, "") << when;
        for (int i = 0; i < ScreenCells; i++) {
            ASSERT_EQ(terminal.glyph[i], cp437Unicode[s.chars[i]]) << when << ", cell " << i;
            ASSERT_EQ(terminal.attr[i], s.attrs[i]) << when << ", cell " << i;
        }
        EXPECT_EQ(terminal.column, column) << when;
        EXPECT_EQ(terminal.row, row) << when;
        // The cursor is hidden while drawing, so each update that hides it must show it again.
        EXPECT_TRUE(terminal.cursorVisible) << when;
    }

    void runRandomEdits();
};

TEST_F(TerminalUpdate, FirstUpdatePaintsEveryCellInItsColour)
{
    Screen s;
    std::string sent = update(s, 1, 1);
    // Blanks count too, since the renderer cannot know what stood on the terminal before.
    EXPECT_EQ(terminal.glyphsWritten, ScreenCells);
    EXPECT_EQ(sent.rfind("\x1b[?25l", 0), 0u) << "cursor hidden while drawing";
    expectShows(s, 1, 1, "blank screen");
}

// Each sequence begins with 0, which also ends blinking left from an earlier colour. For 0x9C the
// parts are 5 for bit 7, 91 for foreground 12 (light red, ANSI 1 in the bright range) and 44 for
// background 1 (blue, ANSI 4).
TEST_F(TerminalUpdate, DosColoursBecomeAnsiColours)
{
    struct Case {
        uint8_t attr;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[0;37;40m"},   // start-up grey on black
        {0x0F, "\x1b[0;97;40m"},   // bright white: the plain screen
        {0x1E, "\x1b[0;93;44m"},   // yellow on blue
        {0x4E, "\x1b[0;93;41m"},   // yellow on red: message windows
        {0x36, "\x1b[0;33;46m"},   // brown on cyan
        {0x9C, "\x1b[0;5;91;44m"}, // blinking light red on blue
    };
    for (const auto& c : cases) {
        // A new picture for each row, so the colour is sent even when the row before used the same
        // one. The emulator is left out here and stays unpainted for the check that follows.
        TerminalPicture fresh{};
        fresh.attribute = -1;
        Screen s(' ', c.attr);
        int n = renderScreenUpdate(&fresh, s.chars, s.attrs, 1, 1, out.data());
        EXPECT_NE(std::string(out.data(), n).find(c.sgr), std::string::npos) << (int)c.attr;
    }
    // And all 256 attributes at once, read back by the emulator.
    Screen s;
    // 7 has no factor in common with 256, so any 256 cells in a row run through all attributes,
    // and neighbours always differ.
    for (int i = 0; i < ScreenCells; i++) s.attrs[i] = (uint8_t)(i * 7);
    update(s, 1, 1);
    expectShows(s, 1, 1, "every attribute");
}

TEST_F(TerminalUpdate, GlyphsAreCodePage437AsUnicode)
{
    Screen s;
    // The byte values below 32 are included: they must go out as their code page 437 glyphs, since
    // the emulator refuses control bytes.
    for (int i = 0; i < ScreenCells; i++) s.chars[i] = (uint8_t)i;
    // The wanted cursor cell is the last one painted, where a further glyph would scroll. The
    // update has to end there without disturbing the picture.
    update(s, 80, 25);
    expectShows(s, 80, 25, "every byte");
}

TEST_F(TerminalUpdate, UnchangedScreenSendsNothingAndACursorMoveOnlyMoves)
{
    Screen s;
    update(s, 5, 5);
    EXPECT_EQ(update(s, 5, 5), "");
    // Row before column, and no hiding of the cursor when nothing is drawn.
    EXPECT_EQ(update(s, 10, 3), "\x1b[3;10H");
    expectShows(s, 10, 3, "after the move");
}

// On a terminal of exactly 80 columns and on a wider one, where the cursor
// after column 80 stands at column 81 instead of waiting to wrap.
TEST_F(TerminalUpdate, OnlyChangedCellsAreSent)
{
    for (int width : {80, 100}) {
        SCOPED_TRACE("width " + std::to_string(width));
        // Both pictures start anew together. With an old shown beside an empty emulator the
        // renderer would skip cells that the emulator never received.
        shown = TerminalPicture{};
        shown.attribute = -1;
        terminal = Emulator(width);
        runRandomEdits();
    }
}

void TerminalUpdate::runRandomEdits()
{
    Screen s;
    update(s, 1, 1);
    // A fixed seed, so both widths get the same edits and a failed round can be repeated.
    std::mt19937 random(437);
    for (int round = 0; round < 300; round++) {
        Screen before = s;
        switch (random() % 4) {
        case 0: // a few scattered cells
            // One to six cells, as k counts down to 0 from a value of 0 to 5. The same cell may
            // come up twice.
            for (int k = random() % 6; k >= 0; k--) {
                int i = (int)(random() % ScreenCells);
                s.chars[i] = (uint8_t)random();
                s.attrs[i] = (uint8_t)random();
            }
            break;
        case 1: { // a written line, in one colour, possibly across the right edge
            int i = (int)(random() % ScreenCells), length = 1 + (int)(random() % 100);
            uint8_t a = (uint8_t)random();
            // The index simply runs on into the next row, so a line starting near column 80
            // crosses the edge. It is cut off at the end of the screen.
            for (int k = 0; k < length && i + k < ScreenCells; k++) s.chars[i + k] = (uint8_t)('A' + k % 26), s.attrs[i + k] = a;
            break;
        }
        case 2: { // the last column and the first of the next row
            // The row is at most 24, so that a next row exists. For row 1 the cells are 79, in
            // column 80, and 80, in column 1 of row 2.
            int row = 1 + (int)(random() % (ScreenRows - 1));
            s.chars[row * ScreenColumns - 1] = 205;
            s.chars[row * ScreenColumns] = 186;
            // Flipping bits makes the edge cell differ even when an earlier round already put the
            // same character there.
            s.attrs[row * ScreenColumns - 1] ^= 0x11;
            break;
        }
        default: // a cleared screen in a new colour
            memset(s.chars, ' ', sizeof s.chars);
            memset(s.attrs, (int)(random() & 0xff), sizeof s.attrs);
        }
        // Counted by comparing the screens and not from the edits, since an edit may write what
        // was already there or hit one cell twice.
        int changed = 0;
        for (int i = 0; i < ScreenCells; i++)
            changed += before.chars[i] != s.chars[i] || before.attrs[i] != s.attrs[i];
        int column = 1 + (int)(random() % ScreenColumns), row = 1 + (int)(random() % ScreenRows);
        // The emulator's count runs on over updates, so it is cleared to cover this one alone.
        terminal.glyphsWritten = 0;
        update(s, column, row);
        // Equality works both ways: a cell sent without need makes the count too high, a missed
        // one too low. The full comparison after it shows that they were the right cells.
        EXPECT_EQ(terminal.glyphsWritten, changed) << "round " << round;
        expectShows(s, column, row, "round " + std::to_string(round));
    }
}

// Neighbouring cells differ in background, so each one needs its own colour sequence, and 205
// takes three bytes in UTF-8. In the blinking form tested above, ESC [ 0;5;97;47 m is 12 bytes,
// which makes 15 a cell and 30000 for the 2000 cells, before any cursor moves.
TEST_F(TerminalUpdate, WorstCaseFitsTheBuffer)
{
    Screen s;
    for (int i = 0; i < ScreenCells; i++) {
        s.chars[i] = 205;
        s.attrs[i] = i % 2 ? 0xFF : 0x8F;
    }
    // 64 guard bytes follow the permitted size. The returned length alone would not reveal a write
    // beyond it, so the renderer is called directly here with this longer buffer.
    out.assign(TerminalUpdateMax + 64, '\x55');
    int n = renderScreenUpdate(&shown, s.chars, s.attrs, 80, 25, out.data());
    EXPECT_LE(n, (int)TerminalUpdateMax);
    for (size_t i = TerminalUpdateMax; i < out.size(); i++) ASSERT_EQ(out[i], '\x55');
    terminal.feed(out.data(), n);
    expectShows(s, 80, 25, "worst case");
}

} // namespace
