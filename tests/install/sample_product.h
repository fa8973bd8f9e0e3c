// The bundled sample product (sample/QZSYS): accounts receivable AR (1), general
// ledger GL (2) and payroll PY (3) are installed; inventory IN (4) has its table in
// the product directory but is not registered yet. Their blocks cross applications,
// and some links are missing on both sides:
//   - IN's stock-account field and its customer field point at GL's account block and
//     AR's customer block, which do not list them yet;
//   - IN's item block lists AR's invoice-line item field, which has no block in AR;
//   - GL's journal item field points at IN's item block, which does not list it;
//   - PY's employee block lists IN's issued-by field, which has no block in IN.
// Installing IN adds all of them. The same tables serve the tests of QZTBLINS.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/format/load_format.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {

struct SampleTable {
  std::string prefix;
  TableSpec before;                              // as the sample holds it
  TableSpec after;                               // after QZTBLINS IN
  std::vector<std::string> files;                // file names, 8 characters at most
  std::vector<std::vector<std::string>> fields;  // field names, 7 characters at most
};

inline std::vector<SampleTable> sample_tables() {
  return {
      {"AR",
       {"ACCOUNTS RECEIVABLE",
        1,
        {{Field(1), Field(0), Field(2)}, {Field(1), Field(0), Field(0)}},
        {Block{{1, 1, 1}, {1, 2, 1}}, Ref(2, 1)}},
       {"ACCOUNTS RECEIVABLE",
        1,
        {{Field(1), Field(0), Field(2)}, {Field(1), Field(3), Field(0)}},
        {Block{{1, 1, 1}, {1, 2, 1}, {4, 2, 3}}, Ref(2, 1), Ref(4, 1)}},
       {"CUSTOMER", "INVLINE"},
       {{"CUSTNO", "NAME", "ACCOUNT"}, {"CUSTNO", "ITEMNO", "AMOUNT"}}},
      {"GL",
       {"GENERAL LEDGER",
        2,
        {{Field(1), Field(0)}, {Field(1), Field(0), Field(2)}},
        {Block{{2, 1, 1}, {2, 2, 1}, {1, 1, 3}, {3, 1, 3}}, Ref(4, 1)}},
       {"GENERAL LEDGER",
        2,
        {{Field(1), Field(0)}, {Field(1), Field(0), Field(2)}},
        {Block{{2, 1, 1}, {2, 2, 1}, {1, 1, 3}, {3, 1, 3}, {4, 1, 4}}, Ref(4, 1)}},
       {"ACCOUNT", "JOURNAL"},
       {{"ACCTNO", "TITLE"}, {"ACCTNO", "AMOUNT", "ITEMNO"}}},
      {"IN",
       {"INVENTORY",
        4,
        {{Field(1), Field(0), Field(0), Field(2)}, {Field(1), Field(0), Field(3), Field(0)}},
        {Block{{4, 1, 1}, {4, 2, 1}, {1, 2, 2}}, Ref(2, 1), Ref(1, 1)}},
       {"INVENTORY",
        4,
        {{Field(1), Field(0), Field(0), Field(2)}, {Field(1), Field(0), Field(3), Field(4)}},
        {Block{{4, 1, 1}, {4, 2, 1}, {1, 2, 2}, {2, 2, 3}}, Ref(2, 1), Ref(1, 1), Ref(3, 1)}},
       {"ITEM", "STOCKMOV"},
       {{"ITEMNO", "DESCR", "PRICE", "ACCOUNT"}, {"ITEMNO", "QTY", "CUSTNO", "ISSUER"}}},
      {"PY",
       {"PAYROLL",
        3,
        {{Field(1), Field(0), Field(2)}, {Field(1), Field(0)}},
        {Block{{3, 1, 1}, {3, 2, 1}, {4, 2, 4}}, Ref(2, 1)}},
       {"PAYROLL",
        3,
        {{Field(1), Field(0), Field(2)}, {Field(1), Field(0)}},
        {Block{{3, 1, 1}, {3, 2, 1}, {4, 2, 4}}, Ref(2, 1)}},
       {"EMPLOYEE", "TIMESHT"},
       {{"EMPNO", "NAME", "ACCOUNT"}, {"EMPNO", "HOURS"}}},
  };
}

// The sample table of one application.
inline SampleTable sample(const std::string& prefix) {
  for (const SampleTable& s : sample_tables()) {
    if (s.prefix == prefix) return s;
  }
  return {};
}

// IN before its install, as /N5 renumbers it.
inline TableSpec sample_in_renumbered_5() {
  TableSpec in = sample("IN").before;
  in.number = 5;
  in.blocks[0] = Block{{5, 1, 1}, {5, 2, 1}, {1, 2, 2}};
  return in;
}

inline const std::string kSampleTableOfTables = "QZSYS/QZTABTAB.LD4";
inline const std::string kSampleNamesFile = "QZSYS/QZAPNAME.LD4";
inline std::string sample_table_file(const std::string& prefix) {
  return "QZSYS/QZ" + prefix + "TABL.LD4";
}

