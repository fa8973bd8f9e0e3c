#include "remove/remove_tool.h"

#include <cstring>

#include "lib/format/bytes.h"
#include "lib/format/load_format.h"
#include "lib/rules/slots.h"
#include "lib/rules/unlink.h"
#include "lib/table/table_of_tables.h"
#include "lib/tool/command_line.h"
#include "lib/tool/help.h"
#include "lib/tool/host_note.h"
#include "lib/tool/rule_words.h"
#include "lib/tool/tool_messages.h"
#include "remove/remove_messages.h"

namespace qz {

using enum RemoveMessage;

namespace {

constexpr program_help kHelp = {
    "QZTBLREM",
    "QZTBLREM removes application xx (or number #) from the QZ product directory\n"
    "d:\\QZSYS: it frees its slot in the table of tables QZTABTAB.LD4 (and deletes the\n"
    "application-names file QZAPNAME.LD4), then takes every reference to its number\n"
    "out of each other application table. Its own table QZxxTABL.LD4 stays as it is.\n"
    "The run can be undone with QZTBLUND.\n",
    "  QZTBLREM xx [/Dd] [/N#]\n"
    "  QZTBLREM /N# [/Dd]\n",
    "  xx         the application prefix, two letters or digits\n"
    "  /Dd        the drive d of the product (default: the current drive)\n"
    "  /N#        the number to remove, 0 to 31 in decimal; /N0 counts as no number.\n"
    "             Needed when xx holds no slot, or to remove a number that no prefix\n"
    "             names\n",
    1,
    true,
    nullptr,
    true,
    true,
    "  0  the slot is free and every application table was dealt with\n"
    "  1  something was refused or failed, and a message names it; also a command\n"
    "     line that it does not take, and messages that could not be written\n",
    "  QZ_DRIVE_C=/srv/qz QZTBLREM IN\n",
};

void print_usage(Output* out) {
  put(out, text_of(kRemoveMessages, kUsage));
  put(out, text_of(kRemoveMessages, kUsagePrefix));
  put(out, text_of(kRemoveMessages, kUsageDrive));
}

// Frees slot k and writes the table of tables back; the application-names file goes
// only once the write has succeeded. false after a failed write.
[[nodiscard]] bool free_registered_slot(remove_run& r, int handle, unsigned k) {
  if (!begin_journal(r.journal)) return false;
  free_slot(r.application.image.data(), k);
  if (!write_table_of_tables(r.services, handle, r.application)) {
    print(r.out, format_of(kLoadMessages, LoadMessage::kCantRewrite), r.table_of_tables_path);
    note_file(r.services.notes, r.dos, r.table_of_tables_path, r.dos.last_error());
    return false;
  }
  delete_names_file(r.services, r.table_of_tables_path);
  return true;
}

// Settles the number and frees its slot while the table of tables is open. true to go
// on with the other tables, false to end the run with status 1.
[[nodiscard]] bool free_application_slot(remove_run& r, int handle) {
  rule_printer said(r.out);
  slot_choice c = slot_to_free(r.application.image.data(), r.number, r.prefix, &said);
  switch (c.choice) {
    case FreeChoice::kAlreadyFree:
      return true;
    case FreeChoice::kRefused:
      return false;
    case FreeChoice::kFound:
      r.number = static_cast<std::uint16_t>(c.slot);
      return free_registered_slot(r, handle, c.slot);
    case FreeChoice::kNotRegistered:
      break;
  }
  // Not registered: the own table tells the number, and the table of tables stays.
  int own = -1;
  if (!load_table(r.services, r.application, r.application.path, &own)) {
    print(r.out, format_of(kRemoveMessages, kPrefixNotFound), r.prefix);
    return false;
  }
  r.number = table_number(r.application.image);
  r.dos.close(own);
  return true;
}

// Takes the number out of every other application table. false when some table could
// not be loaded or written back, so that references may remain.
[[nodiscard]] bool unlink_other_tables(remove_run& r) {
  if (!first_table(r.services, r.other)) {
    put(r.out, text_of(kRemoveMessages, kNoTables));
    return true;
  }
  // A run that freed no slot changes its first file below.
  if (!begin_journal(r.journal)) return false;
  return load_each_table(r.services, r.other, nullptr, [&](int handle) {
    index_blocks(r.other);
    if (table_number(r.other.image) == r.number) return true;
    rule_printer said(r.out);
    unlink_application(r.other, r.number, &said);
    return rewrite_table(r.services, handle, r.other);
  });
}

}  // namespace

bool parse_remove_arguments(remove_run& r, int argc, char** argv) {
  if (argc - 1 > 3) return false;
  r.prefix = nullptr;
  r.drive = 0;
  r.number = 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    std::size_t length = std::strlen(arg);
    if (length < 2) return false;
    if (arg[0] != '/') {
      // Only characters of DOS file names: the prefix goes into every table path.
      if (length != 2 || r.prefix != nullptr || !is_dos_name(arg)) return false;
      upper_in_place(arg);
      r.prefix = arg;
    } else if (is_switch(arg, 'D')) {
      if (length != 3 || r.drive != 0) return false;
      r.drive = dos_upper(arg[2]);
    } else if (is_switch(arg, 'N')) {
      int value = application_number(arg + 2);
      if (value < 0 || r.number != 0) return false;
      r.number = static_cast<std::uint16_t>(value);
    } else {
      return false;
    }
  }
  if (r.prefix == nullptr && r.number == 0) return false;
  r.services.notes.drive_named = r.drive != 0;
  if (r.drive == 0) r.drive = static_cast<char>('A' + r.dos.current_drive() - 1);
  return true;
}

