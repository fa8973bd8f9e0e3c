// The lock of a directory: the hidden file .qzlock that it is taken on, who may open
// it, who needs no lock, what a run that waits says, and the question a reader asks
// without taking it. In memory, where users and owners are the test's to choose.
#include "lib/platform/directory_lock.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "lib/platform/memory_env.h"
#include "tests/support/capture.h"

namespace qz::test {
namespace {

constexpr unsigned kOwner = 4321;
constexpr unsigned kGroup = 4242;

struct MadeCase {
  std::string name;
  unsigned directory_mode;
  unsigned lock_mode;  // readable and writable by the classes that may write the directory
};
std::ostream& operator<<(std::ostream& os, const MadeCase& c) { return os << c.name; }

class LockFileMade : public testing::TestWithParam<MadeCase> {};

// Made by root for another user's directory, the file is that user's and group's, so
// that root's run locks none of them out.
TEST_P(LockFileMade, WithTheDirectorysOwnerAndWriters) {
  MemoryEnv env;
  ASSERT_TRUE(env.put_directory("/p", GetParam().directory_mode));
  ASSERT_TRUE(env.change_owner("/p", kOwner, kGroup));
  DirectoryLock lock = take_directory_lock(env, "/p", nullptr);
  ASSERT_EQ(lock.outcome, Lock::kHeld);
  FileInfo info;
  ASSERT_EQ(env.stat("/p/.qzlock", &info), 0);
  EXPECT_EQ(info.mode, GetParam().lock_mode);
  EXPECT_EQ(info.uid, kOwner);
  EXPECT_EQ(info.gid, kGroup);
  release_directory_lock(env, lock);
  EXPECT_EQ(env.open_descriptors(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Directories, LockFileMade,
                         testing::Values(MadeCase{"owner_writes", 0755, 0600},
                                         MadeCase{"group_writes", 0775, 0660},
                                         MadeCase{"set_group_id", 02770, 0660},
                                         MadeCase{"all_write", 0777, 0666},
                                         MadeCase{"nobody_writes", 0555, 0600}),
                         [](const testing::TestParamInfo<MadeCase>& info) {
                           return info.param.name;
                         });

class DirectoryLocks : public testing::Test {
 protected:
  DirectoryLocks() {
    EXPECT_TRUE(env.put_directory("/p", 0755));
    EXPECT_TRUE(env.put_directory("/shared", 0777));
  }
  MemoryEnv env;
};

// A lock file made earlier (by whom and however) is left as it is: a reader that
// takes the lock changes nothing.
TEST_F(DirectoryLocks, AnExistingLockFileIsLeftAsItIs) {
  ASSERT_TRUE(env.put_file("/p/.qzlock", {}, 0644));
  DirectoryLock lock = take_directory_lock(env, "/p", nullptr);
  ASSERT_EQ(lock.outcome, Lock::kHeld);
  FileInfo info;
  ASSERT_EQ(env.stat("/p/.qzlock", &info), 0);
  EXPECT_EQ(info.mode, 0644u);
  release_directory_lock(env, lock);
}

// A user who may only read the directory can neither make the lock file nor open the
// one there: nothing to guard, and nothing held against the writers.
TEST_F(DirectoryLocks, AReaderNeedsNoLockAndHoldsNone) {
  for (bool made_before : {false, true}) {
    SCOPED_TRACE(made_before ? "lock file there" : "no lock file");
    MemoryEnv memory;
    ASSERT_TRUE(memory.put_directory("/p", 0755));
    if (made_before) {
      DirectoryLock root = take_directory_lock(memory, "/p", nullptr);
      release_directory_lock(memory, root);
    }
    memory.set_user(1000, 100);
    EXPECT_FALSE(may_take_directory_lock(memory, "/p"));
    Captured notices;
    DirectoryLock lock = take_directory_lock(memory, "/p", notices.stream());
    EXPECT_EQ(lock.outcome, Lock::kNotNeeded);
    EXPECT_EQ(lock.fd, -1);
    EXPECT_EQ(notices.take(), "");
    EXPECT_EQ(memory.open_descriptors(), 0u);
  }
}

TEST_F(DirectoryLocks, AWriterShutOutOfTheLockFileIsTold) {
  // Root made it 0600 in a directory anyone may write, before the directory was.
  ASSERT_TRUE(env.put_file("/shared/.qzlock", {}, 0600));
  env.set_user(1000, 100);
  EXPECT_FALSE(may_take_directory_lock(env, "/shared"));
  Captured notices;
  DirectoryLock lock = take_directory_lock(env, "/shared", notices.stream());
  EXPECT_EQ(lock.outcome, Lock::kRefused);
  EXPECT_EQ(lock.error, EACCES);
  EXPECT_EQ(notices.take(),
            std::string("Cannot lock /shared/.qzlock: ") + std::strerror(EACCES) + "\n");
}

TEST_F(DirectoryLocks, ALinkPlantedAsTheLockFileIsNotFollowed) {
  ASSERT_TRUE(env.put_file("/elsewhere/F", {'f'}));
  ASSERT_TRUE(env.put_symlink("/elsewhere/F", "/p/.qzlock"));
  Captured notices;
  DirectoryLock lock = take_directory_lock(env, "/p", notices.stream());
  EXPECT_EQ(lock.outcome, Lock::kRefused);
  EXPECT_EQ(lock.error, ELOOP);
  EXPECT_NE(notices.take(), "");
}

// A missing directory is the caller's to tell: nothing is said here.
TEST_F(DirectoryLocks, AMissingDirectoryFailsSilently) {
  ASSERT_TRUE(env.put_file("/p/F", {'f'}));
  Captured notices;
  EXPECT_EQ(take_directory_lock(env, "/missing", notices.stream()).error, ENOENT);
  EXPECT_EQ(take_directory_lock(env, "/p/F", notices.stream()).error, ENOTDIR);
  EXPECT_EQ(notices.take(), "");
  EXPECT_FALSE(may_take_directory_lock(env, "/missing"));
}

// In memory nobody else could ever let go of a lock held elsewhere: the run says that
// it waits, and then that the lock cannot be taken.
TEST_F(DirectoryLocks, ARunThatWaitsSaysSoAndForWhichDirectory) {
  DirectoryLock held = take_directory_lock(env, "/p", nullptr);
  ASSERT_EQ(held.outcome, Lock::kHeld);
  EXPECT_TRUE(may_take_directory_lock(env, "/p")) << "held or not, it may be taken";
  Captured notices;
  DirectoryLock second = take_directory_lock(env, "/p", notices.stream());
  EXPECT_EQ(second.outcome, Lock::kRefused);
  EXPECT_EQ(notices.take(), "Waiting for the lock on /p, held by another run\n" +
                                std::string("Cannot lock /p/.qzlock: ") +
                                std::strerror(EDEADLK) + "\n");
  release_directory_lock(env, held);
  DirectoryLock third = take_directory_lock(env, "/p", notices.stream());
  EXPECT_EQ(third.outcome, Lock::kHeld);
  EXPECT_EQ(notices.take(), "");
  release_directory_lock(env, third);
  EXPECT_EQ(env.open_descriptors(), 0u);
}

}  // namespace
}  // namespace qz::test
