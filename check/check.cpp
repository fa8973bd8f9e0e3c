#include "check/check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "check/check_messages.h"
#include "lib/format/load_format.h"
#include "lib/platform/directory_lock.h"
#include "lib/rules/link.h"
#include "lib/rules/slots.h"
#include "lib/rules/validate.h"
#include "lib/table/walk.h"
#include "lib/tool/command_line.h"
#include "lib/tool/directory.h"
#include "lib/tool/journal.h"
#include "lib/tool/rule_words.h"
#include "lib/tool/undo_check.h"

namespace qz {
namespace {

using enum finding_kind;

constexpr char kTableOfTablesName[] = "QZTABTAB.LD4";
constexpr char kNamesFileName[] = "QZAPNAME.LD4";
constexpr std::size_t kNoTable = static_cast<std::size_t>(-1);

// ---- The lock, and who takes it.

// Whether this user may change the product: rewrite its table of tables and put new
// files into its directory. Only such a user takes the lock, so that someone who may
// only read the product can never hold up a run.
bool may_change_product(Dos& dos, const char* directory, const char* table_of_tables) {
  if (dos.access(table_of_tables, AccessMode::kWrite) != Access::kGranted) return false;
  std::string host = dos.host_path(directory);
  return !host.empty() && dos.env().may_write(host) == 0 && dos.may_lock_directory(directory);
}

// The product's lock, taken as the tools take it; the one place that knows what the
// lock is. true when held (until holder goes), or waived by QZ_NO_LOCK=1 on a file
// system without locks, as the tools go on then.
bool lock_product(Dos& holder, const char* directory) {
  Lock lock = holder.lock_directory(directory);
  return lock == Lock::kHeld || lock == Lock::kWaived;
}

// Every entry name of the product directory, hidden ones included, which the tools'
// search never delivers. false when the directory cannot be read.
bool list_directory(Dos& dos, const char* directory, std::vector<std::string>& names) {
  std::string host = dos.host_path(directory);
  return !host.empty() && dos.env().list(host, &names) == 0;
}

// A file of the product directory as a host command names it, quoted for the shell.
std::string host_command_path(Dos& dos, const char* directory, const std::string& name) {
  std::string path = dos.host_path(directory) + "/" + name;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// ---- Small pieces of text.

std::string number_of(unsigned n) { return std::to_string(n); }

std::string label(const checked_table& t) { return t.prefix + " (" + number_of(t.number) + ")"; }

// The words of a warning, which the tools print indented, without the indent.
std::string unindented(const std::string& s) { return s.rfind("  ", 0) == 0 ? s.substr(2) : s; }

std::string upper(std::string s) {
  upper_in_place(s.data());
  return s;
}

std::string table_file_name(const std::string& prefix) { return "QZ" + upper(prefix) + "TABL.LD4"; }

// "2", "2 and 7", "2, 7 and 9".
std::string listed(const std::vector<std::string>& items) {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) s += i + 1 == items.size() ? " and " : ", ";
    s += items[i];
  }
  return s;
}

std::string hex_byte(char byte) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(byte));
  return text;
}

