// Whole runs of QZTBLINS, QZTBLREM, QZTBLUND and QZTBLDEL over a fuzzed product
// directory in memory (see ProductInput.h): install the first application, install it
// again, remove the second, undo the removal, free the third's slot in a copy of the
// table of tables. After every run: the status is 0 or 1, no descriptor is left open
// and no temporary file is left behind, every application table the run changed is a
// well-formed table, a changed table of tables still reads, and an install that
// reports success holds its slot; the undo of a removal that changed something gives
// every file back as it was before it. A breach aborts, so that libFuzzer keeps the
// input.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "delete/delete_tool.h"
#include "fuzz/product_input.h"
#include "install/install_tool.h"
#include "lib/format/load_format.h"
#include "lib/platform/dos.h"
#include "lib/platform/memory_env.h"
#include "lib/table/table_image.h"
#include "lib/table/table_of_tables.h"
#include "lib/tool/journal.h"
#include "remove/remove_tool.h"
#include "undo/undo_tool.h"

namespace qz::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Files = std::map<std::string, Bytes>;

[[noreturn]] void breach(const char* what, const std::string& path = "") {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, path.c_str());
  std::abort();
}

Output* null_output() {
  static Output* out = new Output(Output::refusing());
  return out;
}

std::string prefix_of(std::size_t k) { return std::string("Q") + static_cast<char>('A' + k); }

// Reads a file of the product as the tools do; false when it is not in the load
// format, or (an application table) not well formed.
bool loads(MemoryEnv& env, const std::string& path, bool application, table_file& t) {
  Dos dos(env);
  int h = dos.open(("C:" + path.substr(2)).c_str(), OpenMode::kRead);
  if (h < 0) return false;
  LoadResult r = read_load_file(dos, h, t.image, t.base, t.top, t.has_end, t.end_value);
  dos.close(h);
  return r == kLoadRead && (!application || table_format_fault(t) == nullptr);
}

int run(MemoryEnv& env, int (*tool_main)(int, char**, Dos&, Output*, Output*),
        std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Dos dos(env);
  // No notes either: what the runs print is not looked at.
  return tool_main(static_cast<int>(args.size()), argv.data(), dos, null_output(), nullptr);
}

// The product's files but for the journal's.
Files product_files(MemoryEnv& env) {
  Files files = env.files("/p");
  std::erase_if(files, [](const auto& f) { return f.first.starts_with("QZSYS/.qzjournal/"); });
  return files;
}

void check(MemoryEnv& env, const Files& before, int status) {
  if (status != 0 && status != 1) breach("status neither 0 nor 1");
  if (env.open_descriptors() != 0) breach("a descriptor was left open");
  static table_file t;
  for (const auto& [path, bytes] : env.files("/p")) {
    if (path.ends_with(".tmp")) breach("a temporary file was left", path);
    // The journal keeps what the tables held before, well formed or not.
    if (path.starts_with("QZSYS/.qzjournal/")) continue;
    auto was = before.find(path);
    if (was != before.end() && was->second == bytes) continue;
    t = table_file{};
    if (path.ends_with("TABL.LD4") && !loads(env, "/p/" + path, true, t)) {
      breach("a changed application table is not well formed", path);
    }
    if (path.find("QZTABTAB.") != std::string::npos && !loads(env, "/p/" + path, false, t)) {
      breach("a changed table of tables does not read", path);
    }
  }
}

}  // namespace
}  // namespace qz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz;
  using namespace qz::fuzz;
  ProductInput in;
  if (!split_product(data, size, in) || in.images.empty()) return 0;

  MemoryEnv env;
  env.set_variable("QZ_DRIVE_C", "/p");
  Bytes slots(kSlotSize * kSlotCount, ' ');
  for (std::size_t k = 0; k < in.images.size(); ++k) {
    const Bytes& image = in.images[k];
    if (image.size() > kImageSize) return 0;
    std::string prefix = prefix_of(k);
    Bytes file = encode_load_file(image.data(), static_cast<std::uint16_t>(image.size()), 0, 1, 0);
    if (!env.put_file("/p/QZSYS/QZ" + prefix + "TABL.LD4", file)) std::abort();
    unsigned number = image.size() >= 26 ? image[24] | (image[25] << 8) : 0;
    if ((in.registered >> k & 1) != 0 && number >= 1 && number <= kSlotCount) {
      set_slot(slots.data(), number, prefix.c_str());
    }
  }
  Bytes tables = encode_load_file(slots.data(), static_cast<std::uint16_t>(slots.size()), 0, 1, 0);
  if (!env.put_file("/p/QZSYS/QZTABTAB.LD4", tables) ||
      !env.put_file("/p/QZSYS/QZAPNAME.LD4", {'n', '\n'}) || !env.put_directory("/p/WORK")) {
    std::abort();
  }
  if ((in.runs & kCopyExists) != 0 && !env.put_file("/p/WORK/QZTABTAB.CPY", tables)) std::abort();
  if (!env.set_cwd("/p")) std::abort();

  std::vector<std::string> install_args{"QZTBLINS", "QA"};
  if ((in.runs & kNewNumberBits) != 0) {
    install_args.push_back("/N" + std::to_string(in.runs & kNewNumberBits));
  }
  if ((in.runs & kRedirected) != 0) install_args.push_back(">OUT.TXT");
  const std::string removed = prefix_of(in.images.size() > 1 ? 1 : 0);
  std::vector<std::string> remove_args{"QZTBLREM", removed};
  if ((in.runs & kRemoveByNumber) != 0) remove_args = {"QZTBLREM", "/N2", "/DC"};

  for (int pass = 0; pass < 2; ++pass) {
    Files before = env.files("/p");
    int status = run(env, install_main, install_args);
    check(env, before, status);
    if (status == 0) {
      static table_file t;
      t = table_file{};
      if (!loads(env, "/p/QZSYS/QZTABTAB.LD4", false, t)) breach("no table of tables");
      bool held = false;
      for (unsigned k = 1; k <= kSlotCount && 6 * k <= t.top; ++k) {
        held = held || slot_holds(t.image.data(), k, "QA", LetterCase::kExact);
      }
      if (!held) breach("an install that succeeded holds no slot");
    }
  }
  Files before = env.files("/p");
  check(env, before, run(env, remove_main, remove_args));
  journal_summary removal;
  {
    Dos dos(env);
    removal = read_journal_summary(dos, 'C');
  }
  if (removal.state == JournalState::kComplete && removal.command_line.starts_with("QZTBLREM")) {
    Files removed = env.files("/p");
    int status = run(env, undo_main, {"QZTBLUND"});
    check(env, removed, status);
    if (status != 0) breach("the undo of a complete journal failed");
    Files undone = product_files(env);
    std::erase_if(before, [](const auto& f) { return f.first.starts_with("QZSYS/.qzjournal/"); });
    if (undone != before) breach("the undo did not give every file back");
  }
  if (!env.set_cwd("/p/WORK")) std::abort();
  before = env.files("/p");
  check(env, before, run(env, delete_main, {"QZTBLDEL", prefix_of(2), "CPY"}));
  return 0;
}
