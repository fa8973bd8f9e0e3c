// QZTBLCHK /G: a checked product as a Graphviz graph in the DOT language. One node
// per application table (prefix, number, table name; dashed when not installed), one
// edge per two applications that share blocks, labelled with the number of fields
// linked between them; what has problems is drawn red and thick. Numbers that tables
// name but no table carries get a node of their own.
#pragma once

#include <cstdio>

#include "check/check.h"
#include "lib/platform/output.h"

namespace qz {

// Prints the graph of a product that was checked (c.checked), starting with the
// summary line as a comment.
void print_graph(const product_check& c, Output* out);

}  // namespace qz
