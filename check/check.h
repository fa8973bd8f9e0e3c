// QZTBLCHK's checks of one product directory d:\QZSYS: the table of tables, every
// application table that the directory search delivers, the slots against the
// tables, the links between every two installed applications, and what killed runs
// leave behind. The tables are read with the tools' own load checks and examined
// with the install tool's own validate_table and link_tables, run on copies, so that
// a finding says exactly what the tools would refuse or change; nothing is changed
// and nothing is written.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "check/findings.h"
#include "lib/platform/dos.h"
#include "lib/table/table_image.h"
#include "lib/table/table_of_tables.h"
#include "lib/tool/host_note.h"

namespace qz {


enum class slot_state {
  kFree,        // two spaces
  kPrefix,      // two DOS name characters
  kNotAPrefix,  // anything else
  kBeyondData,  // bytes 0 and 1 lie beyond the file's data: the tools can store nothing there
};

struct slot {
  slot_state state = slot_state::kBeyondData;
  char bytes[2] = {};
};

struct checked_table {
  std::string file;       // its name, as the search delivered it ("QZARTABL.LD4")
  std::string prefix;     // characters 3 and 4 of the name
  bool loaded = false;    // passed the load checks
  bool valid = false;     // and validate_table
  unsigned number = 0;    // table_number, when loaded
  std::string name;       // table_name without the NULs or blanks after it, when loaded
  unsigned slot = 0;      // the slot that holds its prefix, 0 when none does
  bool linked = false;    // its links with the other installed tables were checked
  unsigned problems = 0;  // problems about this table alone
  table_file record;      // the table as loaded and indexed
};

// Two tables that share blocks.
struct table_link {
  std::size_t a = 0;  // indices into product_check::tables, a < b
  std::size_t b = 0;
  unsigned fields = 0;    // fields of either that belong to a block of the other
  unsigned problems = 0;  // problems found by linking the two
};

// An application number that tables name but that no loaded table carries.
struct named_number {
  unsigned number = 0;
  std::string prefix;  // the prefix in its slot when installed, else ""
  // Which tables name it (indices into product_check::tables), with how many entries
  // and reference blocks.
  std::vector<std::pair<std::size_t, unsigned>> named_by;
};

struct product_check {
  bool checked = false;   // false: nothing could be checked, and failure says why
  std::string failure;    // that line, its line end included
  std::string failure_path;  // the DOS path it is about, and why the host refused it
  int failure_error = 0;
  std::string directory;  // "C:\QZSYS"
  // Whether the check held the product's lock while it read: kHeld, so no run was
  // half-way; kNotNeeded, this user may not change the product and takes no lock;
  // kNoLockFile, no run is under way; kRefused, the lock could not be taken.
  Lock lock = Lock::kNotNeeded;
  bool slots_known = false;            // the table of tables was read
  std::array<slot, kSlotCount> slots;  // slot k at k - 1
  std::vector<checked_table> tables;   // in the order of the search
  std::vector<table_link> links;
  std::vector<named_number> named_numbers;  // by number
  // Table of tables first, then the tables in the order of the search, then the
  // pairs of installed applications, then the rest of the directory.
  std::vector<finding> findings;
  unsigned problems = 0;
  unsigned notes = 0;
};

// Checks the product directory of drive `drive` through dos. When this user may
// change the product, the check holds the product's lock while it reads (waiting for
// a run that holds it first). drive_switch is what the mending commands carry to name
// the drive (" /DE"), "" for none. Each table that the tools could not load gets its
// note in notes, as the tools' messages do.
product_check check_product(Dos& dos, char drive, const std::string& drive_switch,
                            const HostNotes& notes = {});

// The summary line, without a line end: "C:\QZSYS: 2 problems, 1 note; checked under
// the product's lock."
std::string summary_line(const product_check& c);

}  // namespace qz