// The table's name without the NULs or blanks that fill it up to 20 characters, and
// with control bytes as '?', as the tools print it.
std::string trimmed_name(const table_image& image) {
  std::string s = shown_name(image).text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// ---- One check.

// The references of one loaded table to other application numbers.
struct table_references {
  using field_id = std::pair<unsigned, unsigned>;  // file, field
  // Own fields that belong to a block of table n through a reference block.
  std::array<std::set<field_id>, kSlotCount + 1> fields_in;
  // Fields of table n that the table's regular blocks list.
  std::array<std::set<field_id>, kSlotCount + 1> lists;
  // Entries and reference blocks naming table n, placeholders left by a removal aside.
  std::array<unsigned, kSlotCount + 1> entries{};
  std::array<unsigned, kSlotCount + 1> reference_blocks{};
};

// A removal leaves a regular block that lists only (31, 1, 1), or a reference block
// (31, block 1), where all it took out would have left a gap; neither names an
// application.
bool is_placeholder(const block_entry& e, bool sole_entry) {
  return e.table == 31 && e.file == 1 && ((e.field == 1 && sole_entry) || e.field == 0);
}

table_references references_of(const table_file& t) {
  table_references r;
  const unsigned own = table_number(t.image);
  const block_starts starts = find_block_starts(t);
  for_each_field(t.image, [&](int file, int field, position d) {
    position b = block_at(starts, block_byte(t.image, d) & kBlockNumberBits);
    if (b == kNone || !is_reference_block(t, b)) return true;
    block_entry e;
    decode_entry(t, b, e);
    if (e.table != own && is_application_number(e.table)) {
      r.fields_in[e.table].insert({static_cast<unsigned>(file), static_cast<unsigned>(field)});
    }
    return true;
  });
  unsigned last_block = 0;
  for_each_member(t, [&](unsigned block, position, const block_entry& e) {
    bool first = block != last_block;
    last_block = block;
    if (e.table == own || !is_application_number(e.table)) return true;
    r.lists[e.table].insert({e.file, e.field});
    if (!is_placeholder(e, first && e.last != 0)) ++r.entries[e.table];
    return true;
  });
  for_each_block(t, [&](const BlockSpan& b) {
    if (!is_reference_block(t, b.begin)) return true;
    block_entry e;
    decode_entry(t, b.begin, e);
    if (e.table != own && is_application_number(e.table) && !is_placeholder(e, true)) {
      ++r.reference_blocks[e.table];
    }
    return true;
  });
  return r;
}

std::vector<block_entry> entries_of_block(const table_file& t, const BlockSpan& b) {
  std::vector<block_entry> entries;
  for_each_entry(t, b, [&](position, const block_entry& e) {
    entries.push_back(e);
    return true;
  });
  return entries;
}

bool same_member(const block_entry& a, const block_entry& b) {
  return a.table == b.table && a.file == b.file && a.field == b.field;
}

class checker {
 public:
  checker(Dos& dos, char drive, const std::string& drive_switch, const HostNotes& notes,
          product_check& c)
      : dos_(dos), drive_switch_(drive_switch), notes_(notes), c_(c) {
    build_path(table_of_tables_, kTableOfTablesTemplate, drive);
    std::memcpy(directory_, table_of_tables_, kNamePos - 1);
    build_path(names_file_, kTableOfTablesTemplate, drive);
    std::memcpy(names_file_ + kNamePos, kNamesFileName, kNameLength);
    build_path(search_path_.path, kTableTemplate, drive);
    c_.directory = directory_;
  }

  void run() {
    if (may_change_product(dos_, directory_, table_of_tables_)) {
      // Taking the lock would make the lock file, and the check makes no file.
      if (!has_lock_file(dos_.env(), dos_.host_path(directory_))) {
        c_.lock = Lock::kNoLockFile;
      } else {
        lock_holder_.emplace(dos_.env());
        c_.lock =
            lock_product(*lock_holder_, directory_) ? Lock::kHeld : Lock::kRefused;
      }
    }
    int handle = dos_.open(table_of_tables_, OpenMode::kRead);
    if (handle < 0) {
      c_.failure = printed(format_of(kCheckMessages, CheckMessage::kTableOfTablesMissing),
                           table_of_tables_);
      c_.failure_path = table_of_tables_;
      c_.failure_error = dos_.last_error();
      return;
    }
    std::vector<std::string> entries;
    if (!list_directory(dos_, directory_, entries)) {
      int error = dos_.last_error();
      dos_.close(handle);
      c_.failure = printed(format_of(kCheckMessages, CheckMessage::kDirectoryUnreadable),
                           directory_);
      c_.failure_path = directory_;
      c_.failure_error = error;
      return;
    }
    c_.checked = true;
    read_slots(handle);
    dos_.close(handle);
    load_tables();
    check_tables();
    std::vector<finding> slot_findings = check_slots();
    std::vector<finding> pair_findings = check_pairs();
    find_links();
    std::vector<finding> directory_findings = check_directory(entries);

    auto add = [&](const std::vector<finding>& found) {
      c_.findings.insert(c_.findings.end(), found.begin(), found.end());
    };
    add(slot_findings);
    for (const std::vector<finding>& found : table_findings_) add(found);
    add(pair_findings);
    add(directory_findings);
    add_undo_mends();
    for (const finding& f : c_.findings) {
      if (is_problem(f))
        ++c_.problems;
      else
        ++c_.notes;
    }
  }

 private:
  // ---- The table of tables.

  void read_slots(int handle) {
    // Slots beyond the file's data read as zero bytes, as the tools read them.
    slots_.image.fill(0);
    load_stop_keeper keeper;
    LoadResult r = read_load_file(dos_, handle, slots_.image, slots_.base, slots_.top,
                                  slots_.has_end, slots_.end_value, &keeper);
    if (r != kLoadRead) {
      note_table_refused(notes_, dos_, table_of_tables_, r, nullptr, keeper.stop,
                         dos_.last_error());
      unreadable_ = r == kLoadReadError ? "Table I/O Error" : "Table Format Error";
      return;
    }
    c_.slots_known = true;
    unsigned data = slots_.top > slots_.base ? slots_.top - slots_.base : 0;
    for (unsigned k = 1; k <= kSlotCount; ++k) {
      slot& s = c_.slots[k - 1];
      if (slot_offset(k) + 2 > data) continue;  // beyond the data
      s.bytes[0] = static_cast<char>(slots_.image[slot_offset(k)]);
      s.bytes[1] = static_cast<char>(slots_.image[slot_offset(k) + 1]);
      if (slot_is_free(slots_.image.data(), k)) {
        s.state = slot_state::kFree;
      } else if (is_dos_name_char(static_cast<unsigned char>(s.bytes[0])) &&
                 is_dos_name_char(static_cast<unsigned char>(s.bytes[1]))) {
        s.state = slot_state::kPrefix;
      } else {
        s.state = slot_state::kNotAPrefix;
      }
    }
  }

  bool installed(unsigned number) const {
    return c_.slots_known && is_application_number(number) && c_.slots[number - 1].state == slot_state::kPrefix;
  }
  bool not_installed(unsigned number) const {
    return c_.slots_known && is_application_number(number) &&
           (c_.slots[number - 1].state == slot_state::kFree ||
            c_.slots[number - 1].state == slot_state::kBeyondData);
  }
  bool slot_holds_prefix(unsigned k, const std::string& prefix) const {
    return c_.slots[k - 1].state == slot_state::kPrefix &&
           slot_holds(slots_.image.data(), k, prefix.c_str(), LetterCase::kIgnored);
  }
  std::string slot_prefix(unsigned k) const { return std::string(c_.slots[k - 1].bytes, 2); }

  std::vector<finding> check_slots() const {
    const std::string file = kTableOfTablesName;
    std::vector<finding> found;
    if (!c_.slots_known) {
      found.push_back({kTableOfTablesUnreadable, file, {unreadable_}, ""});
      return found;
    }
    unsigned usable = 0;
    while (usable < kSlotCount && c_.slots[usable].state != slot_state::kBeyondData) ++usable;
    if (usable < kSlotCount) {
      std::string held = usable == 0   ? "no slot"
                         : usable == 1 ? "slot 1 only"
                                       : "slots 1 to " + number_of(usable) + " only";
      found.push_back({kTableOfTablesShort, file, {held, number_of(usable + 1)}, ""});
    }
    for (unsigned k = 1; k <= kSlotCount; ++k) {
      if (c_.slots[k - 1].state != slot_state::kNotAPrefix) continue;
      found.push_back({kSlotNotAPrefix,
                       file,
                       {number_of(k), hex_byte(c_.slots[k - 1].bytes[0]), hex_byte(c_.slots[k - 1].bytes[1])},
                       remove_command(k)});
    }
    std::set<std::string> seen;
    for (unsigned k = 1; k <= kSlotCount; ++k) {
      if (c_.slots[k - 1].state != slot_state::kPrefix) continue;
      std::string prefix = upper(slot_prefix(k));
      if (!seen.insert(prefix).second) continue;
      std::vector<unsigned> holders;
      for (unsigned j = k; j <= kSlotCount; ++j) {
        if (slot_holds_prefix(j, prefix)) holders.push_back(j);
      }
      if (holders.size() < 2) continue;
      std::vector<std::string> numbers;
      for (unsigned j : holders) numbers.push_back(number_of(j));
      found.push_back({kPrefixInTwoSlots,
                       file,
                       {slot_prefix(k), listed(numbers)},
                       surplus_slots_command(prefix, holders)});
    }
    for (unsigned k = 1; k <= kSlotCount; ++k) {
      if (c_.slots[k - 1].state != slot_state::kPrefix) continue;
      std::string prefix = upper(slot_prefix(k));
      bool present = false;
      for (const checked_table& t : c_.tables) present = present || t.prefix == prefix;
      if (!present) {
        found.push_back({kSlotWithoutTable,
                         file,
                         {number_of(k), slot_prefix(k), table_file_name(prefix)},
                         remove_command(k)});
      }
    }
    return found;
  }

  // Frees every slot of prefix but the one its table's number names; "" when no
  // loaded table of that prefix carries the number of one of them.
  std::string surplus_slots_command(const std::string& prefix,
                                    const std::vector<unsigned>& holders) const {
    for (const checked_table& t : c_.tables) {
      if (t.prefix != prefix || !t.loaded) continue;
      bool held = false;
      for (unsigned k : holders) held = held || k == t.number;
      if (!held) return "";
      std::vector<std::string> commands;
      for (unsigned k : holders) {
        if (k != t.number) commands.push_back(remove_command(k));
      }
      return listed(commands);
    }
    return "";
  }

  // ---- Each table.

  void load_tables() {
    // The search prints nothing.
    table_services search{.dos = dos_, .out = nullptr, .indent_loading = false, .search = {}};
    if (!first_table(search, search_path_)) return;
    while (next_table(search, search_path_)) {
      c_.tables.emplace_back();
      table_findings_.emplace_back();
      load_table_at(search_path_.path, c_.tables.back(), table_findings_.back());
    }
  }

  // The tools' load checks, the table number and validation, on one table.
  void load_table_at(const char* path, checked_table& t, std::vector<finding>& found) {
    t.file = path + kNamePos;
    t.prefix = t.file.substr(2, 2);
    // A user who may change the product runs the tools as the check does; for any
    // other user a file that the owner may write is not the table's fault.
    if (c_.lock != Lock::kNotNeeded &&
        dos_.access(path, AccessMode::kWrite) != Access::kGranted) {
      found.push_back({kTableNoAccess, t.file, {}, write_permission_command(t.file)});
      note_file(notes_, dos_, path, dos_.last_error());
    }
    int handle = dos_.open(path, OpenMode::kRead);
    if (handle < 0) {
      found.push_back({kTableUnloadable, t.file, {"can't open file"}, ""});
      note_file(notes_, dos_, path, dos_.last_error());
      return;
    }
    const char* fault = nullptr;
    load_stop stop;
    LoadResult r = read_table(dos_, handle, t.record, &fault, &stop);
    int error = dos_.last_error();
    dos_.close(handle);
    if (r != kLoadRead) {
      note_table_refused(notes_, dos_, path, r, fault, stop, error);
      std::string why = r == kLoadReadError ? "Table I/O Error" : "Table Format Error";
      if (fault != nullptr) why += std::string(" (") + fault + ")";
      found.push_back({kTableUnloadable, t.file, {why}, ""});
      return;
    }
    t.loaded = true;
    index_blocks(t.record);
    t.number = table_number(t.record.image);
    t.name = trimmed_name(t.record.image);
    if (!is_application_number(t.number))
      found.push_back({kNumberOutOfRange, t.file, {number_of(t.number)}, ""});
    table_file copy = t.record;
    rule_event_keeper told;
    t.valid = validate_table(copy, 0, &told);
    for (const rule_event& e : told.events) {
      // A warning's words are indented as the tools print them; a finding is not.
      if (is_rule_error(e.kind)) {
        found.push_back({kTableInvalid, t.file, {rule_text(e)}, ""});
      } else {
        found.push_back({kTableWarning, t.file, {unindented(rule_text(e))}, ""});
      }
    }
  }

  // Slots, numbers and references to numbers that are not installed, table by table.
  void check_tables() {
    references_.resize(c_.tables.size());
    for (checked_table& t : c_.tables) {
      // The slot of its number when that holds its prefix, else the first that does.
      for (unsigned k = 1; c_.slots_known && k <= kSlotCount; ++k) {
        if (slot_holds_prefix(k, t.prefix) && (t.slot == 0 || (t.loaded && k == t.number))) {
          t.slot = k;
        }
      }
    }
    for (std::size_t i = 0; i < c_.tables.size(); ++i) {
      checked_table& t = c_.tables[i];
      std::vector<finding>& found = table_findings_[i];
      // A table installed in a slot that is not its number gets that number from an
      // install with /N, which mends a number out of range or shared with another too.
      const std::string renumber = c_.slots_known && t.slot != 0 && t.loaded && t.number != t.slot
                                       ? install_command(t.prefix, " /N" + number_of(t.slot))
                                       : "";
      for (finding& f : found) {
        if (f.kind == kNumberOutOfRange) f.mend = renumber;
      }
      if (c_.slots_known) {
        if (t.slot == 0) {
          found.push_back({kTableNotInstalled, t.file, {t.prefix}, ""});
        } else if (!renumber.empty()) {
          found.push_back(
              {kNumberNotItsSlot, t.file, {number_of(t.number), t.prefix, number_of(t.slot)},
               renumber});
        }
      }
      if (!t.loaded || !is_application_number(t.number)) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (c_.tables[j].loaded && c_.tables[j].number == t.number) {
          found.push_back(
              {kNumberOfAnotherTable, t.file, {number_of(t.number), c_.tables[j].file}, renumber});
          break;
        }
      }
      references_[i] = references_of(t.record);
      if (!c_.slots_known) continue;
      for (unsigned n = 1; n <= kSlotCount; ++n) {
        unsigned entries = references_[i].entries[n];
        unsigned blocks = references_[i].reference_blocks[n];
        if ((entries == 0 && blocks == 0) || !not_installed(n)) continue;
        std::vector<std::string> what;
        if (entries > 0) what.push_back(counted(entries, "entry", "entries"));
        if (blocks > 0) what.push_back(counted(blocks, "reference block", "reference blocks"));
        // A table that carries the number and is not installed may be waiting for its
        // install, or be what a removal left; only the user knows which.
        std::size_t carrier = table_numbered(n);
        std::string mend = remove_command(n);
        if (carrier != kNoTable && c_.tables[carrier].slot == 0) {
          mend = install_command(c_.tables[carrier].prefix, "") + " or " + mend;
        }
        found.push_back({kNumberNotInstalled, t.file, {number_of(n), listed(what)}, mend});
      }
    }
    for (checked_table& t : c_.tables) {
      t.linked = t.slot != 0 && t.valid && is_application_number(t.number) && !number_shared(t.number);
    }
  }

  // The first loaded table that carries number n, or kNoTable.
  std::size_t table_numbered(unsigned n) const {
    for (std::size_t i = 0; i < c_.tables.size(); ++i) {
      if (c_.tables[i].loaded && c_.tables[i].number == n) return i;
    }
    return kNoTable;
  }
  bool number_shared(unsigned n) const {
    int carriers = 0;
    for (const checked_table& t : c_.tables) carriers += t.loaded && t.number == n ? 1 : 0;
    return carriers > 1;
  }

  // ---- Pairs of installed applications.

  std::vector<finding> check_pairs() {
    std::vector<finding> found;
    for (std::size_t a = 0; a < c_.tables.size(); ++a) {
      for (std::size_t b = a + 1; b < c_.tables.size(); ++b) {
        if (!c_.tables[a].linked || !c_.tables[b].linked) continue;
        std::size_t before = found.size();
        check_direction(c_.tables[a], c_.tables[b], found);
        check_direction(c_.tables[b], c_.tables[a], found);
        pair_problems_[{a, b}] = static_cast<unsigned>(found.size() - before);
      }
    }
    return found;
  }

  // What link_tables(p, q) would change in q, run on a copy of q.
  void check_direction(const checked_table& p, const checked_table& q,
                       std::vector<finding>& found) {
    table_file copy = q.record;
    rule_event_keeper told;
    bool linked = link_tables(p.record, copy, &told);
    const table_file& before = q.record;
    const std::string mend = install_command(q.prefix, "");

    // Entries that went into q's blocks, block by block: linking adds blocks only
    // behind q's own, so block n of the copy is block n of q.
    std::vector<BlockSpan> copy_blocks;
    for_each_block(copy, [&](const BlockSpan& b) {
      copy_blocks.push_back(b);
      return true;
    });
    for_each_block(before, [&](const BlockSpan& b) {
      if (is_reference_block(before, b.begin)) return true;
      if (b.number > copy_blocks.size()) return false;
      std::vector<block_entry> had = entries_of_block(before, b);
      std::vector<bool> matched(had.size(), false);
      for (const block_entry& e : entries_of_block(copy, copy_blocks[b.number - 1])) {
        bool found_it = false;
        for (std::size_t k = 0; k < had.size() && !found_it; ++k) {
          if (!matched[k] && same_member(had[k], e)) matched[k] = found_it = true;
        }
        if (found_it) continue;
        found.push_back(
            {kMissingEntry,
             q.file,
             {label(p), number_of(e.file), number_of(e.field), number_of(b.number), label(q)},
             mend});
      }
      return true;
    });
    // Reference blocks appended to q, each for the field whose block byte now names it.
    std::map<unsigned, std::pair<int, int>> owner;  // new block -> file, field
    for_each_field(copy.image, [&](int file, int field, position d) {
      unsigned blk = block_byte(copy.image, d) & kBlockNumberBits;
      if (static_cast<int>(blk) > before.block_count) owner[blk] = {file, field};
      return true;
    });
    for (std::size_t k = static_cast<std::size_t>(before.block_count); k < copy_blocks.size();
         ++k) {
      block_entry e;
      decode_entry(copy, copy_blocks[k].begin, e);
      auto [file, field] = owner[copy_blocks[k].number];
      found.push_back({kMissingReferenceBlock,
                       q.file,
                       {label(q), number_of(static_cast<unsigned>(file)),
                        number_of(static_cast<unsigned>(field)), number_of(e.file), label(p)},
                       mend});
    }
    for (const rule_event& e : told.events) {
      if (e.kind != RuleEvent::kBlockReferenceIncorrect) continue;
      found.push_back(
          {kIncorrectReference,
           q.file,
           {label(q), number_of(e.file), number_of(e.field), number_of(e.listing_block), label(p),
            number_of(e.block), number_of(e.other_table), number_of(e.other_block)},
           ""});
    }
    if (!linked && !told.events.empty()) {
      found.push_back(
          {kLinkStops, p.file, {label(p), label(q), rule_text(told.events.back())}, ""});
    }
  }

  // ---- Links for the graph.

  void find_links() {
    for (std::size_t a = 0; a < c_.tables.size(); ++a) {
      const checked_table& ta = c_.tables[a];
      if (!ta.loaded || !is_application_number(ta.number)) continue;
      for (std::size_t b = a + 1; b < c_.tables.size(); ++b) {
        const checked_table& tb = c_.tables[b];
        if (!tb.loaded || !is_application_number(tb.number) || tb.number == ta.number) continue;
        const table_references& ra = references_[a];
        const table_references& rb = references_[b];
        std::set<table_references::field_id> of_a = ra.fields_in[tb.number];
        of_a.insert(rb.lists[ta.number].begin(), rb.lists[ta.number].end());
        std::set<table_references::field_id> of_b = rb.fields_in[ta.number];
        of_b.insert(ra.lists[tb.number].begin(), ra.lists[tb.number].end());
        unsigned fields = static_cast<unsigned>(of_a.size() + of_b.size());
        auto problems = pair_problems_.find({a, b});
        unsigned found = problems == pair_problems_.end() ? 0 : problems->second;
        if (fields > 0 || found > 0) c_.links.push_back({a, b, fields, found});
      }
    }
    for (unsigned n = 1; n <= kSlotCount; ++n) {
      if (table_numbered(n) != kNoTable) continue;
      named_number named{n, installed(n) ? slot_prefix(n) : "", {}};
      for (std::size_t i = 0; i < c_.tables.size(); ++i) {
        const checked_table& t = c_.tables[i];
        if (!t.loaded || !is_application_number(t.number)) continue;
        unsigned count = references_[i].entries[n] + references_[i].reference_blocks[n];
        if (count > 0) named.named_by.push_back({i, count});
      }
      if (!named.named_by.empty() || !named.prefix.empty()) c_.named_numbers.push_back(named);
    }
    for (const std::vector<finding>& found : table_findings_) {
      for (const finding& f : found) {
        if (!is_problem(f)) continue;
        for (checked_table& t : c_.tables) t.problems += t.file == f.file ? 1 : 0;
      }
    }
  }

  // ---- The rest of the directory.

  std::vector<finding> check_directory(std::vector<std::string> entries) {
    std::vector<finding> found;
    check_journal(found);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      std::string rewritten = temporary_file_of(entry);
      if (rewritten.empty()) continue;
      found.push_back(
          {kTemporaryFile, entry, {rewritten}, "rm " + host_command_path(dos_, directory_, entry)});
    }
    if (dos_.access(names_file_, AccessMode::kExists) == Access::kGranted) {
      found.push_back({kNamesFilePresent, kNamesFileName, {}, ""});
    }
    return found;
  }

  // What the run journal says of the last run of QZTBLINS or QZTBLREM.
  void check_journal(std::vector<finding>& found) {
    const std::string file = kJournalFolderName;
    const std::string undo = undo_command();
    journal_summary j = read_journal_summary(dos_, directory_[kDrivePos]);
    switch (j.state) {
      case JournalState::kNone:
        return;
      case JournalState::kIncomplete:
        found.push_back({kInterruptedRun, file, {j.command_line}, undo});
        return;
      case JournalState::kUndoing:
        found.push_back({kInterruptedUndo, file, {j.command_line}, undo});
        return;
      case JournalState::kUnreadable:
        found.push_back({kJournalUnreadable, file, {}, ""});
        return;
      case JournalState::kComplete:
        // Where QZTBLUND would refuse, why, in its words.
        if (undo_decision d = decide_last_undo(); d.verdict != UndoVerdict::kPossible) {
          bool lacks = d.verdict == UndoVerdict::kJournalLacks;
          found.push_back(
              {lacks ? kUndoJournalLacks : kUndoRefused, file, {j.command_line, d.why}, ""});
          return;
        }
        found.push_back({kUndoableRun,
                         file,
                         {j.command_line, j.changed.empty() ? "nothing" : listed(j.changed)},
                         ""});
        return;
    }
  }

  // QZTBLUND's verdict on undoing the complete journal's run.
  undo_decision decide_last_undo() {
    journal_place p(dos_, nullptr, directory_[kDrivePos]);
    journal_record r;
    std::string text;
    if (read_record(p, &r, &text) != ReadRecord::kRead) return {};
    return decide_undo(p, r);
  }

  // The file that a hidden temporary file ".NAME.pid.n.tmp" was to replace, or "" when
  // the name is not of that form.
  static std::string temporary_file_of(const std::string& entry) {
    const std::string tail = ".tmp";
    if (entry.size() < 1 + tail.size() || entry[0] != '.' ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) {
      return "";
    }
    std::string rest = entry.substr(1, entry.size() - 1 - tail.size());  // NAME.pid.n
    for (int part = 0; part < 2; ++part) {
      std::size_t dot = rest.rfind('.');
      if (dot == std::string::npos || dot + 1 == rest.size()) return "";
      for (std::size_t i = dot + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return "";
      }
      rest.resize(dot);
    }
    return is_dos_83_name(rest) ? rest : "";
  }

  // ---- Mending commands.

  // A problem in a file's own bytes that nothing else mends is mended by QZTBLUND where
  // it would give the file its content from before the journal's run now (QZTBLUND
  // refuses to undo a run whose files changed since, so then it mends nothing).
  void add_undo_mends() {
    std::vector<std::string> restored = files_undo_puts_back(dos_, directory_[kDrivePos]);
    for (std::string& name : restored) name = upper(name);
    for (finding& f : c_.findings) {
      if (!f.mend.empty() || !is_problem(f) || !is_in_own_bytes(f.kind)) continue;
      if (std::find(restored.begin(), restored.end(), upper(f.file)) != restored.end()) {
        f.mend = undo_command();
      }
    }
  }
  static bool is_in_own_bytes(finding_kind kind) {
    switch (kind) {
      case kTableOfTablesUnreadable:
      case kTableOfTablesShort:
      case kSlotNotAPrefix:
      case kPrefixInTwoSlots:
      case kTableUnloadable:
      case kNumberOutOfRange:
      case kTableInvalid:
      case kTableWarning:
      case kNumberNotItsSlot:
      case kNumberOfAnotherTable:
        return true;
      default:
        return false;
    }
  }

  std::string undo_command() const { return "QZTBLUND" + drive_switch_; }
  std::string write_permission_command(const std::string& name) const {
    return "chmod u+w " + host_command_path(dos_, directory_, name);
  }

  // A prefix may hold characters a shell reads (& ( ' $ ...): quoted, the mend stays
  // one command to paste.
  std::string install_command(const std::string& prefix, const std::string& number) const {
    return "QZTBLINS " + shell_word(prefix) + number + drive_switch_;
  }
  std::string remove_command(unsigned number) const {
    return "QZTBLREM /N" + number_of(number) + drive_switch_;
  }

  Dos& dos_;
  std::optional<Dos> lock_holder_;  // holds the lock, when taken, while the check runs
  const std::string drive_switch_;
  const HostNotes& notes_;
  product_check& c_;
  char table_of_tables_[kPathSize] = {};
  char directory_[kPathSize] = {};
  char names_file_[kPathSize] = {};
  table_file search_path_;  // only its path: the search's pattern and found names
  table_file slots_;        // the table of tables as read
  std::string unreadable_;  // the load error of the table of tables
  std::vector<std::vector<finding>> table_findings_;  // one list per table
  std::vector<table_references> references_;          // per table, when loaded
  std::map<std::pair<std::size_t, std::size_t>, unsigned> pair_problems_;
};

}  // namespace

