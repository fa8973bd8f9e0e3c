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
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

using Notes = std::vector<std::string>;

// A result as the scripts compare it: descriptors and counts stand for themselves only
// as "ok" or a count, errors by their name.
std::string result(long r) {
  if (r >= 0) return "ok";
  const char* name = strerrorname_np(static_cast<int>(-r));
  return name != nullptr ? name : std::to_string(r);
}

struct Script {
  const char* name;
  // Calls env with paths below root and notes what they give.
  std::function<void(Env& env, const std::string& root, Notes& notes)> run;
};

void note(Notes& n, long r) { n.push_back(result(r)); }
// A count of bytes read or written, or the error.
void note_count(Notes& n, long r) { n.push_back(r >= 0 ? std::to_string(r) : result(r)); }

// Writes text into a new file; the descriptor is closed.
void make_file(Env& env, const std::string& path, const std::string& text, Notes& n) {
  int fd = env.open_write(path, WriteMode::kTruncate);
  note(n, fd);
  if (fd < 0) return;
  note_count(n, env.write(fd, text.data(), text.size()));
  note(n, env.close(fd));
}

std::string read_all(Env& env, int fd) {
  std::string s;
  char buf[7];  // several reads for most files
  for (long got; (got = env.read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(got));
  return s;
}

void note_stat(Env& env, const std::string& path, Notes& n) {
  FileInfo info;
  int r = env.stat(path, &info);
  if (r < 0) return note(n, r);
  n.push_back(std::string(info.regular ? "file" : info.directory ? "dir" : "other") + " mode " +
              std::to_string(info.mode) + " size " +
              (info.directory ? std::string("-") : std::to_string(info.size)) + " links " +
              (info.directory ? std::string("-") : std::to_string(info.links)));
}

const Script kScripts[] = {
    {"Opening",
     [](Env& env, const std::string& r, Notes& n) {
       make_file(env, r + "/F", "content", n);
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.open_read(r + "/MISSING"));
       note(n, env.open_read(r + "/F/X"));
       note(n, env.open_update(r + "/D"));
       note(n, env.open_write(r + "/D", WriteMode::kAppend));
       note(n, env.open_directory(r + "/F"));
       note(n, env.open_directory(r + "/MISSING"));
       note(n, env.open_write(r + "/NODIR/F", WriteMode::kTruncate));
       note(n, env.create_temporary(r + "/F"));
       note(n, env.create_temporary(r + "/NODIR/T"));
       note(n, env.open_read(""));
       int fd = env.open_read(r + "/D");
       note(n, fd);
       char c;
       note_count(n, env.read(fd, &c, 1));
       note_count(n, env.write(fd, "x", 1));
       note(n, env.close(fd));
       note(n, env.close(fd));
       note_count(n, env.read(fd, &c, 1));
     }},
    {"ReadingAndWriting",
     [](Env& env, const std::string& r, Notes& n) {
       make_file(env, r + "/F", "0123456789abcdefghij", n);
       int fd = env.open_update(r + "/F");
       char buf[8];
       note_count(n, env.read(fd, buf, 8));
       note_count(n, env.write(fd, "XY", 2));  // at the position after the read
       n.push_back(read_all(env, fd));
       note_count(n, env.read(fd, buf, 8));
       note(n, env.sync(fd));
       note(n, env.close(fd));
       fd = env.open_write(r + "/F", WriteMode::kAppend);
       note_count(n, env.write(fd, "++", 2));
       note_count(n, env.read(fd, buf, 1));
       note(n, env.close(fd));
       fd = env.open_read(r + "/F");
       n.push_back(read_all(env, fd));
       note_count(n, env.write(fd, "x", 1));
       note(n, env.close(fd));
       fd = env.open_write(r + "/F", WriteMode::kTruncate);
       note(n, env.close(fd));
       note_stat(env, r + "/F", n);
     }},
    {"TemporaryFilesAndModes",
     [](Env& env, const std::string& r, Notes& n) {
       int fd = env.create_temporary(r + "/.T.tmp");
       note(n, fd);
       note_count(n, env.write(fd, "abc", 3));
       FileInfo info;
       note(n, env.fstat(fd, &info));
       n.push_back(std::to_string(info.mode) + " " + std::to_string(info.size));
       note(n, env.set_mode(fd, 04751));
       note(n, env.set_owner(fd, 4321, 8765));  // clears set-user-id
       note(n, env.fstat(fd, &info));
       n.push_back(std::to_string(info.mode) + " " + std::to_string(info.uid) + " " +
                   std::to_string(info.gid));
       note(n, env.set_mode(fd, 02750));
       note(n, env.set_owner(fd, 4321, 8765));  // set-group-id of a group that may execute
       note(n, env.fstat(fd, &info));
       n.push_back(std::to_string(info.mode));
       note(n, env.close(fd));
       note(n, env.may_write(r + "/.T.tmp"));
       note(n, env.may_write(r + "/MISSING"));
       note(n, env.make_directory(r + "/D", 0777));
       note_stat(env, r + "/D", n);
     }},
    {"Renaming",
     [](Env& env, const std::string& r, Notes& n) {
       make_file(env, r + "/A", "a", n);
       make_file(env, r + "/B", "b", n);
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.make_directory(r + "/E", 0755));
       make_file(env, r + "/E/IN", "in", n);
       int old_b = env.open_read(r + "/B");
       note(n, env.rename(r + "/A", r + "/B"));  // replaces B
       n.push_back(read_all(env, old_b));         // the old B, still open
       note(n, env.close(old_b));
       note(n, env.rename(r + "/A", r + "/C"));
       note(n, env.rename(r + "/B", r + "/D"));
       note(n, env.rename(r + "/D", r + "/B"));
       note(n, env.rename(r + "/D", r + "/E"));
       note(n, env.rename(r + "/E", r + "/E/SUB"));
       note(n, env.rename(r + "/E", r + "/D"));  // over an empty directory
       note(n, env.rename(r + "/B", r + "/B"));
       note(n, env.rename(r + "/B", r + "/NODIR/B"));
       note(n, env.rename(r + "/B", r + "/D/B"));
       note_stat(env, r + "/D/B", n);
       note_stat(env, r + "/E", n);
     }},
    {"LinksAndRemoval",
     [](Env& env, const std::string& r, Notes& n) {
       make_file(env, r + "/F", "f", n);
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.make_link(r + "/F", r + "/G"));
       note_stat(env, r + "/G", n);
       note(n, env.make_link(r + "/F", r + "/G"));
       note(n, env.make_link(r + "/D", r + "/H"));
       note(n, env.make_link(r + "/MISSING", r + "/H"));
       int fd = env.open_read(r + "/F");
       note(n, env.remove_file(r + "/F"));
       note_stat(env, r + "/G", n);
       note(n, env.remove_file(r + "/G"));
       n.push_back(read_all(env, fd));  // the file outlives its names while open
       note(n, env.close(fd));
       note(n, env.remove_file(r + "/D"));
       note(n, env.remove_file(r + "/F"));
       make_file(env, r + "/D/IN", "in", n);
       note(n, env.remove_directory(r + "/D"));
       note(n, env.remove_directory(r + "/D/IN"));
       note(n, env.remove_file(r + "/D/IN"));
       note(n, env.remove_directory(r + "/D"));
       note(n, env.remove_directory(r + "/D"));
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.make_directory(r + "/NODIR/D", 0755));
     }},
    {"PathsAndListing",
     [](Env& env, const std::string& r, Notes& n) {
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.make_directory(r + "/D/E", 0755));
       make_file(env, r + "/D/E/F", "f", n);
       make_file(env, r + "/D/G", "g", n);
       note_stat(env, r + "/D/E/../G", n);
       note_stat(env, r + "/D/./E/./F", n);
       note_stat(env, r + "/D/E/F/", n);
       note_stat(env, r + "/D/E/", n);
       note_stat(env, r + "//D//E//F", n);
       note_stat(env, r + "/D/" + std::string(300, 'x'), n);
       n.push_back(env.real_path(r + "/D/E/../E/F") == env.real_path(r) + "/D/E/F" ? "same" : "differs");
       n.push_back(env.real_path(r + "/D/MISSING").empty() ? "none" : "some");
       std::vector<std::string> names;
       note(n, env.list(r + "/D", &names));
       std::sort(names.begin(), names.end());
       for (const std::string& name : names) n.push_back(name);
       note(n, env.list(r + "/D/G", &names));
       note(n, env.list(r + "/MISSING", &names));
     }},
};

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
    int fd = env.open_write(r + "/DANGLE", WriteMode::kTruncate);  // makes what it points at
    note(n, fd);
    if (fd >= 0) env.close(fd);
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
  int a = env.open_directory("/d");
  int b = env.open_directory("/d");
  EXPECT_EQ(env.lock(a, LockMode::kShared), 0);
  EXPECT_EQ(env.lock(b, LockMode::kShared), 0);
  EXPECT_EQ(env.lock(b, LockMode::kExclusive), -EDEADLK);
  env.close(a);
  EXPECT_EQ(env.lock(b, LockMode::kExclusive), 0);  // a conversion, now alone
  int c = env.open_directory("/d");
  EXPECT_EQ(env.lock(c, LockMode::kShared), -EDEADLK);
  env.close(b);
  EXPECT_EQ(env.lock(c, LockMode::kExclusive), 0);  // released with its descriptor
  env.close(c);
  EXPECT_EQ(env.lock(c, LockMode::kShared), -EBADF);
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

}  // namespace
}  // namespace qz::test
