// Each tool in process over a file layer that fails one call: for every call of a
// whole run that opens, reads, writes, syncs or renames, in turn (the journal's own
// calls have tests of their own). The run must report
// what failed with its own message and status, leave every file with its old or its
// new bytes (no temporary file behind), and a second run without faults must end
// where a run that never failed ends.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/directory_lock.h"
#include "tests/reliability/mesh_product.h"
#include "tests/reliability/tool_runs.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

struct FaultCase {
  std::string name;
  Tool tool;
  std::vector<std::string> args;
  std::string own;  // install: the own table's prefix; remove: the removed application's
  std::string cwd;  // delete: its directory below the root
  std::string copy;        // delete: the copy it writes, below the root
  std::string copy_names;  // delete: the application-names file beside the copy
};
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

// Six applications QA to QF with tables of two load-format records each; all but QF
// are installed, so installing QF changes every table, and so does removing QC.
Mesh fault_mesh(bool own_installed) {
  return mesh_of(6, own_installed ? 6 : 5, 180);
}

Files product_of(const FaultCase& c) {
  Files files = mesh_files(fault_mesh(c.tool != Tool::kInstall));
  if (!c.copy.empty() && c.copy != kTableOfTables) {
    files[c.copy] = files[kTableOfTables];
    files[c.copy_names] = Bytes{'c', 'o', 'p', 'y', '\n'};
  }
  if (c.cwd == "WORK") files["WORK/KEEP"] = Bytes{'k'};  // the directory must exist
  return files;
}

// What a run must do when one call fails. A table file is read in one piece, and its
// end found by the read after it: a failed read of it meets the first length word,
// which makes a read error (never the data or a check word, a format error).
struct Expected {
  int status = 0;
  std::string line;             // a line of the output naming the failure; "" when none
  bool nothing_written = false;  // every file stays as it was
  std::string unwritten;        // one file that stays as it was
  std::string unlinked;         // install: a table that could not be linked
};

class Faults : public testing::TestWithParam<FaultCase> {
 protected:
  std::string relative(const std::string& host) const {
    return fs::relative(host, dir_.path()).string();
  }

  // The file that a temporary file of a replace stands for: ".NAME.pid.n.tmp".
  std::string replaced_by(const std::string& temp) const {
    fs::path p(temp);
    std::string name = p.filename().string().substr(1);
    for (int i = 0; i < 3; ++i) name.erase(name.rfind('.'));
    return relative((p.parent_path() / name).string());
  }


  Expected expect(const ProbeEnv::Call& call) const {
    const FaultCase& c = GetParam();
    Expected e;
    const bool lock_file = fs::path(call.path).filename() == kLockFileName;
    if (lock_file || fs::is_directory(call.path)) {
      // A run that cannot have the lock (its file .qzlock) changes nothing, and neither
      // does one that cannot open the directory it writes into: its first open comes
      // with the first file it may write (the table of tables, or the delete tool's
      // copy), and it stays open. Before the first change, install and remove make
      // their journal's folder durable there, and stop without it. Later calls make a
      // rename durable, which cannot undo it.
      const bool lock = lock_file || (call.op == Op::kOpen && call.opens == 1);
      if (!lock && call.after_change) return e;
      e.status = 1;
      e.nothing_written = true;
      if (!lock) {
        e.line = "Unable to write the journal C:\\QZSYS\\.qzjournal; nothing was changed.\n";
      } else {
        e.line = c.tool == Tool::kDelete
                     ? "Can't open file for writing\n"
                     : "File: " + dos_path(kTableOfTables) + " missing or no access.\n";
      }
      return e;
    }
    bool write = call.op == Op::kWrite || call.op == Op::kSync || call.op == Op::kRename ||
                 fs::path(call.path).extension() == ".tmp";
    std::string file = write ? replaced_by(call.path) : relative(call.path);
    return c.tool == Tool::kDelete ? expect_of_delete(call, write)
                                   : expect_of_product(call, file, write);
  }

  // The delete tool stops at any failure before its copy is renamed into place.
  Expected expect_of_delete(const ProbeEnv::Call& call, bool write) const {
    Expected e;
    e.status = 1;
    e.nothing_written = true;
    if (write) {
      e.line = "Write Failure\n";
    } else if (call.op == Op::kRead) {
      e.line = "Unable to read table\n";
    } else {
      // The copy is opened as the source first, then as the target.
      e.line = call.opens == 1 ? "Can't find file: QZTABTAB." + GetParam().args[1] + "\n"
                               : "Can't open file for writing\n";
    }
    return e;
  }

  // Install and remove stop when the table of tables (or install's own table) fails
  // them; a failure with another table leaves only that table as it was.
  Expected expect_of_product(const ProbeEnv::Call& call, const std::string& file,
                             bool write) const {
    const FaultCase& c = GetParam();
    Expected e;
    e.status = 1;
    const std::string dos = dos_path(file);
    const bool install = c.tool == Tool::kInstall;
    const std::string loading = std::string(install ? "  " : "") + "Loading " + dos + " ... ";
    if (write) {
      e.line = "Unable to rewrite " + dos + ".\n";
      e.nothing_written = file == kTableOfTables;
      e.unwritten = file;
      return e;
    }
    if (file == kTableOfTables) {
      e.nothing_written = true;
      if (call.op == Op::kOpen) {
        e.line = "File: " + dos + " missing or no access.\n";
      } else if (install) {
        e.line = "Can't read " + dos + "\n";
      } else {
        e.line = dos + " Table I/O Error\n";
      }
      return e;
    }
    e.line = loading + (call.op == Op::kOpen ? "can't open file\n" : "Table I/O Error\n");
    // Install ends at once when its own table cannot be loaded.
    e.nothing_written = install && file == table_path(c.own);
    e.unwritten = file;
    if (install && !e.nothing_written) e.unlinked = file;
    return e;
  }

