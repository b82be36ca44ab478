/*
** The target rule, the overwrite decision and the stream books of the
** installation run, shared with vpack.
*/
#include "format/entry_rules.h"

#include "dos/cp437.h"

// Decides, from the strings and bytes passed in alone, where a run installs and what becomes of
// each entry. The root is formed first, since targetVerdict counts the root's own directories
// towards the depth limit and expects its drive and colon in the first two characters. The rules
// keep no state of their own: the stream flags belong to the caller and carry over from one entry
// to the next.
static bool isSeparator(uint8_t c) { return c == '\\' || c == '/'; }

/* Directories below the drive's root that path names from character
** first on, "." and ".." applied as the drive resolves them. */
static int directoryLevel(const DosString path, int first)
{
    int level = 0, start = first;
    // Runs one past the end so that the last part is closed like the others; "A\..\B" goes 1, 0,
    // 1.
    for (int i = first; i <= path[0] + 1; i++) {
        if (i <= path[0] && !isSeparator(path[i])) continue;
        int size = i - start;
        bool dot = size >= 1 && path[start] == '.';
        if (size == 2 && dot && path[start + 1] == '.') level -= level > 0;
        else if (size && !(size == 1 && dot)) level++;
        start = i + 1;
    }
    return level;
}

static bool isTemporaryName(const DosString name, int start, int size)
{
    const char* temporary = TEMPORARY_FILE_NAME;
    int i = 0;
    for (; i < size && temporary[i]; i++)
        if (upperCaseChar(name[start + i]) != (uint8_t)temporary[i]) return false;
    return i == size && !temporary[i];
}

bool formInstallRoot(uint8_t destDrive, const DosString destDir, DosString root)
{
    bool fromRoot = destDir[0] && !isSeparator(destDir[1]);
    stringClear(root);
    stringAppendChar(root, destDrive);
    stringAppendC(root, fromRoot ? ":\\" : ":");
    stringAppend(root, destDir);
    // Added up from the parts, because appending drops characters beyond 255 and root[0] would
    // hide the overflow. "VORT" gives 2 + 1 + 4 + 9 = 16.
    return 2 + fromRoot + destDir[0] + (int)sizeof "\\" TEMPORARY_FILE_NAME - 1 <= DosStringMax;
}

TargetVerdict targetVerdict(const DosString root, const DosString name)
{
    int length = name[0];
    if (root[0] + 1 + length > DosStringMax) return TargetTooLong;
    if (length && isSeparator(name[1])) return TargetOutsideRoot;
    int depth = 0, deepest = 0, start = 1, bytes = 0, longest = 0, lastSize = 0, lastStart = 1;
    bool plain = true, lastDotted = false;
    for (int i = 1; i <= length + 1; i++) {
        if (i <= length && name[i] == ':') return TargetOutsideRoot;
        if (i <= length && !isSeparator(name[i])) {
            char utf8[4];
            bytes += utf8FromCp437(name[i], utf8);
            plain = plain && name[i] != 0;
            continue;
        }
        if (i <= length && name[i] == '/') plain = false;
        int size = i - start;
        bool dot = size >= 1 && name[start] == '.', dotDot = size == 2 && dot && name[start + 1] == '.';
        // Tested at each part, so "A\..\..\B" fails even though a later name brings the depth up
        // again.
        if (dotDot && --depth < 0) return TargetOutsideRoot;
        if (size && !dotDot && !(size == 1 && dot)) depth++;
        // The part that ends the name is the file, not a directory: "SUB\A" ends with depth 2 but
        // deepest 1.
        if (i <= length && depth > deepest) deepest = depth;
        if (bytes > longest) longest = bytes;
        lastSize = size, lastStart = start, lastDotted = dot && (size == 1 || dotDot);
        start = i + 1, bytes = 0;
    }
    if (!lastSize || lastDotted) return TargetNoFileName;
    if (!plain) return TargetBadCharacter;
    if (longest > TargetPartMax) return TargetPartTooLong;
    /* Every directory on the way is entered or made, the deepest too. */
    if (directoryLevel(root, 3) + deepest > TargetDepthMax) return TargetTooDeep;
    // Depth counts the file name, so 1 means directly in the root, as "SUB\..\temp.huf" is.
    if (depth == 1 && isTemporaryName(name, lastStart, lastSize)) return TargetTemporaryFile;
    return TargetWritten;
}

// Compares the whole byte: 0x83, the same kind with SpansVolumes, still tests its target.
bool entryTestsTarget(uint8_t kind) { return kind != CompressedInStream; }

TargetAction existingTargetAction(uint8_t mode)
{
    return mode == OverwriteAsk ? AskAboutTarget : mode == OverwriteKeep ? KeepTarget : ReplaceTarget;
}

LengthVerdict lengthPrefixVerdict(int got, uint32_t length, bool spanning)
{
    if (got == LengthPrefixSize) return length > 0x7FFFFFFFu ? LengthLost : LengthRead;
    return spanning ? LengthLost : LengthCut;
}

void keepStreamBooks(uint8_t kind, bool* streamMode, bool* openPending, bool* closePending)
{
    // Kinds 2, 3, 0 in turn set openPending, change nothing, then set closePending. The pending
    // flags are only ever set here; clearing them is left to the caller.
    bool inStream = kindInStream(kind);
    if (inStream && !*streamMode) *openPending = *streamMode = true;
    if (!inStream && *streamMode) *closePending = true, *streamMode = false;
}
