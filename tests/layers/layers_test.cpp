// The layer order of src/README.md holds for every include of src/ and
// tools/; and the check finds what breaks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layer_rules.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using orba::test::ReadFile;
using orba::test::TempDir;

// Ends every line with a newline, so that two lists can be compared as one text and a mismatch is
// shown line by line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Runs the check on the real tree. Errors in the table stop the test first, since a row missing
// from the rules would bring a flood of faults that say nothing about the includes. After that
// each fault is a failure of its own, so one run shows them all.
TEST(Layers, EveryIncludeKeepsTheOrderOfSrcReadme) {
  std::vector<std::string> errors;
  layers::Rules rules = layers::ReadRules(ReadFile(std::string(ORBA_SOURCE_DIR) + "/src/README.md"), &errors);
  ASSERT_TRUE(errors.empty()) << Joined(errors);
  for (const std::string& fault : layers::CheckTree(ORBA_SOURCE_DIR, rules)) ADD_FAILURE() << fault;
}

// An ofstream does not create folders, so they are made first. The temporary stream closes at the
// end of the statement, which puts the text on disk before CheckTree reads it.
void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// `left` and `right` both stand on `base` but neither lists the other, which gives the sideways
// case. The second table has to stay after a "## " heading to show that reading stops there.
constexpr const char* kTable =
    "# Source\n\n## Layers\n\nSome words.\n\n"
    "| Layer | May use |\n|---|---|\n"
    "| `base` | nothing |\n| `left` | `base` |\n| `right` | `base` |\n"
    "| `top` | `left`, `right`, `base` |\n| `tools` | `top`, `left`, `right`, `base` |\n\n"
    "## Next\n\n| `ignored` | `base` |\n";

TEST(Layers, FindsIncludesUpSidewaysAndOutsideTheLayers) {
  TempDir tree;
  const std::string root = tree.Path();
  Write(root + "/src/README.md", kTable);
  Write(root + "/src/base/include/base/b.h", "#include <vector>\n#include \"base/c.h\"\n");
  Write(root + "/src/base/b.cpp", "#include \"base/b.h\"\n\n  #  include \"left/l.h\"  // up\n#include <top/t.h>\n");
  Write(root + "/src/left/own.h", "");
  Write(root + "/src/left/l.cpp",
        "#include \"own.h\"\n#include \"base/b.h\"\n// #include \"top/t.h\"\n#include \"right/r.h\"\n");
  Write(root + "/src/right/ui/r.h", "");
  Write(root + "/src/right/r.cpp", "#include \"../left/own.h\"\n#include \"missing.h\"\n#include \"ui/r.h\"\n");
  Write(root + "/src/stray/s.cpp", "#include \"top/t.h\"\n");
  Write(root + "/src/stray/t.cpp", "");
  // The extension is not one of a C++ source, so the bad include in it must go unnoticed.
  Write(root + "/src/top/notes.txt", "#include \"nope/x.h\"\n");
  Write(root + "/tools/t/helper.h", "");
  Write(root + "/tools/t/main.cpp", "#include \"helper.h\"\n#include \"top/t.h\"\n#include <base/b.h>\n");

  std::vector<std::string> errors;
  layers::Rules rules = layers::ReadRules(kTable, &errors);
  ASSERT_TRUE(errors.empty()) << Joined(errors);
  ASSERT_EQ(rules.layers.size(), 5u);  // the table under "## Next" is not read

  // Listed in the sorted order that CheckTree returns. The whole text is compared, so a fault too
  // many fails the test as well as one missing.
  const std::vector<std::string> expected = {
      "src/base/b.cpp:3: #include \"left/l.h\": base may not use left (src/README.md: base may use nothing)",
      "src/base/b.cpp:4: #include <top/t.h>: base may not use top (src/README.md: base may use nothing)",
      "src/left/l.cpp:4: #include \"right/r.h\": left may not use right (src/README.md: left may use base)",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message, in two pieces
      "src/right/r.cpp:1: #include \"../left/own.h\": climbs out of the folder; name another layer's header as "
      "layer/name.h",
      "src/right/r.cpp:2: #include \"missing.h\": neither a header beside the file nor one of a layer "
      "(layer/name.h)",
      "src/right/r.cpp:3: #include \"ui/r.h\": neither a header beside the file nor one of a layer (layer/name.h)",
      "src/stray: not a layer of src/README.md's table; add a row for it",
  };
  EXPECT_EQ(Joined(layers::CheckTree(root, rules)), Joined(expected));
}

TEST(Layers, RefusesATableThatCannotGiveAnOrder) {
  struct Case {
    const char* readme;
    const char* error;
  };
  const Case cases[] = {
      {"# Source\n\nNo table.\n", "src/README.md: no table of layers under \"## Layers\""},
      {"## Layers\n\n| `a` | `b` |\n| `b` | `a` |\n", "src/README.md:3: a may use only layers of the rows above it, not b"},
      {"## Layers\n\n| `a` | nothing |\n| `a` | nothing |\n", "src/README.md:4: layer a has a second row"},
      {"## Layers\n\n| `a` | nothing |\n| `b` | a |\n",
       "src/README.md:4: the second column names the layers b may use, or says nothing"},
      {"## Layers\n\n| `a` `b` | nothing |\n", "src/README.md:3: a row names one layer in backticks, not \"`a` `b`\""},
  };
  // The message is searched for anywhere in the errors, because a table can raise several. In the
  // second case row `a` is also told that its second column names no layer, as its only entry was
  // refused.
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    layers::ReadRules(c.readme, &errors);
    EXPECT_NE(Joined(errors).find(c.error), std::string::npos) << c.readme << "gave:\n" << Joined(errors);
  }
}

}  // namespace
