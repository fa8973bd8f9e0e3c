#include "delete/delete_tool.h"

#include <array>
#include <cstring>

#include "delete/delete_messages.h"
#include "lib/tool/command_line.h"
#include "lib/tool/help.h"
#include "lib/tool/host_note.h"
#include "lib/tool/run_lock.h"
#include "lib/format/load_format.h"
#include "lib/rules/slots.h"
#include "lib/table/table_of_tables.h"
#include "lib/table/table_image.h"

namespace qz {

using enum DeleteMessage;

namespace {

constexpr program_help kHelp = {
    "QZTBLDEL",
    "QZTBLDEL frees the slot of application xx in QZTABTAB.yyy, a copy of the table\n"
    "of tables in the current directory. When there is no such copy yet, it is made\n"
    "from the installed table of tables d:\\QZSYS\\QZTABTAB.LD4. The application-names\n"
    "file QZAPNAME.yyy of the current directory is deleted; no application table is\n"
    "touched.\n",
    "  QZTBLDEL xx yyy [/Dd]\n",
    "  xx         the application prefix, two letters or digits\n"
    "  yyy        the extension of the copy, one to three letters or digits:\n"
    "             QZTBLDEL IN BAK writes QZTABTAB.BAK\n"
    "  /Dd        the drive d of the installed table of tables (default: the current\n"
    "             drive)\n",
    1,
    true,
    nullptr,
    true,
    true,
    "  0  the slot was freed and the copy written\n"
    "  1  something was refused or failed, and a message names it; also a command\n"
    "     line that it does not take, and messages that could not be written\n",
    "  cd /srv/qz/WORK && QZ_DRIVE_C=/srv/qz QZTBLDEL IN BAK\n",
};

struct delete_run {
  Dos& dos;
  Output* out;
  HostNotes notes;
  char source[kPathSize] = {};  // the table of tables read: the copy, or the installed one
  char* prefix = nullptr;
  char* extension = nullptr;
  bool has_drive = false;
  char drive = 0;  // NUL for a bare /D
  std::array<std::uint8_t, kImageSize> image = {};
  std::uint16_t base = 0;
  std::uint16_t top = 0;
  std::uint16_t length = 0;
  std::uint16_t end_value = 0;
};

// "QZTABTAB.   " or "QZAPNAME.   " with the extension over characters 9 to 11.
void local_name(char (&name)[13], const char* stem, const char* extension) {
  std::memcpy(name, stem, 8);
  std::memcpy(name + 8, ".   ", 5);
  std::memcpy(name + 9, extension, std::strlen(extension));
}

[[nodiscard]] bool parse_delete_arguments(delete_run& r, int argc, char** argv) {
  if (argc < 3 || argc > 4) return false;
  r.prefix = argv[1];
  r.extension = argv[2];
  if (argc == 4) {
    const char* d = argv[3];
    if (!is_switch(d, 'D')) return false;
    r.has_drive = true;
    r.notes.drive_named = true;
    r.drive = dos_upper(d[2]);
  }
  // Only characters of DOS file names: a separator in either would change which file
  // is written.
  if (std::strlen(r.prefix) != 2 || !is_dos_name(r.prefix)) return false;
  upper_in_place(r.prefix);
  if (std::strlen(r.extension) > 3 || !is_dos_name(r.extension)) return false;
  upper_in_place(r.extension);
  return true;
}

// A read handle of the copy, else of the installed table of tables, its path in
// r.source; -1 when neither can be found or opened.
[[nodiscard]] int open_source_table(delete_run& r) {
  char local[13];
  local_name(local, "QZTABTAB", r.extension);
  const char* source = local;
  char installed[] = "x:\\QZSYS\\QZTABTAB.LD4";
  Access access = r.dos.access(local, AccessMode::kExists);
  if (access != Access::kGranted && access != Access::kDenied) {
    if (r.has_drive) {
      installed[0] = r.drive;  // a bare /D empties the path
      source = installed;
    } else {
      source = installed + 2;
    }
  }
  std::snprintf(r.source, sizeof r.source, "%s", source);
  if (access == Access::kDenied) return -1;
  if (source != local && r.dos.access(source, AccessMode::kExists) != Access::kGranted) return -1;
  return r.dos.open(source, OpenMode::kRead);
}

// false after the message that says why the source could not be read.
[[nodiscard]] bool read_source_table(delete_run& r, int handle) {
  std::uint16_t has_end = 0;
  r.end_value = 0;
  load_stop_keeper keeper;
  LoadResult read =
      read_load_file(r.dos, handle, r.image, r.base, r.top, has_end, r.end_value, &keeper);
  if (read == kLoadRead) return true;
  int error = r.dos.last_error();
  if (read == kLoadReadError) {
    put(r.out, text_of(kDeleteMessages, kCantReadTable));
  } else {
    put(r.out, text_of(kDeleteMessages, kNotLoadFormat));
  }
  note_table_refused(r.notes, r.dos, r.source, read, nullptr, keeper.stop, error);
  return false;
}

// Whether a slot held the prefix (the first one that does is freed).
[[nodiscard]] bool clear_application_slot(delete_run& r) {
  unsigned k = first_slot_holding(r.image.data(), r.length / kSlotSize, r.prefix, LetterCase::kExact);
  if (k == 0) return false;
  free_slot(r.image.data(), k);
  return true;
}

// A read-write handle of the copy, made when it is missing, its name in name; -1 when
// refused.
[[nodiscard]] int create_target_table(delete_run& r, char (&name)[13]) {
  local_name(name, "QZTABTAB", r.extension);
  return r.dos.open(name, OpenMode::kReadWriteCreate);
}

[[nodiscard]] bool write_target_table(delete_run& r, int handle) {
  // This tool's copies carry zero check words, and an end record only for a non-zero
  // end value.
  return write_load_file(r.dos, handle, r.image.data(), r.length, r.base, r.end_value != 0,
                         r.end_value, CheckWords::kZero);
}

void delete_local_names_file(delete_run& r) {
  char name[13];
  local_name(name, "QZAPNAME", r.extension);
  // The copy is written whether or not a names file was there to delete.
  static_cast<void>(r.dos.remove(name));
}

}  // namespace

int delete_main(int argc, char** argv, Dos& dos, Output* out, Output* err) {
  if (answer_help_request(kHelp, argc, argv, out)) return 0;
  delete_run r{dos, out, host_notes(dos.env(), "QZTBLDEL", err)};
  if (!parse_delete_arguments(r, argc, argv)) {
    put(out, text_of(kDeleteMessages, kUsage));
    after_usage(kHelp, argc, argv, err, r.notes);
    return 1;
  }
  // Runs on one copy take turns: the lock on its directory holds until dos goes, after
  // the last write. Without it the copy is not written.
  Lock lock = lock_run_directory(dos, ".", dos.current_directory().c_str(), out, r.notes);
  if (lock == Lock::kUnsupported) return 1;
  if (lock == Lock::kRefused) {
    int error = dos.last_error();
    put(out, text_of(kDeleteMessages, kCantOpenForWriting));
    note_file(r.notes, dos, ".", error);
    return 1;
  }
  int source = open_source_table(r);
  if (source < 0) {
    int error = dos.last_error();
    print(out, format_of(kDeleteMessages, kCantFindFile), r.extension);
    note_file(r.notes, dos, r.source, error);
    return 1;
  }
  r.image.fill(' ');
  if (!read_source_table(r, source)) return 1;
  r.length = static_cast<std::uint16_t>(r.top - r.base);
  dos.close(source);
  if (!clear_application_slot(r)) {
    print(out, format_of(kDeleteMessages, kApplicationNotFound), r.prefix);
    return 1;
  }
  char name[13];
  int target = create_target_table(r, name);
  if (target < 0) {
    int error = dos.last_error();
    put(out, text_of(kDeleteMessages, kCantOpenForWriting));
    note_file(r.notes, dos, name, error);
    return 1;
  }
  if (!write_target_table(r, target)) {
    int error = dos.last_error();
    dos.close(target);
    put(out, text_of(kDeleteMessages, kWriteFailure));
    note_file(r.notes, dos, name, error);
    return 1;
  }
  dos.close(target);
  delete_local_names_file(r);
  return 0;
}

}  // namespace qz
