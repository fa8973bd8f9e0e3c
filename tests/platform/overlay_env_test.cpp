// The overlay answers as the host does while the host below it stays as it was: each
// script of calls runs once on the host, and once over an overlay above a second
// directory that holds the same starting files; the notes must be the same, the files
// seen through the overlay those the host run left, and the second directory untouched.
// Then what the overlay tells of a run (changes, what it could not keep), its locks,
// and the permission bits of the layer below.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/memory_env.h"
#include "lib/platform/overlay_env.h"
#include "tests/platform/env_scripts.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

// Every regular file below root as env shows it, by its path from root; links are left
// out, as TempDir::snapshot leaves them out.
std::map<std::string, Bytes> files_through(Env& env, const std::string& root,
                                           const std::string& prefix = "") {
  std::map<std::string, Bytes> out;
  std::vector<std::string> names;
  if (env.list(root, &names) != 0) return out;
  for (const std::string& name : names) {
    std::string path = root + "/" + name;
    std::string relative = prefix.empty() ? name : prefix + "/" + name;
    FileInfo info;
    if (env.stat(path, &info) != 0 || env.real_path(path) != path) continue;
    if (info.directory) {
      out.merge(files_through(env, path, relative));
    } else if (info.regular) {
      int fd = env.open_read(path);
      std::string s = read_all(env, fd);
      env.close(fd);
      out[relative] = Bytes(s.begin(), s.end());
    }
  }
  return out;
}

// A script that starts from files made on the host first.
struct LayeredScript {
  const char* name;
  std::function<void(const TempDir& dir)> setup;
  std::function<void(Env& env, const std::string& root, Notes& notes)> run;
};

std::ostream& operator<<(std::ostream& os, const LayeredScript& s) { return os << s.name; }