// The names in the bytes that the tools carry without reading them: the table name
// ends with NUL bytes, file entries start with the file's name and are zero
// otherwise, field descriptors start with the field's name.
inline void put_names(table_file& t, const SampleTable& s, const std::string& name) {
  std::memset(t.image.data(), 0, 20);
  std::memcpy(t.image.data(), name.data(), name.size());
  for (std::size_t k = 0; k < s.files.size(); ++k) {
    std::uint8_t* entry = &t.image[kHeaderSize + kFileEntrySize * k];
    std::memset(entry, ' ', 8);
    std::memcpy(entry, s.files[k].data(), s.files[k].size());
    std::memset(entry + 12, 0, kFileEntrySize - 12);
    for (std::size_t j = 0; j < s.fields[k].size(); ++j) {
      position d = find_field(t.image, static_cast<int>(k + 1), static_cast<int>(j + 1));
      std::memset(&t.image[d], ' ', 7);
      std::memcpy(&t.image[d], s.fields[k][j].data(), s.fields[k][j].size());
    }
  }
}

// A table of the sample as its file holds it: named, with an end record.
inline Bytes sample_table_bytes(const SampleTable& s, const TableSpec& shape) {
  table_file t = build_table(shape);
  put_names(t, s, shape.name);
  return encode_load_file(t.image.data(), t.top, 0, 1, 0);
}

// Slots 1 to `slots` at base 0 with an end record; bytes 2 to 5 of slot k hold k as
// a word.
inline Bytes sample_table_of_tables(const std::vector<std::string>& prefixes, unsigned slots = 31) {
  std::vector<std::uint8_t> image(6 * slots, 0);
  for (unsigned k = 1; k <= slots; ++k) {
    std::string p = k <= prefixes.size() ? prefixes[k - 1] : "  ";
    image[6 * (k - 1)] = static_cast<std::uint8_t>(p[0]);
    image[6 * (k - 1) + 1] = static_cast<std::uint8_t>(p[1]);
    image[6 * (k - 1) + 2] = static_cast<std::uint8_t>(k);
  }
  return load_file(image, 0, true, 0);
}

inline const std::vector<std::string> kSampleRegistered = {"AR", "GL", "PY", "  "};
inline const std::vector<std::string> kSampleInstalled = {"AR", "GL", "PY", "IN"};
inline const std::string kSampleNames =
    "AR  ACCOUNTS RECEIVABLE\r\nGL  GENERAL LEDGER\r\nPY  PAYROLL\r\n";

// Every file of the sample by its path relative to the drive's root.
inline std::map<std::string, Bytes> sample_product() {
  std::map<std::string, Bytes> files;
  files[kSampleTableOfTables] = sample_table_of_tables(kSampleRegistered);
  files[kSampleNamesFile] = Bytes(kSampleNames.begin(), kSampleNames.end());
  for (const SampleTable& s : sample_tables()) {
    files[sample_table_file(s.prefix)] = sample_table_bytes(s, s.before);
  }
  return files;
}

inline void write_sample(const TempDir& dir) {
  for (const auto& [path, bytes] : sample_product()) dir.write(path, bytes);
}

// What the sample holds after QZTBLINS IN: the application-names file is gone.
inline std::map<std::string, Bytes> installed_sample() {
  std::map<std::string, Bytes> files;
  files[kSampleTableOfTables] = sample_table_of_tables(kSampleInstalled);
  for (const SampleTable& s : sample_tables()) {
    files[sample_table_file(s.prefix)] = sample_table_bytes(s, s.after);
  }
  return files;
}

// What QZTBLINS IN prints on the sample while it loads and links the table of prefix,
// for the product directory on drive d.
inline std::string sample_link_output(const std::string& prefix, char drive = 'C') {
  std::string out =
      "  Loading " + std::string(1, drive) + ":\\QZSYS\\QZ" + prefix + "TABL.LD4 ... loaded\n";
  if (prefix == "AR") {
    out +=
        "  Added Table: 4 File: 2 Field 3 to Table: 1 Block: 1.\n"
        "  Added block reference 3 to ACCOUNTS RECEIVABLE. Table: 4 Block 1.\n";
  } else if (prefix == "GL") {
    out +=
        "  Added Table: 4 File: 1 Field 4 to Table: 2 Block: 1.\n"
        "  Added Table: 2 File: 2 Field 3 to Table: 4 Block: 1.\n";
  } else if (prefix == "PY") {
    out += "  Added block reference 4 to INVENTORY. Table: 3 Block 1.\n";
  }
  return out;
}

// All that QZTBLINS IN prints on the sample.
inline std::string sample_install_output(char drive = 'C') {
  return "\nInstalling IN Table\n" + sample_link_output("IN", drive) +
         sample_link_output("AR", drive) + sample_link_output("GL", drive) +
         sample_link_output("PY", drive);
}

}  // namespace qz::test
