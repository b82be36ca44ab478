// vpack build on several cores: whatever the number of workers, every form
// of package comes out byte for byte as it did when members were coded one
// after another in memory (a golden of those bytes), and a worker that
// fails ends the build as any failure does, the earlier output untouched.
#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// Several compressed members, one of them noise that runs on from disk 1
// to disk 2 of a 360K set, behind a separate file that fills much of disk
// 1, and one empty; in-stream only, or with separate files too.
std::vector<SampleMember> codedMembers(bool withSeparate)
{
    std::vector<SampleMember> members = {{"a.txt", "A.TXT", "compressed", proseBytes(40000)}};
    if (withSeparate) {
        members.push_back({"e.txt", "DOCS\\E.TXT", "compressed separate", proseBytes(30000)});
        members.push_back({"f.bin", "F.BIN", "separate", noiseBytes(70000, 23)});
    }
    std::vector<SampleMember> rest = {
        {"b.bin", "DATA\\B.BIN", "compressed", noiseBytes(300000, 21)},
        {"c.txt", "DATA\\C.TXT", "compressed mode=O", proseBytes(120000) + noiseBytes(9000, 22)},
        {"d.txt", "D.TXT", "", proseBytes(5000)},
        {"g.txt", "G.TXT", "compressed", proseBytes(200)},
        {"h.dat", "H.DAT", "compressed", ""},
        {"i.txt", "I.TXT", "compressed", proseBytes(7000) + noiseBytes(300, 24)},
    };
    members.insert(members.end(), rest.begin(), rest.end());
    return members;
}

struct Form {
    const char* name;
    std::vector<std::string> options;
    bool inStreamOnly;  // a self-extracting file holds no separate member
    bool toStandardOutput;
};

const Form forms[] = {
    {"directory", {}, false, false},
    {"floppy", {"--floppy", "360K"}, false, false},
    {"images", {"--floppy", "360K", "--images"}, false, false},
    {"self-extracting", {"--self-extracting"}, true, false},
    {"standard-output", {"--self-extracting"}, true, true},
};

uint64_t fingerprint(const std::string& bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// "FILE BYTES FINGERPRINT" for each file of an output, in path order.
std::string summary(const std::map<std::string, std::string>& files)
{
    std::ostringstream out;
    for (const auto& [path, bytes] : files) out << path << " " << bytes.size() << " " << std::hex << fingerprint(bytes) << std::dec << "\n";
    return out.str();
}

// The golden's summary of each form's output.
std::map<std::string, std::string> goldenSummaries()
{
    std::ifstream in(std::string(GOLDEN_DIR) + "/build_forms.txt");
    std::map<std::string, std::string> forms;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find(' ');
        forms[line.substr(0, blank)] += line.substr(blank + 1) + "\n";
    }
    return forms;
}

struct CodedPackages {
    ScratchDir dir;
    PackageSource all{dir / "all", codedMembers(true)};
    PackageSource inStream{dir / "stream", codedMembers(false)};
    // Programs that are no installer, so that the golden holds while the
    // installer changes: one for the directory forms, one of the package
    // offset's size for the self-extracting file.
    fs::path program = dir / "program", appendTo = dir / "program-sx";

    CodedPackages()
    {
        writeFile(program, noiseBytes(32944, 77));
        writeFile(appendTo, noiseBytes(PACKAGE_OFFSET, 77));
    }

    // The output of form built with jobs (none: the default), file by file.
    std::map<std::string, std::string> build(const Form& form, const std::vector<std::string>& jobs, const fs::path& out)
    {
        const PackageSource& source = form.inStreamOnly ? inStream : all;
        std::vector<std::string> args{"build", source.manifest.string(), "-o", form.toStandardOutput ? "-" : out.string(),
                                      "--installer", (form.inStreamOnly ? appendTo : program).string()};
        args.insert(args.end(), form.options.begin(), form.options.end());
        args.insert(args.end(), jobs.begin(), jobs.end());
        RunResult r = vpack(args);
        EXPECT_EQ(r.exitCode, 0) << form.name << ": " << r.err;
        if (form.toStandardOutput) return {{"", r.out}};
        if (fs::is_directory(out)) return filesBelow(out);
        return {{"", readFile(out)}};
    }
};

