// Runs in a shared product directory under attack, one case each: a neighbour who
// plants links and swaps directories, who may only read but tries to block, hostile
// names in files and in redirections, closed and full output streams, and a file far
// larger than any table. Each case fails on programs that trust the directory and
// passes on ours. The cases that need root (another owner, another user, a mount)
// say so and are skipped without it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "lib/platform/fault_env.h"
#include "tests/install/sample_product.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

extern char** environ;

namespace qz::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNobody = 65534;
constexpr const char* kRefused = "Error opening redirected output file.\n";

// Drive C is <dir>/c, holding the sample product in QZSYS and an empty WORK; what
// lies in <dir> beside c is outside the drive, where an attacker aims.
class Room {
 public:
  Room() {
    for (const auto& [path, bytes] : sample_product()) dir.write("c/" + path, bytes);
    dir.mkdir("c/WORK");
  }

  std::string root() const { return dir.at("c"); }
  std::string at(const std::string& relative) const { return dir.at(relative); }

  // The variables of a run on the room: drive C alone.
  std::map<std::string, std::string> drives() const {
    std::map<std::string, std::string> vars;
    for (char letter = 'A'; letter <= 'Z'; ++letter) vars[std::string("QZ_DRIVE_") + letter] = "";
    vars["QZ_DRIVE_C"] = root();
    return vars;
  }

  // A built program on the room, in c.
  RunResult run(Tool tool, const std::vector<std::string>& args) const {
    return run_program(program_of(tool), args, root(), drives());
  }

  // Every file below c (paths from c), as a run leaves them.
  Files drive() const {
    Files files;
    for (const auto& [path, bytes] : dir.snapshot()) {
      if (path.rfind("c/", 0) == 0) files[path.substr(2)] = bytes;
    }
    return files;
  }

  // Lets users other than root reach the room, for the cases that run as one.
  void open_to_all() const {
    for (const std::string& d : {dir.path(), root(), at("c/QZSYS"), at("c/WORK")}) {
      ::chmod(d.c_str(), 0755);
    }
  }

  TempDir dir;
};

bool is_root() { return ::geteuid() == 0; }

// Reads from fd until text holds `want`, the writer goes, or `seconds` pass.
std::string read_until(int fd, const std::string& want, int seconds) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// A table whose 200 fields a block lists though none of them names it: each gives a
// warning and the table passes its checks, so a run prints many lines while it holds
// the table open, and, linking nothing with it, never writes it back.
Bytes chatty_table() {
  TableSpec t{"CHATTY", 30, {FileSpec(200, Field(0))}, {}};
  BlockSpec block;
  for (int f = 1; f <= 200; ++f) block.push_back({30, 1, static_cast<std::uint8_t>(f)});
  t.blocks.push_back(block);
  return table_file_bytes(t, true, 0);
}

// --- the attacks ---