  std::string cwd() const { return GetParam().cwd.empty() ? "" : dir_.at(GetParam().cwd); }

  RunResult run(Env& env) { return run_tool(GetParam().tool, env, GetParam().args, cwd()); }

  // What a run that never fails leaves, when the table `unreadable` (if any) cannot
  // be loaded.
  Files reference(const std::string& unreadable = "") {
    put_files(dir_, before_);
    if (!unreadable.empty()) dir_.chmod(unreadable, 0444);
    ProbeEnv env(dir_.path());
    env.fail_at(0);  // counts, failing nothing
    RunResult r = run(env);
    if (unreadable.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      output_ = r.out;
      calls_ = env.counted();
    }
    return dir_.snapshot();
  }

  TempDir dir_;
  Files before_;
  std::string output_;     // of a run without faults
  std::size_t calls_ = 0;  // the counted calls of that run
};

TEST_P(Faults, EveryFailedCallIsReportedAndLeavesOldOrNewFiles) {
  const FaultCase& c = GetParam();
  before_ = product_of(c);
  const Files after = reference();
  for (const auto& [file, bytes] : before_) {
    // Only the removed application's own table, and what the delete tool never
    // writes, keep their bytes.
    bool may_stay = c.tool == Tool::kDelete ? file != c.copy && file != c.copy_names
                                            : c.tool == Tool::kRemove && file == table_path(c.own);
    if (!may_stay) {
      EXPECT_NE(after.count(file) == 0 ? Bytes{} : after.at(file), bytes) << file;
    }
  }
  std::map<std::string, Files> unlinked;  // by the table that could not be linked
  std::size_t calls = 0;
  for (std::size_t k = 1;; ++k) {
    put_files(dir_, before_);
    ProbeEnv env(dir_.path());
    env.fail_at(k);
    RunResult r = run(env);
    if (!env.failed()) break;
    calls = k;
    ASSERT_TRUE(env.failed_call().has_value());
    const ProbeEnv::Call& call = *env.failed_call();
    SCOPED_TRACE("failing call " + std::to_string(k) + " on " + call.path);
    Expected e = expect(call);
    Files now = dir_.snapshot();  // temporary files included
    EXPECT_EQ(r.status, e.status) << r.out;
    if (e.line.empty()) {
      EXPECT_EQ(r.out, output_);
    } else {
      EXPECT_NE(r.out.find(e.line), std::string::npos) << "want: " << e.line << "got:\n" << r.out;
      EXPECT_EQ(r.out.find(e.line), r.out.rfind(e.line)) << r.out;
    }
    Files want = after;
    if (e.nothing_written) {
      want = before_;
    } else if (!e.unlinked.empty()) {
      if (unlinked.count(e.unlinked) == 0) {
        Files saved = now;
        unlinked[e.unlinked] = reference(e.unlinked);
        put_files(dir_, saved);
      }
      want = unlinked[e.unlinked];
    }
    if (!e.unwritten.empty()) want[e.unwritten] = before_.at(e.unwritten);
    EXPECT_EQ(differences(now, want), "") << r.out;

    if (c.tool == Tool::kDelete && r.status == 0) continue;  // the slot is free already
    ProbeEnv again(dir_.path());
    RunResult second = run(again);
    EXPECT_EQ(second.status, 0) << second.out;
    Files end = dir_.snapshot();
    if (!e.unlinked.empty()) {
      // Linked with that table only now, the own table gets its reference block for it
      // last rather than in the order of the search: the same links, in another order.
      const std::string own = table_path(c.own);
      EXPECT_EQ(links_of(end[own]), links_of(after.at(own)));
      end[own] = after.at(own);
    }
    EXPECT_EQ(differences(end, after), "") << r.out << "then:\n" << second.out;
  }
  EXPECT_EQ(calls, calls_);
}

// Writes that store only a few bytes a call are carried on until all is written.
TEST_P(Faults, ShortWritesChangeNothing) {
  before_ = product_of(GetParam());
  const Files after = reference();
  put_files(dir_, before_);
  ProbeEnv env(dir_.path());
  env.short_writes(5);
  RunResult r = run(env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, output_);
  EXPECT_EQ(differences(dir_.snapshot(), after), "");
}

const FaultCase kCases[] = {
    {"install", Tool::kInstall, {"QF"}, "QF", "", "", ""},
    {"remove_by_prefix", Tool::kRemove, {"QC"}, "QC", "", "", ""},
    {"remove_by_number", Tool::kRemove, {"/N3", "/DC"}, "QC", "", "", ""},
    {"delete_copy", Tool::kDelete, {"QC", "CPY"}, "", "WORK", "WORK/QZTABTAB.CPY",
     "WORK/QZAPNAME.CPY"},
    {"delete_installed", Tool::kDelete, {"QC", "LD4"}, "", "QZSYS", kTableOfTables, kNamesFile},
};

INSTANTIATE_TEST_SUITE_P(Tools, Faults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qz::test
