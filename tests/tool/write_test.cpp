// Writing tables back, and deleting the application-names file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "lib/format/load_format.h"
#include "tests/tool/product_fixture.h"
#include "lib/table/table_of_tables.h"

namespace qz::test {
namespace {

const char kName[] = "QZABTABL.LD4";

// More than one record's worth of bytes: 200 field descriptors.
const TableSpec kLong{"WRITTEN", 1, {FileSpec(200, Field(1)), {Field(2)}},
                      {Block{{1, 1, 1}, {1, 1, 2}}, Ref(3, 1)}};

// The table as some other writer stored it: split at another place, zero check
// words, and two end records.
Bytes foreign_file(const TableSpec& layout) {
  table_file t = build_table(layout);
  Bytes file = encode_load_file(t.image.data(), 100, 0, 1, 0x1111, CheckWords::kZero);
  Bytes rest =
      encode_load_file(t.image.data() + 100, t.top - 100, 100, 1, 0x2222, CheckWords::kZero);
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

// An edit, as the tools make them: the entry's field number changes.
void edit(table_file& t) {
  index_blocks(t);
  block_entry e;
  decode_entry(t, find_block(t, 1), e);
  e.field = 42;
  encode_entry(t, find_block(t, 1), e);
  t.modified = 1;
}

class WriteTest : public ProductTest {
 protected:
  unsigned mode_of(const std::string& name) const {
    struct stat st {};
    ::stat(root.at("QZSYS/" + name).c_str(), &st);
    return st.st_mode & 07777;
  }

  // Runs one write again and again, failing its first open, write, sync or rename,
  // then its second, and so on (writes are short, so that failures fall between the
  // data's pieces), until a run meets no failure. While the new file is not yet
  // renamed over the old one, a failure leaves the file byte for byte as it was, with
  // its mode, and no temporary file, and prints `message`; after the rename the new
  // content counts as written.
  void fail_each_step(const std::string& name, const Bytes& before, const Bytes& after,
                      const std::string& message, const std::function<void()>& prepare,
                      const std::function<int()>& write) {
    static const std::set<Op> kSteps = {Op::kOpen, Op::kWrite, Op::kSync, Op::kRename};
    static const char* const kStepNames[] = {"open ", "write ", "sync ", "rename "};
    auto kind_of = [](const std::string& call) -> std::string {
      for (const char* k : kStepNames) {
        if (call.starts_with(k)) return std::string(k, std::strlen(k) - 1);
      }
      return "";
    };
    env.short_writes(100);
    std::set<std::string> kept_after;  // the kinds of failed call that left the file as it was
    for (std::size_t n = 1; n < 200; ++n) {
      SCOPED_TRACE(testing::Message() << "failing step " << n);
      put(name, before);
      chmod(name, 0640);
      env.fail_at(0);
      prepare();
      out.take();
      const std::size_t from = env.log().size();
      env.fail_at(n, kSteps);
      const int r = write();
      if (!env.failed()) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(out.take(), "");
        EXPECT_EQ(get(name), after);
        break;
      }
      std::size_t counted = 0;
      std::string failed;
      bool renamed = false;  // before the failed call
      for (std::size_t i = from; i < env.log().size() && failed.empty(); ++i) {
        std::string kind = kind_of(env.log()[i]);
        if (kind.empty()) continue;
        if (++counted == n) failed = kind;
        else if (kind == "rename") renamed = true;
      }
      if (!renamed) {
        EXPECT_EQ(r, 0) << failed;
        EXPECT_EQ(out.take(), message);
        EXPECT_EQ(get(name), before);
        kept_after.insert(failed);
      } else {
        EXPECT_EQ(r, 1) << failed;
        EXPECT_EQ(out.take(), "");
        EXPECT_EQ(get(name), after);
      }
      EXPECT_EQ(mode_of(name), 0640u);
      EXPECT_EQ(names(), std::vector<std::string>{"QZSYS/" + name});
    }
    EXPECT_EQ(kept_after, (std::set<std::string>{"open", "rename", "sync", "write"}));
  }
};

TEST_F(WriteTest, RewriteWritesNothingUnlessModified) {
  const Bytes file = foreign_file(kLong);
  put(kName, file);
  table_file t;
  int h = -1;
  ASSERT_EQ(load(t, "AB", &h), 1);
  out.take();
  edit(t);
  index_blocks(t);  // clears modified, the image stays edited
  const std::size_t from = env.log().size();
  EXPECT_EQ(rewrite_table(services, h, t), 1);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(get(kName), file);
  for (std::size_t i = from; i < env.log().size(); ++i) {
    EXPECT_FALSE(env.log()[i].starts_with("open ") || env.log()[i].starts_with("write ") ||
                 env.log()[i].starts_with("rename "))
        << env.log()[i];
  }
  dos.close(h);
}

TEST_F(WriteTest, RewriteStoresTheImageAsTheWriterDoes) {
  put(kName, foreign_file(kLong));
  chmod(kName, 0640);
  table_file t;
  int h = -1;
  ASSERT_EQ(load(t, "AB", &h), 1);
  out.take();
  EXPECT_EQ(t.has_end, 1);
  EXPECT_EQ(t.end_value, 0x2222);
  edit(t);
  EXPECT_EQ(rewrite_table(services, h, t), 1);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(get(kName), encode_load_file(t.image.data(), t.top, 0, 1, 0x2222));
  EXPECT_EQ(mode_of(kName), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"QZSYS/QZABTABL.LD4"});
  EXPECT_TRUE(dos.is_open(h));  // the caller's handle is still open
  dos.close(h);
}

TEST_F(WriteTest, FailedRewriteLeavesTheTableAsItWas) {
  const Bytes before = foreign_file(kLong);
  table_file t;
  int h = -1;
  Bytes after;
  {
    table_file edited = build_table(kLong);
    edit(edited);
    after = encode_load_file(edited.image.data(), edited.top, 0, 1, 0x2222);
  }
  fail_each_step(
      kName, before, after, "Unable to rewrite C:\\QZSYS\\QZABTABL.LD4.\n",
      [&] {
        ASSERT_EQ(load(t, "AB", &h), 1);
        edit(t);
      },
      [&] {
        int r = rewrite_table(services, h, t);
        dos.close(h);
        return r;
      });
}

// The table of tables, opened and read as the tools do it.
LoadResult open_table_of_tables(Dos& dos, table_file& t, int* handle) {
  build_path(t.path, kTableOfTablesTemplate, 'C');
  *handle = dos.open(t.path, OpenMode::kReadWrite);
  t.image.fill(0);
  return read_load_file(dos, *handle, t.image, t.base, t.top, t.has_end, t.end_value);
}

TEST_F(WriteTest, TableOfTablesIsWrittenAtItsOwnBase) {
  put("QZTABTAB.LD4", load_file(table_of_tables_image({"AB", "  ", "CD"}), 0x0200, true, 0x55));
  table_file t;
  int h = -1;
  ASSERT_EQ(open_table_of_tables(dos, t, &h), kLoadRead);
  free_slot(t.image.data(), 3);
  EXPECT_EQ(write_table_of_tables(services, h, t), 1);
  dos.close(h);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(get("QZTABTAB.LD4"),
            load_file(table_of_tables_image({"AB", "  ", "  "}), 0x0200, true, 0x55));
}

TEST_F(WriteTest, TableOfTablesWithoutDataIsWrittenWithoutDataRecords) {
  const Bytes end_only = load_file({}, 0, true, 0x55);
  put("QZTABTAB.LD4", end_only);
  table_file t;
  int h = -1;
  ASSERT_EQ(open_table_of_tables(dos, t, &h), kLoadRead);
  EXPECT_EQ(write_table_of_tables(services, h, t), 1);
  dos.close(h);
  EXPECT_EQ(get("QZTABTAB.LD4"), end_only);
}

TEST_F(WriteTest, FailedTableOfTablesWriteLeavesItAsItWasSilently) {
  const Bytes before = load_file(table_of_tables_image({"AB", "CD"}), 0x0010);
  const Bytes after = load_file(table_of_tables_image({"AB", "  "}), 0x0010);
  table_file t;
  int h = -1;
  fail_each_step(
      "QZTABTAB.LD4", before, after, "",
      [&] {
        ASSERT_EQ(open_table_of_tables(dos, t, &h), kLoadRead);
        free_slot(t.image.data(), 2);
      },
      [&] {
        int r = write_table_of_tables(services, h, t);
        dos.close(h);
        return r;
      });
}

struct NamesFileCase {
  const char* name;
  const char* on_disk;  // nullptr: no names file
  unsigned mode;
  bool unlink_fails;
  bool deleted;
  const char* message;
};
void PrintTo(const NamesFileCase& c, std::ostream* os) { *os << c.name; }

constexpr char kCantDelete[] = "Can't delete C:\\QZSYS\\QZAPNAME.LD4\n";
const NamesFileCase kNamesFileCases[] = {
    {"Missing", nullptr, 0644, false, false, ""},
    {"Present", "QZAPNAME.LD4", 0644, false, true, ""},
    {"PresentInLowerCase", "qzapname.ld4", 0644, false, true, ""},
    {"ReadOnly", "QZAPNAME.LD4", 0444, false, false, kCantDelete},
    {"DeletionRefused", "QZAPNAME.LD4", 0644, true, false, kCantDelete},
};

class NamesFile : public ProductTest, public testing::WithParamInterface<NamesFileCase> {};

TEST_P(NamesFile, IsDeletedBesideTheTableOfTables) {
  const NamesFileCase& c = GetParam();
  put("QZTABTAB.LD4", table_of_tables_file({"AB"}));
  if (c.on_disk != nullptr) {
    put(c.on_disk, {'n', 'a', 'm', 'e', 's'});
    chmod(c.on_disk, c.mode);
  }
  env.fail_at(c.unlink_fails ? 1 : 0, {Op::kUnlink});
  char path[kPathSize];
  build_path(path, kTableOfTablesTemplate, 'C');
  delete_names_file(services, path);
  EXPECT_STREQ(path, "C:\\QZSYS\\QZAPNAME.LD4");
  EXPECT_EQ(out.take(), c.message);
  if (c.on_disk != nullptr) {
    EXPECT_EQ(root.exists(std::string("QZSYS/") + c.on_disk), !c.deleted);
  }
  EXPECT_TRUE(root.exists("QZSYS/QZTABTAB.LD4"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NamesFile, testing::ValuesIn(kNamesFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::test
