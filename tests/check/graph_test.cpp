// QZTBLCHK /G: the graph of the sample as the README shows it, the graph of a product
// with problems, and both rendered by Graphviz's dot where it is installed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/check/pair_product.h"
#include "tests/install/sample_product.h"
#include "tests/support/product_dir.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// The graph of the product of drive C at dir, which stays as it was.
RunResult graph_of(const TempDir& dir) {
  // Taken before and after the program runs, because it is a separate process and no read-only
  // layer can be put around its calls.
  std::map<std::string, Bytes> before = dir.snapshot();
  // The program learns where drive C is from its environment. The status is handed back unchecked,
  // since one caller expects 0 and another 1.
  RunResult r = run_program(QZTBLCHK_PATH, {"/G"}, dir.path(), {{"QZ_DRIVE_C", dir.path()}});
  EXPECT_EQ(dir.snapshot(), before) << "the check changed the product";
  return r;
}

std::string file_text(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, so the comparison with the program's output
  // is exact.
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened fails the test but doesn't stop it; the function then returns an
  // empty text.
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The linked pair with one of each thing a graph shows: BB lacks an entry (a problem
// between AA and BB), CC is not installed, DD cannot be loaded, slot 5 names EE whose
// table is missing, and AA names number 7, which is not installed.
void write_broken_product(const TempDir& dir) {
  ProductFiles files = linked_pair();
  // Slots 3 and 4 are free, so the CC and DD tables written below have no slot, while EE in slot 5
  // has no table.
  files["QZTABTAB.LD4"] = slots({"AA", "BB", "  ", "  ", "EE"});
  TableSpec aa = alpha();
  // Added after the blocks AA already has, so its links with BB keep their block numbers. It gives
  // the graph its "1 reference" line to "#7".
  aa.blocks.push_back(Ref(7, 3));
  files["QZAATABL.LD4"] = table_file_bytes(aa);
  files["QZBBTABL.LD4"] = table_file_bytes(bravo_missing_an_entry());
  // CC's block 1 lists AA's field 1, and its field 2 is in a reference to block 1 of BB. That
  // makes one field linked to each, the two dashed "1 field" lines.
  files["QZCCTABL.LD4"] = table_file_bytes(
      {"CHARLIE", 3, {{Field(1), Field(2)}}, {Block{{3, 1, 1}, {1, 1, 1}}, Ref(2, 1)}});
  // Two bytes are too few for a table in the load format, so DD is drawn as not loaded, with no
  // number or name.
  files["QZDDTABL.LD4"] = Bytes{'D', 'D'};
  write_product(dir, files);
}

TEST(CheckGraph, OfTheSampleIsTheReadmePicturesSource) {
  TempDir dir;
  write_sample(dir);
  RunResult r = graph_of(dir);
  EXPECT_EQ(r.status, 0);
  // Compared as text, so even another order of nodes or attributes fails and calls for the file to
  // be made again.
  EXPECT_EQ(r.out, file_text(QZ_DOC_DIR "/sample.dot")) << "regenerate it: doc/render_sample.sh";
}

TEST(CheckGraph, DrawsProblemsAndWhatIsNotInstalledApart) {
  TempDir dir;
  write_broken_product(dir);
  RunResult r = graph_of(dir);
  // Problems set the status but don't hold back the graph. The three counted are the link between
  // AA and BB, DD, and slot 5.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      "// C:\\QZSYS: 4 tables, 2 installed; 3 problems, 3 notes; checked under the product's "
      "lock.\n"
      "graph \"C:\\QZSYS\" {\n"
      "  graph [label=\"C:\\\\QZSYS\", labelloc=t, fontname=\"Helvetica\"];\n"
      "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n"
      "  edge [fontname=\"Helvetica\", fontsize=10];\n"
      "  \"AA\" [label=\"AA 1\\nALPHA\"];\n"
      "  \"BB\" [label=\"BB 2\\nBRAVO\"];\n"
      "  \"CC\" [label=\"CC 3\\nCHARLIE\\nnot installed\", style=\"rounded,dashed\", "
      "color=gray50, fontcolor=gray30];\n"
      "  \"DD\" [label=\"DD\\nnot loaded\\n1 problem\", style=\"rounded,dashed\", color=red, "
      "fontcolor=red, penwidth=2];\n"
      "  \"#5\" [label=\"EE 5\\nno table with this number\", style=\"rounded,dashed\", "
      "color=red, fontcolor=red, penwidth=2];\n"
      "  \"#7\" [label=\"7\\nnot installed\", style=dotted, color=gray50, fontcolor=gray30];\n"
      "  \"AA\" -- \"BB\" [label=\"2 fields\\n1 problem\", color=red, fontcolor=red, "
      "penwidth=2];\n"
      "  \"AA\" -- \"CC\" [label=\"1 field\", style=dashed, color=gray50, fontcolor=gray30];\n"
      "  \"BB\" -- \"CC\" [label=\"1 field\", style=dashed, color=gray50, fontcolor=gray30];\n"
      "  \"AA\" -- \"#7\" [label=\"1 reference\", style=dotted, color=gray50, "
      "fontcolor=gray30];\n"
      "}\n");
}

// ---- Rendered by dot.

std::string find_dot() {
  // The variable may be unset, and a string must not be built from a null pointer; the next line
  // takes an empty path instead.
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  // Walks the parts between colons. For "/a:/b" the start goes 0, 3, 6, and 6 is past the length
  // of 5, which ends the loop.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dot = fs::path(dirs.substr(start, end - start)) / "dot";
    std::error_code ec;
    // An empty part is skipped and not taken as the current directory. The file type is tested as
    // well because a directory can also pass the execute test; the error code keeps a missing path
    // from throwing.
    if (end > start && fs::is_regular_file(dot, ec) && access(dot.c_str(), X_OK) == 0) {
      return dot.string();
    }
    start = end + 1;
  }
  return "";
}

