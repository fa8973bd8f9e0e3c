#include "install/install_tool.h"

#include <cstring>
#include <string>

#include "lib/tool/command_line.h"
#include "lib/tool/run_lock.h"
#include "install/link.h"
#include "lib/format/load_format.h"
#include "lib/table/table_of_tables.h"
#include "install/validate.h"

namespace qz {
namespace {

bool take_switch(install_run& r, const char* arg, std::size_t length) {
  if (is_switch(arg, 'D')) {
    if (length != 3 || r.drive != 0) return false;
    r.drive = dos_upper(arg[2]);
    return true;
  }
  if (is_switch(arg, 'N')) {
    int value = application_number(arg + 2);
    if (value < 0 || r.requested != 0) return false;
    r.requested = static_cast<std::uint16_t>(value);
    return true;
  }
  return false;
}

// A later redirection replaces an earlier one.
bool take_redirection(install_run& r, const char* arg) {
  r.append = arg[1] == '>';
  r.output_name = arg + (r.append ? 2 : 1);
  r.redirected = true;
  return true;
}

bool take_prefix(install_run& r, char* arg, std::size_t length) {
  if (length != 2 || r.prefix != nullptr) return false;
  if (!is_dos_name(arg)) return false;  // the prefix becomes part of a path
  upper_in_place(arg);
  r.prefix = arg;
  return true;
}

void print_usage(std::FILE* out) {
  std::fprintf(out, "Usage: QZTBLINS xx /Dd /N#\n");
  std::fprintf(out, " where xx is the application prefix and, optionally,\n");
  std::fprintf(out, " d is drive of application, # is application number\n");
}

// Compares two paths ignoring the case of a to z.
bool same_path(const char* a, const char* b) {
  for (std::size_t i = 0; i < kPathSize; ++i) {
    if (dos_upper(a[i]) != dos_upper(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// Claims the number in the table of tables behind handle, writes a claimed slot back,
// closes the table of tables and, unless the claim was refused or not written,
// deletes the application-names file. false to end the run with status 1.
bool claim_number(install_run& r, int handle) {
  std::uint16_t number = r.requested != 0 ? r.requested : table_number(r.application.image);
  int claimed = register_application(r, handle, r.other, number);
  if (claimed == 1 && write_table_of_tables(r.services, handle, r.other) == 0) {
    std::fprintf(r.out(), "Unable to rewrite %s.\n", r.table_of_tables_path);
    claimed = -1;
  }
  r.dos.close(handle);
  if (claimed < 0) return false;
  delete_names_file(r.services, r.table_of_tables_path);
  return true;
}

// Validates the other table just loaded through handle, links it with the own table
// both ways and writes it back when it changed. 0 when it could not be linked or
// written; a table that fails validation is left alone without changing the result.
int link_other_table(install_run& r, int handle) {
  table_file& own = r.application;
  table_file& other = r.other;
  index_blocks(other);
  if (!validate_table(other, 0, r.out())) return 1;
  unsigned number = table_number(other.image);
  // Entries hold five bits of table number, and 0 names no application.
  if (number == 0 || number > kSlotCount) {
    std::fprintf(r.out(), "Table: %.20s Number: %u. Table number is not between 1 and 31.\n",
                 table_name(other.image), number);
    return 0;
  }
  // Linking two tables that carry one number would corrupt both.
  if (number == table_number(own.image)) {
    std::fprintf(r.out(), "Table: %.20s Number: %u. Same table number as %.20s.\n",
                 table_name(other.image), number, table_name(own.image));
    return 0;
  }
  if (!link_tables(own, other, r.out()) || !link_tables(other, own, r.out())) return 0;
  return rewrite_table(r.services, handle, other);
}

// Links the own table with every other application table of the product directory.
// 0 when the search found none or some table was not linked or written.
int link_other_tables(install_run& r) {
  if (first_table(r.services, r.other) == 0) {
    std::fprintf(r.out(), "No file match in subdirectory %.1s:\\QZSYS\n", &r.drive);
    return 0;
  }
  int complete = 1;
  while (next_table(r.services, r.other)) {
    if (same_path(r.other.path, r.application.path)) continue;
    int handle = -1;
    if (load_table(r.services, r.other, r.other.path, &handle) == 0) {
      complete = 0;
      continue;
    }
    if (link_other_table(r, handle) == 0) complete = 0;
    r.dos.close(handle);
  }
  return complete;
}

}  // namespace

int parse_install_arguments(install_run& r, int argc, char** argv) {
  r.redirected = false;
  if (argc - 1 < 1 || argc - 1 > 4) return 0;
  r.prefix = nullptr;
  r.drive = 0;
  r.requested = 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    std::size_t length = std::strlen(arg);
    if (length < 2) return 0;
    bool taken = arg[0] == '/'   ? take_switch(r, arg, length)
                 : arg[0] == '>' ? take_redirection(r, arg)
                                 : take_prefix(r, arg, length);
    if (!taken) return 0;
  }
  if (r.prefix == nullptr) return 0;
  if (r.drive == 0) r.drive = static_cast<char>('A' + r.dos.current_drive() - 1);
  return 1;
}

void open_output_stream(install_run& r) {
  r.services.out = r.standard_output;
  if (!r.redirected) return;
  std::string path;
  if (r.drive != 0) path = std::string{r.drive, ':'};
  path += r.output_name;
  std::FILE* file = r.dos.open_text(path.c_str(), r.append);
  if (file == nullptr) {
    std::fprintf(r.standard_output, "Error opening redirected output file.\n");
    r.redirected = false;
    return;
  }
  r.services.out = file;
}

int register_application(install_run& r, int handle, table_file& t, std::uint16_t number) {
  // Slots beyond the file's data read as zero bytes: neither free nor anyone's.
  t.image.fill(0);
  if (read_load_file(r.dos, handle, t.image, t.base, t.top, t.has_end, t.end_value) != kLoadRead) {
    std::fprintf(r.out(), "Can't read %s\n", r.table_of_tables_path);
    return -1;
  }
  if (number == 0 || number > kSlotCount) {
    std::fprintf(r.out(), "Application %.2s: table number %u is not between 1 and 31.\n", r.prefix,
                 unsigned{number});
    return -1;
  }
  std::uint8_t* slots = t.image.data();
  for (unsigned k = 1; k <= kSlotCount; ++k) {
    if (k != number && slot_holds(slots, k, r.prefix, LetterCase::kExact)) {
      print_conflict(r, r.prefix, k, r.prefix);
      return -1;
    }
  }
  if (slot_is_free(slots, number)) {
    set_slot(slots, number, r.prefix);
    return 1;
  }
  if (slot_holds(slots, number, r.prefix, LetterCase::kIgnored)) return 0;
  print_conflict(r, reinterpret_cast<const char*>(slots + slot_offset(number)), number, r.prefix);
  return -1;
}

void print_conflict(const install_run& r, const char* holder, unsigned number, const char* prefix) {
  std::fprintf(r.out(),
               "Use QZTBLREM to remove application %.2s, number %u, before installing %.2s\n",
               holder, number, prefix);
}

int install_application(install_run& r, int argc, char** argv) {
  if (!parse_install_arguments(r, argc, argv)) {
    open_output_stream(r);
    print_usage(r.out());
    return 1;
  }
  open_output_stream(r);
  build_tool_paths(r.application, r.other, r.table_of_tables_path, r.drive, r.prefix);
  // Runs on one product directory take turns: the lock holds until dos goes, after
  // the last write. A directory that cannot be locked is as good as missing, unless
  // its file system has no locks at all, which is said as such.
  char product_directory[kPathSize] = {};
  std::memcpy(product_directory, r.table_of_tables_path, kNamePos - 1);
  Lock lock = lock_run_directory(r.dos, product_directory, product_directory, r.out());
  if (lock == Lock::kUnsupported) return 1;
  int tables = -1;
  if (lock != Lock::kRefused) tables = r.dos.open(r.table_of_tables_path, OpenMode::kReadWrite);
  if (tables < 0) {
    std::fprintf(r.out(), "File: %s missing or no access.\n", r.table_of_tables_path);
    return 1;
  }
  std::fprintf(r.out(), "\nInstalling %.2s Table\n", r.prefix);
  int own = -1;
  if (load_table(r.services, r.application, r.application.path, &own) == 0) {
    r.dos.close(tables);
    return 1;
  }
  if (!claim_number(r, tables)) {
    r.dos.close(own);
    return 1;
  }
  index_blocks(r.application);
  // An own table that fails validation is linked with nothing: no success either.
  int result = 0;
  if (validate_table(r.application, r.requested, r.out()) == 0 || link_other_tables(r) == 0) {
    result = 1;
  }
  if (rewrite_table(r.services, own, r.application) == 0) result = 1;
  r.dos.close(own);
  return result;
}

int install_main(int argc, char** argv, Dos& dos, std::FILE* standard_output) {
  install_run run(dos, standard_output);
  int status = install_application(run, argc, argv);
  if (run.redirected) std::fclose(run.services.out);
  return status;
}

}  // namespace qz
