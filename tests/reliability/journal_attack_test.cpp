// The run journal of a shared product directory under attack, one case each. The
// product is kept as a group keeps it (QZSYS root:G 2775, tables 664); the neighbour,
// an unprivileged member of G, plants records, links, pipes and folders in
// .qzjournal; the victim runs the tools as root. Each case fails on a journal that
// trusts what it finds there and passes on ours; without root they are skipped.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/format/digest.h"
#include "tests/install/sample_product.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kNeighbour = 65534;
constexpr unsigned kGroup = 4242;
const std::string kUnreadable = "Unable to read the journal C:\\QZSYS\\.qzjournal\\JOURNAL.\n";
const std::string kJournal = "c/QZSYS/.qzjournal/";

// Drive C is <dir>/c with the sample product shared in QZSYS; what lies in <dir>
// beside c is outside the drive, where the neighbour aims.
class SharedRoom {
 public:
  // A group shares the product as its members work: with umask 002.
  UmaskGuard mask{002};

  SharedRoom() {
    for (const auto& [path, bytes] : sample_product()) dir.write("c/" + path, bytes);
    for (const std::string& d : {dir.path(), dir.at("c")}) ::chmod(d.c_str(), 0755);
    ::chown(dir.at("c/QZSYS").c_str(), 0, kGroup);
    ::chmod(dir.at("c/QZSYS").c_str(), 02775);
    for (const auto& [path, bytes] : sample_product()) {
      ::chown(dir.at("c/" + path).c_str(), 0, kGroup);
      dir.chmod("c/" + path, 0664);
    }
  }

  std::string root() const { return dir.at("c"); }
  std::string at(const std::string& relative) const { return dir.at(relative); }

  // What the neighbour does, as the neighbour: true when every step of it worked.
  bool as_neighbour(const std::function<bool()>& plant) const {
    pid_t pid = fork();
    if (pid == 0) {
      gid_t group = kGroup;
      if (::setgroups(1, &group) != 0 || ::setgid(kGroup) != 0 || ::setuid(kNeighbour) != 0) {
        _exit(2);
      }
      ::umask(002);
      _exit(plant() ? 0 : 1);
    }
    return await_program(pid) == 0;
  }

  // The victim's run, as root.
  RunResult run(Tool tool, const std::vector<std::string>& args = {}) const {
    std::map<std::string, std::string> vars;
    for (char letter = 'A'; letter <= 'Z'; ++letter) vars[std::string("QZ_DRIVE_") + letter] = "";
    vars["QZ_DRIVE_C"] = root();
    return run_program(program_of(tool), args, root(), vars);
  }

  // The product's files below c, the journal and the lock file aside.
  Files product() const {
    Files files;
    for (const auto& [path, bytes] : dir.snapshot()) {
      if (path.rfind("c/", 0) == 0) files[path.substr(2)] = bytes;
    }
    return files;
  }

  TempDir dir;
};

