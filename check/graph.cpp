/*
 * Builds the product's Graphviz text in a single string and writes it with one call. Tables and
 * named numbers become nodes, while shared blocks and references to named numbers become edges
 * between them. Node and edge statements get their identifiers from the same node_id overloads,
 * which is what joins them. Red marks problems and gray marks what is not installed, with red
 * taking precedence.
 */
#include "check/graph.h"

#include <string>

#include "lib/format/bytes.h"

namespace qz {
namespace {

// A DOT string; control characters are shown as '?'. In an identifier only a quote
// is escaped; a label reads a backslash as the start of an escape, so it is doubled.
std::string quoted(const std::string& text, bool label) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || (label && c == '\\')) s += '\\';
    s += is_control_byte(static_cast<unsigned char>(c)) ? '?' : c;
  }
  return s + "\"";
}
std::string id(const std::string& text) { return quoted(text, false); }

// A label of several lines.
std::string lines(std::initializer_list<std::string> parts) {
  // Empty parts are dropped, so callers can pass a state or problem text that may be "" without
  // leaving a blank line: "AR 5", "" and "not installed" give two lines.
  std::string s = "\"";
  bool first = true;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    std::string q = quoted(part, true);
    // Writes a backslash and an n, which DOT reads as a line break. It is added outside quoted,
    // which would double the backslash and show it as text.
    if (!first) s += "\\n";
    s.append(q.begin() + 1, q.end() - 1);  // without its quotes
    first = false;
  }
  return s + "\"";
}

// Both styles start with a comma because they are appended to an attribute list that already holds
// a label.
constexpr char kProblemStyle[] = ", color=red, fontcolor=red, penwidth=2";
constexpr char kAbsentStyle[] = ", color=gray50, fontcolor=gray30";

// An edge must use exactly these identifiers; with any other spelling Graphviz would silently
// create an extra, unlabelled node.
std::string node_id(const checked_table& t) { return id(t.prefix); }
std::string node_id(const named_number& n) { return id("#" + std::to_string(n.number)); }

void add_table(const checked_table& t, std::string& out) {
  std::string title = t.prefix + (t.loaded ? " " + std::to_string(t.number) : "");
  // Not being loaded outranks not being installed in the label; the dashed outline below still
  // shows that no slot holds the prefix.
  std::string state = !t.loaded ? "not loaded" : t.slot == 0 ? "not installed" : "";
  std::string problems = t.problems > 0 ? counted(t.problems, "problem", "problems") : "";
  std::string attributes = "label=" + lines({title, t.name, state, problems});
  // A node's own style replaces the default set in print_graph, so rounded has to be repeated
  // here. The comma inside the value makes the quotes necessary.
  if (t.slot == 0) attributes += std::string(", style=\"rounded,dashed\"");
  if (t.problems > 0)
    attributes += kProblemStyle;
  else if (t.slot == 0)
    attributes += kAbsentStyle;
  out += "  " + node_id(t) + " [" + attributes + "];\n";
}

void add_number(const named_number& n, std::string& out) {
  std::string number = std::to_string(n.number);
  std::string attributes;
  // An empty prefix means that the number is merely not installed, drawn in gray. With a prefix, a
  // slot is filled but no loaded table carries the number, which is drawn as a problem.
  if (n.prefix.empty()) {
    attributes = "label=" + lines({number, "not installed"}) + ", style=dotted" + kAbsentStyle;
  } else {
    attributes = "label=" + lines({n.prefix + " " + number, "no table with this number"}) +
                 ", style=\"rounded,dashed\"" + kProblemStyle;
  }
  out += "  " + node_id(n) + " [" + attributes + "];\n";
}

void add_link(const product_check& c, const table_link& l, std::string& out) {
  const checked_table& a = c.tables[l.a];
  const checked_table& b = c.tables[l.b];
  std::string problems = l.problems > 0 ? counted(l.problems, "problem", "problems") : "";
  std::string attributes = "label=" + lines({counted(l.fields, "field", "fields"), problems});
  // One uninstalled end is enough to dash the edge; problems still turn it red.
  bool absent = a.slot == 0 || b.slot == 0;
  if (absent) attributes += ", style=dashed";
  if (l.problems > 0)
    attributes += kProblemStyle;
  else if (absent)
    attributes += kAbsentStyle;
  out += "  " + node_id(a) + " -- " + node_id(b) + " [" + attributes + "];\n";
}

void add_naming(const product_check& c, const named_number& n, std::string& out) {
  // Draws one edge for each table that names the number, labelled with that table's own count.
  for (const auto& [table, count] : n.named_by) {
    std::string attributes = "label=" + lines({counted(count, "reference", "references")});
    attributes += n.prefix.empty() ? std::string(", style=dotted") + kAbsentStyle
                                   : std::string(", style=dashed") + kProblemStyle;
    out += "  " + node_id(c.tables[table]) + " -- " + node_id(n) + " [" + attributes + "];\n";
  }
}

}  // namespace

void print_graph(const product_check& c, Output* out) {
  std::string dot = "// " + summary_line(c) + "\n";
  dot += "graph " + id(c.directory) + " {\n";
  dot += "  graph [label=" + quoted(c.directory, true) + ", labelloc=t, fontname=\"Helvetica\"];\n";
  // Node and edge defaults apply only to what follows them in the graph, so these lines must come
  // before the loops.
  dot += "  node [shape=box, style=rounded, fontname=\"Helvetica\"];\n";
  dot += "  edge [fontname=\"Helvetica\", fontsize=10];\n";
  for (const checked_table& t : c.tables) add_table(t, dot);
  for (const named_number& n : c.named_numbers) add_number(n, dot);
  for (const table_link& l : c.links) add_link(c, l, dot);
  for (const named_number& n : c.named_numbers) add_naming(c, n, dot);
  dot += "}\n";
  put(out, dot);
}

}  // namespace qz
