// How DOS paths reach host files: drive roots, the current drive, path forms, letter
// case and trailing blanks. Each case is checked by which file's content a path reads.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/platform/dos.h"
#include "tests/support/host_fixture.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

// No drive is set here: each test sets its own, after dos_ is built, and the change takes effect
// at the next lookup.
class DosPaths : public ::testing::Test {
 protected:
  // The content of the file a DOS path names, or "missing".
  static std::string text(Dos& dos, const std::string& path) {
    // Any refused open reads as "missing", so no test file may hold that word. One read is enough
    // because the contents are far shorter than the buffer.
    int h = dos.open(path.c_str(), OpenMode::kRead);
    if (h < 0) return "missing";
    char buf[256];
    long n = dos.read(h, buf, sizeof buf);
    dos.close(h);
    // A failed read gives -1, which would become a huge length if it were cast unchecked.
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
  }
  // The short form asks the fixture's own Dos; the static one lets a test ask another, such as one
  // that holds a lock.
  std::string text(const std::string& path) { return text(dos_, path); }

  TempDir t_;
  DriveEnv drives_;
  Dos dos_{drives_};
};

TEST_F(DosPaths, DriveCIsTheHostRootWhenUnsetOrEmpty) {
  t_.write_text("F.TXT", "here");
  // The host path begins with a slash, so after "C:" it is a path from the drive's root.
  std::string dos_path = "C:" + t_.at("F.TXT");  // C:/tmp/.../F.TXT
  EXPECT_EQ(text(dos_path), "here");
  drives_.set_drive('C', "");
  EXPECT_EQ(text(dos_path), "here");
  // The same path is now looked up below the directory c, where nothing of that name exists.
  drives_.set_drive('C', t_.at("c"));
  EXPECT_EQ(text(dos_path), "missing");
}

// Unlike C, another letter with an empty root is no drive at all, and host_path answers with an
// empty string.
TEST_F(DosPaths, DrivesExistOnlyWhenTheirVariableIsSet) {
  t_.write_text("d/F.TXT", "d");
  drives_.set_drive('D', t_.at("d"));
  EXPECT_EQ(text("D:\\F.TXT"), "d");
  EXPECT_EQ(text("d:\\F.TXT"), "d");
  EXPECT_EQ(text("E:\\F.TXT"), "missing");
  EXPECT_EQ(dos_.host_path("E:\\F.TXT"), "");
  drives_.set_drive('E', "");
  EXPECT_EQ(text("E:\\F.TXT"), "missing");
  // Only the upper-case letter names the variable.
  drives_.set_drive('e', t_.at("d"));
  // The letter is folded to E before its root is looked up. E is still empty, so the root set for
  // the small e must not be used.
  EXPECT_EQ(text("e:\\F.TXT"), "missing");
}

class NotADrive : public DosPaths, public ::testing::WithParamInterface<char> {};

// Each service that takes a path is tried, since any of them could treat the character as a
// letter. The pattern ?.TXT would match F.TXT if the drive were accepted, and the file must still
// be there after remove.
TEST_P(NotADrive, NamesNoFile) {
  const char c = GetParam();
  t_.write_text("d/F.TXT", "d");
  t_.mkdir("d/S");
  // Even a variable spelled with that character does not make it a drive.
  drives_.set_drive(c, t_.at("d"));
  std::string path = std::string(1, c) + ":\\F.TXT";
  EXPECT_EQ(dos_.host_path(path.c_str()), "");
  EXPECT_EQ(text(path), "missing");
  EXPECT_EQ(dos_.access(path.c_str(), AccessMode::kExists), Access::kNoFile);
  EXPECT_EQ(dos_.open(path.c_str(), OpenMode::kReadWriteCreate), -1);
  EXPECT_FALSE(dos_.remove(path.c_str()));
  EXPECT_EQ(dos_.open_text((std::string(1, c) + ":\\NEW.TXT").c_str(), false), nullptr);
  FindState found;
  EXPECT_FALSE(dos_.find_first((std::string(1, c) + ":\\?.TXT").c_str(), &found));
  EXPECT_TRUE(t_.exists("d/F.TXT"));
  EXPECT_FALSE(t_.exists("d/NEW.TXT"));
}