product_check check_product(Dos& dos, char drive, const std::string& drive_switch,
                            const HostNotes& notes) {
  product_check c;
  checker(dos, drive, drive_switch, notes, c).run();
  return c;
}

std::string summary_line(const product_check& c) {
  unsigned tables = static_cast<unsigned>(c.tables.size());
  unsigned installed = 0;
  for (const checked_table& t : c.tables) installed += t.slot != 0 ? 1 : 0;
  std::string line = printed(tables == 1 ? format_of(kCheckMessages, CheckMessage::kSummaryTable)
                                         : format_of(kCheckMessages, CheckMessage::kSummaryTables),
                             c.directory.c_str(), tables);
  if (c.slots_known)
    line += printed(format_of(kCheckMessages, CheckMessage::kSummaryInstalled), installed);
  line += printed(c.problems == 1 ? format_of(kCheckMessages, CheckMessage::kSummaryProblem)
                                  : format_of(kCheckMessages, CheckMessage::kSummaryProblems),
                  c.problems);
  line += printed(c.notes == 1 ? format_of(kCheckMessages, CheckMessage::kSummaryNote)
                               : format_of(kCheckMessages, CheckMessage::kSummaryNotes),
                  c.notes);
  switch (c.lock) {
    case Lock::kHeld:
      return line + text_of(kCheckMessages, CheckMessage::kSummaryLocked);
    case Lock::kNotNeeded:
      return line + text_of(kCheckMessages, CheckMessage::kSummaryLockNotNeeded);
    case Lock::kNoLockFile:
      return line + text_of(kCheckMessages, CheckMessage::kSummaryNoLockFile);
    case Lock::kRefused:
    case Lock::kWaived:
    case Lock::kUnsupported:
      break;
  }
  return line + text_of(kCheckMessages, CheckMessage::kSummaryLockNotTaken);
}

}  // namespace qz
