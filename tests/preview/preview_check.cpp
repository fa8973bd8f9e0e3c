/*
 * Checks a preview by doing the same work for real in a second temporary root. check_preview lays
 * the case out twice, runs QZTBLPRV in one root and the tool in the other, and takes snapshots of
 * the second root around the tool's run. expected_preview turns these snapshots and the tool's
 * output into the text that the preview must equal. The snapshots come after the layout, so what
 * earlier runs did does not count as a change.
 */
#include "tests/preview/preview_check.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "preview/file_report.h"
#include "tests/support/capture.h"

namespace qz::test {
namespace {

// "C:\QZSYS\QZGLTABL.LD4" for "QZSYS/QZGLTABL.LD4".
std::string dos_name(const std::string& relative) {
  std::string out = "C:\\";
  for (char c : relative) out += c == '/' ? '\\' : dos_upper(c);
  return out;
}

bool in_journal(const std::string& relative) {
  // The slash put in front lets a journal directly below the root match as well: ".qzjournal/x" is
  // searched as "/.qzjournal/x".
  return ("/" + relative).find("/.qzjournal/") != std::string::npos;
}

file_version version(const Files& files, const std::string& path) {
  auto it = files.find(path);
  return it == files.end() ? file_version() : version_of(it->second);
}

}  // namespace

std::string tool_program(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = dos_upper(c);
  if (upper == "QZTBLINS") return QZTBLINS_PATH;
  if (upper == "QZTBLREM") return QZTBLREM_PATH;
  if (upper == "QZTBLDEL") return QZTBLDEL_PATH;
#ifdef QZTBLUND_PATH
  if (upper == "QZTBLUND") return QZTBLUND_PATH;
#endif
  if (upper == "QZTBLTXT") return QZTBLTXT_PATH;
  ADD_FAILURE() << "no program " << name;
  return "";
}

RunResult run_in(const TempDir& root, const std::string& program,
                 const std::vector<std::string>& args, const std::string& cwd) {
  std::map<std::string, std::string> env{{"QZ_NO_LOCK", ""}};
  for (char c = 'A'; c <= 'Z'; ++c) env[std::string("QZ_DRIVE_") + c] = "";
  // Must follow the loop, which writes C's entry too.
  env["QZ_DRIVE_C"] = root.path();
  return run_program(program, args, root.at(cwd), env);
}

void lay_out(const TempDir& dir, const PreviewCase& c) {
  for (const auto& [path, bytes] : c.files) dir.write(path, bytes);
  dir.mkdir(c.cwd);
  for (const std::vector<std::string>& run : c.earlier) {
    RunResult r = run_in(dir, tool_program(run[0]), {run.begin() + 1, run.end()}, c.cwd);
    EXPECT_EQ(r.status, 0) << run[0] << ": " << r.out;
  }
  // Comes last, so that the earlier runs can still write these files.
  for (const std::string& path : c.read_only) dir.chmod(path, 0444);
}

std::string expected_preview(const std::string& printed, const Files& before, const Files& after,
                             const std::optional<table_kind>& written_table,
                             const std::string& host_root) {
  std::vector<std::pair<std::string, std::string>> changed;  // shown path, path below the root
  // Created files are only in after and deleted ones only in before, so both are walked. A file
  // changed in place is met twice and put in twice.
  for (const Files* side : {&before, &after}) {
    for (const auto& [path, bytes] : *side) {
      if (in_journal(path)) continue;
      auto a = before.find(path);
      auto b = after.find(path);
      bool same = a != before.end() && b != after.end() && a->second == b->second;
      if (!same) changed.emplace_back(written_table ? host_root + "/" + path : dos_name(path), path);
    }
  }
  // The order is that of the shown names, which can differ from the map's: "A/X" comes before
  // "AB/Y", but "A\X" after "AB\Y". Sorting also brings the duplicates together, as unique needs.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::string report = printed_by([&](Output* f) {
    for (const auto& [name, path] : changed) {
      // A table written from text may have any name, such as SLOTS.BIN, so its kind is given and
      // not taken from the name.
      file_form form = written_table ? file_form{true, *written_table} : form_by_name(name);
      print_file_change(f, name, version(before, path), version(after, path), form);
    }
  });
  if (changed.empty()) report = "No file would change.\n";
  bool needs_line_end = !printed.empty() && printed.back() != '\n';
  return printed + (needs_line_end ? "\n" : "") + report;
}

void check_preview(const PreviewCase& c) {
  TempDir previewed;
  lay_out(previewed, c);
  const auto untouched = previewed.entries();
  RunResult preview = run_in(previewed, QZTBLPRV_PATH, c.command, c.cwd);
  EXPECT_EQ(previewed.entries(), untouched) << "the preview changed the disk";

  TempDir real;
  lay_out(real, c);
  const Files before = real.snapshot();
  RunResult run = run_in(real, tool_program(c.command[0]), {c.command.begin() + 1, c.command.end()}, c.cwd);
  const Files after = real.snapshot();
  std::string printed = run.out;
  if (!c.redirected.empty() && after.count(c.redirected) != 0) {
    const Bytes& written = after.at(c.redirected);
    // Only what the run added counts as its messages: a log of 15 bytes that grows to 100 gives
    // the last 85, and a new file counts whole.
    std::size_t kept = before.count(c.redirected) != 0 ? before.at(c.redirected).size() : 0;
    printed.append(written.begin() + static_cast<std::ptrdiff_t>(kept), written.end());
  }
  EXPECT_EQ(preview.out, expected_preview(printed, before, after, c.written_table, previewed.path()));
  // The tool's notes, which name the host paths of its own copy.
  std::string notes = run.err;
  for (std::size_t at = 0; (at = notes.find(real.path(), at)) != std::string::npos;) {
    notes.replace(at, real.path().size(), previewed.path());
    at += previewed.path().size();
  }
  EXPECT_EQ(preview.err, notes);
  EXPECT_EQ(preview.status, run.status);
}

}  // namespace qz::test