// @ and [ are the neighbours of A and Z, the backquote and { those of a and z, so a range check
// that is off by one shows up.
INSTANTIATE_TEST_SUITE_P(Drives, NotADrive,
                         ::testing::Values('1', '@', '[', '`', '{', '\\', '\xC4'),
                         [](const auto& info) {
                           // Characters such as @ may not stand in a test name, so the byte's
                           // number does: @ gives byte_64. The cast keeps \xC4 from coming out
                           // negative where char is signed.
                           return "byte_" + std::to_string(static_cast<unsigned char>(info.param));
                         });

struct Current {
  const char* name;
  std::vector<std::pair<char, std::string>> drives;  // letter, root below the temp dir
  std::string cwd;
  // Drives count from 1 for A, so C is 3 and Z is 26.
  int drive;
};

class CurrentDrive : public DosPaths, public ::testing::WithParamInterface<Current> {};

// The tree holds a/b/c, the sibling ab, and link, which points to a/b. The working directory is
// changed after the drives are set, and current_drive is asked only then.
TEST_P(CurrentDrive, DeepestRootHoldingTheWorkingDirectory) {
  const Current& c = GetParam();
  t_.mkdir("a/b/c");
  t_.mkdir("ab");
  std::filesystem::create_directory_symlink(t_.at("a/b"), t_.at("link"));
  for (const auto& [letter, root] : c.drives) drives_.set_drive(letter, t_.at(root));
  CwdGuard here(t_.at(c.cwd));
  EXPECT_EQ(dos_.current_drive(), c.drive);
}

// With D at a and E at a/b, the directory a/b/c lies below both and the deeper root wins, giving
// 5. The root a must not hold ab, although the name begins with it: whole components are compared.
// A root given through a link counts as the directory it leads to. Where no root holds the
// directory, the answer is 3, drive C.
INSTANTIATE_TEST_SUITE_P(
    Drives, CurrentDrive,
    ::testing::Values(
        Current{"host_root_only", {}, "a", 3},
        Current{"c_set_and_holding", {{'C', "a"}}, "a/b", 3},
        Current{"no_root_holds_it", {{'C', "ab"}, {'D', "a/b/c"}}, "a", 3},
        Current{"deeper_than_host_root", {{'D', "a"}}, "a/b", 4},
        Current{"at_the_root_itself", {{'D', "a"}}, "a", 4},
        Current{"deepest_wins", {{'D', "a"}, {'E', "a/b"}}, "a/b/c", 5},
        Current{"deepest_wins_whatever_the_letter", {{'E', "a"}, {'D', "a/b"}}, "a/b/c", 4},
        Current{"tie_goes_to_the_lowest_letter", {{'F', "a"}, {'D', "a"}}, "a/b", 4},
        Current{"name_prefix_is_not_a_parent", {{'D', "a"}}, "ab", 3},
        Current{"root_through_a_link", {{'D', "link"}}, "a/b/c", 4},
        Current{"root_with_trailing_slash", {{'D', "a/"}}, "a/b", 4},
        Current{"missing_root_ignored", {{'D', "nothere"}}, "a", 3},
        Current{"first_letter", {{'A', "a"}}, "a/b", 1},
        Current{"last_letter", {{'Z', "a"}}, "a", 26}),
    [](const auto& info) { return std::string(info.param.name); });

// The way back, for what a program shows of host files: the DOS path of a host path.
struct Back {
  const char* name;
  std::vector<std::pair<char, std::string>> drives;  // letter, root below the temp dir
  std::string cwd;
  // The file itself need not exist: most of the rows name files that the test never makes.
  std::string host;  // below the temp dir
  std::string dos;   // "" for none
};

class DosPathOf : public DosPaths, public ::testing::WithParamInterface<Back> {};

TEST_P(DosPathOf, TheDeepestRootHoldingItElseTheWorkingDirectory) {
  const Back& c = GetParam();
  t_.mkdir("a/b/c");
  t_.mkdir("w");
  std::filesystem::create_directory_symlink(t_.at("a/b"), t_.at("link"));
  for (const auto& [letter, root] : c.drives) drives_.set_drive(letter, t_.at(root));
  CwdGuard here(t_.at(c.cwd));
  // The temporary directory may itself lie behind a link, so its path is resolved first. The rest
  // is appended afterwards because canonical throws for a path that does not exist.
  EXPECT_EQ(dos_.dos_path(std::filesystem::canonical(t_.path()).string() + "/" + c.host), c.dos);
}

