// Product directories in which every application table names every other
// application, so that installing or removing any one of them changes every table.
//
// The table of application a (number n) has one file of 32 fields and, if asked, a
// second file of filler fields in no block. Field 1 is in block 1, a regular block
// that lists (n, 1, 1) and then field n + 1 of file 1 of every other application b:
// (b, 1, n + 1). Field b + 1 is a's field for b: in no block until a and b are linked,
// then in a reference block (b, block 1) behind block 1. Installing a next to b thus
// gives each of the two tables a reference block; removing b takes an entry and a
// reference block out of a.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/product_dir.h"
#include "tests/support/table_builder.h"

namespace qz {
class Dos;
}

namespace qz::test {

using Files = std::map<std::string, Bytes>;  // relative path -> bytes

struct MeshApp {
  std::string prefix;
  std::uint8_t number = 0;
  bool present = true;     // its table lies in the product directory
  bool installed = false;  // registered, and linked with every other installed one
};

struct Mesh {
  std::vector<MeshApp> apps;
  int filler_fields = 0;  // the second file's fields; 0 leaves the file out
};

// The DOS path under which the tools name a file of the product directory.
std::string dos_path(const std::string& relative);

TableSpec mesh_table(const Mesh& mesh, const MeshApp& app);

// The product's files: the table of tables (at base 0x0100, with an end record) with
// the installed applications in their slots, the application-names file, and the
// present applications' tables (with an end record).
Files mesh_files(const Mesh& mesh);

// n applications "QA", "QB", ... numbered from 1, the first `installed` of them
// installed.
Mesh mesh_of(int n, int installed, int filler_fields);

// The paths whose bytes differ between a and b, or that only one of them holds, one
// to a line; "" when a and b are equal.
std::string differences(const Files& a, const Files& b);

// Reads the table file at a DOS path into t as the tools do; false when it cannot be
// opened or read, is not in the load format, or (an application table) is not well
// formed.
bool load_whole(Dos& dos, const std::string& path, bool application, table_file& t);

// An application table file's links as text: its bytes outside the block area and
// the block bytes, its regular blocks in order, what each field's block stands for,
// and its reference blocks in sorted order. Two tables that differ only in the order
// of their reference blocks give the same text.
std::string links_of(const Bytes& table_file);

// files without the lock files (.qzlock) that runs leave, as TempDir::snapshot leaves
// them aside.
Files without_lock_files(Files files);

// Replaces everything below dir by files.
void put_files(const TempDir& dir, const Files& files);

// Everything below `from`, the run journal included, in place of what is below `to`.
void copy_state(const TempDir& from, const TempDir& to);

// Whether the path is a hidden temporary file of a rewrite (".NAME.<pid>.<n>.tmp").
bool is_temporary(const std::string& path);
Files without_temporaries(Files files);
// The files but for what run journals hold (in folders named .qzjournal).
Files without_journal(Files files);

// Every file of `now` holds its bytes from `before` or `after`, and one is missing
// only where `after` has none; hidden temporary files aside.
void expect_old_or_new(const Files& now, const Files& before, const Files& after);

}  // namespace qz::test
