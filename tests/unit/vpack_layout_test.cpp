// Floppy layout over a sweep of disk sizes: whatever the size, no disk
// holds more than it, every member reads back whole as the installer reads
// it, and each further disk starts with its volume file.
#include <gtest/gtest.h>

#include <unistd.h>

#include "package/crc32.h"
#include "package/disk_layout.h"
#include "package/member_coding.h"
#include "package/package_builder.h"
#include "package/package_output.h"
#include "package/package_plan.h"
#include "package/package_writer.h"
#include "package/package_reader.h"
#include "platform/beneath.h"

namespace fs = std::filesystem;

namespace {

struct Sweep : ::testing::Test {
    fs::path dir;
    Manifest manifest;

    void SetUp() override
    {
        // vpack checks every path it uses; tests before this one in the
        // process may have used paths as the installer does, in steps.
        endBeneathSteps();
        std::string pattern = (fs::temp_directory_path() / "vpack-layout-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        manifest.textLines[0] = "Sweep";
        manifest.destDir = "\\SWEEP";
    }
    void TearDown() override { fs::remove_all(dir); }

    void member(const std::string& target, size_t size, bool inStream)
    {
        ManifestMember m;
        m.target = target;
        m.inStream = inStream;
        m.line = (int)manifest.members.size() + 1;
        manifest.members.push_back(m);
        sizes.push_back(size);
    }
    std::vector<size_t> sizes;

    // Each member's host file, written below dir, and the members found.
    std::vector<PreparedMember> prepared(CodedStreams& streams)
    {
        for (size_t i = 0; i < manifest.members.size(); i++) {
            std::string bytes;
            for (size_t k = 0; k < sizes[i]; k++) bytes += (char)(k * 31 + i);
            manifest.members[i].hostFile = dir / ("member" + std::to_string(i));
            std::string error;
            EXPECT_TRUE(writeFileBytes(manifest.members[i].hostFile, bytes, false, error)) << error;
        }
        std::vector<PreparedMember> out;
        BuildFailure failure;
        EXPECT_TRUE(prepareMembers(manifest, 1, streams, out, failure)) << failure.message;
        return out;
    }
};

TEST_F(Sweep, EveryDiskSizeGivesDisksWithinTheSizeAndWholeMembers)
{
    member("A.TXT", 700, true);
    member("B.BIN", 2500, true);
    member("C.BIN", 0, true);
    member("D.BIN", 1800, false);
    member("E.BIN", 3100, true);
    member("F.BIN", 40, false);
    member("G.BIN", 900, true);
    CodedStreams streams(dir);
    std::vector<PreparedMember> members = prepared(streams);
    const std::string installer(1000, 'I');

    // Plain byte counts, and clusters of 64 bytes with room for 6 names.
    for (uint64_t size = 2600; size <= 9000; size += 37)
    for (DiskGeometry geometry : {DiskGeometry{size, 1, 0}, DiskGeometry{size / 64 * 64 + 1024, 64, 6}}) {
        BuildRequest request;
        request.manifest = manifest;
        request.installer = installer;
        request.form = PackageForm::Floppy;
        request.geometry = geometry;
        const uint64_t capacity = geometry.capacity;
        PackagePlan plan;
        std::string error;
        ASSERT_TRUE(planPackage(request, members, plan, error)) << "size " << capacity << ": " << error;

        fs::path out = dir / ("set" + std::to_string(capacity) + "-" + std::to_string(geometry.cluster));
        PackageWriter writer(plan, members, streams);
        ASSERT_TRUE(writeOutput(out, PackageForm::Floppy, {}, [&](const fs::path& staged, std::string& why) {
            bool ok = writer.writeDisks(staged);
            why = writer.failure().message;
            return ok;
        }, error)) << error;
        for (int d = 1; d <= (int)plan.disks.size(); d++) {
            std::vector<FileSize> files;
            for (const auto& entry : fs::recursive_directory_iterator(out / ("disk" + std::to_string(d))))
                if (entry.is_regular_file()) files.push_back({"", entry.file_size()});
            EXPECT_TRUE(diskHolds(files, geometry)) << "disk " << d << " at size " << capacity;
        }
        PackageContents read;
        ASSERT_TRUE(readPackage(out, true, read, error)) << error;
        for (const Problem& p : read.problems) ADD_FAILURE() << "size " << capacity << ": " << problemText(p);
        ASSERT_EQ(read.members.size(), members.size()) << "size " << capacity;
        for (size_t i = 0; i < members.size(); i++) {
            const ReadMember& m = read.members[i];
            EXPECT_TRUE(m.checked && m.installedSize == sizes[i] && m.installedCrc == members[i].expandedCrc)
                << "member " << i + 1 << " at size " << capacity;
        }
        EXPECT_EQ(read.disks, (int)plan.disks.size());
        for (int d = 2; d <= read.disks; d++)
            EXPECT_TRUE(fs::exists(out / ("disk" + std::to_string(d)) / ("INSTALL." + std::to_string(d))));
    }
}

TEST(VpackDiskHolds, NamedFormatsCountClustersAndRootEntries)
{
    DiskGeometry g;
    ASSERT_TRUE(parseDiskSize("1.44m", g));
    EXPECT_EQ(g.capacity, 2847u * 512);
    EXPECT_TRUE(diskHolds({{"", 512 * 2847}}, g));
    EXPECT_FALSE(diskHolds({{"", 512 * 2846}, {"", 1}, {"", 1}}, g));  // three files take 2848 clusters
    // 224 root entries, the volume label among them.
    std::vector<FileSize> many(223, FileSize{"", 1});
    EXPECT_TRUE(diskHolds(many, g));
    many.push_back({"", 0});
    EXPECT_FALSE(diskHolds(many, g));
    // A file in A/B: A and B take a cluster each (".", ".." and one entry).
    EXPECT_TRUE(diskHolds({{"A/B", 512 * 2845}}, g));
    EXPECT_FALSE(diskHolds({{"A/B", 512 * 2845 + 1}}, g));
    // 15 files in A fill its first cluster with "." and "..": a second one.
    std::vector<FileSize> inA(15, FileSize{"A", 0});
    EXPECT_TRUE(diskHolds(inA, g));
    inA.push_back({"", 512 * 2846});
    EXPECT_FALSE(diskHolds(inA, g));
    inA.pop_back();
    inA.push_back({"", 512 * 2845});
    EXPECT_TRUE(diskHolds(inA, g));
    EXPECT_FALSE(parseDiskSize("2.88M", g));
    EXPECT_FALSE(parseDiskSize("0", g));
    ASSERT_TRUE(parseDiskSize("64000", g));
    EXPECT_TRUE(diskHolds({{"", 63999}, {"", 1}}, g));
    EXPECT_FALSE(diskHolds({{"", 63999}, {"", 2}}, g));
}

}  // namespace
