// A product for the tests of QZTBLDEL: drive C is <root>; <root>/QZSYS holds the
// installed table of tables (XX, BB, YY at base 0x0100 with end value 7), its names
// file and an application table; the tool runs in <root>/WORK.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/format/load_format.h"
#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz::test {

inline const std::vector<std::string> kInstalled = {"XX", "BB", "YY"};
constexpr std::uint16_t kInstalledBase = 0x0100;
constexpr std::uint16_t kInstalledEnd = 7;

// A table of tables as the other tools store it (computed check words).
inline Bytes tables(const std::vector<std::string>& prefixes, std::uint16_t base = 0,
                    bool has_end = false, std::uint16_t end_value = 0) {
  return load_file(table_of_tables_image(prefixes), base, has_end, end_value);
}

// table_of_tables_image with slot k freed.
inline Bytes freed_image(const std::vector<std::string>& prefixes, unsigned k) {
  Bytes image = table_of_tables_image(prefixes);
  image[6 * (k - 1)] = ' ';
  image[6 * (k - 1) + 1] = ' ';
  return image;
}

// The copy QZTBLDEL writes for an image: zero check words, and an end record only
// for a non-zero end value.
inline Bytes copy_of(const Bytes& image, std::uint16_t base = 0, std::uint16_t end_value = 0) {
  return encode_load_file(image.data(), static_cast<std::uint16_t>(image.size()), base,
                          end_value != 0, end_value, CheckWords::kZero);
}

inline Bytes installed_bytes() { return tables(kInstalled, kInstalledBase, true, kInstalledEnd); }
// What a copy made from the installed table holds after BB was freed.
inline Bytes installed_copy() {
  return copy_of(freed_image(kInstalled, 2), kInstalledBase, kInstalledEnd);
}

class DeleteProduct : public ::testing::Test {
 protected:
  DeleteProduct() {
    t_.write("QZSYS/QZTABTAB.LD4", installed_bytes());
    t_.write_text("QZSYS/QZAPNAME.LD4", "installed names\n");
    t_.write_text("QZSYS/QZBBTABL.LD4", "an application table, never touched");
    t_.mkdir("WORK");
  }

  // Runs the built tool in <root>/cwd with drive C = <root>, every other drive unset
  // unless given in drives (letter -> directory below <root>), its notes turned off:
  // the tests of the notes run it with them.
  RunResult run(const std::vector<std::string>& args, const std::string& cwd = "WORK",
                const std::map<char, std::string>& drives = {}) const {
    std::map<std::string, std::string> env;
    for (char c = 'A'; c <= 'Z'; ++c) env[std::string("QZ_DRIVE_") + c] = "";
    env["QZ_DRIVE_C"] = t_.path();
    env["QZ_QUIET"] = "1";
    for (const auto& [letter, dir] : drives) env[std::string("QZ_DRIVE_") + letter] = t_.at(dir);
    return run_program(QZTBLDEL_PATH, args, t_.at(cwd), env);
  }

  // Runs the tool in WORK; it must fail with exactly `out` and change no byte.
  void expect_refused(const std::vector<std::string>& args, const std::string& out) const {
    auto before = t_.snapshot();
    RunResult r = run(args);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t_.snapshot(), before);
  }

  TempDir t_;
};

}  // namespace qz::test
