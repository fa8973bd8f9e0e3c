// The in-memory Env answers as the host does: each script of calls runs once on the
// host below a temporary directory and once in memory below "/r"; the results (errno
// names, bytes read, what stat says) and the files left must be the same. Then what
// only memory can show here: another user's permission bits, a lock that could never
// be released, the setting-up calls.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/memory_env.h"
#include "tests/platform/env_scripts.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

class EnvAlike : public testing::TestWithParam<Script> {};

TEST_P(EnvAlike, MemoryAnswersAsTheHost) {
  UmaskGuard mask(022);
  TempDir dir;
  Notes host;
  GetParam().run(host_env(), dir.path(), host);
  MemoryEnv memory;
  ASSERT_TRUE(memory.put_directory("/r"));
  ASSERT_TRUE(memory.change_owner("/r", geteuid(), getegid()));
  memory.set_user(geteuid(), getegid());
  Notes mem;
  GetParam().run(memory, "/r", mem);
  EXPECT_EQ(mem, host);
  EXPECT_EQ(memory.files("/r"), dir.snapshot());
  EXPECT_EQ(memory.open_descriptors(), 0u) << "a script closes what it opens";
}

INSTANTIATE_TEST_SUITE_P(Scripts, EnvAlike, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory reached through its descriptor is the one that was opened, wherever it
// has moved since.
TEST(EnvAlike, AHeldDirectoryIsReachedWhereverItMoved) {
  UmaskGuard mask(022);
  auto notes = [](Env& env, const std::string& r) {
    Notes n;
    note(n, env.make_directory(r + "/D", 0755));
    make_file(env, r + "/D/F", "old", n);
    int d = env.open_directory(r + "/D");
    FileInfo before;
    note(n, env.stat_in(d, "F", &before));
    note(n, env.rename(r + "/D", r + "/MOVED"));
    note(n, env.make_directory(r + "/D", 0755));  // another directory by its old name
    int t = env.create_temporary_in(d, ".T.tmp", 0600);
    note_count(n, env.write(t, "new", 3));
    note(n, env.close(t));
    note(n, env.rename_in(d, ".T.tmp", "F"));
    FileInfo now;
    note(n, env.stat_in(d, "F", &now));
    n.push_back(now.inode == before.inode ? "the old file" : "another file");
    std::string where = env.directory_path(d);
    n.push_back(where == env.real_path(r + "/MOVED") ? "moved" : where);
    note(n, env.close(d));
    int fd = env.open_read(r + "/MOVED/F");
    n.push_back(read_all(env, fd));
    note(n, env.close(fd));
    return n;
  };
  TempDir dir;
  Notes host = notes(host_env(), dir.path());
  MemoryEnv memory;
  ASSERT_TRUE(memory.put_directory("/r"));
  EXPECT_EQ(notes(memory, "/r"), host);
  EXPECT_EQ(memory.files("/r"), dir.snapshot());
  EXPECT_EQ(memory.open_descriptors(), 0u);
}

// Symbolic links, made by each side's own means.
TEST(EnvAlike, SymbolicLinksLeadWhereTheyPoint) {
  UmaskGuard mask(022);
  TempDir dir;
  MemoryEnv memory;
  ASSERT_TRUE(memory.put_directory("/r"));
  auto make = [&](const std::string& target, const std::string& link) {
    std::filesystem::create_symlink(target, dir.at(link));
    ASSERT_TRUE(memory.put_symlink(target, "/r/" + link));
  };
  ASSERT_TRUE(memory.put_file("/r/D/F", {'f'}));
  dir.write("D/F", {'f'});
  make("D/F", "REL");          // relative to the link's directory
  make("../D/F", "D/UP");      // through ".."
  make("D", "DIRLINK");
  make("nowhere", "DANGLE");
  make("LOOP", "LOOP");
  auto notes = [](Env& env, const std::string& r) {
    Notes n;
    for (const char* p : {"/REL", "/D/UP", "/DIRLINK/F", "/DIRLINK/../D/F", "/DANGLE", "/LOOP",
                          "/DIRLINK/"}) {
      note_stat(env, r + p, n);
      std::string real = env.real_path(r + p);
      n.push_back(real.empty() ? "none" : real.substr(env.real_path(r).size()));
    }
    note(n, env.open_update(r + "/DANGLE"));
    // A link at the last name is not followed, not even to make what it points at.
    int fd = env.open_write(r + "/DANGLE", WriteMode::kTruncate);
    note(n, fd);
    if (fd >= 0) env.close(fd);
    note(n, env.open_write(r + "/REL", WriteMode::kAppend));
    bool made = false;
    note(n, env.open_lock_file(r + "/REL", &made));
    int d = env.open_directory(r);
    note(n, env.open_read_in(d, "REL"));
    note(n, env.open_update_in(d, "REL"));
    FileInfo info;
    note(n, env.stat_in(d, "REL", &info));
    n.push_back(info.regular ? "file" : info.directory ? "dir" : "link");
    note(n, env.open_read_in(d, "DIRLINK"));
    env.close(d);
    note_stat(env, r + "/nowhere", n);
    note(n, env.create_temporary(r + "/REL"));
    note(n, env.remove_file(r + "/DIRLINK"));  // the link, not the directory
    note_stat(env, r + "/D/F", n);
    note(n, env.remove_file(r + "/LOOP"));
    return n;
  };
  EXPECT_EQ(notes(memory, "/r"), notes(host_env(), dir.path()));
  EXPECT_EQ(memory.files("/r"), dir.snapshot());
}

TEST(MemoryEnv, WorkingDirectoryAndVariables) {
  MemoryEnv env;
  ASSERT_TRUE(env.put_file("/a/b/F", {'x'}));
  EXPECT_EQ(env.cwd(), "/");
  EXPECT_FALSE(env.set_cwd("/a/b/F"));
  ASSERT_TRUE(env.set_cwd("/a/b"));
  EXPECT_EQ(env.cwd(), "/a/b");
  EXPECT_EQ(env.real_path("F"), "/a/b/F");
  EXPECT_EQ(env.real_path("../b/./F"), "/a/b/F");
  EXPECT_EQ(env.real_path("."), "/a/b");
  int fd = env.open_write("G", WriteMode::kTruncate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(env.close(fd), 0);
  EXPECT_TRUE(env.exists("/a/b/G"));
  EXPECT_EQ(env.getenv("QZ_DRIVE_C"), "");
  env.set_variable("QZ_DRIVE_C", "/a");
  EXPECT_EQ(env.getenv("QZ_DRIVE_C"), "/a");
  env.set_variable("QZ_DRIVE_C", "");
  EXPECT_EQ(env.getenv("QZ_DRIVE_C"), "");
  env.set_pid(4242);
  EXPECT_EQ(env.pid(), 4242);
}

TEST(MemoryEnv, PermissionBitsBindOtherUsers) {
  MemoryEnv env;
  ASSERT_TRUE(env.put_file("/p/RO", {'r'}, 0444));
  ASSERT_TRUE(env.put_file("/p/RW", {'w'}, 0644));
  ASSERT_TRUE(env.put_file("/p/GROUP", {'g'}, 0464));
  ASSERT_TRUE(env.put_directory("/locked", 0555));
  ASSERT_TRUE(env.put_directory("/closed", 0700));
  ASSERT_TRUE(env.put_file("/closed/F", {'f'}));
  // User 0 passes them all, as root does.
  EXPECT_EQ(env.may_write("/p/RO"), 0);
  int fd = env.open_update("/p/RO");
  EXPECT_GE(fd, 0);
  env.close(fd);

  env.set_user(1000, 100);
  EXPECT_EQ(env.may_write("/p/RO"), -EACCES);
  EXPECT_EQ(env.open_update("/p/RO"), -EACCES);
  EXPECT_EQ(env.open_update("/p/RW"), -EACCES);  // root's, not writable by others
  ASSERT_TRUE(env.change_owner("/p/RW", 1000, 100));
  fd = env.open_update("/p/RW");
  EXPECT_GE(fd, 0);
  EXPECT_EQ(env.set_mode(fd, 0600), 0);
  EXPECT_EQ(env.set_owner(fd, 0, 0), -EPERM);
  env.close(fd);
  ASSERT_TRUE(env.change_owner("/p/GROUP", 0, 100));
  EXPECT_EQ(env.may_write("/p/GROUP"), 0);  // by its group
  fd = env.open_read("/p/GROUP");
  EXPECT_EQ(env.set_mode(fd, 0666), -EPERM);  // not the owner
  env.close(fd);
  EXPECT_EQ(env.create_temporary("/locked/T"), -EACCES);
  EXPECT_EQ(env.make_directory("/locked/D", 0755), -EACCES);
  EXPECT_EQ(env.open_read("/closed/F"), -EACCES);
  EXPECT_EQ(env.list("/closed", nullptr), -EACCES);
  ASSERT_TRUE(env.put_directory("/mine", 0755));
  ASSERT_TRUE(env.change_owner("/mine", 1000, 100));
  fd = env.create_temporary("/mine/T");
  ASSERT_GE(fd, 0);
  FileInfo info;
  ASSERT_EQ(env.fstat(fd, &info), 0);
  EXPECT_EQ(info.uid, 1000u);
  EXPECT_EQ(info.gid, 100u);
  env.close(fd);
}

TEST(MemoryEnv, LocksThatCouldNeverBeReleasedAreRefused) {
  MemoryEnv env;
  ASSERT_TRUE(env.put_directory("/d"));
  bool made = false;
  int a = env.open_lock_file("/d/.qzlock", &made);
  EXPECT_TRUE(made);
  int b = env.open_lock_file("/d/.qzlock", &made);
  EXPECT_FALSE(made);
  EXPECT_EQ(env.lock(a, LockMode::kShared, kWaitForever), 0);
  EXPECT_EQ(env.lock(b, LockMode::kShared, kWaitForever), 0);
  EXPECT_EQ(env.lock(b, LockMode::kExclusive, kWaitForever), -EDEADLK);
  EXPECT_EQ(env.lock(b, LockMode::kExclusive, 1000), -EAGAIN);  // a wait that ends
  env.close(a);
  EXPECT_EQ(env.lock(b, LockMode::kExclusive, kWaitForever), 0);  // a conversion, now alone
  int c = env.open_lock_file("/d/.qzlock", &made);
  EXPECT_EQ(env.lock(c, LockMode::kShared, kWaitForever), -EDEADLK);
  env.close(b);
  EXPECT_EQ(env.lock(c, LockMode::kExclusive, kWaitForever), 0);  // released with its descriptor
  env.close(c);
  EXPECT_EQ(env.lock(c, LockMode::kShared, kWaitForever), -EBADF);
  // As on the host: a write lock needs a descriptor open for writing.
  int r = env.open_read("/d/.qzlock");
  EXPECT_EQ(env.lock(r, LockMode::kExclusive, 0), -EBADF);
  EXPECT_EQ(env.lock(r, LockMode::kShared, 0), 0);
  env.close(r);
}

TEST(MemoryEnv, SettingUpAndLooking) {
  MemoryEnv env;
  ASSERT_TRUE(env.put_file("/x/y/F", {1, 2, 3}, 0640));
  ASSERT_TRUE(env.put_file("/x/y/F", {4}, 0600));  // replaced
  EXPECT_FALSE(env.put_file("/x/y", {5}));           // a directory is in the way
  EXPECT_FALSE(env.put_file("/x/y/F/G", {5}));       // so is a file
  ASSERT_TRUE(env.put_symlink("y/F", "/x/L"));
  FileInfo info;
  ASSERT_EQ(env.stat("/x/L", &info), 0);
  EXPECT_EQ(info.mode, 0600u);
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(env.read_file("/x/L", &bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{4});
  EXPECT_EQ(env.files("/x"), (std::map<std::string, std::vector<std::uint8_t>>{{"y/F", {4}}}));
  EXPECT_TRUE(env.change_mode("/x/L", 0444));
  ASSERT_EQ(env.stat("/x/y/F", &info), 0);
  EXPECT_EQ(info.mode, 0444u);
  EXPECT_TRUE(env.erase("/x/y"));
  EXPECT_FALSE(env.exists("/x/y/F"));
  EXPECT_FALSE(env.exists("/x/L"));  // dangling now
  EXPECT_FALSE(env.erase("/x/y"));
  EXPECT_EQ(env.files("/"), (std::map<std::string, std::vector<std::uint8_t>>{}));
}

// A power loss keeps what a sync made durable and, of the rest, what the way of losing
// it leaves: a replacement synced but not its directory, a file never synced, a
// directory synced after a new file, and a removal after that.
struct PowerLossCase {
  const char* name;
  MemoryEnv::Lost lost;
  std::size_t directory;  // of /d and /e
  std::string entry;
  std::map<std::string, std::vector<std::uint8_t>> files;
};

TEST(MemoryEnv, PowerLossKeepsWhatWasMadeDurable) {
  using Lost = MemoryEnv::Lost;
  const std::vector<std::uint8_t> old_a{'o'}, new_a{'n'}, b{'b'}, c{'c'}, d{'d'}, none;
  const PowerLossCase cases[] = {
      {"nothing lost", Lost::kNothing, 0, "", {{"d/A", new_a}, {"d/B", b}, {"e/C", c}}},
      {"all lost", Lost::kAll, 0, "", {{"d/A", old_a}, {"e/C", c}, {"e/D", d}}},
      {"bytes lost", Lost::kData, 0, "", {{"d/A", new_a}, {"d/B", none}, {"e/C", c}}},
      {"/d lost", Lost::kOneDirectory, 0, "", {{"d/A", old_a}, {"e/C", c}}},
      {"/e lost", Lost::kOneDirectory, 1, "", {{"d/A", new_a}, {"d/B", b}, {"e/C", c}, {"e/D", d}}},
      {"/d kept", Lost::kAllButOneDirectory, 0, "",
       {{"d/A", new_a}, {"d/B", none}, {"e/C", c}, {"e/D", d}}},
      {"/d/A lost", Lost::kOneEntry, 0, "A", {{"d/A", old_a}, {"d/B", b}, {"e/C", c}}},
      {"/d/B lost", Lost::kOneEntry, 0, "B", {{"d/A", new_a}, {"e/C", c}}},
      {"/e/D lost", Lost::kOneEntry, 1, "D", {{"d/A", new_a}, {"d/B", b}, {"e/C", c}, {"e/D", d}}},
  };
  MemoryEnv env;
  ASSERT_TRUE(env.put_file("/d/A", old_a));
  ASSERT_TRUE(env.put_file("/e/D", d));
  env.track_durability();
  int t = env.create_temporary("/d/.A.tmp");
  EXPECT_EQ(env.write(t, new_a.data(), 1), 1);
  EXPECT_EQ(env.sync(t), 0);
  EXPECT_EQ(env.close(t), 0);
  EXPECT_EQ(env.rename("/d/.A.tmp", "/d/A"), 0);
  int fb = env.open_write("/d/B", WriteMode::kTruncate);
  EXPECT_EQ(env.write(fb, b.data(), 1), 1);
  int fc = env.open_write("/e/C", WriteMode::kTruncate);
  EXPECT_EQ(env.write(fc, c.data(), 1), 1);
  EXPECT_EQ(env.sync(fc), 0);
  EXPECT_EQ(env.close(fc), 0);
  int e = env.open_directory("/e");
  EXPECT_EQ(env.sync(e), 0);
  EXPECT_EQ(env.remove_file("/e/D"), 0);
  env.cut_power();
  ASSERT_TRUE(env.power_cut());
  EXPECT_EQ(env.write(fb, b.data(), 1), 1);  // after the cut: lost whatever happens
  ASSERT_TRUE(env.put_file("/d/Z", b));
  EXPECT_EQ(env.unsynced_directories(), (std::vector<std::string>{"/d", "/e"}));
  EXPECT_EQ(env.unsynced_entries(0), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(env.unsynced_entries(1), std::vector<std::string>{"D"});
  for (const PowerLossCase& k : cases) {
    SCOPED_TRACE(k.name);
    env.power_back(k.lost, k.directory, k.entry);
    EXPECT_EQ(env.files("/"), k.files);
    EXPECT_EQ(env.open_descriptors(), 0u);
  }
  // Back, everything is durable, and a hard link counts its names again.
  env.power_back(Lost::kAll);
  ASSERT_EQ(env.make_link("/d/A", "/e/A"), 0);
  FileInfo info;
  ASSERT_EQ(env.stat("/d/A", &info), 0);
  EXPECT_EQ(info.links, 2u);
  env.track_durability();
  env.cut_power();
  env.power_back(Lost::kAll);
  EXPECT_EQ(env.unsynced_directories(), std::vector<std::string>{});
  ASSERT_EQ(env.stat("/e/A", &info), 0);
  EXPECT_EQ(info.links, 2u);
  EXPECT_EQ(env.files("/").size(), 4u);
}

}  // namespace
}  // namespace qz::test