bool write_file(const std::string& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool link_to(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

std::string record(const std::string& state, const std::string& folder,
                   const std::vector<std::string>& files) {
  std::string text = "QZ run journal 1\nstate " + state + "\npid 1\nsaved " + folder +
                     "\ncommand QZTBLINS IN\n";
  for (const std::string& f : files) text += "file " + f + "\n";
  return text + "end\n";
}

std::string digest_of(const Bytes& bytes) { return content_digest(bytes.data(), bytes.size()); }

// Runs fn in a child that the alarm ends after `seconds`: its status, or 128 + signal.
int within(int seconds, const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    ::alarm(static_cast<unsigned>(seconds));
    _exit(fn());
  }
  return await_program(pid, seconds + 30);
}

// --- the attacks ---

// A record names "..\OUT.TXT", whose saved file the neighbour wrote: a rollback would
// put it one level above the product, in the drive's root.
void record_names_a_file_above_the_product(SharedRoom& room) {
  ASSERT_TRUE(room.as_neighbour([&] {
    return write_file(room.at(kJournal + "JOURNAL"),
                      record("incomplete", "saved1", {"..\\OUT.TXT"})) &&
           write_file(room.at(kJournal + "saved1/..\\OUT.TXT"), "the neighbour's\n");
  }));
  RunResult r = room.run(Tool::kInstall, {"IN"});
  EXPECT_FALSE(room.dir.exists("c/OUT.TXT")) << r.out;
  EXPECT_EQ(r.out, kUnreadable);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(differences(room.product(), sample_product()), "");
}

// A table of the record is a link to a file outside the drive, and the saved copy is
// the neighbour's text: a rollback by any of the three programs would replace the
// file the link points at.
void rollback_through_a_link_out_of_the_drive(SharedRoom& room, Tool tool,
                                              const std::vector<std::string>& args) {
  room.dir.write_text("PASSWD", "root:x:0:0::/root:/bin/sh\n");
  ASSERT_TRUE(room.as_neighbour([&] {
    return link_to(room.at("PASSWD"), room.at("c/QZSYS/QZXXTABL.LD4")) &&
           write_file(room.at(kJournal + "JOURNAL"),
                      record("incomplete", "saved1", {"QZXXTABL.LD4"})) &&
           write_file(room.at(kJournal + "saved1/QZXXTABL.LD4"), "evil::0:0::/:/bin/sh\n");
  }));
  RunResult r = room.run(tool, args);
  EXPECT_EQ(room.dir.read_text("PASSWD"), "root:x:0:0::/root:/bin/sh\n") << r.out;
  struct stat st;
  ASSERT_EQ(::lstat(room.at("PASSWD").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_NE(r.out.find("Unable to restore C:\\QZSYS\\QZXXTABL.LD4 from the journal.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
}

// A directory of someone else's, with files and a folder of files.
void fill_elsewhere(SharedRoom& room) {
  room.dir.write_text("ELSEWHERE/KEEP.TXT", "kept\n");
  room.dir.write_text("ELSEWHERE/SUB/ALSO.TXT", "kept too\n");
  ::chmod(room.at("ELSEWHERE").c_str(), 0777);
  ::chmod(room.at("ELSEWHERE/SUB").c_str(), 0777);
}

void expect_elsewhere_kept(SharedRoom& room, const std::string& out) {
  EXPECT_EQ(room.dir.read_text("ELSEWHERE/KEEP.TXT"), "kept\n") << out;
  EXPECT_EQ(room.dir.read_text("ELSEWHERE/SUB/ALSO.TXT"), "kept too\n") << out;
  EXPECT_FALSE(room.dir.exists("ELSEWHERE/JOURNAL")) << out;
}

// .qzjournal is a link to another directory: clearing and writing the journal there
// would delete its files.
void journal_folder_is_a_link(SharedRoom& room) {
  fill_elsewhere(room);
  ASSERT_TRUE(room.as_neighbour(
      [&] { return link_to(room.at("ELSEWHERE"), room.at("c/QZSYS/.qzjournal")); }));
  RunResult r = room.run(Tool::kInstall, {"IN"});
  expect_elsewhere_kept(room, r.out);
  EXPECT_EQ(r.out, kUnreadable);
  EXPECT_EQ(r.status, 1);
}

// An entry of .qzjournal is a link to another directory.
void link_inside_the_journal_folder(SharedRoom& room) {
  fill_elsewhere(room);
  ASSERT_TRUE(room.as_neighbour([&] {
    return fs::create_directory(room.at(kJournal)) &&
           link_to(room.at("ELSEWHERE"), room.at(kJournal + "saved3"));
  }));
  RunResult r = room.run(Tool::kInstall, {"IN"});
  expect_elsewhere_kept(room, r.out);
  EXPECT_EQ(r.status, 0) << r.out;
}

// A complete record's saved<N> is a link to another directory: the next run removes
// the earlier folder, and an undo reads from it.
void saved_folder_is_a_link(SharedRoom& room, Tool tool, const std::vector<std::string>& args) {
  fill_elsewhere(room);
  const std::string replaced = "QZTABTAB.LD4 replaced " + digest_of(room.dir.read(
                                                              "c/" + kSampleTableOfTables));
  ASSERT_TRUE(room.as_neighbour([&] {
    return write_file(room.at(kJournal + "JOURNAL"), record("complete", "saved7", {replaced})) &&
           link_to(room.at("ELSEWHERE"), room.at(kJournal + "saved7"));
  }));
  room.dir.write_text("ELSEWHERE/QZTABTAB.LD4", "not a table\n");
  RunResult r = room.run(tool, args);
  expect_elsewhere_kept(room, r.out);
  EXPECT_EQ(room.dir.read_text("ELSEWHERE/QZTABTAB.LD4"), "not a table\n");
  if (tool == Tool::kUndo) {
    EXPECT_EQ(r.out,
              "Unable to restore C:\\QZSYS\\QZTABTAB.LD4 from the journal; nothing was undone.\n");
    EXPECT_EQ(differences(room.product(), sample_product()), "");
  }
}

// The journal's copies where hard links are refused (too many links already, or a
// file system without them), of a table that is a link to a root secret inside the
// drive and of one that is a link out of it: while the run goes and after it, no copy
// is more open than the secret, and nothing outside the drive is copied at all.
void copies_of_linked_secrets(SharedRoom& room, int link_error) {
  room.dir.write_text("c/SECRET", "the secret inside\n");
  room.dir.chmod("c/SECRET", 0640);
  room.dir.write_text("OUTSIDE", "the secret outside\n");
  room.dir.chmod("OUTSIDE", 0640);
  ASSERT_TRUE(room.as_neighbour([&] {
    return link_to(room.at("c/SECRET"), room.at("c/QZSYS/QZXXTABL.LD4")) &&
           link_to(room.at("OUTSIDE"), room.at("c/QZSYS/QZYYTABL.LD4"));
  }));
  ProductEnv env(room.root());
  std::vector<std::string> seen;  // what others could read of the journal
  auto look = [&] {
    for (const auto& e : fs::recursive_directory_iterator(room.at(kJournal))) {
      struct stat st;
      if (::lstat(e.path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) && (st.st_mode & 0007) != 0 &&
          e.path().filename().string().rfind("saved", 0) == 0) {
        seen.push_back(e.path().string() + ": a folder others may enter");
      }
      if (!S_ISREG(st.st_mode)) continue;
      std::string text = room.dir.read_text(fs::relative(e.path(), room.dir.path()).string());
      if (text == "the secret outside\n") seen.push_back(e.path().string() + ": outside copied");
      if (text == "the secret inside\n" && (st.st_gid != 0 || (st.st_mode & 0777) != 0640)) {
        seen.push_back(e.path().string() + ": a copy more open than the secret");
      }
    }
  };
  env.on_call([&](Op op, const std::string& path) {
    if (op == Op::kMakeLink) return link_error;
    if (op == Op::kRename && path.find("/.qzjournal/") == std::string::npos) look();
    return 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  if (fs::exists(room.at(kJournal))) look();
  EXPECT_EQ(seen, std::vector<std::string>{});
}

// JOURNAL becomes a named pipe between the look at it and its opening: the run must
// not wait for a writer for ever while it holds the product's lock.
void journal_swapped_for_a_pipe(SharedRoom& room) {
  ASSERT_EQ(room.run(Tool::kInstall, {"IN"}).status, 0);
  const std::string journal = room.at(kJournal + "JOURNAL");
  int status = within(20, [&] {
    ProductEnv env(room.root());
    bool swapped = false;
    env.on_call([&](Op op, const std::string& path) {
      if (op == Op::kOpen && !swapped && path == journal) {
        swapped = room.as_neighbour(
            [&] { return ::unlink(journal.c_str()) == 0 && ::mkfifo(journal.c_str(), 0664) == 0; });
      }
      return 0;
    });
    RunResult r = run_tool(Tool::kRemove, env, {"IN"}, room.root());
    return swapped && r.out == kUnreadable ? r.status : 99;
  });
  EXPECT_EQ(status, 1) << "the run waited on the pipe (128 + SIGALRM), or went otherwise";
}

// A record of 58,000 files and a thousand hidden names like temporary files beside
// them: no product has that many files, and nothing of them is touched.
void record_of_too_many_files(SharedRoom& room) {
  std::vector<std::string> files;
  for (int i = 0; i < 58000; ++i) files.push_back("F" + std::to_string(i));
  ASSERT_TRUE(room.as_neighbour([&] {
    bool ok = write_file(room.at(kJournal + "JOURNAL"), record("incomplete", "saved1", files));
    for (int i = 0; ok && i < 1000; ++i) {
      ok = write_file(room.at("c/QZSYS/.F" + std::to_string(i) + ".1." + std::to_string(i) +
                              ".tmp"),
                      "");
    }
    return ok;
  }));
  RunResult r = room.run(Tool::kInstall, {"IN"});
  EXPECT_EQ(r.out, kUnreadable);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(room.dir.exists("c/QZSYS/.F999.1.999.tmp"));
}

// The last run's folder is renamed saved999999999 and its record says so: the next
// run's folder must be one that the reader accepts, so that it can still be undone.
void saved_number_at_its_last(SharedRoom& room) {
  ASSERT_EQ(room.run(Tool::kInstall, {"IN"}).status, 0);
  std::string text = room.dir.read_text(kJournal + "JOURNAL");
  ASSERT_TRUE(room.as_neighbour([&] {
    std::error_code ec;
    fs::rename(room.at(kJournal + "saved1"), room.at(kJournal + "saved999999999"), ec);
    return !ec && write_file(room.at(kJournal + "JOURNAL.new"),
                             replaced(text, "saved saved1\n", "saved saved999999999\n")) &&
           ::rename(room.at(kJournal + "JOURNAL.new").c_str(),
                    room.at(kJournal + "JOURNAL").c_str()) == 0;
  }));
  RunResult removed = room.run(Tool::kRemove, {"IN"});
  ASSERT_EQ(removed.status, 0) << removed.out;
  RunResult undone = room.run(Tool::kUndo);
  EXPECT_EQ(undone.status, 0) << undone.out;
  EXPECT_EQ(differences(room.product(), installed_sample()), "");
}

// Tables readable by root alone, rewritten by root under umask 0: the record (with
// the command line, names and digests) and the journal's folders must be no more
// open than the tables, from their first byte on.
void record_as_private_as_the_tables(SharedRoom& room) {
  for (const auto& [path, bytes] : sample_product()) room.dir.chmod("c/" + path, 0600);
  UmaskGuard mask(0);
  ProductEnv env(room.root());
  std::vector<std::string> open;
  env.on_call([&](Op op, const std::string& path) {
    struct stat st;
    if (op == Op::kWrite && path.find("/.qzjournal/") != std::string::npos &&
        ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) {
      open.push_back(path);
    }
    return 0;
  });
  RunResult r = run_tool(Tool::kInstall, env, {"IN"}, room.root());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(open, std::vector<std::string>{}) << "written while others could read it";
  for (const std::string& path : {std::string("JOURNAL"), std::string("saved1")}) {
    struct stat st;
    ASSERT_EQ(::stat(room.at(kJournal + path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << path;
  }
  struct stat st;
  ASSERT_EQ(::stat(room.at(kJournal + "JOURNAL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

struct Attack {
  std::string name;
  std::function<void(SharedRoom&)> run;
};
std::ostream& operator<<(std::ostream& os, const Attack& a) { return os << a.name; }

class JournalAttacks : public testing::TestWithParam<Attack> {};

TEST_P(JournalAttacks, AreWithstood) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the neighbour as another user";
  SharedRoom room;
  GetParam().run(room);
}

const Attack kAttacks[] = {
    {"record_names_a_file_above_the_product", record_names_a_file_above_the_product},
    {"rollback_by_install_through_a_link_out",
     [](SharedRoom& r) { rollback_through_a_link_out_of_the_drive(r, Tool::kInstall, {"IN"}); }},
    {"rollback_by_remove_through_a_link_out",
     [](SharedRoom& r) { rollback_through_a_link_out_of_the_drive(r, Tool::kRemove, {"PY"}); }},
    {"rollback_by_undo_through_a_link_out",
     [](SharedRoom& r) { rollback_through_a_link_out_of_the_drive(r, Tool::kUndo, {}); }},
    {"journal_folder_is_a_link", journal_folder_is_a_link},
    {"link_inside_the_journal_folder", link_inside_the_journal_folder},
    {"saved_folder_is_a_link_at_the_next_run",
     [](SharedRoom& r) { saved_folder_is_a_link(r, Tool::kInstall, {"IN"}); }},
    {"saved_folder_is_a_link_at_an_undo",
     [](SharedRoom& r) { saved_folder_is_a_link(r, Tool::kUndo, {}); }},
    {"copies_of_linked_secrets_with_too_many_links",
     [](SharedRoom& r) { copies_of_linked_secrets(r, EMLINK); }},
    {"copies_of_linked_secrets_without_hard_links",
     [](SharedRoom& r) { copies_of_linked_secrets(r, EPERM); }},
    {"journal_swapped_for_a_pipe", journal_swapped_for_a_pipe},
    {"record_of_too_many_files", record_of_too_many_files},
    {"saved_number_at_its_last", saved_number_at_its_last},
    {"record_as_private_as_the_tables", record_as_private_as_the_tables},
};

INSTANTIATE_TEST_SUITE_P(SharedDirectory, JournalAttacks, testing::ValuesIn(kAttacks),
                         [](const testing::TestParamInfo<Attack>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