// With D at link, which leads to a/b, the host path a/b/c/F becomes D:\C\F. The last two rows set
// C because an unset C is the host root and would hold every path. Without a drive, a file below
// the working directory is shown relative to it, and one elsewhere has no DOS path.
INSTANTIATE_TEST_SUITE_P(
    Paths, DosPathOf,
    ::testing::Values(
        Back{"under_the_root_of_c", {{'C', "a"}}, "a", "a/QZSYS/QZGLTABL.LD4",
             "C:\\QZSYS\\QZGLTABL.LD4"},
        Back{"upper_cased", {{'C', "a"}}, "a", "a/qzsys/qzgltabl.ld4", "C:\\QZSYS\\QZGLTABL.LD4"},
        Back{"the_root_itself", {{'C', "a"}}, "a", "a", "C:\\"},
        Back{"deepest_root_wins", {{'C', "a"}, {'E', "a/b"}}, "a", "a/b/X", "E:\\X"},
        Back{"tie_goes_to_the_lowest_letter", {{'F', "a"}, {'D', "a"}}, "a", "a/X", "D:\\X"},
        Back{"root_through_a_link", {{'C', "w"}, {'D', "link"}}, "w", "a/b/c/F", "D:\\C\\F"},
        Back{"no_root_relative_to_the_working_directory", {{'C', "a"}}, "w", "w/SUB/QZTABTAB.BAK",
             "SUB\\QZTABTAB.BAK"},
        Back{"neither", {{'C', "a/b"}}, "w", "a/X", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// reads is the content expected, which PathForm makes from the file's own path, or "missing".
struct Form {
  const char* name;
  const char* cwd;
  const char* path;
  const char* reads;
};

class PathForm : public DosPaths, public ::testing::WithParamInterface<Form> {};

TEST_P(PathForm, ReadsTheRightFile) {
  // Each file holds its own path with dashes for slashes, c/work/X/Y holding c-work-X-Y, so a
  // failure shows which wrong file was reached.
  for (const char* f : {"c/X/Y", "c/work/X/Y", "c/work/NAME", "c/NAME", "d/X/Y", "d/work/X/Y",
                        "d/NAME"}) {
    std::string name = f;
    for (char& ch : name) ch = ch == '/' ? '-' : ch;
    t_.write_text(f, name);
  }
  // The working directory decides the current drive: c/work makes it C and d/work makes it D.
  drives_.set_drive('C', t_.at("c"));
  drives_.set_drive('D', t_.at("d"));
  CwdGuard here(t_.at(GetParam().cwd));
  EXPECT_EQ(text(GetParam().path), GetParam().reads) << GetParam().path;
}

// A path without a root after its drive, such as D:X\Y, starts at the working directory only when
// D is current, else at the root of D. From c/work, ..\..\c\NAME would reach a real file if the
// host resolved it, since the directory above c holds c again; it must be missing because the
// climb leaves the drive. NOWHERE\..\NAME is missing although c/work/NAME exists, for the names
// are not simply cancelled against each other.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathForm,
    ::testing::Values(
        Form{"drive_backslashes", "c/work", "D:\\X\\Y", "d-X-Y"},
        Form{"drive_slashes", "c/work", "D:/X/Y", "d-X-Y"},
        Form{"drive_mixed_separators", "c/work", "D:\\X/Y", "d-X-Y"},
        Form{"rooted_on_current_drive", "c/work", "\\X\\Y", "c-X-Y"},
        Form{"rooted_with_slash", "c/work", "/X/Y", "c-X-Y"},
        Form{"relative", "c/work", "X\\Y", "c-work-X-Y"},
        Form{"relative_with_slash", "c/work", "X/Y", "c-work-X-Y"},
        Form{"bare_name", "c/work", "NAME", "c-work-NAME"},
        Form{"current_drive_relative", "c/work", "C:X\\Y", "c-work-X-Y"},
        Form{"current_drive_bare_name", "c/work", "C:NAME", "c-work-NAME"},
        Form{"current_drive_rooted", "c/work", "C:\\X\\Y", "c-X-Y"},
        Form{"other_drive_relative_is_at_its_root", "c/work", "D:X\\Y", "d-X-Y"},
        Form{"other_drive_bare_name", "c/work", "D:NAME", "d-NAME"},
        Form{"dot", "c/work", "D:\\X\\.\\Y", "d-X-Y"},
        Form{"dot_first", "c/work", ".\\NAME", "c-work-NAME"},
        Form{"dot_dot", "c/work", "..\\X\\Y", "c-X-Y"},
        Form{"dot_dot_inside", "c/work", "X\\..\\X\\Y", "c-work-X-Y"},
        // A drive's root has no parent, and what the names say goes before the host's.
        Form{"dot_dot_at_the_root", "c/work", "\\..\\c\\NAME", "missing"},
        Form{"dot_dot_at_the_root_with_a_blank", "c/work", "\\.. \\c\\NAME", "missing"},
        Form{"dot_dot_from_the_working_directory_above_the_root", "c/work", "..\\..\\c\\NAME",
             "missing"},
        Form{"dot_dot_at_another_drives_root", "c/work", "D:\\..\\d\\NAME", "missing"},
        Form{"dot_dot_after_a_missing_directory", "c/work", "NOWHERE\\..\\NAME", "missing"},
        Form{"dot_dot_back_into_the_drive", "c/work", "\\X\\..\\NAME", "c-NAME"},
        Form{"rooted_on_d_when_d_is_current", "d/work", "\\X\\Y", "d-X-Y"},
        Form{"relative_on_d", "d/work", "X\\Y", "d-work-X-Y"},
        Form{"d_relative_when_current", "d/work", "D:X\\Y", "d-work-X-Y"},
        Form{"c_relative_when_not_current", "d/work", "C:X\\Y", "c-X-Y"}),
    [](const auto& info) { return std::string(info.param.name); });

class DosNames : public DosPaths {
 protected:
  DosNames() { drives_.set_drive('D', t_.at("d")); }
};

// The directory's name is matched as loosely as the file's, and the drive letter too.
TEST_F(DosNames, EveryComponentIgnoresLetterCase) {
  t_.write_text("d/Sub/Abc.Txt", "x");
  for (const char* p : {"D:\\SUB\\ABC.TXT", "d:\\sub\\abc.txt", "D:\\sUb\\aBc.tXt", "D:\\Sub\\Abc.Txt"}) {
    EXPECT_EQ(text(p), "x") << p;
  }
}

// All three files differ only in case, so each exact spelling must reach its own. Only a spelling
// that none of them has falls back to byte order, where capitals come first.
TEST_F(DosNames, ExactSpellingWinsElseFirstInByteOrder) {
  t_.write_text("d/abc", "lower");
  t_.write_text("d/Abc", "mixed");
  t_.write_text("d/ABC", "upper");
  EXPECT_EQ(text("D:\\abc"), "lower");
  EXPECT_EQ(text("D:\\Abc"), "mixed");
  EXPECT_EQ(text("D:\\ABC"), "upper");
  EXPECT_EQ(text("D:\\aBC"), "upper");  // "ABC" < "Abc" < "abc"
  EXPECT_EQ(text("D:\\abC"), "upper");
}

// The T folds and finds t, but \xC9 and \xE9, a capital and a small letter in Latin-1, stay
// different names.
TEST_F(DosNames, OnlyAToZFold) {
  t_.write_text("d/\xE9t\xE9", "latin");
  EXPECT_EQ(text("D:\\\xE9T\xE9"), "latin");
  EXPECT_EQ(text("D:\\\xC9T\xC9"), "missing");
}

struct Blanks {
  const char* name;
  const char* path;
  const char* reads;
};

class TrailingBlanks : public DosNames, public ::testing::WithParamInterface<Blanks> {};

// QZTABTAB and QZTABTAB.L lie side by side, so a path cut too short or too little reads the other
// file's content or none.
TEST_P(TrailingBlanks, AreNoPartOfTheName) {
  t_.write_text("d/QZTABTAB", "plain");
  t_.write_text("d/QZTABTAB.L", "short extension");
  t_.write_text("d/NAME.EXT", "name and extension");
  t_.write_text("d/Sub/F", "in directory");
  EXPECT_EQ(text(GetParam().path), GetParam().reads);
}

// Blanks go from the end of the name and of the extension separately: NAME, four blanks, .EXT is
// NAME.EXT. When nothing is left of the extension the dot goes too.
INSTANTIATE_TEST_SUITE_P(
    Names, TrailingBlanks,
    ::testing::Values(Blanks{"blank_extension", "D:\\QZTABTAB.   ", "plain"},
                      Blanks{"bare_dot", "D:\\QZTABTAB.", "plain"},
                      Blanks{"no_dot", "D:\\QZTABTAB", "plain"},
                      Blanks{"lower_blank_extension", "D:\\qztabtab.   ", "plain"},
                      Blanks{"short_extension_padded", "D:\\QZTABTAB.L  ", "short extension"},
                      Blanks{"padded_name", "D:\\NAME    .EXT", "name and extension"},
                      Blanks{"padded_both", "D:\\name .ext ", "name and extension"},
                      Blanks{"padded_directory", "D:\\SUB  \\F", "in directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A new name keeps its case but loses its trailing blanks. A directory already there keeps its own
// spelling, so D:\SUB\INSIDE lands in Sub.
TEST_F(DosNames, NewFilesGetTheNameAsWritten) {
  t_.mkdir("d/Sub");
  struct {
    const char* path;
    const char* host;
  } cases[] = {{"D:\\NEW.LD4", "d/NEW.LD4"},
               {"D:\\New.Txt", "d/New.Txt"},
               {"D:\\QZTABTAB.C  ", "d/QZTABTAB.C"},
               {"D:\\QZAPNAME.   ", "d/QZAPNAME"},
               {"D:\\SUB\\INSIDE", "d/Sub/INSIDE"}};
  for (const auto& c : cases) {
    int h = dos_.open(c.path, OpenMode::kReadWriteCreate);
    ASSERT_GE(h, 0) << c.path;
    ASSERT_TRUE(dos_.replace(h, "n", 1)) << c.path;
    dos_.close(h);
    EXPECT_EQ(t_.read_text(c.host), "n") << c.path;
  }
  // The full listings show that no second directory SUB was made and that replace left no other
  // file behind.
  EXPECT_EQ(entries_of(t_.at("d")),
            (std::vector<std::string>{"NEW.LD4", "New.Txt", "QZAPNAME", "QZTABTAB.C", "Sub"}));
  EXPECT_EQ(entries_of(t_.at("d/Sub")), std::vector<std::string>{"INSIDE"});
}

// Replacing under the spelling of the path would leave two files that differ only in case, and
// later lookups would have to choose between them.
TEST_F(DosNames, ExistingFileIsRewrittenUnderItsOwnSpelling) {
  t_.write_text("d/qztabtab.cpy", "old");
  int h = dos_.open("D:\\QZTABTAB.CPY", OpenMode::kReadWriteCreate);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(dos_.replace(h, "new", 3));
  dos_.close(h);
  EXPECT_EQ(entries_of(t_.at("d")), std::vector<std::string>{"qztabtab.cpy"});
  EXPECT_EQ(t_.read_text("d/qztabtab.cpy"), "new");
}

// Under a held lock each directory is listed once for the lookups, and what this Dos
// makes or removes meanwhile is found as a fresh listing would find it.
class ListingsUnderLock : public DosNames {
 protected:
  // Counts the listings the Dos asks for.
  struct CountingEnv : EnvWrapper {
    using EnvWrapper::EnvWrapper;
    // Counts a call before passing it on, so a listing that fails is counted as well.
    int list(const std::string& dir, std::vector<std::string>* names) override {
      ++lists;
      return EnvWrapper::list(dir, names);
    }
    int lists = 0;
  };

  // Abc.Txt and ABC.TXT are both there so that the choice between exact spelling and byte order is
  // also tried on a kept listing.
  ListingsUnderLock() {
    t_.write_text("d/Sub/Abc.Txt", "abc");
    t_.write_text("d/Sub/ABC.TXT", "ABC");
    t_.write_text("d/Sub/old.ld4", "old");
  }

  // Every query resolves under the lock as it does for a Dos that keeps no listing.
  void expect_fresh_lookups(const std::string& step) {
    // A new Dos for every step knows nothing of earlier ones. It works on drives_ directly, so its
    // listings do not count in counting_.
    Dos fresh{drives_};
    for (const char* q : {"D:\\SUB\\ABC.TXT", "D:\\sub\\abc.txt", "D:\\Sub\\Abc.Txt",
                          "D:\\SUB\\OLD.LD4", "D:\\SUB\\NEW.LD4", "D:\\sub\\new.ld4",
                          "D:\\SUB\\OUT.TXT", "D:\\SUB\\.HIDDEN", "D:\\SUB\\.hidden"}) {
      EXPECT_EQ(locked_.host_path(q), fresh.host_path(q)) << step << ": " << q;
    }
  }

  // counting_ must come before locked_, which is built on it.
  CountingEnv counting_{drives_};
  Dos locked_{counting_};
};

TEST_F(ListingsUnderLock, NamesMadeAndRemovedDuringTheRunAreFound) {
  ASSERT_EQ(locked_.lock_directory("D:\\SUB"), Lock::kHeld);
  expect_fresh_lookups("locked");
  int h = locked_.open("D:\\sub\\new.ld4", OpenMode::kReadWriteCreate);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(locked_.replace(h, "n", 1));
  locked_.close(h);
  expect_fresh_lookups("created new.ld4");
  EXPECT_EQ(text(locked_, "D:\\SUB\\NEW.LD4"), "n");
  std::unique_ptr<Output> out = locked_.open_text("D:\\SUB\\Out.Txt", false);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(out->close());
  expect_fresh_lookups("opened Out.Txt");
  // The file is removed under a spelling that is not its own. If the kept listing still held
  // new.ld4, the create that follows would write under the old name instead of NEW.LD4.
  ASSERT_TRUE(locked_.remove("D:\\SUB\\NEW.LD4"));
  expect_fresh_lookups("removed new.ld4");
  h = locked_.open("D:\\SUB\\NEW.LD4", OpenMode::kReadWriteCreate);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(locked_.replace(h, "N", 1));
  locked_.close(h);
  expect_fresh_lookups("created NEW.LD4");
  // Hidden names come and go beside the listing.
  t_.write_text("d/Sub/.hidden", "h");
  // This file was written past the locked Dos, which cannot know of it from its own work, yet both
  // spellings must resolve as they do for a fresh one.
  expect_fresh_lookups("hidden file made beside the run");
  EXPECT_EQ(t_.read_text("d/Sub/NEW.LD4"), "N");
}

TEST_F(ListingsUnderLock, EachDirectoryIsListedOnceForItsLookups) {
  // Each lookup lists the drive's root to find Sub and then Sub to find the file: three reads at
  // two listings make 6.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text(locked_, "D:\\SUB\\OLD.LD4"), "old");
  int before_lock = counting_.lists;
  EXPECT_EQ(before_lock, 6);  // without the lock every lookup lists its directory
  ASSERT_EQ(locked_.lock_directory("D:\\"), Lock::kHeld);
  // Taken after the lock, so that whatever taking it may list is left out of the count.
  int at_lock = counting_.lists;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(text(locked_, "D:\\SUB\\OLD.LD4"), "old");
    EXPECT_EQ(text(locked_, "D:\\sub\\abc.txt"), "ABC");
    int h = locked_.open("D:\\SUB\\OLD.LD4", OpenMode::kReadWrite);
    ASSERT_GE(h, 0);
    // The same content is written back, so that the next pass can read "old" again.
    ASSERT_TRUE(locked_.replace(h, "old", 3));  // a name replaced stays the same name
    locked_.close(h);
  }
  // Nine opens at two listings each would make 18 without the lock. The lock on the root serves
  // Sub as well.
  EXPECT_EQ(counting_.lists - at_lock, 2);  // the drive's root and Sub
}

}  // namespace
}  // namespace qz::test
