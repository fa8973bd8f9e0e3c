/*
 * Builds whole products as maps from relative path to bytes, and tells how two such maps or two
 * tables differ. A mesh goes from mesh_of through mesh_files, which turns each present
 * application's mesh_table into file bytes; put_files then lays the map down in a directory. After
 * a run, the map of what is there can be stripped of lock, journal or temporary files and given to
 * differences or expect_old_or_new. links_of compares tables by meaning where the numbering of
 * reference blocks may differ.
 */
#include "tests/reliability/mesh_product.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "lib/format/bytes.h"
#include "lib/platform/directory_lock.h"
#include "lib/platform/dos.h"
#include "lib/format/load_format.h"
#include "tests/support/host_fixture.h"

namespace qz::test {

constexpr int kMeshFields = 32;  // field b + 1 for every number b up to 31
constexpr std::uint16_t kEndValue = 0x5A5A;

std::string dos_path(const std::string& relative) {
  std::string p = "C:\\" + relative;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

// With applications 1 and 2 installed and 3 not, the table of 1 gets block 1 = (1,1,1), (2,1,2),
// (3,1,2) and block 2 = a reference to block 1 of table 2. fields[2], which is field 3, then names
// block 2, while field 4 stays in no block.
TableSpec mesh_table(const Mesh& mesh, const MeshApp& app) {
  std::vector<const MeshApp*> others;
  for (const MeshApp& b : mesh.apps) {
    if (b.number != app.number) others.push_back(&b);
  }
  // Sorting by number makes the table's bytes independent of the order of mesh.apps.
  std::sort(others.begin(), others.end(),
            [](const MeshApp* x, const MeshApp* y) { return x->number < y->number; });
  FileSpec fields(kMeshFields, Field(0));
  fields[0] = Field(1);
  BlockSpec own{{app.number, 1, 1}};
  // An empty block holds place 1 until own is complete, so that blocks.size() after a push is the
  // 1-based number of the reference just added, 2 for the first.
  std::vector<BlockSpec> blocks{{}};
  for (const MeshApp* b : others) {
    own.push_back({b->number, 1, static_cast<std::uint8_t>(app.number + 1)});
    if (app.installed && b->installed) {
      blocks.push_back(Ref(b->number, 1));
      fields[b->number] = Field(static_cast<std::uint8_t>(blocks.size()));
    }
  }
  blocks[0] = own;
  TableSpec t{"MESH TABLE " + app.prefix, app.number, {fields}, blocks};
  if (mesh.filler_fields > 0) t.files.push_back(FileSpec(mesh.filler_fields, Field(0)));
  return t;
}

Files mesh_files(const Mesh& mesh) {
  // Slot number - 1 belongs to an application, so numbers must lie in 1 to 31; a free slot holds
  // two spaces. Since installed fills the slot and present adds the table, an application can be
  // registered without having a table file.
  std::vector<std::string> slots(31, "  ");
  for (const MeshApp& a : mesh.apps) {
    if (a.installed) slots[a.number - 1] = a.prefix;
  }
  Files files;
  files[kTableOfTables] = load_file(table_of_tables_image(slots), 0x0100, true, 7);
  files[kNamesFile] = Bytes{'n', 'a', 'm', 'e', 's', '\n'};
  for (const MeshApp& a : mesh.apps) {
    if (a.present) {
      files[table_path(a.prefix)] = table_file_bytes(mesh_table(mesh, a), true, kEndValue);
    }
  }
  return files;
}

// mesh_of(5, 4, 10) gives QA to QE with numbers 1 to 5: all have tables, but QE is not installed.
Mesh mesh_of(int n, int installed, int filler_fields) {
  Mesh mesh;
  mesh.filler_fields = filler_fields;
  for (int i = 0; i < n; ++i) {
    std::string prefix{'Q', static_cast<char>('A' + i)};
    mesh.apps.push_back({prefix, static_cast<std::uint8_t>(i + 1), true, i < installed});
  }
  return mesh;
}

std::string differences(const Files& a, const Files& b) {
  std::string text;
  for (const auto& [path, bytes] : a) {
    auto it = b.find(path);
    if (it == b.end()) text += path + ": only in the first\n";
    else if (it->second != bytes) text += path + ": differs\n";
  }
  for (const auto& [path, bytes] : b) {
    if (a.count(path) == 0) text += path + ": only in the second\n";
  }
  return text;
}

bool load_whole(Dos& dos, const std::string& path, bool application, table_file& t) {
  int handle = dos.open(path.c_str(), OpenMode::kRead);
  if (handle < 0) return false;
  // The handle is closed before the result is looked at, so a failed read leaves no file open. The
  // format check runs only on a table that was read.
  LoadResult r = read_load_file(dos, handle, t.image, t.base, t.top, t.has_end, t.end_value);
  dos.close(handle);
  return r == kLoadRead && (!application || table_format_fault(t) == nullptr);
}

std::string links_of(const Bytes& bytes) {
  TempDir scratch;
  scratch.write("T.LD4", bytes);
  Dos dos;
  table_file t;
  if (!load_whole(dos, scratch.at("T.LD4"), true, t)) return "not a table";
  std::vector<BlockSpec> blocks = blocks_of(t);
  auto entry = [](const EntrySpec& e) {
    return std::to_string(e.table) + "/" + std::to_string(e.file) + "/" + std::to_string(e.field) +
           (e.aux ? "a" : "") + " ";
  };
  // Resolves a block number to the reference behind it. If the references to tables 2 and 3 trade
  // places as blocks 2 and 3, the field bytes change but this text does not. Regular blocks keep
  // their number, because their order counts.
  auto stands_for = [&](unsigned block) {
    if (block == 0 || block > blocks.size()) return "block " + std::to_string(block);
    const BlockSpec& b = blocks[block - 1];
    return b[0].field == 0 ? "reference " + entry(b[0]) : "block " + std::to_string(block);
  };
  Bytes fixed(t.image.begin(), t.image.begin() + block_area(t.image));
  std::string text;
  std::vector<std::string> references;
  for (const BlockSpec& b : blocks) {
    if (b[0].field == 0) {
      references.push_back(entry(b[0]));
      continue;
    }
    text += "block:";
    for (const EntrySpec& e : b) text += " " + entry(e);
    text += "\n";
  }
  std::sort(references.begin(), references.end());
  for (const std::string& r : references) text += "reference " + r + "\n";
  for (int file = 1; file <= file_count(t.image); ++file) {
    const std::uint8_t* entry = t.image.data() + kHeaderSize + kFileEntrySize * (file - 1);
    // The count is taken as signed: 0xFFFF becomes -1 and the loop over the fields is skipped.
    int fields = static_cast<std::int16_t>(get16(entry + 10));
    for (int field = 1; field <= fields; ++field) {
      std::uint8_t byte = block_byte_of(t, file, field);
      // The block byte is cleared in the copy even for a field in no block. Left in, it would make
      // tables differ that merely number their reference blocks differently.
      fixed[static_cast<std::size_t>(find_field(t.image, file, field)) + 7] = 0;
      if (byte == 0) continue;
      text += std::to_string(file) + "." + std::to_string(field) + " in " +
              stands_for(byte & kBlockNumberBits) + ((byte & kNoAddBit) != 0 ? " no add\n" : "\n");
    }
  }
  text += "end " + std::to_string(t.has_end) + " " + std::to_string(t.end_value) + "\n";
  return text + std::string(fixed.begin(), fixed.end());
}

Files without_lock_files(Files files) {
  std::erase_if(files, [](const auto& f) {
    return std::filesystem::path(f.first).filename() == kLockFileName;
  });
  return files;
}

void put_files(const TempDir& dir, const Files& files) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::filesystem::remove_all(entry.path());
  }
  for (const auto& [path, bytes] : files) dir.write(path, bytes);
}