bool read_table_of_tables(remove_run& r, int handle) {
  table_file& t = r.application;
  // Slots beyond the file's data read as zero bytes: occupied, and no prefix.
  t.image.fill(0);
  load_stop_keeper keeper;
  LoadResult read =
      read_load_file(r.dos, handle, t.image, t.base, t.top, t.has_end, t.end_value, &keeper);
  if (read == kLoadRead) return true;
  int error = r.dos.last_error();
  if (read == kLoadReadError) {
    print(r.out, format_of(kRemoveMessages, kIoError), r.table_of_tables_path);
  } else {
    print(r.out, format_of(kRemoveMessages, kFormatError), r.table_of_tables_path);
  }
  note_table_refused(r.services.notes, r.dos, r.table_of_tables_path, read, nullptr, keeper.stop,
                     error);
  return false;
}

namespace {

// The run from the lock on; the journal is begun before the first change and finished
// by the caller.
int remove_application(remove_run& run) {
  run.journal.dos = &run.dos;
  run.journal.out = run.out;
  run.journal.drive = run.drive;
  int handle = open_locked_table_of_tables(run.services, run.table_of_tables_path);
  if (handle < 0) return 1;
  if (!read_table_of_tables(run, handle) || !free_application_slot(run, handle)) {
    run.dos.close(handle);
    return 1;
  }
  run.dos.close(handle);
  return unlink_other_tables(run) ? 0 : 1;
}

}  // namespace

int remove_main(int argc, char** argv, Dos& dos, Output* out, Output* err) {
  if (answer_help_request(kHelp, argc, argv, out)) return 0;
  remove_run run(dos, out, err);
  run.journal.command_line = journal_command_line("QZTBLREM", argc, argv);
  if (!parse_remove_arguments(run, argc, argv)) {
    print_usage(out);
    after_usage(kHelp, argc, argv, err, run.services.notes);
    return 1;
  }
  build_tool_paths(run.application, run.other, run.table_of_tables_path, run.drive, run.prefix);
  int status = remove_application(run);
  if (!finish_journal(run.journal)) return 1;
  if (status == 1) note_stopped_run(run.services.notes, run.journal);
  return status;
}

}  // namespace qz
