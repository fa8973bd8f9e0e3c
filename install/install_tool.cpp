#include "install/install_tool.h"

#include <cstring>
#include <string>
#include <utility>

#include "install/install_messages.h"
#include "lib/format/bytes.h"
#include "lib/format/load_format.h"
#include "lib/platform/standard_streams.h"
#include "lib/rules/link.h"
#include "lib/rules/slots.h"
#include "lib/rules/validate.h"
#include "lib/tool/command_line.h"
#include "lib/tool/help.h"
#include "lib/tool/host_note.h"
#include "lib/tool/rule_words.h"
#include "lib/tool/tool_messages.h"

namespace qz {

using enum InstallMessage;

namespace {

[[nodiscard]] bool take_switch(install_run& r, const char* arg, std::size_t length) {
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
[[nodiscard]] bool take_redirection(install_run& r, const char* arg) {
  r.append = arg[1] == '>';
  r.output_name = arg + (r.append ? 2 : 1);
  r.redirected = true;
  return true;
}

[[nodiscard]] bool take_prefix(install_run& r, char* arg, std::size_t length) {
  if (length != 2 || r.prefix != nullptr) return false;
  if (!is_dos_name(arg)) return false;  // the prefix becomes part of a path
  upper_in_place(arg);
  r.prefix = arg;
  return true;
}

constexpr program_help kHelp = {
    "QZTBLINS",
    "QZTBLINS installs application xx in the QZ product directory d:\\QZSYS: it claims\n"
    "the application's number in the table of tables QZTABTAB.LD4 (and deletes the\n"
    "application-names file QZAPNAME.LD4), checks the application's table\n"
    "QZxxTABL.LD4 and cross-links it with every other application table there,\n"
    "writing back each table that changed. The run can be undone with QZTBLUND.\n",
    "  QZTBLINS xx [/Dd] [/N#] [>file | >>file]\n",
    "  xx         the application prefix, two letters or digits\n"
    "  /Dd        the drive d of the product (default: the current drive)\n"
    "  /N#        registers the application under the number #, 0 to 31 in decimal,\n"
    "             and gives its table that number once it has passed its checks;\n"
    "             /N0 counts as no /N: the table's own number is registered\n"
    "  >file      the messages go to the DOS file `file' (on drive d), emptied first;\n"
    "  >>file     appended to. A path on the product's drive, without a drive letter\n"
    "             ('>\\LOGS\\I.LOG'). Quote it so that the shell leaves it to the\n"
    "             program; an unquoted >LOG is the shell's, to a host file LOG.\n",
    1,
    true,
    nullptr,
    true,
    true,
    "  0  the application was registered and every table was linked and written\n"
    "  1  something was refused or failed, and a message names it; also a command\n"
    "     line that it does not take, and messages that could not be written\n",
    "  QZ_DRIVE_C=/srv/qz QZTBLINS IN '>INSTALL.LOG'\n",
};

void print_usage(Output* out) {
  put(out, text_of(kInstallMessages, kUsage));
  put(out, text_of(kInstallMessages, kUsagePrefix));
  put(out, text_of(kInstallMessages, kUsageDrive));
}

// Claims the number in the table of tables behind handle, writes a claimed slot back,
// closes the table of tables and, unless the claim was refused or not written,
// deletes the application-names file. false to end the run with status 1.
[[nodiscard]] bool claim_number(install_run& r, int handle) {
  std::uint16_t number = r.requested != 0 ? r.requested : table_number(r.application.image);
  ClaimResult claim = register_application(r, handle, r.other, number);
  // Every change of the run comes after this point, so the journal begins here.
  if (claim != ClaimResult::kRefused && !begin_journal(r.journal)) {
    claim = ClaimResult::kRefused;
  } else if (claim == ClaimResult::kClaimed &&
             !write_table_of_tables(r.services, handle, r.other)) {
    print(r.out(), format_of(kLoadMessages, LoadMessage::kCantRewrite), r.table_of_tables_path);
    note_file(r.services.notes, r.dos, r.table_of_tables_path, r.dos.last_error());
    claim = ClaimResult::kRefused;
  }
  r.dos.close(handle);
  if (claim == ClaimResult::kRefused) return false;
  delete_names_file(r.services, r.table_of_tables_path);
  return true;
}

// Validates the other table just loaded through handle, links it with the own table
// both ways and writes it back when it changed. false when it could not be linked or
// written; a table that fails validation is left alone without changing the result.
[[nodiscard]] bool link_other_table(install_run& r, int handle) {
  table_file& own = r.application;
  table_file& other = r.other;
  index_blocks(other);
  rule_printer said(r.out());
  if (!validate_table(other, 0, &said)) return true;
  if (!may_link(own, other, &said)) return false;
  if (!link_tables(own, other, &said) || !link_tables(other, own, &said)) return false;
  return rewrite_table(r.services, handle, other);
}

// Links the own table with every other application table of the product directory.
// false when the search found none or some table was not linked or written.
[[nodiscard]] bool link_other_tables(install_run& r) {
  if (!first_table(r.services, r.other)) {
    print(r.out(), format_of(kInstallMessages, kNoFileMatch), &r.drive);
    note_file(r.services.notes, r.dos, r.services.search_pattern, r.dos.last_error());
    return false;
  }
  return load_each_table(r.services, r.other, r.application.path,
                         [&](int handle) { return link_other_table(r, handle); });
}

}  // namespace

bool parse_install_arguments(install_run& r, int argc, char** argv) {
  r.redirected = false;
  if (argc - 1 < 1 || argc - 1 > 4) return false;
  r.prefix = nullptr;
  r.drive = 0;
  r.requested = 0;
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    std::size_t length = std::strlen(arg);
    if (length < 2) return false;
    bool taken = arg[0] == '/'   ? take_switch(r, arg, length)
                 : arg[0] == '>' ? take_redirection(r, arg)
                                 : take_prefix(r, arg, length);
    if (!taken) return false;
  }
  if (r.prefix == nullptr) return false;
  r.services.notes.drive_named = r.drive != 0;
  if (r.drive == 0) r.drive = static_cast<char>('A' + r.dos.current_drive() - 1);
  return true;
}

std::string output_file_path(const install_run& r) {
  std::string path;
  if (r.drive != 0) path = std::string{r.drive, ':'};
  return path + r.output_name;
}

namespace {

// The tool puts the product's drive before the name of a redirection, so a name that
// brings a drive of its own names no file: the note shows the name without it.
void note_drive_in_redirection(const install_run& r) {
  const char* name = r.output_name;
  if (r.drive == 0 || name[0] == '\0' || name[1] != ':') return;
  const std::string without = std::string(r.append ? ">>" : ">") + (name + 2);
  host_note(r.services.notes, format_of(kInstallMessages, kDriveInRedirection),
            shell_word(without).c_str());
}

}  // namespace

void open_output_stream(install_run& r) {
  r.services.out = r.standard_output;
  if (!r.redirected) return;
  const std::string path = output_file_path(r);
  // A redirection onto a table of the product would empty it before anything else;
  // on the usage path, before a drive is known, the product is the current drive's.
  char drive = r.drive != 0 ? r.drive : static_cast<char>('A' + r.dos.current_drive() - 1);
  const bool table = names_product_table(r.dos, path.c_str(), drive);
  std::unique_ptr<Output> file = table ? nullptr : r.dos.open_text(path.c_str(), r.append);
  if (file == nullptr) {
    put(r.standard_output, text_of(kInstallMessages, kRedirectionFailed));
    if (table) {
      host_note(r.services.notes, format_of(kInstallMessages, kRedirectionOntoTable),
                r.dos.host_path(path.c_str()).c_str());
    } else {
      note_file(r.services.notes, r.dos, path.c_str(), r.dos.last_error());
      note_drive_in_redirection(r);
    }
    r.redirected = false;
    return;
  }
  r.services.out = file.get();
  r.redirected_file = std::move(file);
}

ClaimResult register_application(install_run& r, int handle, table_file& t, std::uint16_t number) {
  // Slots beyond the file's data read as zero bytes: neither free nor anyone's.
  t.image.fill(0);
  load_stop_keeper keeper;
  LoadResult read =
      read_load_file(r.dos, handle, t.image, t.base, t.top, t.has_end, t.end_value, &keeper);
  if (read != kLoadRead) {
    print(r.out(), format_of(kInstallMessages, kCantRead), r.table_of_tables_path);
    note_table_refused(r.services.notes, r.dos, r.table_of_tables_path, read, nullptr,
                       keeper.stop, r.dos.last_error());
    return ClaimResult::kRefused;
  }
  rule_printer said(r.out());
  return claim_slot(t.image.data(), number, r.prefix, &said);
}

int install_application(install_run& r, int argc, char** argv) {
  if (!parse_install_arguments(r, argc, argv)) {
    open_output_stream(r);
    print_usage(r.out());
    after_usage(kHelp, argc, argv, r.err, r.services.notes);
    return 1;
  }
  open_output_stream(r);
  build_tool_paths(r.application, r.other, r.table_of_tables_path, r.drive, r.prefix);
  r.journal.dos = &r.dos;
  r.journal.out = r.out();
  r.journal.drive = r.drive;
  r.journal.also = {r.application.path};
  int tables = open_locked_table_of_tables(r.services, r.table_of_tables_path);
  if (tables < 0) return 1;
  print(r.out(), format_of(kInstallMessages, kInstalling), r.prefix);
  int own = -1;
  if (!load_table(r.services, r.application, r.application.path, &own)) {
    r.dos.close(tables);
    return 1;
  }
  if (!claim_number(r, tables)) {
    r.dos.close(own);
    return 1;
  }
  index_blocks(r.application);
  // An own table that fails validation is linked with nothing: no success either.
  rule_printer said(r.out());
  bool complete = validate_table(r.application, r.requested, &said) && link_other_tables(r);
  if (!rewrite_table(r.services, own, r.application)) complete = false;
  r.dos.close(own);
  return complete ? 0 : 1;
}

int install_main(int argc, char** argv, Dos& dos, Output* standard_output, Output* err) {
  if (answer_help_request(kHelp, argc, argv, standard_output)) return 0;
  install_run run(dos, standard_output, err);
  run.journal.command_line = journal_command_line("QZTBLINS", argc, argv);
  int status = install_application(run, argc, argv);
  if (!finish_journal(run.journal)) {
    status = 1;
  } else if (status == 1) {
    note_stopped_run(run.services.notes, run.journal);
  }
  // Messages that could not be written (a full disk) are a failure of the run.
  if (run.redirected && !close_output(run.services.out)) status = 1;
  return status;
}

}  // namespace qz
