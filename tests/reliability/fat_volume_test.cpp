// The sample product on a real FAT16 volume: an image made with mkfs.vfat (dosfstools)
// and mounted with fusefat. Install, install again, remove, QZTBLUND after each of
// them and QZTBLDEL there print what they print on an ordinary temporary directory,
// leave every file byte for byte the same and the run journal saying the same; with the volume showing every file read-only (no write bit), the runs are
// refused as they are elsewhere; the image is a sound FAT volume afterwards. The
// volume is unmounted (fusermount -u) however the test ends. Skipped, with the reason,
// where FUSE cannot be used: no /dev/fuse, not root, or a program missing.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/install/sample_product.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"
#include "tests/support/tool_run.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

std::string find_program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

// Why FUSE cannot be used here, or "" when it can.
std::string why_no_fuse() {
  if (geteuid() != 0) return "mounting a FUSE volume needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing or may not be used";
  for (const char* program : {"mkfs.vfat", "fusefat", "fsck.vfat"}) {
    if (find_program(program).empty()) {
      return std::string(program) + " is not installed (.ci/deps installs dosfstools and fusefat)";
    }
  }
  if (find_program("fusermount").empty() && find_program("fusermount3").empty()) {
    return "neither fusermount nor fusermount3 is installed (.ci/deps installs fuse3)";
  }
  return "";
}

bool is_mount_point(const std::string& dir) {
  struct stat here;
  struct stat parent;
  return ::stat(dir.c_str(), &here) == 0 && ::stat((dir + "/..").c_str(), &parent) == 0 &&
         here.st_dev != parent.st_dev;
}

// A FAT image mounted with fusefat for the lifetime of the object.
class FatVolume {
 public:
  FatVolume(const std::string& image, const std::string& mount_point, const std::string& options)
      : mount_point_(mount_point) {
    RunResult r = run_program(find_program("fusefat"), {"-o", options, image, mount_point}, "/");
    mounted_ = r.status == 0 && is_mount_point(mount_point);
    error_ = r.out + r.err;
  }
  ~FatVolume() { unmount(); }
  FatVolume(const FatVolume&) = delete;
  FatVolume& operator=(const FatVolume&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool unmount() {
    if (!mounted_) return true;
    std::string fusermount = find_program("fusermount");
    if (fusermount.empty()) fusermount = find_program("fusermount3");
    RunResult r = run_program(fusermount, {"-u", mount_point_}, "/");
    if (r.status != 0) r = run_program(find_program("umount"), {mount_point_}, "/");
    mounted_ = is_mount_point(mount_point_);
    return !mounted_;
  }

 private:
  std::string mount_point_;
  bool mounted_ = false;
  std::string error_;
};

struct ToolCall {
  Tool tool;
  std::vector<std::string> args;
  std::string cwd;  // below the drive's root
};

// The journal holds copies there, FAT having no hard links: each install or removal
// is undone as on the ordinary directory.
const std::vector<ToolCall> kRuns = {
    {Tool::kInstall, {"IN"}, "."},
    {Tool::kUndo, {"/DC"}, "."},
    {Tool::kInstall, {"IN"}, "."},
    {Tool::kInstall, {"IN", ">INSTALL.LOG"}, "."},
    {Tool::kRemove, {"IN"}, "."},
    {Tool::kUndo, {"/DC"}, "."},
    {Tool::kUndo, {"/DC"}, "."},  // nothing to undo
    {Tool::kRemove, {"IN"}, "."},
    {Tool::kDelete, {"AR", "CPY"}, "WORK"},  // the copy is made from the installed table
    {Tool::kDelete, {"GL", "CPY"}, "WORK"},  // and then rewritten
    {Tool::kInstall, {"IN", "/N5"}, "."},
};

class FatVolumeTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string why = why_no_fuse();
    if (!why.empty()) GTEST_SKIP() << why;
    image_ = images_.at("fat16.img");
    RunResult r = run_program(find_program("mkfs.vfat"), {"-C", "-F", "16", image_, "16384"}, "/");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // Runs kRuns on the volume mounted at volume and on the ordinary directory; the
  // outputs, statuses and files must be the same after every run.
  void expect_runs_alike(const TempDir& volume, const TempDir& ordinary) {
    for (const ToolCall& run : kRuns) {
      SCOPED_TRACE(run.args[0] + " in " + run.cwd);
      RunResult on_fat = run_program(program_of(run.tool), run.args, volume.at(run.cwd),
                                     {{"QZ_DRIVE_C", volume.path()}});
      RunResult on_disk = run_program(program_of(run.tool), run.args, ordinary.at(run.cwd),
                                      {{"QZ_DRIVE_C", ordinary.path()}});
      EXPECT_EQ(on_fat.out, on_disk.out);
      // The notes name host paths, which differ only by the root.
      EXPECT_EQ(replaced(on_fat.err, volume.path(), ordinary.path()), on_disk.err);
      EXPECT_EQ(on_fat.status, on_disk.status);
      EXPECT_EQ(differences(volume.snapshot(), ordinary.snapshot()), "");
      journal_summary on_fat_journal = summary_of(volume);
      journal_summary on_disk_journal = summary_of(ordinary);
      EXPECT_EQ(on_fat_journal.state, on_disk_journal.state);
      EXPECT_EQ(on_fat_journal.command_line, on_disk_journal.command_line);
      EXPECT_EQ(on_fat_journal.changed, on_disk_journal.changed);
    }
  }

  TempDir images_;
  std::string image_;
};

TEST_F(FatVolumeTest, RunsEndAsOnAnOrdinaryDirectory) {
  TempDir ordinary;
  TempDir volume;  // the mount point; unmounted before it goes
  {
    FatVolume fat(image_, volume.path(), "rw+");
    ASSERT_TRUE(fat.mounted()) << fat.error();
    write_sample(volume);
    volume.mkdir("WORK");
    write_sample(ordinary);
    ordinary.mkdir("WORK");
    ASSERT_EQ(differences(volume.snapshot(), ordinary.snapshot()), "");
    expect_runs_alike(volume, ordinary);
    ASSERT_TRUE(fat.unmount());
  }
  RunResult fsck = run_program(find_program("fsck.vfat"), {"-n", image_}, "/");
  EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
}

TEST_F(FatVolumeTest, ReadOnlyFilesAreRefusedAsElsewhere) {
  TempDir ordinary;
  TempDir volume;
  {
    FatVolume writable(image_, volume.path(), "rw+");
    ASSERT_TRUE(writable.mounted()) << writable.error();
    write_sample(volume);
    volume.mkdir("WORK");
    volume.write("WORK/QZTABTAB.CPY", sample_product().at(kSampleTableOfTables));
    ASSERT_TRUE(writable.unmount());
  }
  write_sample(ordinary);
  ordinary.mkdir("WORK");
  ordinary.write("WORK/QZTABTAB.CPY", sample_product().at(kSampleTableOfTables));
  for (const auto& [path, bytes] : ordinary.snapshot()) ordinary.chmod(path, 0555);
  FatVolume fat(image_, volume.path(), "rw+,umask=0222");  // no file has a write bit
  ASSERT_TRUE(fat.mounted()) << fat.error();
  ASSERT_EQ(differences(volume.snapshot(), ordinary.snapshot()), "");
  expect_runs_alike(volume, ordinary);
}

}  // namespace
}  // namespace qz::test
