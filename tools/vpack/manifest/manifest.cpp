// Manifest parsing: a tokenizer for quoted and bare words with # comments,
// and one handler per statement, found by name in a table.
#include "manifest/manifest.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "dos/cp437.h"
#include "dos/dos_string.h"

namespace fs = std::filesystem;

// Turns manifest text into a filled Manifest, stopping at the first problem. parseManifest cuts
// the text into lines, splitWords cuts a line into words, and the first word picks a table row
// whose handler checks the rest and writes into the Manifest. The handlers share a Parser, which
// holds the running counts, the statements seen and the error text, to which parseManifest adds
// the line number. Texts and targets arrive as UTF-8 and are kept as code page 437, one byte per
// character, so length limits count characters.
bool cp437FromUtf8(const std::string& utf8, std::string& out)
{
    out.clear();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code;
        // At most 4 bytes are offered, the longest UTF-8 sequence, and fewer near the end so that
        // nothing past the string is read. n is the number of bytes used; zero or less counts as
        // failure, so i moves forward on every pass.
        int n = decodeUtf8(bytes + i, (int)std::min<size_t>(utf8.size() - i, 4), &code);
        int byte = n > 0 ? cp437FromUnicode(code) : -1;
        // out keeps what was converted before the failure: "a€b" leaves "a". Callers must go by
        // the result.
        if (byte < 0) return false;
        out += (char)byte;
        i += (size_t)n;
    }
    return true;
}

std::string utf8FromCp437Text(const std::string& bytes)
{
    std::string out;
    // Unsigned, so that bytes from 80h up do not turn negative. glyph has no terminator; the
    // returned count says how much of it to append.
    for (unsigned char c : bytes) {
        char glyph[4];
        out.append(glyph, utf8FromCp437(c, glyph));
    }
    return out;
}

// Works on a copy, byte by byte, so the length stays the same. It expects code page 437 bytes, not
// UTF-8.
std::string upperCaseName(std::string name)
{
    for (char& c : name) c = (char)upperCaseChar((uint8_t)c);
    return name;
}

bool sameName(const std::string& a, const std::string& b) { return upperCaseName(a) == upperCaseName(b); }

namespace {

// Splits a line into words: bare words end at blanks, "quoted" words may
// hold blanks, \" and \\ inside quotes stand for " and \, # outside quotes
// starts a comment.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // The carriage return counts as a blank because lines are cut at the newline alone, which
        // leaves it at the end of CRLF lines.
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            std::string word;
            for (i++;; i++) {
                if (i >= line.size()) {
                    error = "unclosed quote";
                    return false;
                }
                if (line[i] == '"') break;
                // Only a quote or another backslash is escaped, so "C:\DATA" keeps its backslash.
                // A quoted text that ends in a backslash needs it doubled, or the closing quote is
                // taken as part of the text.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) i++;
                word += line[i];
            }
            // No blank is needed after the closing quote: "a"b makes two words. An empty pair of
            // quotes still makes a word, an empty one.
            i++;
            words.push_back(word);
        } else {
            // A bare word ends only at a blank, so a # or quote inside it is kept: A#1 is one
            // word, while A #1 is A and a comment.
            size_t end = line.find_first_of(" \t\r", i);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Reads decimal, or hex after 0x, without signs or blanks. The limit is tested after each digit,
// so with the limits used here the 64-bit value cannot overflow: for 2147483648 the tenth digit
// takes 214748364 past 2147483647. value may have changed even when the result is false.
bool parseNumber(const std::string& word, uint64_t limit, uint64_t& value)
{
    if (word.empty()) return false;
    int base = 10;
    size_t start = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) base = 16, start = 2;
    value = 0;
    for (size_t i = start; i < word.size(); i++) {
        int digit = std::isdigit((unsigned char)word[i]) ? word[i] - '0'
                    : base == 16 && std::isxdigit((unsigned char)word[i]) ? std::tolower(word[i]) - 'a' + 10
                                                                          : -1;
        if (digit < 0) return false;
        value = value * base + digit;
        if (value > limit) return false;
    }
    return true;
}

// The 0x is optional and is put back for parseNumber to force base 16, so "10" means 16 here, not
// ten. One or two digits are accepted, and value is untouched on failure.
bool parseHexByte(const std::string& word, uint8_t& value)
{
    std::string digits = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') ? word.substr(2) : word;
    if (digits.empty() || digits.size() > 2) return false;
    uint64_t v;
    if (!parseNumber("0x" + digits, 0xFF, v)) return false;
    value = (uint8_t)v;
    return true;
}

// Lives for one parse and writes straight into the caller's Manifest through the reference.
// parseManifest fills the fields by position, so their order must match its initializer.
struct Parser {
    const fs::path& baseDir;
    Manifest& manifest;
    std::string error;
    int introCount = 0, usageCount = 0;
    // Indexed by the statement's row in the table of parseManifest, which has 10 rows; a table of
    // more than 16 would need more room here.
    bool seen[16] = {};

    // Returns false so that a handler can store its message and leave in one statement.
    bool fail(const std::string& message)
    {
        error = message;
        return false;
    }