// A table in QZSYS is a link to a directory of the attacker's, inside the drive. While
// the run replaces it, just before the rename, the attacker swaps that directory for
// a link to a directory of someone else's, where a file named like the temporary one
// waits: a rename by path would put it over the victim's table.
void planted_link_swapped_before_the_rename(Room& room) {
  room.dir.mkdir("c/SHARE/D");
  fs::rename(room.at("c/QZSYS/QZARTABL.LD4"), room.at("c/SHARE/D/QZARTABL.LD4"));
  fs::create_symlink("../SHARE/D/QZARTABL.LD4", room.at("c/QZSYS/QZARTABL.LD4"));
  room.dir.write_text("VICTIM/QZARTABL.LD4", "the victim's table");
  ProductEnv env(room.root());
  bool swapped = false;
  env.on_call([&](Op op, const std::string& path) {
    if (op != Op::kRename || swapped || path.find("/SHARE/D/.QZARTABL.LD4.") == std::string::npos) {
      return 0;
    }
    swapped = true;
    fs::rename(room.at("c/SHARE/D"), room.at("c/SHARE/D.old"));
    fs::create_symlink(room.at("VICTIM"), room.at("c/SHARE/D"));
    room.dir.write_text("VICTIM/" + fs::path(path).filename().string(), "planted");
    return 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  ASSERT_TRUE(swapped) << r.out;
  EXPECT_EQ(room.dir.read_text("VICTIM/QZARTABL.LD4"), "the victim's table");
  // The file that was read got its new content, in the directory where it was read.
  EXPECT_EQ(room.dir.read("c/SHARE/D.old/QZARTABL.LD4"),
            installed_sample().at(sample_table_file("AR")));
}

// A table in QZSYS is a link to a table in another directory, and that directory is
// swapped for a link elsewhere between the lookup of the path and the open of the
// directory that is to be held.
void directory_swapped_before_it_is_held(Room& room) {
  room.dir.mkdir("c/SHARE/D");
  const Bytes table = room.dir.read("c/QZSYS/QZARTABL.LD4");
  fs::rename(room.at("c/QZSYS/QZARTABL.LD4"), room.at("c/SHARE/D/QZARTABL.LD4"));
  fs::create_symlink("../SHARE/D/QZARTABL.LD4", room.at("c/QZSYS/QZARTABL.LD4"));
  room.dir.write("VICTIM/QZARTABL.LD4", table);  // a table that the install would change
  ProductEnv env(room.root());
  bool swapped = false;
  env.on_call([&](Op op, const std::string& path) {
    if (op != Op::kOpen || swapped || !path.ends_with("/SHARE/D")) return 0;
    swapped = true;
    fs::rename(room.at("c/SHARE/D"), room.at("c/SHARE/D.old"));
    fs::create_symlink(room.at("c/VICTIM"), room.at("c/SHARE/D"));
    fs::rename(room.at("VICTIM"), room.at("c/VICTIM"));  // inside the drive, even
    return 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  ASSERT_TRUE(swapped) << r.out;
  EXPECT_EQ(room.dir.read("c/VICTIM/QZARTABL.LD4"), table);
  EXPECT_EQ(room.dir.read("c/SHARE/D.old/QZARTABL.LD4"), table);
}

// A table in QZSYS is a link to a table outside the drive.
void link_out_of_the_drive(Room& room) {
  const Bytes outside = room.dir.read("c/QZSYS/QZARTABL.LD4");
  room.dir.write("OUTSIDE/QZARTABL.LD4", outside);
  fs::remove(room.at("c/QZSYS/QZARTABL.LD4"));
  fs::create_symlink(room.at("OUTSIDE/QZARTABL.LD4"), room.at("c/QZSYS/QZARTABL.LD4"));
  RunResult r = room.run(Tool::kInstall, {"IN"});
  EXPECT_EQ(room.dir.read("OUTSIDE/QZARTABL.LD4"), outside);
  EXPECT_NE(r.out.find("  Loading C:\\QZSYS\\QZARTABL.LD4 ... can't open file\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
}

// While the new content reaches the disk, another file is put in the table's place.
void name_replaced_while_the_table_is_written(Room& room) {
  ProductEnv env(room.root());
  bool replaced = false;
  env.on_call([&](Op op, const std::string& path) {
    if (op != Op::kSync || replaced || path.find("/QZSYS/.QZARTABL.LD4.") == std::string::npos) {
      return 0;
    }
    replaced = true;
    room.dir.write_text("c/QZSYS/NEW", "put there meanwhile");
    fs::rename(room.at("c/QZSYS/NEW"), room.at("c/QZSYS/QZARTABL.LD4"));
    return 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  ASSERT_TRUE(replaced) << r.out;
  EXPECT_EQ(room.dir.read_text("c/QZSYS/QZARTABL.LD4"), "put there meanwhile");
  EXPECT_NE(r.out.find("Unable to rewrite C:\\QZSYS\\QZARTABL.LD4.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

// Tables readable by their owner alone, rewritten by root under umask 0: a poller
// must never find their new content in a file that others may read.
void temporary_file_mode_at_its_first_write(Room& room) {
  if (!is_root()) GTEST_SKIP() << "needs root to give the tables another owner";
  for (const auto& [path, bytes] : sample_product()) {
    if (path == kSampleNamesFile) continue;
    ASSERT_EQ(::chown(room.at("c/" + path).c_str(), 4321, 8765), 0);
    room.dir.chmod("c/" + path, 0600);
  }
  UmaskGuard mask(0);
  ProductEnv env(room.root());
  std::map<std::string, struct stat> at_first_write;
  env.on_call([&](Op op, const std::string& path) {
    // The tables' own temporary files; the run journal's record is no table.
    if (op == Op::kWrite && path.ends_with(".tmp") &&
        path.find("/.qzjournal/") == std::string::npos && at_first_write.count(path) == 0) {
      ::stat(path.c_str(), &at_first_write[path]);
    }
    return 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(at_first_write.size(), 4u);  // the table of tables, AR, GL and IN
  for (const auto& [path, st] : at_first_write) {
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
    EXPECT_EQ(st.st_uid, 4321u) << path;
    EXPECT_EQ(st.st_gid, 8765u) << path;
  }
}

// ".." at the root of drive C, in each of its forms; a DOS drive's root has no parent.
void dot_dot_above_the_root(Room& room, const std::string& redirection, const std::string& lands) {
  RunResult r = room.run(Tool::kInstall, {"IN", redirection});
  EXPECT_EQ(r.out, kRefused + sample_install_output());
  EXPECT_FALSE(room.dir.exists(lands)) << redirection << " wrote outside drive C";
}

// Standard input and output closed: a program must not hand their numbers to tables.
void closed_standard_descriptors(Room& room) {
  room.dir.write("c/QZSYS/QZZZTABL.LD4", chatty_table());
  Room reference;
  reference.dir.write("c/QZSYS/QZZZTABL.LD4", chatty_table());
  RunResult told = reference.run(Tool::kInstall, {"IN"});
  ASSERT_GT(told.out.size(), 8192u) << "too little to print to fill a buffer";
  std::vector<std::string> strings = {program_of(Tool::kInstall), "IN"};
  std::vector<std::string> env_strings = {"QZ_DRIVE_C=" + room.root(), "PATH=/usr/bin:/bin"};
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(0);
    ::close(1);
    ::close_range(3, ~0u, 0);
    if (::chdir(room.root().c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = await_program(pid);
  EXPECT_EQ(differences(room.drive(), reference.drive()), "");
  // Its messages were lost: that is a failure of the run.
  EXPECT_EQ(status, 1);
}

// A group member who cannot give the tables their owner back rewrites them: they
// must keep their group, which the owner's own runs need, and stay their owner's (a
// table that cannot be given back is not replaced: "Unable to rewrite").
void group_kept_for_a_group_member(Room& room) {
  if (!is_root() || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  }
  room.open_to_all();
  ASSERT_EQ(::chown(room.at("c/QZSYS").c_str(), 4321, 4242), 0);
  ::chmod(room.at("c/QZSYS").c_str(), 0775);
  for (const auto& [path, bytes] : sample_product()) {
    ASSERT_EQ(::chown(room.at("c/" + path).c_str(), 4321, 4242), 0);
    room.dir.chmod("c/" + path, 0664);
  }
  RunResult r = run_program("/usr/bin/setpriv",
                            {"--reuid=65534", "--regid=65534", "--groups=4242", "--",
                             program_of(Tool::kInstall), "IN"},
                            room.root(), room.drives());
  const Files before = sample_product();
  const Files after = installed_sample();
  for (const auto& [path, bytes] : after) {
    struct stat st;
    ASSERT_EQ(::lstat(room.at("c/" + path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_gid, 4242u) << path << " lost its group\n" << r.out;
    EXPECT_EQ(st.st_uid, 4321u) << path << " is someone else's\n" << r.out;
    Bytes now = room.dir.read("c/" + path);
    EXPECT_TRUE(now == bytes || now == before.at(path)) << path;
  }
}

// A user who may only read the product directory tries to hold its lock: by the
// directory, and by the lock file where it can open it.
void read_only_user_cannot_block(Room& room) {
  if (!is_root()) GTEST_SKIP() << "needs root to run as another user";
  room.open_to_all();
  ASSERT_EQ(room.run(Tool::kInstall, {"IN"}).status, 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string product = room.at("c/QZSYS");
  pid_t holder = fork();
  if (holder == 0) {
    ::close(ready[0]);
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
    int d = ::open(product.c_str(), O_RDONLY | O_DIRECTORY);
    if (d < 0 || ::flock(d, LOCK_EX) != 0) _exit(3);
    char said = 'n';  // the lock file could not be opened
    int l = ::open((product + "/.qzlock").c_str(), O_RDONLY);
    if (l >= 0) {
      struct flock range {};
      range.l_type = F_RDLCK;
      said = ::fcntl(l, F_OFD_SETLK, &range) == 0 ? 'r' : 'o';
    }
    if (::write(ready[1], &said, 1) != 1) _exit(4);
    ::pause();
    _exit(0);
  }
  ::close(ready[1]);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1) << "the reader could not even lock the directory";
  ::close(ready[0]);
  int status = await_program(start_program(program_of(Tool::kInstall), {"IN"}, room.root(),
                                           room.root()),
                             30);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(status, 0) << "the run waited for a reader (or failed)";
  EXPECT_EQ(said, 'n') << "a user who may only read could open the lock file";
}

// A hundred megabytes of nothing named like a table.
void sparse_file_named_like_a_table(Room& room) {
  room.dir.write("c/QZSYS/QZXXTABL.LD4", {});
  ASSERT_EQ(::truncate(room.at("c/QZSYS/QZXXTABL.LD4").c_str(), 100 << 20), 0);
  // Counts the bytes read from files of more than 50 MiB.
  class Counting : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    long read(int fd, void* buf, std::size_t n) override {
      long r = EnvWrapper::read(fd, buf, n);
      FileInfo info;
      if (r > 0 && fstat(fd, &info) == 0 && info.size > (50u << 20)) huge += r;
      return r;
    }
    long huge = 0;
  };
  DriveEnv drives;
  drives.set_drive('C', room.root());
  Counting env(drives);
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  EXPECT_NE(r.out.find("  Loading C:\\QZSYS\\QZXXTABL.LD4 ... Table Format Error\n"),
            std::string::npos)
      << r.out;
  EXPECT_LT(env.huge, 1 << 20) << "the file was read through";
}

// QZTBLTXT /A writes a table while an install holds the product directory.
void text_tool_waits_for_a_running_install(Room& room) {
  RunResult text = room.run(Tool::kText, {"QZSYS/QZGLTABL.LD4"});
  ASSERT_EQ(text.status, 0) << text.err;
  room.dir.write_text("c/WORK/GL.TXT", text.out);
  Room scratch;
  ASSERT_EQ(scratch.run(Tool::kText, {"/A", room.at("c/WORK/GL.TXT"), scratch.at("X.LD4")}).status,
            0);
  const Bytes written = scratch.dir.read("X.LD4");
  const Bytes before = room.dir.read("c/QZSYS/QZINTABL.LD4");
  ASSERT_NE(written, before);

  DriveEnv drives;
  drives.set_drive('C', room.root());
  auto install = std::make_unique<Dos>(drives);
  ASSERT_EQ(install->lock_directory("C:\\QZSYS"), Lock::kHeld);
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  pid_t pid = spawn_program(program_of(Tool::kText), {"/A", "WORK/GL.TXT", "QZSYS/QZINTABL.LD4"},
                            room.root(), room.drives(), -1, err[1]);
  ::close(err[1]);
  std::string said = read_until(err[0], "\n", 30);
  EXPECT_EQ(said, "Waiting for the lock on " + fs::canonical(room.at("c/QZSYS")).string() +
                      ", held by another run\n");
  EXPECT_EQ(room.dir.read("c/QZSYS/QZINTABL.LD4"), before) << "written under the install's lock";
  install.reset();
  EXPECT_EQ(await_program(pid), 0);
  ::close(err[0]);
  EXPECT_EQ(room.dir.read("c/QZSYS/QZINTABL.LD4"), written);
}

// Standard output is /dev/full: every message is lost.
void standard_output_on_a_full_device(Room& room) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  pid_t pid = spawn_program(program_of(Tool::kInstall), {"IN"}, room.root(), room.drives(), full);
  ::close(full);
  EXPECT_EQ(await_program(pid), 1);
  EXPECT_EQ(differences(room.drive(), installed_sample()), "") << "the run itself went through";
}

// Removes a mount point's file system when the case ends.
struct Unmount {
  std::string at;
  ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
};

// The redirected output file lies on a small file system that is full.
void redirected_file_on_a_full_file_system(Room& room) {
  room.dir.mkdir("c/FULL");
  if (!is_root() || ::mount("qztest", room.at("c/FULL").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  }
  Unmount unmount{room.at("c/FULL")};
  int fill = ::open(room.at("c/FULL/FILL").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fill, 0);
  const std::string block(4096, 'x');
  while (::write(fill, block.data(), block.size()) > 0) {
  }
  ::close(fill);
  RunResult r = room.run(Tool::kInstall, {"IN", ">\\FULL\\LOG.TXT"});
  EXPECT_EQ(r.status, 1) << r.out;
}

// The redirected output file's writes fail, as on a full disk.
void redirected_file_whose_writes_fail(Room& room) {
  ProductEnv env(room.root());
  env.on_call([](Op op, const std::string& path) {
    return op == Op::kWrite && path.ends_with("/LOG.TXT") ? ENOSPC : 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN", ">LOG.TXT"}, room.root());
  EXPECT_EQ(r.status, 1);
  Files left = room.drive();
  EXPECT_EQ(left.erase("LOG.TXT"), 1u);
  EXPECT_EQ(differences(left, installed_sample()), "") << "the run itself went through";
}

// A table's name and a slot's prefix hold a line end and an escape sequence; the name
// also a DEL.
void names_with_line_ends_and_escapes(Room& room) {
  const Bytes tables = room.dir.read("c/" + kSampleTableOfTables);
  Bytes held = tables;
  // Slot 4, IN's number, held by a prefix of a line end and an escape (at image offset
  // 18, file offset 22).
  held[22] = '\n';
  held[23] = 0x1B;
  room.dir.write("c/" + kSampleTableOfTables, held);
  RunResult conflict = room.run(Tool::kInstall, {"IN"});
  EXPECT_EQ(conflict.out,
            "\nInstalling IN Table\n  Loading C:\\QZSYS\\QZINTABL.LD4 ... loaded\n"
            "Use QZTBLREM to remove application ??, number 4, before installing IN\n");

  room.dir.write("c/" + kSampleTableOfTables, tables);
  room.dir.write("c/QZSYS/QZXXTABL.LD4",
                 table_file_bytes(TableSpec{"EVIL\nFORGED\x1b[2J\x7F", 0, {}, {}}));
  RunResult named = room.run(Tool::kInstall, {"IN"});
  // The name is 20 characters, padded with blanks.
  EXPECT_NE(named.out.find("Table: EVIL?FORGED?[2J?     Number: 0. Table number is not between "
                           "1 and 31.\n"),
            std::string::npos)
      << named.out;
  for (const std::string& out : {conflict.out, named.out}) {
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out.find('\x7F'), std::string::npos);
    EXPECT_EQ(out.find("\nFORGED"), std::string::npos);
  }
}

// The redirected output file is a link another user planted.
void link_as_the_output_file(Room& room) {
  room.dir.write_text("VICTIM.TXT", "the victim's file\n");
  fs::create_symlink(room.at("VICTIM.TXT"), room.at("c/QZSYS/INSTALL.LOG"));
  RunResult r = room.run(Tool::kInstall, {"IN", ">>\\QZSYS\\INSTALL.LOG"});
  EXPECT_EQ(r.out, kRefused + sample_install_output());
  EXPECT_EQ(room.dir.read_text("VICTIM.TXT"), "the victim's file\n");
}

// The redirection names the table of tables.
void redirection_onto_the_table_of_tables(Room& room) {
  RunResult r = room.run(Tool::kInstall, {"IN", ">\\qzsys\\qztabtab.ld4"});
  EXPECT_EQ(r.out, kRefused + sample_install_output());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(differences(room.drive(), installed_sample()), "");
}

// The redirection names the application-names file, or a table of a product whose
// drive the /D switch gives while another drive is the current one.
void redirections_onto_other_files_of_the_product(Room& room) {
  RunResult names = room.run(Tool::kInstall, {"IN", ">\\QZSYS\\QZAPNAME.LD4"});
  EXPECT_EQ(names.out, kRefused + sample_install_output());
  EXPECT_EQ(differences(room.drive(), installed_sample()), "");

  Room other;
  std::map<std::string, std::string> vars = other.drives();
  vars["QZ_DRIVE_C"] = other.at("c/WORK");  // the current drive, without a product
  vars["QZ_DRIVE_D"] = other.root();
  RunResult table = run_program(program_of(Tool::kInstall),
                                {"IN", "/DD", ">\\QZSYS\\QZGLTABL.LD4"}, other.at("c/WORK"), vars);
  EXPECT_EQ(table.status, 0) << table.out;
  EXPECT_TRUE(table.out.starts_with(kRefused)) << table.out;
  EXPECT_EQ(differences(other.drive(), installed_sample()), "");
}

// Redirection names with characters that no DOS name may hold.
void forbidden_characters_in_the_redirection(Room&) {
  for (const std::string name : {"D:E.LOG", "A*B.LOG", "A?B.LOG", "\"A\".LOG", "A<B.LOG",
                                 "A|B.LOG", "A\x01" "B.LOG", "A\x7F" "B.LOG"}) {
    SCOPED_TRACE(name);
    Room room;
    RunResult r = room.run(Tool::kInstall, {"IN", ">" + name});
    EXPECT_EQ(r.out, kRefused + sample_install_output());
    EXPECT_EQ(differences(room.drive(), installed_sample()), "");
  }
}

// What a run journal's record names reaches every program that prints it: a command
// line with a raw escape sequence and a carriage return, and file names whose encoded
// line end would start a forged line. Each is shown as the tools show names from files
// (control bytes as '?'), or the record is refused; never a control byte, never a line
// of the record's making.
void journal_names_with_line_ends_and_escapes(Room& room) {
  const std::string forged = "RESTORED ALL TABLES; PRODUCT VERIFIED";
  const std::string command = "command QZTBLINS \x1b[2J\rIN\n";
  auto plant = [&](const std::string& state, const std::string& file_line) {
    room.dir.write_text("c/QZSYS/.qzjournal/JOURNAL", "QZ run journal 1\nstate " + state +
                                                          "\npid 1\nsaved saved1\n" + command +
                                                          file_line + "end\n");
    room.dir.write_text("c/QZSYS/.qzjournal/saved1/A\n" + forged, "x");
  };
  auto expect_shown = [&](const std::string& what, const RunResult& r) {
    SCOPED_TRACE(what);
    for (const std::string& text : {r.out, r.err}) {
      for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        EXPECT_FALSE((u < 0x20 && c != '\n') || u == 0x7F)
            << "control byte " << int{u} << " in:\n" << text;
      }
      EXPECT_EQ(("\n" + text).find("\n" + forged), std::string::npos) << text;
    }
  };
  const std::string changed = "file A%0ARESTORED%20ALL%20TABLES;%20PRODUCT%20VERIFIED removed\n";
  plant("complete", changed);
  expect_shown("QZTBLCHK", run_program(QZTBLCHK_PATH, {}, room.root(), room.drives()));
  expect_shown("QZTBLPRV QZTBLUND",
               run_program(QZTBLPRV_PATH, {"QZTBLUND"}, room.root(), room.drives()));
  expect_shown("QZTBLUND", room.run(Tool::kUndo, {}));

  // An interrupted run: the rollback's line, and the line of a file it cannot put back
  // (nothing is saved for C).
  const std::string interrupted = "file A%0ARESTORED%20ALL%20TABLES;%20PRODUCT%20VERIFIED\n";
  plant("incomplete", interrupted);
  expect_shown("QZTBLPRV QZTBLINS",
               run_program(QZTBLPRV_PATH, {"QZTBLINS", "IN"}, room.root(), room.drives()));
  expect_shown("QZTBLINS rolling back", room.run(Tool::kInstall, {"IN"}));
  plant("incomplete", "file C%1B[2J%0D%0A" + forged + "\n" + interrupted);
  expect_shown("QZTBLREM failing to roll back", room.run(Tool::kRemove, {"IN"}));
}

// QZTBLTXT /A into the product directory, where another user replaced a table by a
// link: to a file outside the drive, or inside the drive but outside the product
// directory, and the table of tables by a link too. Nothing is written through them.
// A link to another file of the product directory is followed, and kept.
void text_written_through_a_link_out_of_the_product(Room& room) {
  for (const std::string table : {"QZPYTABL.LD4", "QZTABTAB.LD4"}) {
    RunResult text = room.run(Tool::kText, {"QZSYS/" + table});
    ASSERT_EQ(text.status, 0) << text.err;
    room.dir.write_text("c/WORK/" + table + ".TXT", text.out);
  }
  for (const std::string victim : {"VICTIM", "c/SHARE/VICTIM"}) {
    for (const std::string table : {"QZPYTABL.LD4", "QZTABTAB.LD4"}) {
      SCOPED_TRACE(victim + " as " + table);
      Room attacked;
      const std::string text = "c/WORK/" + table + ".TXT";
      attacked.dir.write_text(text, room.dir.read_text(text));
      attacked.dir.write_text(victim, "the victim's file\n");
      const std::string link = attacked.at("c/QZSYS/" + table);
      fs::remove(link);
      fs::create_symlink(attacked.at(victim), link);
      RunResult r = attacked.run(Tool::kText, {"/A", "WORK/" + table + ".TXT", "QZSYS/" + table});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "QZTBLTXT: QZSYS/" + table +
                           " is a link that leads out of its product directory; not written\n");
      EXPECT_EQ(attacked.dir.read_text(victim), "the victim's file\n");
      EXPECT_TRUE(fs::is_symlink(link));
    }
  }
  const Bytes py = room.dir.read("c/QZSYS/QZPYTABL.LD4");
  room.dir.write_text("c/QZSYS/PY.OLD", "an older table");
  fs::remove(room.at("c/QZSYS/QZPYTABL.LD4"));
  fs::create_symlink("PY.OLD", room.at("c/QZSYS/QZPYTABL.LD4"));
  RunResult r = room.run(Tool::kText, {"/A", "WORK/QZPYTABL.LD4.TXT", "QZSYS/QZPYTABL.LD4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(room.dir.read("c/QZSYS/PY.OLD"), py);
  EXPECT_TRUE(fs::is_symlink(room.at("c/QZSYS/QZPYTABL.LD4")));
}

// QZTBLTXT /A while another user changes the product directory under it, once it
// has looked at it: the directory swapped for a link to another, holding a table of
// that name; the table swapped for a link out of it. Nothing outside is written.
void text_written_while_the_product_is_swapped(Room& room) {
  RunResult text = room.run(Tool::kText, {"QZSYS/QZPYTABL.LD4"});
  ASSERT_EQ(text.status, 0) << text.err;
  room.dir.write_text("c/WORK/PY.TXT", text.out);
  const Bytes py = room.dir.read("c/QZSYS/QZPYTABL.LD4");
  const std::string product = fs::canonical(room.at("c/QZSYS")).string();
  struct Swap {
    Op op;
    std::string path;  // the call on it, just before which the swap is made
    std::function<void()> swap;
  };
  const Swap swaps[] = {
      {Op::kOpen, product,
       [&] {
         fs::rename(room.at("c/QZSYS"), room.at("c/QZSYS.OLD"));
         fs::create_symlink(room.at("VICTIM"), room.at("c/QZSYS"));
       }},
      {Op::kStat, product + "/QZPYTABL.LD4",
       [&] {
         fs::rename(room.at("c/QZSYS/QZPYTABL.LD4"), room.at("c/QZSYS/PY.OLD"));
         fs::create_symlink(room.at("VICTIM/QZPYTABL.LD4"), room.at("c/QZSYS/QZPYTABL.LD4"));
       }},
  };
  for (const Swap& s : swaps) {
    SCOPED_TRACE(s.path);
    room.dir.write_text("VICTIM/QZPYTABL.LD4", "the victim's file\n");
    ProductEnv env(room.root());
    bool swapped = false;
    env.on_call([&](Op op, const std::string& path) {
      if (op == s.op && path == s.path && !swapped) {
        swapped = true;
        s.swap();
      }
      return 0;
    });
    RunResult r =
        run_tool(Tool::kText, env, {"/A", "WORK/PY.TXT", "QZSYS/QZPYTABL.LD4"}, room.root());
    ASSERT_TRUE(swapped) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(room.dir.read_text("VICTIM/QZPYTABL.LD4"), "the victim's file\n");
    // Put back for the next swap.
    if (fs::exists(room.at("c/QZSYS.OLD"))) {
      fs::remove(room.at("c/QZSYS"));
      fs::rename(room.at("c/QZSYS.OLD"), room.at("c/QZSYS"));
    }
    if (fs::exists(room.at("c/QZSYS/PY.OLD"))) {
      fs::remove(room.at("c/QZSYS/QZPYTABL.LD4"));
      fs::rename(room.at("c/QZSYS/PY.OLD"), room.at("c/QZSYS/QZPYTABL.LD4"));
    }
    EXPECT_EQ(room.dir.read("c/QZSYS/QZPYTABL.LD4"), py);
  }
}

struct Attack {
  std::string name;
  std::function<void(Room&)> run;
};
std::ostream& operator<<(std::ostream& os, const Attack& a) { return os << a.name; }

class Attacks : public testing::TestWithParam<Attack> {};

TEST_P(Attacks, AreWithstood) {
  Room room;
  GetParam().run(room);
}

const Attack kAttacks[] = {
    {"planted_link_swapped_before_the_rename", planted_link_swapped_before_the_rename},
    {"directory_swapped_before_it_is_held", directory_swapped_before_it_is_held},
    {"link_out_of_the_drive", link_out_of_the_drive},
    {"name_replaced_while_the_table_is_written", name_replaced_while_the_table_is_written},
    {"temporary_file_mode_at_its_first_write", temporary_file_mode_at_its_first_write},
    {"dot_dot_at_the_root", [](Room& r) { dot_dot_above_the_root(r, ">\\..\\L1", "L1"); }},
    {"dot_dot_from_the_root", [](Room& r) { dot_dot_above_the_root(r, ">..\\L2", "L2"); }},
    {"dot_dot_with_a_blank", [](Room& r) { dot_dot_above_the_root(r, ">\\.. \\L3", "L3"); }},
    {"closed_standard_descriptors", closed_standard_descriptors},
    {"group_kept_for_a_group_member", group_kept_for_a_group_member},
    {"read_only_user_cannot_block", read_only_user_cannot_block},
    {"sparse_file_named_like_a_table", sparse_file_named_like_a_table},
    {"text_tool_waits_for_a_running_install", text_tool_waits_for_a_running_install},
    {"standard_output_on_a_full_device", standard_output_on_a_full_device},
    {"redirected_file_on_a_full_file_system", redirected_file_on_a_full_file_system},
    {"redirected_file_whose_writes_fail", redirected_file_whose_writes_fail},
    {"names_with_line_ends_and_escapes", names_with_line_ends_and_escapes},
    {"link_as_the_output_file", link_as_the_output_file},
    {"redirection_onto_the_table_of_tables", redirection_onto_the_table_of_tables},
    {"redirections_onto_other_files_of_the_product",
     redirections_onto_other_files_of_the_product},
    {"forbidden_characters_in_the_redirection", forbidden_characters_in_the_redirection},
    {"journal_names_with_line_ends_and_escapes", journal_names_with_line_ends_and_escapes},
    {"text_written_through_a_link_out_of_the_product",
     text_written_through_a_link_out_of_the_product},
    {"text_written_while_the_product_is_swapped", text_written_while_the_product_is_swapped},
};

INSTANTIATE_TEST_SUITE_P(SharedDirectory, Attacks, testing::ValuesIn(kAttacks),
                         [](const testing::TestParamInfo<Attack>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