std::vector<LayeredScript> layered_scripts() {
  std::vector<LayeredScript> out;
  for (const Script& s : kScripts) out.push_back({s.name, [](const TempDir&) {}, s.run});
  auto two_files = [](const TempDir& dir) {
    dir.write_text("F", "0123456789abcdefghij");
    dir.write_text("D/G", "in a folder");
    dir.write_text(".hidden", "h");
  };
  out.push_back({"ReadingThrough", two_files, [](Env& env, const std::string& r, Notes& n) {
                   int fd = env.open_read(r + "/F");
                   n.push_back(read_all(env, fd));
                   note(n, env.close(fd));
                   note_stat(env, r + "/D/G", n);
                   note_stat(env, r + "/D", n);
                   std::vector<std::string> names;
                   note(n, env.list(r, &names));
                   std::sort(names.begin(), names.end());
                   for (const std::string& name : names) n.push_back(name);
                   note(n, env.may_write(r + "/F"));
                   n.push_back(env.real_path(r + "/D/../F") == env.real_path(r) + "/F" ? "same" : "differs");
                 }});
  out.push_back({"WritingThroughAnUpdate", two_files, [](Env& env, const std::string& r, Notes& n) {
                   int fd = env.open_update(r + "/F");
                   char buf[8];
                   note_count(n, env.read(fd, buf, 8));
                   note_count(n, env.write(fd, "XY", 2));  // at the position after the read
                   n.push_back(read_all(env, fd));
                   note(n, env.close(fd));
                   note_stat(env, r + "/F", n);
                   fd = env.open_read(r + "/D/G");
                   note_count(n, env.write(fd, "x", 1));
                   note(n, env.set_mode(fd, 0600));
                   note(n, env.close(fd));
                   note_stat(env, r + "/D/G", n);
                 }});
  out.push_back({"AppendingAndEmptying", two_files, [](Env& env, const std::string& r, Notes& n) {
                   int fd = env.open_write(r + "/F", WriteMode::kAppend);
                   note_count(n, env.write(fd, "++", 2));
                   note(n, env.close(fd));
                   fd = env.open_write(r + "/D/G", WriteMode::kTruncate);
                   note(n, env.close(fd));
                   note_stat(env, r + "/F", n);
                   note_stat(env, r + "/D/G", n);
                 }});
  out.push_back({"ReplacingAFileBelow", two_files, [](Env& env, const std::string& r, Notes& n) {
                   int old_f = env.open_read(r + "/F");
                   int fd = env.create_temporary(r + "/.F.1.tmp");
                   note_count(n, env.write(fd, "new", 3));
                   note(n, env.set_mode(fd, 0640));
                   note(n, env.sync(fd));
                   note(n, env.rename(r + "/.F.1.tmp", r + "/F"));
                   note(n, env.close(fd));
                   n.push_back(read_all(env, old_f));  // the old F, still open
                   note(n, env.close(old_f));
                   note_stat(env, r + "/F", n);
                   note_stat(env, r + "/.F.1.tmp", n);
                   note(n, env.rename(r + "/D/G", r + "/H"));  // out of a folder below
                   note_stat(env, r + "/D/G", n);
                   fd = env.open_read(r + "/H");
                   n.push_back(read_all(env, fd));
                   note(n, env.close(fd));
                 }});
  out.push_back({"RemovingAndMakingAgain", two_files, [](Env& env, const std::string& r, Notes& n) {
                   note(n, env.remove_file(r + "/F"));
                   note_stat(env, r + "/F", n);
                   note(n, env.remove_file(r + "/F"));
                   note(n, env.remove_directory(r + "/D"));
                   note(n, env.remove_file(r + "/D/G"));
                   note(n, env.remove_directory(r + "/D"));
                   note_stat(env, r + "/D", n);
                   note(n, env.open_read(r + "/D/G"));
                   note(n, env.make_directory(r + "/D", 0755));
                   std::vector<std::string> names;
                   note(n, env.list(r + "/D", &names));  // nothing of the folder below
                   n.push_back(std::to_string(names.size()));
                   make_file(env, r + "/F", "again", n);
                   make_file(env, r + "/D/G", "anew", n);
                   note(n, env.list(r, &names));
                   std::sort(names.begin(), names.end());
                   for (const std::string& name : names) n.push_back(name);
                 }});
  out.push_back({"LinkingFilesBelow", two_files, [](Env& env, const std::string& r, Notes& n) {
                   note(n, env.make_directory(r + "/SAVED", 0755));
                   note(n, env.make_link(r + "/F", r + "/SAVED/F"));
                   note_stat(env, r + "/SAVED/F", n);
                   int fd = env.create_temporary(r + "/.F.2.tmp");
                   note_count(n, env.write(fd, "changed", 7));
                   note(n, env.close(fd));
                   note(n, env.rename(r + "/.F.2.tmp", r + "/F"));
                   fd = env.open_read(r + "/SAVED/F");  // keeps the old content
                   n.push_back(read_all(env, fd));
                   note(n, env.close(fd));
                   note(n, env.make_link(r + "/D", r + "/SAVED/D"));
                   note(n, env.make_link(r + "/D/G", r + "/F"));
                   note(n, env.rename(r + "/SAVED", r + "/KEPT"));  // a folder of the run's own
                   note_stat(env, r + "/KEPT/F", n);
                 }});
  return out;
}

class OverlayAlike : public testing::TestWithParam<LayeredScript> {};