    bool text(const std::vector<std::string>& args, std::string& out)
    {
        if (args.size() != 1) return fail("wants one text (quote it when it holds blanks)");
        if (!cp437FromUtf8(args[0], out)) return fail("text has a character outside code page 437: " + args[0]);
        // Measured after the conversion: 200 letters é are 400 bytes of UTF-8 but 200 characters
        // here, and pass.
        if (out.size() > ScriptStringMax) return fail("text is longer than 255 characters");
        return true;
    }

    bool textLine(const std::vector<std::string>& args, int index, int line)
    {
        // The index follows the ScreenText order: 0 title, 1 to 3 intro, 4 menu title, 5 to 7
        // usage. The line is kept so that manifestFindings can point to it when a text is too long
        // for its box.
        manifest.textLineAt[index] = line;
        return text(args, manifest.textLines[index]);
    }

    bool numberedText(const std::vector<std::string>& args, int& count, int first, const char* what, int line)
    {
        // Without this test a fourth intro line would get index 1 + 3 = 4 and overwrite the menu
        // title. The second usage line gets 5 + 1 = 6.
        if (count == 3) return fail(std::string("more than three ") + what + " lines");
        return textLine(args, first + count++, line);
    }

    bool colours(const std::vector<std::string>& args)
    {
        if (args.size() != ScriptColourCount)
            return fail("colours wants six hex attributes: title menu install progress usage directory");
        for (int i = 0; i < ScriptColourCount; i++)
            if (!parseHexByte(args[i], manifest.colours[i])) return fail("not a hex attribute: " + args[i]);
        return true;
    }

    bool size(const std::vector<std::string>& args, std::optional<uint32_t>& out)
    {
        // Zero is accepted. When the statement is absent, out stays without a value, which is
        // distinct from a given 0.
        uint64_t value;
        if (args.size() != 1 || !parseNumber(args[0], 0x7FFFFFFF, value))
            return fail("wants a byte count below 2147483648");
        out = (uint32_t)value;
        return true;
    }

    bool source(const std::vector<std::string>& args)
    {
        if (args.size() != 1) return fail("source wants * or DRIVE:DIR, e.g. *:\\DATA");
        std::string given;
        if (!cp437FromUtf8(args[0], given)) return fail("source has a character outside code page 437");
        // A lone * sets both drive and directory; "*:\DATA" fixes the directory and leaves only
        // the drive as *.
        if (given == "*") {
            manifest.sourceDrive = '*', manifest.sourceDir = "*";
            return true;
        }
        if (given.size() < 2 || given[1] != ':' || !(given[0] == '*' || std::isalpha((unsigned char)given[0])))
            return fail("source wants * or DRIVE:DIR, e.g. *:\\DATA");
        // "a:*" gives drive A and directory *, while "a:DATA" is refused for lack of a leading
        // backslash. Drive and directory are stored together, after every check has passed.
        std::string dir = given.substr(2);
        if (dir != "*" && (dir.empty() || dir[0] != '\\'))
            return fail("the source directory must be * or begin with a backslash");
        if (dir.size() > ScriptStringMax) return fail("source directory is longer than 255 characters");
        manifest.sourceDrive = (uint8_t)std::toupper((unsigned char)given[0]);
        manifest.sourceDir = dir;
        return true;
    }

    bool destination(const std::vector<std::string>& args)
    {
        std::string given;
        // The shortest destination is four characters, such as C:\A. The length test stands before
        // the indexing, which would otherwise read past a short word.
        if (args.size() != 1 || !cp437FromUtf8(args[0], given) || given.size() < 4 || given[1] != ':' ||
            !std::isalpha((unsigned char)given[0]) || given[2] != '\\' || given.back() == '\\')
            return fail("destination wants DRIVE:\\DIR, a directory below the root without a trailing backslash");
        if (given.size() - 2 > ScriptStringMax) return fail("destination directory is longer than 255 characters");
        manifest.destDrive = (uint8_t)std::toupper((unsigned char)given[0]);
        manifest.destDir = given.substr(2);
        return true;
    }

