// The layer rules of the source tree: the table of layers in src/README.md,
// and every include of src/ and tools/ checked against it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace layers {

struct Layer {
  std::string name;            // a folder of src/, or "tools"
  std::set<std::string> uses;  // the layers it may include besides itself
};

struct Rules {
  std::vector<Layer> layers;  // in the table's order, bottom first
  const Layer* Find(const std::string& name) const;
};

// Reads the table under the heading "## Layers": one row per layer, its
// name in backticks in the first column, the layers it may use in backticks
// in the second ("nothing" for none).  A layer may use only layers of rows
// above it, so the order has no cycle.  Every fault of the table is added to
// `errors`.
Rules ReadRules(const std::string& readme, std::vector<std::string>* errors);

// Checks every C++ source and header under root/src and root/tools.  A
// quoted include must name a header of the file's own layer or of a layer it
// may use ("layer/..."), or by its bare name a file beside the including one
// (a private header); so must an include in angle brackets that begins with
// a layer's name.  Returns one line per fault, sorted:
// "file:line: #include "x": why".
std::vector<std::string> CheckTree(const std::string& root, const Rules& rules);

}  // namespace layers