TEST_P(OverlayAlike, AnswersAsTheHostAndLeavesItAsItWas) {
  UmaskGuard mask(022);
  const LayeredScript& s = GetParam();
  if (geteuid() != 0 && std::string(s.name) == "TemporaryFilesAndModes") {
    GTEST_SKIP() << "gives a file to another user, which only root may do on the host; the "
                    "overlay keeps owners in memory and takes no rights from the host";
  }
  TempDir host_dir;
  s.setup(host_dir);
  Notes on_host;
  s.run(host_env(), host_dir.path(), on_host);

  TempDir below;
  s.setup(below);
  const auto before = below.entries();
  Notes on_layer;
  OverlayEnv layer(host_env());
  s.run(layer, below.path(), on_layer);
  EXPECT_EQ(on_layer, on_host);
  EXPECT_EQ(files_through(layer, below.path()), host_dir.snapshot());
  EXPECT_EQ(below.entries(), before);
  EXPECT_EQ(layer.open_descriptors(), 0u);
  EXPECT_TRUE(layer.not_kept().empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, OverlayAlike, testing::ValuesIn(layered_scripts()),
                         [](const auto& info) { return std::string(info.param.name); });

// Links made below are followed as the host follows them; a change through one lands
// where the host would put it.
TEST(OverlayAlike, SymbolicLinksBelowLeadWhereTheyPoint) {
  UmaskGuard mask(022);
  auto setup = [](const TempDir& dir) {
    dir.write("D/F", {'f'});
    std::filesystem::create_symlink("D/F", dir.at("REL"));
    std::filesystem::create_symlink("../D/F", dir.at("D/UP"));
    std::filesystem::create_symlink("D", dir.at("DIRLINK"));
    std::filesystem::create_symlink("nowhere", dir.at("DANGLE"));
    std::filesystem::create_symlink("LOOP", dir.at("LOOP"));
  };
  auto notes = [](Env& env, const std::string& r) {
    Notes n;
    for (const char* p : {"/REL", "/D/UP", "/DIRLINK/F", "/DIRLINK/../D/F", "/DANGLE", "/LOOP",
                          "/DIRLINK/", "/REL/"}) {
      note_stat(env, r + p, n);
      std::string real = env.real_path(r + p);
      n.push_back(real.empty() ? "none" : real.substr(env.real_path(r).size()));
    }
    note(n, env.open_update(r + "/DANGLE"));
    note(n, env.create_temporary(r + "/REL"));
    note(n, env.create_temporary(r + "/DANGLE"));
    int fd = env.open_write(r + "/DIRLINK/NEW", WriteMode::kTruncate);
    note(n, fd);
    note(n, env.close(fd));
    note_stat(env, r + "/D/NEW", n);
    fd = env.open_write(r + "/REL", WriteMode::kAppend);  // a link at the last name: refused
    note_count(n, env.write(fd, "+", 1));
    note(n, env.close(fd));
    note_stat(env, r + "/D/F", n);
    note(n, env.remove_file(r + "/DIRLINK"));  // the link, not the folder
    note_stat(env, r + "/D/F", n);
    note(n, env.remove_file(r + "/LOOP"));
    note(n, env.remove_file(r + "/DANGLE"));
    note_stat(env, r + "/DANGLE", n);
    std::vector<std::string> names;
    note(n, env.list(r, &names));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) n.push_back(name);
    return n;
  };
  TempDir host_dir;
  setup(host_dir);
  Notes on_host = notes(host_env(), host_dir.path());
  TempDir below;
  setup(below);
  const auto before = below.entries();
  OverlayEnv layer(host_env());
  EXPECT_EQ(notes(layer, below.path()), on_host);
  EXPECT_EQ(files_through(layer, below.path()), host_dir.snapshot());
  EXPECT_EQ(below.entries(), before);
  EXPECT_TRUE(layer.not_kept().empty());
}

// ---- What the overlay tells of a run, over a layer in memory.

class OverMemory : public testing::Test {
 protected:
  OverMemory() {
    EXPECT_TRUE(lower_.put_file("/p/SAME", {'s'}));
    EXPECT_TRUE(lower_.put_file("/p/CHANGED", {'c'}));
    EXPECT_TRUE(lower_.put_file("/p/DELETED", {'d', 'd'}));
    EXPECT_TRUE(lower_.put_file("/p/RENAMED", {'r'}));
    EXPECT_TRUE(lower_.put_file("/p/D/IN", {'i'}));
    before_ = lower_.files();
  }
  ~OverMemory() override { EXPECT_EQ(lower_.files(), before_) << "the layer below was written"; }

