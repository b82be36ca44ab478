// Packages that vpack builds, installed by the installer: a directory
// package, floppy sets of several disk sizes and a self-extracting file
// install exactly their inputs, leave no temporary file, and fill the
// Total bar, since vpack's total is the sum of the stored sizes.
#include "install_fixture.h"
#include "vpack_fixture.h"

namespace e2e {
namespace {

struct Form {
    const char* name;
    std::vector<std::string> options;
    int minDisks;  // of a floppy set: the smaller the disks, the more members span them
    size_t bulk = 0;  // bytes of a further member, for a set of many disks
};

class VpackPackages : public ::testing::TestWithParam<Form> {};

TEST_P(VpackPackages, InstallWhatWentIn)
{
    ScratchDir dir;
    const Form& form = GetParam();
    bool selfExtracting = !form.options.empty() && form.options[0] == "--self-extracting";
    std::vector<SampleMember> members = sampleMembers(!selfExtracting);
    if (form.bulk) members.push_back({"bulk.bin", "BULK.BIN", "", noiseBytes(form.bulk, 9)});
    PackageSource source(dir.path, members);
    fs::path out = dir / "out";
    RunResult built = source.build(out, form.options);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;

    fs::path destination = dir / "dest";
    fs::create_directories(destination);
    std::vector<std::string> args = {"--drive", "C=" + destination.string()};
    std::string keys = "2", program = VINSTALL_BINARY;
    if (selfExtracting) {
        program = out.string();
    } else if (!fs::exists(out / "disk1")) {
        args.insert(args.end(), {"--drive", "A=" + out.string()});
    } else {
        // Drive A a changer of the disks, each asked for once, in order.
        int n = 1;
        for (; fs::is_directory(out / ("disk" + std::to_string(n))); n++) {
            args.insert(args.end(), {"--drive", "A=" + (out / ("disk" + std::to_string(n))).string()});
            if (n > 1) keys += "{SWAP}x";
        }
        EXPECT_GE(n - 1, form.minDisks);
    }
    args.insert(args.end(), {"--keys", keys + "xx"});
    RunResult r = runInstaller(args, dir.path, program);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    expectInstalled(destination / "TEST", source.members);
    EXPECT_EQ(barCells(installScreen(r), 23), 60);

    // Unattended, the same set needs no key at all.
    fs::remove_all(destination / "TEST");
    args.erase(args.end() - 2, args.end());
    args.push_back("--unattended");
    RunResult unattended = runInstaller(args, dir.path, program);
    ASSERT_EQ(unattended.exitCode, 0) << unattended.err;
    expectInstalled(destination / "TEST", source.members);
}

std::string diskOf(int bytes) { return std::to_string(PACKAGE_OFFSET + bytes); }

INSTANTIATE_TEST_SUITE_P(Forms, VpackPackages,
                         ::testing::Values(Form{"Directory", {}, 0}, Form{"SelfExtracting", {"--self-extracting"}, 0},
                                           Form{"FloppyLarge", {"--floppy", diskOf(80000)}, 1},
                                           Form{"FloppyMedium", {"--floppy", diskOf(15000)}, 2},
                                           Form{"FloppySmall", {"--floppy", diskOf(3000)}, 2},
                                           // 28 disks where the program is as shipped; an instrumented one's
                                           // disks are megabytes larger, and fewer
                                           Form{"FloppyTwentyEightDisks", {"--floppy", diskOf(3000)},
                                                PACKAGE_OFFSET == 32944 ? 28 : 1, 1050000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
