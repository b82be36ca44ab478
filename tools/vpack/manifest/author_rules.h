// What a package's author must keep to that the installer itself never
// checks: each text fits the box or row the installer draws it in, and
// each target name is one that DOS can hold. vpack build enforces both and
// vpack check warns of both, by these same rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/package_format.h"
#include "manifest/manifest.h"

// The texts of a script that the installer draws, in the order of the
// messages about them.
enum ScreenText {
    TitleText,
    IntroText1,
    IntroText2,
    IntroText3,
    MenuTitleText,
    UsageText1,
    UsageText2,
    UsageText3,
    DestinationText,  // drive, colon and directory
    SourceText,       // likewise, where the script fixes its directory
    ScreenTextCount
};

// The texts of a script as the installer shows them (code page 437).
struct ScreenTexts {
    std::array<std::string, ScriptTextLines> lines;
    uint8_t sourceDrive = '*', destDrive = 'C';
    std::string sourceDir = "*", destDir;
};

struct TextOverrun {
    ScreenText text;
    std::string message;  // "usage line 1 has 74 characters; the Usage box holds 66"
};

// Every text that would run over its box's frame.
std::vector<TextOverrun> textOverruns(const ScreenTexts& texts);

enum class DosNameFit {
    Fits,        // an 8.3 name
    Long,        // a valid name past 8.3: it needs a system of long names
    Impossible,  // a character DOS refuses, a device's name, or nothing
};

struct DosNameVerdict {
    DosNameFit fit = DosNameFit::Fits;
    std::string part;     // the name judged (code page 437)
    std::string message;  // "CON is the name of a DOS device", or empty
};

// The verdict on a target (code page 437, backslashes between parts):
// the first impossible part, else the first long one. "." and ".." pass,
// since where they lead is judged apart.
DosNameVerdict judgeDosTarget(const std::string& target);

// What build says of a manifest by these rules, by its lines: a text that
// runs over (an error, a warning with allowOverrun), a target that DOS
// cannot hold (an error) or that is no 8.3 name (a warning).
struct ManifestFinding {
    int line;
    bool error;
    std::string message;
};
std::vector<ManifestFinding> manifestFindings(const Manifest& manifest, bool allowOverrun);