// What an SVG of dot holds: each node's title, and each edge's title with whether it
// is drawn red.
struct Drawing {
  std::set<std::string> nodes;
  // The title is the key, so if two edges had the same title the later one's colour would stand.
  std::map<std::string, bool> edges;  // "AA--BB" -> red
};

// Names in titles come with "-" and "#" written as character references: "AA&#45;&#45;BB" becomes
// "AA--BB". Other references are left as they are.
std::string unescaped(std::string s) {
  for (std::size_t at; (at = s.find("&#45;")) != std::string::npos;) s.replace(at, 5, "-");
  for (std::size_t at; (at = s.find("&#35;")) != std::string::npos;) s.replace(at, 5, "#");
  return s;
}

// Searches the text for the layout dot writes and is no general SVG reader: it relies on the class
// being in the group's tag and the title inside the group.
Drawing drawing_of(const std::string& svg) {
  Drawing d;
  for (std::size_t at = 0; (at = svg.find("<g id=\"", at)) != std::string::npos; ++at) {
    std::size_t tag_end = svg.find('>', at);
    std::string tag = svg.substr(at, tag_end - at);
    // 7 is the length of "<title>", so the name starts just after the tag.
    std::size_t title = svg.find("<title>", tag_end) + 7;
    std::string name = unescaped(svg.substr(title, svg.find("</title>", title) - title));
    // Ends at the first closing tag, which is the group's own for a node or an edge. The group of
    // the whole graph is found too, but its class is neither, so it adds nothing.
    std::string body = svg.substr(tag_end, svg.find("</g>", tag_end) - tag_end);
    if (tag.find("class=\"node\"") != std::string::npos) d.nodes.insert(name);
    if (tag.find("class=\"edge\"") != std::string::npos) {
      // Looks at the line's stroke. A red label alone is drawn with a fill and would not count.
      d.edges[name] = body.find("stroke=\"red\"") != std::string::npos;
    }
  }
  return d;
}

class Rendered : public testing::Test {
 protected:
  void SetUp() override {
    dot = find_dot();
    // A skip in SetUp keeps the test body from running, so no test tries to start a program with
    // an empty name.
    if (dot.empty()) GTEST_SKIP() << "dot (Debian package graphviz) is not installed";
  }
  Drawing render(const std::string& graph) {
    TempDir work;
    work.write_text("graph.dot", graph);
    // No output file is named, so dot writes the SVG to its standard output, where it is picked
    // up. The graph lies in a directory of its own, away from the product.
    RunResult r = run_program(dot, {"-Tsvg", "graph.dot"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return drawing_of(r.out);
  }
  std::string dot;
};

TEST_F(Rendered, SampleHoldsItsTablesAndTheirLinks) {
  TempDir dir;
  write_sample(dir);
  Drawing d = render(graph_of(dir).out);
  EXPECT_EQ(d.nodes, (std::set<std::string>{"AR", "GL", "IN", "PY"}));
  EXPECT_EQ(d.edges, (std::map<std::string, bool>{{"AR--GL", false},
                                                  {"AR--IN", false},
                                                  {"GL--IN", false},
                                                  {"GL--PY", false},
                                                  {"IN--PY", false}}));
  // The picture in the README is this drawing.
  Drawing committed = drawing_of(file_text(QZ_DOC_DIR "/sample.svg"));
  // Only names and red lines are compared, because positions and sizes can differ between
  // installations of dot and its fonts.
  EXPECT_EQ(committed.nodes, d.nodes) << "regenerate it: doc/render_sample.sh";
  EXPECT_EQ(committed.edges, d.edges) << "regenerate it: doc/render_sample.sh";
}

TEST_F(Rendered, ProblemsAreDrawnRed) {
  TempDir dir;
  write_broken_product(dir);
  Drawing d = render(graph_of(dir).out);
  // The nodes are compared by name only; red is read for edges, so DD and "#5" are just expected
  // to be there.
  EXPECT_EQ(d.nodes, (std::set<std::string>{"AA", "BB", "CC", "DD", "#5", "#7"}));
  EXPECT_EQ(d.edges,
            (std::map<std::string, bool>{
                {"AA--BB", true}, {"AA--CC", false}, {"BB--CC", false}, {"AA--#7", false}}));
}

}  // namespace
}  // namespace qz::test