  // Replaces the file at path by bytes, as the DOS services replace a table.
  void replace(const std::string& path, const std::string& bytes) {
    int fd = layer_.create_temporary(path + ".tmp");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(layer_.write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
    ASSERT_EQ(layer_.rename(path + ".tmp", path), 0);
    ASSERT_EQ(layer_.close(fd), 0);
  }

  MemoryEnv lower_;
  OverlayEnv layer_{lower_};
  std::map<std::string, Bytes> before_;
};

TEST_F(OverMemory, ChangesNameEveryFileThatWouldDifferAndNoOther) {
  EXPECT_TRUE(layer_.changes().empty());
  replace("/p/SAME", "s");      // the same bytes again
  replace("/p/CHANGED", "C");
  replace("/p/NEW", "n");
  ASSERT_EQ(layer_.remove_file("/p/DELETED"), 0);
  ASSERT_EQ(layer_.rename("/p/RENAMED", "/p/D/MOVED"), 0);
  ASSERT_EQ(layer_.make_directory("/p/E", 0755), 0);  // folders are not listed
  ASSERT_EQ(layer_.remove_file("/p/D/IN"), 0);
  ASSERT_EQ(layer_.remove_directory("/p/D"), -ENOTEMPTY);
  std::vector<LayerChange> changes = layer_.changes();
  std::vector<std::string> seen;
  for (const LayerChange& c : changes) {
    const char* effect = c.effect == LayerEffect::kCreated   ? "created "
                         : c.effect == LayerEffect::kChanged ? "changed "
                                                             : "deleted ";
    seen.push_back(effect + c.path);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"changed /p/CHANGED", "deleted /p/D/IN",
                                            "created /p/D/MOVED", "deleted /p/DELETED",
                                            "created /p/NEW", "deleted /p/RENAMED"}));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(lower_.read_file("/p/DELETED", &bytes));
}

TEST_F(OverMemory, AFileRemovedAndMadeAgainIsChangedOrNotListed) {
  ASSERT_EQ(layer_.remove_file("/p/SAME"), 0);
  replace("/p/SAME", "s");
  ASSERT_EQ(layer_.remove_file("/p/CHANGED"), 0);
  ASSERT_EQ(layer_.make_directory("/p/CHANGED", 0755), 0);  // a folder in its place
  std::vector<LayerChange> changes = layer_.changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].path, "/p/CHANGED");
  EXPECT_EQ(changes[0].effect, LayerEffect::kDeleted);
}

TEST_F(OverMemory, LocksReachTheLayerBelow) {
  // Another run holds the lock file below, and nothing there could release it: the
  // lock through the overlay is refused, which shows that it was asked for below.
  bool made = false;
  int held = lower_.open_lock_file("/p/.qzlock", &made);
  ASSERT_GE(held, 0);
  ASSERT_EQ(lower_.lock(held, LockMode::kExclusive, kWaitForever), 0);
  int fd = layer_.open_lock_file("/p/.qzlock", &made);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(made) << "the layer below has it";
  EXPECT_EQ(layer_.lock(fd, LockMode::kExclusive, kWaitForever), -EDEADLK);
  EXPECT_EQ(layer_.close(fd), 0);
  // A file taken up into memory is locked below by its name too.
  int below_file = lower_.open_update("/p/CHANGED");
  ASSERT_EQ(lower_.lock(below_file, LockMode::kExclusive, kWaitForever), 0);
  fd = layer_.open_write("/p/CHANGED", WriteMode::kAppend);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(layer_.lock(fd, LockMode::kShared, kWaitForever), -EBADF) << "opened to write only";
  EXPECT_EQ(layer_.close(fd), 0);
  fd = layer_.open_update("/p/CHANGED");
  ASSERT_GE(fd, 0);
  ASSERT_GE(layer_.write(fd, "+", 1), 0);  // taken up
  EXPECT_EQ(layer_.lock(fd, LockMode::kShared, kWaitForever), -EDEADLK);
  EXPECT_EQ(layer_.close(fd), 0);
  // A file the run made has no namesake below: its lock is the layer's own.
  fd = layer_.open_write("/p/MINE", WriteMode::kTruncate);
  EXPECT_EQ(layer_.lock(fd, LockMode::kExclusive, kWaitForever), 0);
  EXPECT_EQ(layer_.close(fd), 0);
  lower_.close(below_file);
  lower_.close(held);
  // Released with the overlay's descriptor.
  fd = layer_.open_lock_file("/p/.qzlock", &made);
  EXPECT_EQ(layer_.lock(fd, LockMode::kExclusive, kWaitForever), 0);
  EXPECT_EQ(layer_.close(fd), 0);
  held = lower_.open_lock_file("/p/.qzlock", &made);
  EXPECT_EQ(lower_.lock(held, LockMode::kExclusive, kWaitForever), 0);
  lower_.close(held);
  EXPECT_EQ(lower_.open_descriptors(), 0u);
  EXPECT_TRUE(lower_.erase("/p/.qzlock"));  // the other run's, made below
}