TEST(VpackBuildJobs, EveryFormIsTheSameByteForByteOnOneWorkerOrMany)
{
    CodedPackages p;
    const std::map<std::string, std::string> golden = goldenSummaries();
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const auto serial = p.build(form, {"-j", "1"}, p.dir / (std::string(form.name) + "-1"));
        ASSERT_FALSE(serial.empty());
        EXPECT_TRUE(p.build(form, {}, p.dir / (std::string(form.name) + "-default")) == serial);
        EXPECT_TRUE(p.build(form, {"--jobs", "3"}, p.dir / (std::string(form.name) + "-3")) == serial);
        // The self-extracting golden was made with a program of 32944 bytes.
        if (form.inStreamOnly && PACKAGE_OFFSET != 32944) continue;
        ASSERT_TRUE(golden.count(form.name)) << "no golden for " << form.name;
        EXPECT_EQ(summary(serial), golden.at(form.name));
    }
}

// Each file operation of a build on four workers made to fail in turn
// (the test build vpack_faults): a member's file that a worker cannot read
// ends the build with that member's line, and any failure leaves the
// earlier package at OUT as it was and nothing beside it.
TEST(VpackBuildJobs, AFailureInAWorkerEndsTheBuildAndLeavesOutAsItWas)
{
    const fs::path faults = fs::path(VPACK_BINARY).parent_path() / "vpack_faults";
    if (!fs::exists(faults)) GTEST_SKIP() << "no " << faults << " in this build";
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "compressed", proseBytes(150000)},
                                    {"b.bin", "B.BIN", "compressed", noiseBytes(90000, 31)},
                                    {"c.txt", "C.TXT", "", proseBytes(3000)},
                                    {"d.txt", "D.TXT", "compressed", proseBytes(80000) + noiseBytes(20000, 32)},
                                    {"e.txt", "E.TXT", "compressed", proseBytes(60000)}});
    PackageSource old(dir / "old", {{"old.txt", "OLD.TXT", "", "an older package"}});
    const fs::path out = dir / "out", fresh = dir / "fresh";
    ASSERT_EQ(source.build(fresh, {"-j", "4"}).exitCode, 0);
    ASSERT_EQ(old.build(out).exitCode, 0);
    const auto earlier = filesBelow(out);
    // A compressed member's host file is read by a worker only.
    const std::string manifest = readFile(source.manifest);
    std::map<std::string, std::string> workerLines;
    for (const SampleMember& m : source.members) {
        size_t at = manifest.find("member \"" + m.host + "\"");
        if (m.options == "compressed")
            workerLines[(dir / "in" / m.host).string()] =
                "line " + std::to_string(1 + std::count(manifest.begin(), manifest.begin() + (long)at, '\n'));
    }

    const std::regex errorLine(R"((^|\n)vpack: [^\n]+: [^\n]+\n$)");
    const std::regex unreadable(": line \\d+: ([^:\n]+): cannot be read\n$");
    int workerFailures = 0;
    bool faulted = true;
    int n = 1;
    for (; faulted && n < 2000; n++) {
        SCOPED_TRACE("operation " + std::to_string(n));
        RunResult r = runProgram(faults, {"--fail-io", std::to_string(n), "build", source.manifest.string(), "-o",
                                          out.string(), "--installer", VINSTALL_BINARY, "-j", "4"});
        faulted = r.err.find("vpack: injected fault: ") != std::string::npos;
        for (const auto& entry : fs::directory_iterator(dir.path))
            EXPECT_EQ(entry.path().filename().string().find(".vpack-"), std::string::npos) << entry.path();
        if (r.exitCode == 0) {
            EXPECT_TRUE(filesBelow(out) == filesBelow(fresh));
            ASSERT_EQ(old.build(out).exitCode, 0);
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, errorLine)) << r.err;
        EXPECT_TRUE(filesBelow(out) == earlier);
        std::smatch m;
        if (std::regex_search(r.err, m, unreadable) && workerLines.count(m[1])) {
            const std::string told = "\nvpack: " + source.manifest.string() + ": " + workerLines[m[1]] + ": " + m[1].str() +
                                     ": cannot be read\n";
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), told.size())), told);
            workerFailures++;
        }
    }
    EXPECT_FALSE(faulted) << "still failing operations after " << n;
    EXPECT_GT(workerFailures, 4) << "too few reads of a worker were made to fail";
}

}  // namespace
}  // namespace e2e