    bool target(const std::string& word, std::string& out)
    {
        if (!cp437FromUtf8(word, out)) return fail("target has a character outside code page 437: " + word);
        // Both slashes are accepted but only backslashes are stored, so the checks below and the
        // search for duplicates see one form.
        std::replace(out.begin(), out.end(), '/', '\\');
        if (out.empty() || out.size() > ScriptStringMax) return fail("target must have 1 to 255 characters");
        if (out[0] == '\\' || out.find(':') != std::string::npos)
            return fail("target must be relative to the install directory: " + word);
        // Each part is checked, the last one too, so "DATA\..\X" and "DATA\" are both refused. No
        // target can climb out of the install directory by its dots.
        size_t start = 0;
        while (true) {
            size_t end = out.find('\\', start);
            std::string part = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (part.empty() || part == "." || part == "..")
                return fail("target has an empty, . or .. directory: " + word);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The whole target is compared, in any case of letters, so the name is refused only
        // directly in the install directory; SUB\TEMP.HUF passes.
        if (upperCaseName(out) == TEMPORARY_FILE_NAME) return fail("TEMP.HUF in the install directory is the installer's temporary file");
        return true;
    }

    bool member(const std::vector<std::string>& args, int line)
    {
        if (args.size() < 2) return fail("member wants HOST-FILE TARGET [compressed] [separate] [mode=X]");
        ManifestMember m;
        m.line = line;
        // A relative host file is taken from baseDir; an absolute one replaces it, as the path
        // operator does.
        m.hostFile = baseDir / args[0];
        if (!target(args[1], m.target)) return false;
        // Options apply from left to right and the last one wins: "compressed plain" ends up
        // plain. mode= takes exactly one byte, so a letter outside ASCII, longer in UTF-8, is an
        // unknown option.
        for (size_t i = 2; i < args.size(); i++) {
            const std::string& option = args[i];
            if (option == "compressed") m.compressed = true;
            else if (option == "separate") m.inStream = false;
            else if (option == "stream") m.inStream = true;
            else if (option == "plain") m.compressed = false;
            else if (option.rfind("mode=", 0) == 0 && option.size() == 6) m.mode = (uint8_t)option[5];
            else return fail("unknown member option: " + option + " (compressed, plain, separate, stream, mode=X)");
        }
        // Compared without regard to case, so Data/A.TXT and DATA\a.txt clash. The new member is
        // not in the list yet and cannot match itself.
        for (const ManifestMember& other : manifest.members)
            if (sameName(other.target, m.target))
                return fail("target " + args[1] + " is already given on line " + std::to_string(other.line));
        manifest.members.push_back(m);
        return true;
    }
};

}  // namespace

bool parseManifest(const std::string& text, const fs::path& baseDir, Manifest& out, std::string& error)
{
    // Clears what an earlier parse left. After a failure, out holds the statements accepted so far
    // and possibly part of the failing one.
    out = Manifest{};
    Parser parser{baseDir, out, "", 0, 0, {}};
    using Handler = std::function<bool(Parser&, const std::vector<std::string>&, int)>;
    struct Statement {
        const char* name;
        bool once;
        Handler apply;
    };
    // A row's position is also its index in seen, and the title must stay in row 0 for the check
    // at the end. The table is built once and shared by all parses, so handlers keep their state
    // in the Parser they are given.
    static const Statement statements[] = {
        {"title", true, [](Parser& p, auto& a, int line) { return p.textLine(a, 0, line); }},
        {"intro", false, [](Parser& p, auto& a, int line) { return p.numberedText(a, p.introCount, 1, "intro", line); }},
        {"menu", true, [](Parser& p, auto& a, int line) { return p.textLine(a, 4, line); }},
        {"usage", false, [](Parser& p, auto& a, int line) { return p.numberedText(a, p.usageCount, 5, "usage", line); }},
        {"colours", true, [](Parser& p, auto& a, int) { return p.colours(a); }},
        {"source", true, [](Parser& p, auto& a, int line) { return p.manifest.sourceLine = line, p.source(a); }},
        {"destination", true,
         [](Parser& p, auto& a, int line) { return p.manifest.destinationLine = line, p.destination(a); }},
        {"required-space", true, [](Parser& p, auto& a, int) { return p.size(a, p.manifest.requiredSpace); }},
        {"total-size", true, [](Parser& p, auto& a, int) { return p.size(a, p.manifest.totalSize); }},
        {"member", false, [](Parser& p, auto& a, int line) { return p.member(a, line); }},
    };

    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline is read as well; start then becomes size + 1 and ends the
        // loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Blank and comment lines count too, so the numbers in messages match those of an editor.
        lineNumber++;
        std::vector<std::string> words;
        std::string wordError;
        if (!splitWords(line, words, wordError)) {
            error = "line " + std::to_string(lineNumber) + ": " + wordError;
            return false;
        }
        if (words.empty()) continue;
        // Both spellings become one name before the lookup, so giving colors and then colours
        // counts as giving it twice.
        std::string name = words[0] == "colors" ? "colours" : words[0];
        words.erase(words.begin());
        const Statement* found = nullptr;
        int index = 0;
        for (const Statement& s : statements) {
            if (name == s.name) {
                found = &s;
                break;
            }
            index++;
        }
        bool ok;
        if (!found) {
            ok = parser.fail("unknown statement: " + name);
        } else if (found->once && parser.seen[index]) {
            ok = parser.fail(name + " is given twice");
        } else {
            // Repeatable statements are marked too, but the mark is tested only for those with
            // once; intro and usage keep their own limit of three.
            parser.seen[index] = true;
            ok = found->apply(parser, words, lineNumber);
        }
        if (!ok) {
            error = "line " + std::to_string(lineNumber) + ": " + parser.error;
            return false;
        }
    }
    // Only the title is required. This message has no line number, since the lack belongs to the
    // whole manifest; an empty text ends here as well.
    if (!parser.seen[0]) {
        error = "no title statement: a package needs a title";
        return false;
    }
    return true;
}