// A lock file that the layer below has not is made in memory, and is no change of
// the run: the layer below stays as it was.
TEST_F(OverMemory, ALockFileMissingBelowIsTheLayersOwn) {
  ASSERT_TRUE(lower_.put_directory("/q"));
  bool made = false;
  int fd = layer_.open_lock_file("/q/.qzlock", &made);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(made);
  EXPECT_EQ(layer_.lock(fd, LockMode::kExclusive, kWaitForever), 0);
  EXPECT_EQ(layer_.close(fd), 0);
  EXPECT_FALSE(lower_.exists("/q/.qzlock"));
  EXPECT_TRUE(layer_.changes().empty());
}

TEST_F(OverMemory, ThePermissionBitsBelowBindTheRun) {
  ASSERT_TRUE(lower_.change_mode("/p/SAME", 0444));
  ASSERT_TRUE(lower_.put_directory("/locked", 0555));
  ASSERT_TRUE(lower_.put_file("/locked/F", {'f'}, 0644));
  ASSERT_TRUE(lower_.change_owner("/locked/F", 1000, 100));
  before_ = lower_.files();
  lower_.set_user(1000, 100);
  EXPECT_EQ(layer_.open_update("/p/SAME"), -EACCES);
  EXPECT_EQ(layer_.open_write("/p/SAME", WriteMode::kAppend), -EACCES);
  EXPECT_EQ(layer_.create_temporary("/locked/T"), -EACCES);
  EXPECT_EQ(layer_.make_directory("/locked/D", 0755), -EACCES);
  EXPECT_EQ(layer_.remove_file("/locked/F"), -EACCES);
  EXPECT_EQ(layer_.rename("/locked/F", "/p/F"), -EACCES);
  int fd = layer_.open_update("/locked/F");  // its own file may change, in memory
  ASSERT_GE(fd, 0);
  EXPECT_EQ(layer_.write(fd, "F", 1), 1);
  EXPECT_EQ(layer_.close(fd), 0);
  EXPECT_EQ(layer_.changes().size(), 1u);
}

TEST_F(OverMemory, WhatItCannotKeepIsRefusedAndNoted) {
  EXPECT_EQ(layer_.rename("/p/D", "/p/E"), -EXDEV);
  ASSERT_TRUE(lower_.put_symlink("nowhere", "/p/DANGLE"));
  before_ = lower_.files();
  // As the host: a link at the last name is not written through, so nothing is lost.
  EXPECT_EQ(layer_.open_write("/p/DANGLE", WriteMode::kTruncate), -ELOOP);
  EXPECT_EQ(layer_.not_kept().size(), 1u);
  EXPECT_EQ(layer_.rename("/p/DANGLE", "/p/MOVED"), -EXDEV);
  ASSERT_EQ(layer_.not_kept().size(), 2u);
  EXPECT_EQ(layer_.not_kept()[0].path, "/p/D");
  EXPECT_EQ(layer_.not_kept()[1].path, "/p/DANGLE");
  EXPECT_TRUE(layer_.changes().empty());
}

}  // namespace
}  // namespace qz::test
