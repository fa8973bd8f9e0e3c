// The text form of table files: a plain, line-oriented picture of an application table
// or a table of tables that people can read, diff and mend, and that assembles back to
// exactly the file the tools' writer would store (QZTBLDEL's, for a copy it wrote).
//
// One statement a line; words are separated by blanks; '#' starts a comment (outside a
// quoted text); indentation is for the reader only. Numbers are decimal or 0x hex;
// bytes are two hex digits each. Statements of both kinds:
//
//   kind application-table       or: kind table-of-tables (default: from the file name)
//   base 0x0000                  the load address of the image (base none: a table of
//                                tables without data records); needed in a table of
//                                tables, else 0
//   end-record 0x0000            the end record's end value, or end-record none; needed
//   check-words zero             zero check words, as QZTBLDEL writes its copies of the
//                                table of tables (default: computed)
//
// An application table:
//
//   name "PAYROLL" nul-padded    up to 20 characters, padded with NUL (nul-padded) or
//                                blanks (the default); escapes \" \\ \xNN; needed
//   table-number 1               needed
//   file-count -1                only for a negative word; else the number of files
//   file 1                       files in order from 1, all before the blocks
//     list-at 0x0100             where its field list begins; default: where the
//                                previous list ended (the first: behind the directory)
//     field-count -1             only for a negative word; else the number of fields
//     bytes +0 A0 A0 A0          entry bytes no tool interprets: none (all 0), or lines
//                                giving +0..+7 and +12..+89 once each, in order
//     field 1  bytes 11 11 11 11 11 11 11  block 3 no-add
//                                the 7 uninterpreted bytes; block none for no block
//   blocks at 0x0200             where the block area begins (default: where the last
//                                field list ended); "blocks" alone just heads the list;
//                                needed
//   block 1                      blocks in order from 1, as the tools number them
//     member table 1 file 2 field 3 aux     flags: aux, bit5 (the bit no tool uses)
//   block 2 reference to table 2 block 4    a reference block (may carry the flags)
//   raw 0x0150 00 00 00          image bytes that none of the above describes
//
// A table of tables:
//
//   slot 1  "PA"  01 02 03 04    slots in order from 1: prefix (or free) and the four
//                                carried bytes
//   rest 00 00                   bytes behind the last whole slot (1 to 5)
//
// The last statement of every text, so that a text cut short is never taken for a
// table, with the counts of what the text lists, so that lines lost between are seen:
//
//   end files 2 fields 5 blocks 3 members 4 raw 0   an application table's
//   end slots 31 rest 0                             a table of tables'
//
// (An earlier printer left out the members and raw lines, the rest lines: such an end
// line is taken, those lines uncounted.) A lost line of any other kind breaks a
// numbering or a file's bytes lines, or is a needed statement, or leaves what the
// default gives, which is what the printer wrote: kind (the end line's form is each
// kind's own) and an application table's base (0). Only the statements printed for an
// odd value are not seen when lost: list-at, file-count, field-count and check-words.
//
// Image bytes that no statement describes are 0. Where two statements describe the
// same byte (overlapping field lists, say) they must agree. The printer writes every
// byte of the image, so printing, assembling and printing again changes nothing. The
// text of a malformed file ends with a line "error: ...", which the assembler refuses,
// as it refuses a text without any statement or without its end line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/table/table_image.h"

namespace qz {

enum class table_kind { kApplication, kTableOfTables };

// The first line of every text the printer writes.
constexpr char kTextFormHeader[] = "# QZTBLTXT text form; QZTBLTXT /A TEXT FILE writes it back";

// The kind a file's name suggests: QZTABTAB, alone or with any extension (letter case
// ignored), is a table of tables; every other name an application table.
table_kind kind_for_name(std::string_view path);

// A load-format file read from memory by the tools' reader (read_load_bytes) into an
// image cleared to 0, with what the text form needs besides.
// After a format error, base and top (and the image) are those of the complete data
// records read before it.
struct loaded_table {
  table_file t;                    // image, base, top, has_end, end_value
  LoadResult result = kLoadRead;   // kLoadRead, or kLoadFormatError
  std::string fault;               // what is wrong with the records, "" when read
  bool has_data = false;           // a whole data record was read
  std::vector<std::string> notes;  // image bytes that no record covered
  bool writer_form = false;        // the records are as the tools' writer stores them
  // Else: as QZTBLDEL stores a copy, with zero check words and an end record exactly
  // when the end value is not 0.
  bool delete_copy_form = false;
};
loaded_table load_table_bytes(std::span<const std::uint8_t> file);

// The number of image bytes the records filled: top - base, 0 without data records.
std::size_t image_length(const loaded_table& l);

// The records of a loaded table, with those check words: image bytes base to top - 1
// at base (none without data records), then the end record when there was one.
std::vector<std::uint8_t> encoded(const loaded_table& l, CheckWords checks);
// Whether the file is a copy of the table of tables as QZTBLDEL writes it; its text
// says so (check-words zero) and assembles back to the same records.
bool is_delete_copy(const loaded_table& l, table_kind kind);
// The bytes the tools store for a loaded table of that kind: encoded with computed
// check words, or with zero ones for a copy QZTBLDEL wrote.
std::vector<std::uint8_t> writer_bytes(const loaded_table& l, table_kind kind);

struct table_text {
  std::string text;                // the text form; for a malformed file as far as it can be read,
                                   // ending with a line "error: ..." that the assembler refuses
  std::string fault;               // what is wrong, "" for a file the tools can load
  std::vector<std::string> notes;  // what assembling the text would store differently
};
// The text of a load-format file. An application table must be well-formed
// (table_format_fault) to count as loadable; a table of tables only needs to be read.
table_text print_table_text(std::span<const std::uint8_t> file, table_kind kind);

struct table_assembly {
  std::vector<std::uint8_t> file;  // the load-format file, as the tools' writer stores it
  int line = 0;                    // the text's line where assembling stopped, or 0
  std::string error;               // what was expected there, "" on success
  // After success: why the tools would refuse the table, in their words (their load
  // checks and validate_table; for a table of tables the slot rules), and the line of
  // the text it comes from; "" and 0 when they accept it. file holds the table anyway.
  std::string refusal;
  int refused_line = 0;
};
// Assembles a text. `kind` applies when the text has no kind statement; with `forced`
// (a switch named the kind) a kind statement that says otherwise is refused. A text
// without its end line is refused first, at its last line; the end line's counts are
// checked once everything else has passed. Then the table goes through the tools' own
// checks (an application table's load checks and validate_table, a table of tables'
// slots 1 to 31 each free or holding a prefix, no prefix twice); what they refuse is
// the refusal. References into other tables are not judged here.
table_assembly assemble_table_text(std::string_view text, table_kind kind, bool forced = false);

}  // namespace qz
