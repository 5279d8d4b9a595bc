// orba-nlc: compiles a FidoNet text nodelist (and a point list) into the
// Version 7 files the mailer reads, and looks nodes up in them.
//
//   orba-nlc compile NODELIST OUTDIR [POINTLIST] [--typedef FILE] [--zone N] [--no-tcp]
//   orba-nlc lookup DIR KEY [--own ADDRESS] [--no-points]
//
// Exit status: 0 done (compile: also when lines were skipped; lookup: at
// least one node found), 1 nothing found or a file could not be read or
// written, 2 wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fido/address.h"
#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_lookup.h"
#include "nodelist/nodelist_text.h"
#include "nodelist/v7_format.h"
#include "nodelist/v7_writer.h"
#include "platform/log.h"
#include "platform/program_info.h"

namespace {

// Printed on standard output or error by two paths: AnswerHelpOrVersion gets it in main, and
// Usage() prints it when the command line is wrong.
constexpr char kUsage[] =
    "usage: orba-nlc compile NODELIST OUTDIR [POINTLIST] [--typedef FILE] [--zone N] [--no-tcp]\n"
    "       orba-nlc lookup DIR KEY [--own ADDRESS] [--no-points]\n"
    "       orba-nlc --help | --version\n"
    "\n"
    "compile  writes NODEX.DAT, NODEX.NDX and SYSOP.NDX into OUTDIR.  --typedef\n"
    "         names a table of \"FLAG TYPE\" rows (first match gives the modem\n"
    "         type); --zone gives the zone of a net segment without a Zone line.\n"
    "         Nodes with IFC and an Internet host get the phone host:port for the\n"
    "         virtual modem and modem type 100; --no-tcp keeps their listed phones.\n"
    "lookup   KEY is a sysop name (or its beginning) when it starts with a letter,\n"
    "         else an address such as 2:240/5, 240/*, 2:* or *; what the address\n"
    "         leaves out comes from --own (default 1:0/0).  Prints one line per\n"
    "         node: address, flags, modem type, phone, system, sysop, city,\n"
    "         separated by tabs.  --no-points leaves points out.\n";

// Returns the wrong-usage status itself, so callers can write "return Usage();".
int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Reads in binary mode, so line ends reach the parsers as they are in the file. On success the old
// contents of text are replaced, which lets Compile use one string for the nodelist and then the
// point list. When the file cannot be opened, text stays as it was and the callers report errno.
bool ReadWholeFile(const std::string& name, std::string* text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void PrintProblems(const std::string& file, const std::vector<nlc::Problem>& problems) {
  for (const nlc::Problem& p : problems) fprintf(stderr, "%s:%d: %s\n", file.c_str(), p.line, p.message.c_str());
}

// Both "out" and "out/" come back as "out/", so a file name can be put straight behind the result.
std::string WithSeparator(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Splits "--name value" options off the positional arguments.
struct Arguments {
  std::vector<std::string> positional;
  // Kept in command-line order, with an empty value for a flag. Repeated options are all kept;
  // what that means is up to the loop that reads them.
  std::vector<std::pair<std::string, std::string>> options;
  // False after an unknown option or a missing value. The lists then hold just what came before
  // it, so callers test this first.
  bool ok = true;
};

// The scan starts at index 2 because argv[1] is the command. Options may stand before, between or
// behind the positional arguments. The word behind a value option is taken whatever it looks like:
// "--zone --no-tcp" gives --zone the value "--no-tcp", which Compile then refuses as a number.
Arguments SplitArguments(int argc, char** argv, const std::vector<std::string>& withValue,
                         const std::vector<std::string>& flags) {
  Arguments a;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    bool known = false;
    for (const std::string& o : withValue)
      if (arg == o) {
        if (i + 1 >= argc) {
          a.ok = false;
          return a;
        }
        // The increment steps over the value, so the outer loop does not see it again as a
        // positional argument. arg is a copy and still holds the option's name for the comparisons
        // below.
        a.options.emplace_back(arg, argv[++i]);
        known = true;
      }
    for (const std::string& f : flags)
      if (arg == f) {
        a.options.emplace_back(arg, "");
        known = true;
      }
    // Two dashes mark an option, so an unknown one is an error, and so is a bare "--". A word with
    // a single dash, such as "-x", passes as a positional argument.
    if (!known && arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      a.ok = false;
      return a;
    }
    if (!known) a.positional.push_back(arg);
  }
  return a;
}

// Reads all input before it writes: options, nodelist, then the optional point list. An unreadable
// file therefore ends the run before WriteVersion7 is called. Lines with problems are reported and
// counted but do not change the exit status.
int Compile(int argc, char** argv) {
  Arguments args = SplitArguments(argc, argv, {"--typedef", "--zone"}, {"--no-tcp"});
  if (!args.ok || args.positional.size() < 2 || args.positional.size() > 3) return Usage();
  const std::string& nodelistName = args.positional[0];
  const std::string outDir = WithSeparator(args.positional[1]);

  std::vector<nlc::TypeDef> types = nlc::DefaultTypeTable();
  int zone = 0;
  nlc::TcpNodes tcp = nlc::TcpNodes::kCallOverTcp;
  // Options are applied in order, so the last --zone or --typedef wins. SplitArguments lets
  // through three names here, which is why the final else can take the option to be --typedef.
  for (const auto& [name, value] : args.options) {
    if (name == "--no-tcp") {
      tcp = nlc::TcpNodes::kAsListed;
    } else if (name == "--zone") {
      char* end = nullptr;
      long z = strtol(value.c_str(), &end, 10);
      // The end test refuses trailing text such as "2x". An empty value parses as 0 and fails the
      // lower bound; a number too large for long comes back as the largest long and fails the
      // upper one, so the cast to int below cannot lose anything.
      if (*end != '\0' || z < 1 || z > 32767) {
        fprintf(stderr, "orba-nlc: --zone wants a zone number, not \"%s\"\n", value.c_str());
        return 2;
      }
      zone = static_cast<int>(z);
    } else {
      std::string text;
      if (!ReadWholeFile(value, &text)) {
        fprintf(stderr, "orba-nlc: cannot read %s: %s\n", value.c_str(), strerror(errno));
        return 1;
      }
      std::vector<nlc::Problem> problems;
      // The table read from the file takes the place of the default one. Its problems are printed
      // but not added to the skipped lines of the summary.
      types = nlc::ReadTypeTable(text, &problems);
      PrintProblems(value, problems);
    }
  }

  std::string text;
  if (!ReadWholeFile(nodelistName, &text)) {
    fprintf(stderr, "orba-nlc: cannot read %s: %s\n", nodelistName.c_str(), strerror(errno));
    return 1;
  }
  std::vector<nlc::TextEntry> nodes, points;
  std::vector<nlc::Problem> problems;
  // zone is still 0 here when no --zone was given.
  nlc::ReadNodelist(text, zone, &nodes, &problems);
  PrintProblems(nodelistName, problems);
  size_t skipped = problems.size();
  if (args.positional.size() == 3) {
    const std::string& pointName = args.positional[2];
    if (!ReadWholeFile(pointName, &text)) {
      fprintf(stderr, "orba-nlc: cannot read %s: %s\n", pointName.c_str(), strerror(errno));
      return 1;
    }
    // Without this the nodelist's problems would be printed again under the point list's name and
    // counted twice.
    problems.clear();
    nlc::ReadPointList(text, &points, &problems);
    PrintProblems(pointName, problems);
    skipped += problems.size();
  }

  nlc::CompileCounts counts;
  std::vector<nlc::CompiledRecord> records = nlc::CompileEntries(nodes, points, types, &counts, tcp);
  std::string failed;
  // A nonzero result is an errno value, and failed names the file it belongs to.
  if (int rc = nlc::WriteVersion7(outDir, records, &failed)) {
    fprintf(stderr, "orba-nlc: cannot write %s: %s\n", failed.c_str(), strerror(rc));
    return 1;
  }
  size_t pointRecords = 0;
  // The comparison adds 1 for a point and 0 for a node. Points are also part of records.size():
  // "120 records (20 points)" means 100 nodes.
  for (const nlc::CompiledRecord& r : records) pointRecords += r.address.point != 0;
  printf("%zu records (%zu points) written to %s; %u down left out, %u redirected to their coordinator, "
         "%u without a phone, %zu lines skipped; %u called over TCP (IFC), %u other Internet nodes keep their "
         "listed phone\n",
         records.size(), pointRecords, outDir.c_str(), counts.down, counts.redirected, counts.undialable, skipped,
         counts.overTcp, counts.otherInternet);
  return 0;
}

// Joins the names in table order: host and CM bits together give "HOST,CM". Bits outside the table
// are passed over. With no name to show it returns "-", so the tab-separated column is not empty
// for scripts that split the line.
std::string FlagNames(uint16_t flags) {
  static const std::pair<uint16_t, const char*> kNames[] = {
      {v7::kFlagZone, "ZC"}, {v7::kFlagRegion, "RC"}, {v7::kFlagHost, "HOST"},
      {v7::kFlagHub, "HUB"}, {v7::kFlagCm, "CM"},     {v7::kFlagPoint, "POINT"}};
  std::string names;
  for (const auto& [bit, name] : kNames)
    if (flags & bit) names += names.empty() ? name : std::string(",") + name;
  return names.empty() ? "-" : names;
}

int LookUp(int argc, char** argv) {
  Arguments args = SplitArguments(argc, argv, {"--own"}, {"--no-points"});
  if (!args.ok || args.positional.size() != 2) return Usage();
  const std::string dir = WithSeparator(args.positional[0]);
  const std::string& text = args.positional[1];

  // Starting value 1:0/0, the default that the usage text promises for --own.
  FidoAddress own{1, 0, 0, 0};
  bool keepPoints = true;
  for (const auto& [name, value] : args.options) {
    if (name == "--no-points") keepPoints = false;
    // The current own is passed along as the address to parse against, so a second --own builds on
    // the first.
    if (name == "--own") own = ParseAddress(value.c_str(), own);
  }

  // Zeroed, so that a lookup that finds nothing and sets nothing leaves count 0 and results null;
  // the loop and the delete[] below then do nothing.
  NodelistRequest request{};
  SetKeyFromText(&request, text.c_str(), own);
  LookUpNodesIn(dir.c_str(), keepPoints, &request, nullptr);
  for (uint16_t i = 0; i < request.count; ++i) {
    const NodeRecord& r = request.results[i];
    printf("%s\t%s\t%u\t%s\t%s\t%s\t%s\n", FormatAddress(r.address).c_str(), FlagNames(r.nodeFlags).c_str(),
           r.modemType, r.phone, r.systemName, r.sysopName, r.city);
  }
  const bool found = request.count > 0;
  // The result array belongs to this function after the lookup and must be freed here, once the
  // rows are printed.
  delete[] request.results;
  return found ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (orba::AnswerHelpOrVersion(argc, argv, "orba-nlc", kUsage)) return 0;
  // Log lines go to standard error, which keeps the standard output of lookup to its result rows.
  orba::SetLogSink([](const char* line) { fprintf(stderr, "%s\n", line); });
  // Must come before the comparisons below, which read argv[1].
  if (argc < 2) return Usage();
  if (strcmp(argv[1], "compile") == 0) return Compile(argc, argv);
  if (strcmp(argv[1], "lookup") == 0) return LookUp(argc, argv);
  return Usage();
}