void copy_state(const TempDir& from, const TempDir& to) {
  for (const auto& e : std::filesystem::directory_iterator(to.path())) {
    std::filesystem::remove_all(e.path());
  }
  // Copies straight from disk, so empty directories come along too, which a map of files cannot
  // hold.
  std::filesystem::copy(from.path(), to.path(), std::filesystem::copy_options::recursive);
}

bool is_temporary(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  // For a path ending in a slash the name is empty; name[0] is then the null character and the
  // answer is false.
  return name[0] == '.' && name.ends_with(".tmp");
}

Files without_temporaries(Files files) {
  std::erase_if(files, [](const auto& f) { return is_temporary(f.first); });
  return files;
}

Files without_journal(Files files) {
  std::erase_if(files, [](const auto& f) { return in_folder(f.first, kJournalFolder); });
  return files;
}

void expect_old_or_new(const Files& now, const Files& before, const Files& after) {
  for (const auto& [path, bytes] : without_temporaries(now)) {
    // A file that before lacks ends the check here, even if after has it. A file that the run is
    // to remove may still be there, but only with its old bytes.
    ASSERT_EQ(before.count(path), 1u) << path;
    bool is_new = after.count(path) == 1 && bytes == after.at(path);
    EXPECT_TRUE(bytes == before.at(path) || is_new) << path << " is neither old nor new";
  }
  for (const auto& [path, bytes] : before) {
    if (now.count(path) == 0) {
      EXPECT_EQ(after.count(path), 0u) << path << " is gone";
    }
  }
}

}  // namespace qz::test
