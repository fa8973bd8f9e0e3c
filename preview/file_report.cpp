/*
 * Reports what a change would do to one file, given its state before and after. The name, or a
 * form passed by the caller, says whether the file is a table; a table whose contents are known is
 * printed as text on both sides and compared, and anything else is reported by size. Callers build
 * the two sides with version_of or sized_version, and a default file_version stands for a file
 * that does not exist.
 */
#include "preview/file_report.h"

#include "lib/platform/dos.h"
#include "preview/preview_messages.h"
#include "preview/unified_diff.h"
#include "text/table_text.h"

namespace qz {

using enum PreviewMessage;

namespace {

bool same_name(std::string_view name, std::string_view pattern) {
  if (name.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] != '?' && dos_upper(name[i]) != pattern[i]) return false;
  }
  return true;
}

// The last name of a DOS or a host path.
std::string_view last_name(std::string_view path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // path.
  return path.substr(path.find_last_of("/\\") + 1);
}

std::string text_of(table_kind kind, const file_version& v) {
  if (!v.exists) return std::string();
  return print_table_text(v.bytes, kind).text;
}

// std::uint64_t is a different basic type on different platforms; this gives the print calls one
// fixed type.
unsigned long long size_of(const file_version& v) { return v.size; }

}  // namespace

file_version version_of(std::vector<std::uint8_t> bytes) {
  file_version v;
  v.exists = true;
  // The size must be read before the vector is moved from below.
  v.size = bytes.size();
  v.whole = true;
  v.bytes = std::move(bytes);
  return v;
}

file_version sized_version(std::uint64_t size) {
  file_version v;
  v.exists = true;
  v.size = size;
  return v;
}

bool is_table_file(std::string_view path) {
  std::string_view name = last_name(path);
  if (same_name(name, "QZ??TABL.LD4") || same_name(name, "QZTABTAB")) return true;
  // Lengths 10 to 12 leave one to three characters after the dot: "QZTABTAB.BAK" passes,
  // "QZTABTAB." does not.
  return name.size() > 9 && name.size() <= 12 && same_name(name.substr(0, 9), "QZTABTAB.");
}

file_form form_by_name(std::string_view path) {
  return {is_table_file(path), kind_for_name(last_name(path))};
}

void print_file_change(Output* out, const std::string& dos_path, const file_version& before,
                       const file_version& after) {
  print_file_change(out, dos_path, before, after, form_by_name(dos_path));
}

void print_file_change(Output* out, const std::string& dos_path, const file_version& before,
                       const file_version& after, const file_form& form) {
  // Both sides must be whole here: two sized versions have empty bytes, which would compare equal
  // whatever the files hold.
  if (before.exists == after.exists && before.whole && after.whole && before.bytes == after.bytes) {
    return;
  }
  // A side that does not exist need not be whole, since its text is simply empty; the diff then
  // shows the other side as all added or all removed.
  const bool as_text =
      form.table && (!before.exists || before.whole) && (!after.exists || after.whole);
  if (as_text) {
    std::string diff = unified_diff(text_of(form.kind, before), text_of(form.kind, after),
                                    before.exists ? dos_path : "/dev/null",
                                    after.exists ? dos_path : "/dev/null");
    if (!before.exists)
      print(out, format_of(kPreviewMessages, kWouldCreateText), dos_path.c_str());
    else if (!after.exists)
      print(out, format_of(kPreviewMessages, kWouldDeleteText), dos_path.c_str());
    else
      print(out, format_of(kPreviewMessages, kWouldChangeText), dos_path.c_str());
    put(out, diff);
    // Two files whose texts are alike differ in bytes that the text form leaves out.
    if (diff.empty()) {
      print(out, format_of(kPreviewMessages, kSameText), size_of(before), size_of(after));
    }
    return;
  }
  if (!before.exists) {
    print(out, format_of(kPreviewMessages, kWouldCreate), dos_path.c_str(), size_of(after));
  } else if (!after.exists) {
    print(out, format_of(kPreviewMessages, kWouldDelete), dos_path.c_str(), size_of(before));
  } else {
    print(out, format_of(kPreviewMessages, kWouldChange), dos_path.c_str(), size_of(before),
          size_of(after));
  }
}

}  // namespace qz
