// The rooms of the texts on the installer's screens, from where its boxes
// stand and where it writes into them, and the rule of DOS names.
#include "manifest/author_rules.h"

#include <algorithm>
#include <cstring>

#include "manifest/manifest.h"

namespace {

// Columns are the screen's, 1 to 80. A text fits while it keeps off the
// frame: a box from column l to r holds l + 1 to r - 1.
constexpr size_t inside(int from, int frame) { return (size_t)(frame - from); }

// A title centred in the top edge of a box from l to r starts at
// (l + r) / 2 - n / 2; the longest n that starts past l and ends before r.
constexpr size_t centred(int l, int r)
{
    size_t n = 0;
    while ((l + r) / 2 - (int)(n + 1) / 2 > l && (l + r) / 2 - (int)(n + 1) / 2 + (int)n < r) n++;
    return n;
}

// The title box (1,1)-(80,5) centres its title and the intro lines alike;
// the menu box (1,6)-(80,24) its title. The closing box (6,10)-(74,16)
// writes its lines from column 8. The destination is shown three times:
// after "1)   Set Install Directory: " at column 10 of the menu, in the
// title "Set Install Directory:  " of the dialog (3,10)-(77,17), and in
// the dialog's prompt at column 6 after "Please select an install
// directory, or ENTER for " with a colon behind it, the tightest of
// them. The source follows "     Installing from:   " at column 10.
const size_t menuDestinationRoom = inside(10 + 28, 80);
const size_t dialogTitleDestinationRoom = centred(3, 77) - 24;
const size_t dialogPromptDestinationRoom = inside(6 + 49, 77) - 1;

// How many characters a text may have before it touches or passes the
// frame of the box it is drawn in, and what that place is called.
struct TextRoom {
    const char* what;   // "usage line 1"
    const char* where;  // "the Usage box"
    size_t room;
};

const TextRoom rooms[ScreenTextCount] = {
    {"the title", "the title box", centred(1, 80)},
    {"intro line 1", "the title box", centred(1, 80)},
    {"intro line 2", "the title box", centred(1, 80)},
    {"intro line 3", "the title box", centred(1, 80)},
    {"the menu title", "the menu box", centred(1, 80)},
    {"usage line 1", "the Usage box", inside(8, 74)},
    {"usage line 2", "the Usage box", inside(8, 74)},
    {"usage line 3", "the Usage box", inside(8, 74)},
    {"the destination", "the Set Install Directory dialog's prompt",
     std::min({menuDestinationRoom, dialogTitleDestinationRoom, dialogPromptDestinationRoom})},
    {"the source", "the menu's Installing from line", inside(10 + 24, 80)},
};

bool isDevice(const std::string& name)
{
    static const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : devices)
        if (name == d) return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

DosNameVerdict judgePart(const std::string& part)
{
    if (part == "." || part == "..") return {};
    if (part.empty()) return {DosNameFit::Impossible, "", "the target has an empty name between two backslashes"};
    const std::string shown = utf8FromCp437Text(part);
    auto verdict = [&](DosNameFit fit, const std::string& why) { return DosNameVerdict{fit, part, shown + " " + why}; };
    for (unsigned char c : part) {
        const char* refused = " which DOS does not take in a name";
        if (c < 0x20 || c == 0x7F) return verdict(DosNameFit::Impossible, std::string("holds a control character,") + refused);
        if (c == ' ' || std::strchr("\"*+,/:;<=>?[\\]|", c))
            return verdict(DosNameFit::Impossible, std::string("holds '") + (char)c + "'," + refused);
    }
    size_t dot = part.find('.');
    std::string name = upperCaseName(part.substr(0, dot));
    if (name.empty()) return verdict(DosNameFit::Impossible, "has nothing before its dot");
    if (isDevice(name)) return verdict(DosNameFit::Impossible, "is the name of a DOS device");
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
    if (name.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos ||
        (dot != std::string::npos && ext.empty()))
        return verdict(DosNameFit::Long, "is no DOS 8.3 name");
    return {};
}

}  // namespace

std::vector<TextOverrun> textOverruns(const ScreenTexts& texts)
{
    std::vector<TextOverrun> found;
    auto measure = [&](ScreenText text, size_t length) {
        const TextRoom& r = rooms[text];
        if (length > r.room)
            found.push_back({text, std::string(r.what) + " has " + std::to_string(length) + " characters; " + r.where +
                                       " holds " + std::to_string(r.room)});
    };
    for (int i = 0; i < ScriptTextLines; i++) measure((ScreenText)i, texts.lines[i].size());
    measure(DestinationText, 2 + texts.destDir.size());
    // The installer's own directory stands for "*", known only when it runs;
    // a trailing backslash is not shown.
    if (texts.sourceDir != "*") {
        size_t dir = texts.sourceDir.size();
        if (dir && texts.sourceDir.back() == '\\') dir--;
        measure(SourceText, 2 + dir);
    }
    return found;
}

DosNameVerdict judgeDosTarget(const std::string& target)
{
    DosNameVerdict first;
    size_t start = 0;
    while (true) {
        size_t end = target.find('\\', start);
        DosNameVerdict v = judgePart(target.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (v.fit == DosNameFit::Impossible) return v;
        if (v.fit == DosNameFit::Long && first.fit == DosNameFit::Fits) first = v;
        if (end == std::string::npos) return first;
        start = end + 1;
    }
}

std::vector<ManifestFinding> manifestFindings(const Manifest& manifest, bool allowOverrun)
{
    std::vector<ManifestFinding> found;
    ScreenTexts texts{manifest.textLines, manifest.sourceDrive, manifest.destDrive, manifest.sourceDir, manifest.destDir};
    for (const TextOverrun& o : textOverruns(texts)) {
        int line = (int)o.text < ScriptTextLines ? manifest.textLineAt[o.text]
                   : o.text == DestinationText ? manifest.destinationLine
                                               : manifest.sourceLine;
        found.push_back({line, !allowOverrun, o.message + (allowOverrun ? ", the rest runs over the frame" : "")});
    }
    for (const ManifestMember& m : manifest.members) {
        DosNameVerdict v = judgeDosTarget(m.target);
        if (v.fit == DosNameFit::Fits) continue;
        // The message names the part; the whole target too when it has more.
        std::string target = v.part.empty()         ? ""
                             : v.part == m.target ? "the target "
                                                  : "the target " + utf8FromCp437Text(m.target) + ": ";
        found.push_back({m.line, v.fit == DosNameFit::Impossible, target + v.message});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const ManifestFinding& a, const ManifestFinding& b) { return a.line < b.line; });
    return found;
}
