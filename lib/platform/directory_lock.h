// The lock that makes the runs that change one directory take turns: a write lock on
// the hidden file .qzlock in that directory (an open-file-description lock, F_OFD_SETLKW
// with F_WRLCK). Only a user who may change the directory can open that file for
// writing, and a read lock, which would conflict too, needs it open for reading, which
// only those users may: its permission bits give read and write to each of owner,
// group and others that may write the directory, and nobody else. A user who may only
// read the directory can therefore neither hold the lock nor keep anyone waiting for
// it. The lock goes with the process, so a killed run never leaves it held; the file
// stays (removing it would let two runs hold two locks) and is no DOS name, so the
// directory search never delivers it. Tools that compare directories leave it aside.
#pragma once

#include <cstdio>
#include <string>

#include "lib/platform/env.h"
#include "lib/platform/output.h"

namespace qz {

constexpr char kLockFileName[] = ".qzlock";

// What came of locking a directory: the one vocabulary of locks, from the host's lock
// (take_directory_lock) up to the programs' (Dos::lock_directory).
enum class Lock {
  kHeld,         // locked until released (until the Dos goes)
  kWaived,       // the file system has no locks, and QZ_NO_LOCK=1 says to go on without
                 // (Dos::lock_directory only)
  kRefused,      // the directory cannot be opened, or the lock was refused
  kUnsupported,  // the file system has no locks (ENOLCK, EOPNOTSUPP, ENOSYS)
  kNotNeeded,    // the calling user may not change the directory: nothing to guard
  kNoLockFile,   // a reader's: the directory has no lock file, so no run is under way,
                 // and a reader makes none (never given by the calls below)
};

struct DirectoryLock {
  Lock outcome = Lock::kRefused;
  int fd = -1;     // the lock file, while the lock is held
  int error = 0;   // kUnsupported, kRefused: why, an errno value
};

// Takes the lock of the host directory dir, waiting for it as long as another run
// holds it. After a second of waiting it says so once on notices (when not null):
// "Waiting for the lock on DIR, held by another run". A lock that cannot be taken for
// another reason than a missing directory or a file system without locks (which the
// caller tells in its own words) is told there too.
DirectoryLock take_directory_lock(Env& env, const std::string& dir, Output* notices);

// Lets the lock go; a lock not held is left alone.
void release_directory_lock(Env& env, DirectoryLock& lock);

// Whether the calling user could take the lock of dir, without taking it: for a
// reader, which must never hold the lock against the runs that write.
bool may_take_directory_lock(Env& env, const std::string& dir);

// Whether dir holds its lock file (or a name where it would be). Every run makes it
// before it reads, so where it is missing no run is under way.
bool has_lock_file(Env& env, const std::string& dir);

}  // namespace qz
