/*
 * Turns the table of layers in a Markdown text into an ordered list of rules, then holds the
 * include lines of a source tree against it. ReadRules splits each row into cells, takes the
 * backticked names and looks up the used layers among the rows stored so far, so the order of rows
 * alone rules out cycles. CheckTree derives a file's layer from its path, finds that layer's rule
 * and tests the file line by line. Both report faults as text and carry on, so a caller should
 * look at the errors of ReadRules before relying on what CheckTree returns.
 */
#include "layer_rules.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace layers {

namespace {

// Group 1 of each match is the name without its backticks; a lone backtick gives no word.
std::vector<std::string> BacktickedWords(const std::string& text) {
  static const std::regex word("`([^`]+)`");
  std::vector<std::string> words;
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) words.push_back((*it)[1]);
  return words;
}

// The cells of a table row "| a | b |" without their outer blanks.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(row.substr(row.find('|') + 1));
  while (std::getline(in, cell, '|')) {
    size_t first = cell.find_first_not_of(' ');
    size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  // Blanks after the closing bar would count as one more, empty cell. getline gives none when the
  // row ends right at the bar, so both forms of "| a | b |" yield two cells.
  if (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

std::string Joined(const std::set<std::string>& names) {
  if (names.empty()) return "nothing";
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

bool IsSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c";
}

// The layer a file belongs to: the first folder below src/, or "tools".
std::string LayerOf(const fs::path& relative) {
  // "src/base/b.cpp" gives "base". A file directly in src/ gives its own file name, which
  // CheckTree then looks up as it would a folder.
  auto it = relative.begin();
  if (*it == "tools") return "tools";
  ++it;
  return it == relative.end() ? "" : it->string();
}

}  // namespace

// The pointer leads into `layers`, so adding a layer may invalidate it. ReadRules only tests it
// for null, and CheckTree holds it while the rules are const.
const Layer* Rules::Find(const std::string& name) const {
  for (const Layer& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

Rules ReadRules(const std::string& readme, std::vector<std::string>* errors) {
  Rules rules;
  std::istringstream in(readme);
  std::string line;
  bool inSection = false;
  bool tableSeen = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("## ", 0) == 0) {
      if (tableSeen) break;
      // The heading must match to the letter. A "### " line is no section heading here, so it does
      // not leave the section.
      inSection = line == "## Layers";
      continue;
    }
    if (!inSection || line.rfind("|", 0) != 0) {
      if (tableSeen) break;  // the table has ended
      continue;
    }
    tableSeen = true;
    std::vector<std::string> cells = Cells(line);
    if (cells.size() < 2 || cells[0].find('`') == std::string::npos) continue;  // the heading and the rule under it
    const std::string where = "src/README.md:" + std::to_string(number) + ": ";
    std::vector<std::string> name = BacktickedWords(cells[0]);
    if (name.size() != 1) {
      errors->push_back(where + "a row names one layer in backticks, not \"" + cells[0] + "\"");
      continue;
    }
    // The first row of a name stays in force; the second is reported and dropped.
    if (rules.Find(name[0])) {
      errors->push_back(where + "layer " + name[0] + " has a second row");
      continue;
    }
    Layer layer{name[0], {}};
    for (const std::string& used : BacktickedWords(cells[1])) {
      // The row's own layer is not stored yet, so a layer that lists itself is refused like one
      // from a later row.
      if (!rules.Find(used))
        errors->push_back(where + name[0] + " may use only layers of the rows above it, not " + used);
      else
        layer.uses.insert(used);
    }
    // `uses` is also empty when every name in the cell was refused, so such a row gets this
    // message on top of the earlier one.
    if (layer.uses.empty() && cells[1] != "nothing")
      errors->push_back(where + "the second column names the layers " + name[0] + " may use, or says nothing");
    // Stored even after a fault in its second column, so that later rows naming this layer raise
    // no errors of their own.
    rules.layers.push_back(layer);
  }
  if (rules.layers.empty()) errors->push_back("src/README.md: no table of layers under \"## Layers\"");
  return rules;
}

std::vector<std::string> CheckTree(const std::string& root, const Rules& rules) {
  // Group 1 is the opening mark, group 2 the path. The anchor allows only blanks before the '#',
  // so an include behind "//" does not match.
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<std::string> faults;
  std::set<std::string> unknownFolders;
  for (const char* top : {"src", "tools"}) {
    if (!fs::exists(fs::path(root) / top)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::path(root) / top)) {
      if (!e.is_regular_file() || !IsSource(e.path())) continue;
      const fs::path relative = fs::relative(e.path(), root);
      const std::string file = relative.generic_string();
      const std::string layerName = LayerOf(relative);
      const Layer* layer = rules.Find(layerName);
      if (!layer) {
        const std::string folder = layerName.empty() ? file : std::string(top) + "/" + layerName;
        // insert() tells whether the folder is new, which gives one fault per folder however many
        // files it holds. The includes of these files are not checked, as there is no rule to hold
        // them to.
        if (unknownFolders.insert(folder).second)
          faults.push_back(folder + ": not a layer of src/README.md's table; add a row for it");
        continue;
      }
      std::ifstream in(e.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const bool quoted = m[1] == "\"";
        const std::string path = m[2];
        const std::string first = path.substr(0, path.find('/'));
        const bool namesLayer = path.find('/') != std::string::npos && rules.Find(first);
        if (!quoted && !namesLayer) continue;  // a system or library header
        const std::string at = file + ":" + std::to_string(number) + ": #include " + (quoted ? "\"" : "<") + path +
                               (quoted ? "\"" : ">") + ": ";
        // This comes before the look at the first folder, because "base/../left/l.h" begins with
        // "base" and would otherwise pass as a header of that layer.
        if (path.find("..") != std::string::npos) {
          faults.push_back(at + "climbs out of the folder; name another layer's header as layer/name.h");
          continue;
        }
        if (!namesLayer) {
          // Only a bare name is looked up beside the file. "ui/r.h" is a fault even if that header
          // exists in a subfolder.
          if (path.find('/') != std::string::npos || !fs::exists(e.path().parent_path() / path))
            faults.push_back(at + "neither a header beside the file nor one of a layer (layer/name.h)");
          continue;
        }
        if (first != layer->name && !layer->uses.count(first))
          faults.push_back(at + layer->name + " may not use " + first + " (src/README.md: " + layer->name +
                           " may use " + Joined(layer->uses) + ")");
      }
    }
  }
  std::sort(faults.begin(), faults.end());
  return faults;
}

}  // namespace layers
