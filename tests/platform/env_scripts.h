// Scripts of Env calls that note what each call gives, for comparing an Env with the
// host: each script runs once on the host below a temporary directory and once on the
// Env under test, and the notes (errno names, bytes read, what stat says) and the files
// left must be the same.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "lib/platform/env.h"

namespace qz::test {

using Notes = std::vector<std::string>;

// The name of an errno value ("ENOENT"); nullptr for one without a name.
inline const char* errno_name(int error) {
#ifdef _WIN32
  // Windows' C library names none: those the Envs give.
  static const std::pair<int, const char*> kNames[] = {
      {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EIO, "EIO"},         {EBADF, "EBADF"},
      {EAGAIN, "EAGAIN"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},   {EBUSY, "EBUSY"},
      {EEXIST, "EEXIST"}, {EXDEV, "EXDEV"},   {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"},
      {EINVAL, "EINVAL"}, {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"},     {EMLINK, "EMLINK"},
      {EPIPE, "EPIPE"},   {ENAMETOOLONG, "ENAMETOOLONG"},           {ENOSYS, "ENOSYS"},
      {ENOTEMPTY, "ENOTEMPTY"},               {ELOOP, "ELOOP"},     {ESTALE, "ESTALE"},
      {EOPNOTSUPP, "EOPNOTSUPP"},             {ENOLCK, "ENOLCK"},   {EFBIG, "EFBIG"}};
  // A value missing from the table falls through to nullptr, and result() then notes the number in
  // its place.
  for (const auto& [value, name] : kNames) {
    if (value == error) return name;
  }
  return nullptr;
#else
  // The GNU C library function also gives nullptr for a value it does not know, so both branches
  // keep the same contract.
  return strerrorname_np(error);
#endif
}

// A result as the scripts compare it: descriptors and counts stand for themselves only
// as "ok" or a count, errors by their name.
inline std::string result(long r) {
  // Two Envs may hand out different descriptor numbers for the same call, so the number is dropped
  // here; comparing it would report a difference where the behaviour agrees.
  if (r >= 0) return "ok";
  // Errors come as negated errno values: -ENOENT is negated back and noted as "ENOENT". A value
  // without a name keeps its sign, so -9999 is noted as "-9999".
  const char* name = errno_name(static_cast<int>(-r));
  return name != nullptr ? name : std::to_string(r);
}

// One named sequence of calls, holding no expected results: the caller compares the notes of two
// runs. Root comes without a trailing slash, since paths are built as root + "/F". A note must not
// contain root or a descriptor number, which differ between runs, and a script has to close what
// it opens.
struct Script {
  const char* name;
  // Calls env with paths below root and notes what they give.
  std::function<void(Env& env, const std::string& root, Notes& notes)> run;
};

// This loses the value of a success. Where the number itself matters, as for bytes read,
// note_count keeps it.
inline void note(Notes& n, long r) { n.push_back(result(r)); }
// A count of bytes read or written, or the error.
inline void note_count(Notes& n, long r) { n.push_back(r >= 0 ? std::to_string(r) : result(r)); }

// Writes text into a new file; the descriptor is closed.
inline void make_file(Env& env, const std::string& path, const std::string& text, Notes& n) {
  // A failed open leaves one note and a successful one three, so the two runs also differ in
  // length when only one of them can create the file.
  int fd = env.open_write(path, WriteMode::kTruncate);
  note(n, fd);
  if (fd < 0) return;
  note_count(n, env.write(fd, text.data(), text.size()));
  note(n, env.close(fd));
}

// Reads from the current position, not from the start. A read error ends the loop just as the end
// of the file does and is not noted. Ten remaining bytes take reads of 7, 3 and 0.
inline std::string read_all(Env& env, int fd) {
  std::string s;
  char buf[7];  // several reads for most files
  for (long got; (got = env.read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(got));
  return s;
}

// The mode is noted in decimal, so 0755 reads "mode 493". Size and link count of a directory
// depend on the host's file system, so both become "-"; a failed stat leaves only the error.
inline void note_stat(Env& env, const std::string& path, Notes& n) {
  FileInfo info;
  int r = env.stat(path, &info);
  if (r < 0) return note(n, r);
  n.push_back(std::string(info.regular ? "file" : info.directory ? "dir" : "other") + " mode " +
              std::to_string(info.mode) + " size " +
              (info.directory ? std::string("-") : std::to_string(info.size)) + " links " +
              (info.directory ? std::string("-") : std::to_string(info.links)));
}

// Each script assumes an empty root and builds what it needs. Steps meant to fail stand among the
// others, and later steps rely on them having changed nothing.
inline const Script kScripts[] = {
    {"Opening",
     [](Env& env, const std::string& r, Notes& n) {
       make_file(env, r + "/F", "content", n);
       note(n, env.make_directory(r + "/D", 0755));
       note(n, env.open_read(r + "/MISSING"));
       // F is a regular file used as a directory, which POSIX tells apart (ENOTDIR) from the
       // missing name above (ENOENT).
       note(n, env.open_read(r + "/F/X"));
       note(n, env.open_update(r + "/D"));
       note(n, env.open_write(r + "/D", WriteMode::kAppend));
       note(n, env.open_directory(r + "/F"));
       note(n, env.open_directory(r + "/MISSING"));
       note(n, env.open_write(r + "/NODIR/F", WriteMode::kTruncate));
       note(n, env.create_temporary(r + "/F"));
       note(n, env.create_temporary(r + "/NODIR/T"));
       note(n, env.open_read(""));
       // POSIX lets a directory be opened for reading, and the refusal comes only with the read.
       // The descriptor is not checked, so a failed open shows up in the following notes too.
       int fd = env.open_read(r + "/D");
       note(n, fd);
       char c;
       note_count(n, env.read(fd, &c, 1));
       note_count(n, env.write(fd, "x", 1));
       note(n, env.close(fd));
       // Nothing may be opened between the two closes: the host could give the same number out
       // again, and this close would then succeed.
       note(n, env.close(fd));
       note_count(n, env.read(fd, &c, 1));
     }},
    {"ReadingAndWriting",
     [](Env& env, const std::string& r, Notes& n) {
       make_file(env, r + "/F", "0123456789abcdefghij", n);
       int fd = env.open_update(r + "/F");
       char buf[8];
       note_count(n, env.read(fd, buf, 8));
       // The read took bytes 0 to 7, so "XY" replaces "89" and the position is 10; read_all then
       // gives "abcdefghij", and the read after it is at the end of the file.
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
       // Nothing is written this time, so the stat shows what opening with kTruncate does by
       // itself.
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
       // In the decimal notes 04751 reads 2537, and 489 once set-user-id is gone. Giving a file
       // away needs privilege on a POSIX host; without it both sides should note the same error
       // and an unchanged mode.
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
       // The umask applies here: under 022 a request for 0777 makes a directory of mode 0755, so
       // both sides must run with the same mask.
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
       // Opened before the rename, so that the descriptor still refers to the file that loses its
       // name.
       int old_b = env.open_read(r + "/B");
       note(n, env.rename(r + "/A", r + "/B"));  // replaces B
       n.push_back(read_all(env, old_b));         // the old B, still open
       note(n, env.close(old_b));
       // A went away with the rename above, so this one has no source.
       note(n, env.rename(r + "/A", r + "/C"));
       // The next four are refused by POSIX: a file over a directory, a directory over a file, a
       // directory over one that holds IN, and a directory into itself.
       note(n, env.rename(r + "/B", r + "/D"));
       note(n, env.rename(r + "/D", r + "/B"));
       note(n, env.rename(r + "/D", r + "/E"));
       note(n, env.rename(r + "/E", r + "/E/SUB"));
       note(n, env.rename(r + "/E", r + "/D"));  // over an empty directory
       note(n, env.rename(r + "/B", r + "/B"));
       note(n, env.rename(r + "/B", r + "/NODIR/B"));
       // D is by now the former E, so B lands beside IN, and the name E is gone for the last stat.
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
       // Neither this nor the next call can make H on a POSIX host: hard links to directories are
       // refused, and MISSING has nothing to link.
       note(n, env.make_link(r + "/D", r + "/H"));
       note(n, env.make_link(r + "/MISSING", r + "/H"));
       int fd = env.open_read(r + "/F");
       note(n, env.remove_file(r + "/F"));
       // The link count falls from 2 to 1, while the file stays reachable as G.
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
    {"HeldDirectories",
     [](Env& env, const std::string& r, Notes& n) {
       note(n, env.make_directory(r + "/D", 0755));
       make_file(env, r + "/D/F", "f", n);
       int d = env.open_directory(r + "/D");
       note(n, d);
       int t = env.create_temporary_in(d, ".T.tmp", 0600);
       note(n, t);
       FileInfo info;
       note(n, env.fstat(t, &info));
       n.push_back(std::to_string(info.mode));
       note(n, env.create_temporary_in(d, ".T.tmp", 0600));  // taken
       note_count(n, env.write(t, "new", 3));
       note(n, env.close(t));
       note(n, env.stat_in(d, "F", &info));
       n.push_back(info.regular ? "file" : "other");
       note(n, env.stat_in(d, "MISSING", &info));
       // Replaces the F holding "f", so the read below gives "new".
       note(n, env.rename_in(d, ".T.tmp", "F"));
       int fd = env.open_read_in(d, "F");
       n.push_back(read_all(env, fd));
       note(n, env.close(fd));
       std::string where = env.directory_path(d);
       // The two roots have different paths, so only the verdict is noted; a wrong path is noted
       // whole, to show where it led.
       n.push_back(where == env.real_path(r + "/D") ? "where it was opened" : where);
       note(n, env.open_update_in(d, "MISSING"));
       note(n, env.remove_in(d, "F"));
       note(n, env.remove_in(d, "F"));
       note(n, env.close(d));
       // Has to come before the next open, which could reuse the number of d.
       note(n, env.open_read_in(d, "F"));  // no longer open
       bool made = false;
       int l = env.open_lock_file(r + "/D/L", &made);
       note(n, l);
       n.push_back(made ? "made" : "there");
       note(n, env.fstat(l, &info));
       n.push_back(std::to_string(info.mode));
       // A timeout of 0 asks for the lock without waiting.
       note(n, env.lock(l, LockMode::kExclusive, 0));
       note(n, env.close(l));
       l = env.open_lock_file(r + "/D/L", &made);
       n.push_back(made ? "made" : "there");
       note(n, env.close(l));
     }},
    {"FoldersInHeldDirectories",
     [](Env& env, const std::string& r, Notes& n) {
       note(n, env.make_directory(r + "/D", 0755));
       int d = env.open_directory(r + "/D");
       note(n, d);
       note(n, env.make_directory_in(d, "S", 0750));
       note(n, env.make_directory_in(d, "S", 0750));  // taken
       make_file(env, r + "/D/F", "f", n);
       note(n, env.open_directory_in(d, "F"));
       note(n, env.open_directory_in(d, "MISSING"));
       int s = env.open_directory_in(d, "S");
       note(n, s);
       FileInfo info;
       note(n, env.fstat(s, &info));
       n.push_back(std::to_string(info.mode) + (info.directory ? " dir" : " other"));
       note(n, env.make_link_in(d, "F", s, "G"));
       note(n, env.make_link_in(d, "F", s, "G"));  // taken
       note(n, env.make_link_in(d, "MISSING", s, "H"));
       note(n, env.make_link_in(d, "S", s, "H"));  // a folder
       note(n, env.stat_in(s, "G", &info));
       n.push_back(std::to_string(info.links));
       std::vector<std::string> names;
       note(n, env.list_in(s, &names));
       for (const std::string& name : names) n.push_back(name);
       note(n, env.list_in(d, &names));
       // A host lists names in no fixed order, so they are sorted before being compared. S holds
       // only G and needs no sorting.
       std::sort(names.begin(), names.end());
       for (const std::string& name : names) n.push_back(name);
       note(n, env.remove_directory_in(d, "S"));  // not empty
       note(n, env.remove_directory_in(d, "F"));  // a file
       // S can be removed only once G is out of it; the second removal below then finds no S.
       note(n, env.remove_in(s, "G"));
       note(n, env.close(s));
       note(n, env.remove_directory_in(d, "S"));
       note(n, env.remove_directory_in(d, "S"));
       note(n, env.close(d));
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
       // 300 characters exceed the 255 that common file systems allow in one name.
       note_stat(env, r + "/D/" + std::string(300, 'x'), n);
       // The root goes through real_path as well, since a temporary directory may itself lie below
       // a link.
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

}  // namespace qz::test
