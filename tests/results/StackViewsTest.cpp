/*
 * Checks the views computed from sampled call stacks: the inverted call tree, the lookup of a
 * procedure by name, the callers and callees of one procedure, and the charging of samples to the
 * program's own code. Most tests start from one fixture of seven samples whose recursion, waiting
 * samples and library frames are chosen to make double counting visible. Trees and lists are
 * printed as short texts by Outline and Listed and compared with literals, so names, counts and
 * order are checked together.
 */
#include <gtest/gtest.h>

#include "results/StackViews.h"

namespace {

// Two threads over seven samples. Thread 0: App.Main > App.Walk > App.Walk > App.Render >
// App.Walk > App.Render, directly and indirectly recursive (twice), App.Walk > App.Render >
// System.Move, App.Main > Vcl.Forms (waiting in ntdll.dll) and
// App.Main > App.Render > System.Move. Thread 1: Data.Loader.Render in ntdll.dll, once
// running and once waiting. Data.Loader is named like the run-time library.
TCallStacks Fixture() {
  TCallStacks stacks;
  // The ntdll.dll frame has no unit or procedure, so it is named by its module and the offset in
  // its last member: "ntdll.dll+0x5000".
  stacks.Frames = {{0x401000, {"App.exe", "App", "Main", "App.dpr", 10}},
                   {0x402000, {"App.exe", "App", "Walk", "App.dpr", 20}},
                   {0x403000, {"App.exe", "App", "Render", "App.dpr", 30}},
                   {0x404000, {"App.exe", "Vcl.Forms", "TApplication.ProcessMessages", "Vcl.Forms.pas", 40}},
                   {0x405000, {"App.exe", "System", "Move", "System.pas", 50}},
                   {0x77005000, {"ntdll.dll", "???", "???", "???", 0}, 0x5000},
                   {0x406000, {"App.exe", "Data.Loader", "Render", "Data.Loader.pas", 60}}};
  // These are indices into Frames and must follow its order.
  enum : uint32_t { Main, Walk, Render, Forms, Move, Ntdll, Loader };
  auto stack = [&](std::vector<uint32_t> leafFirst) { return *stacks.InternStack(leafFirst); };
  // Written leaf first, so the stacks read backwards compared with the description above.
  // Interning gives an id that several samples can share, as the two recursive ones do.
  const uint32_t recursive = stack({Render, Walk, Render, Walk, Walk, Main}),
                 walkMove = stack({Move, Render, Walk, Main}), forms = stack({Ntdll, Forms, Main}),
                 renderMove = stack({Move, Render, Main}), loader = stack({Ntdll, Loader});
  stacks.Threads = {{100, "Main"}, {204, "Loader"}};
  // The second member is the index into Threads, not the thread's number: 0 is thread 100 and 1 is
  // thread 204. Waiting samples get a "(waiting)" leaf in the views, which makes ntdll.dll its
  // caller.
  stacks.Samples = {{recursive, 0, 0},
                    {recursive, 0, 0},
                    {walkMove, 0, 0},
                    {forms, 0, TCallStacks::kWaiting},
                    {renderMove, 0, 0},
                    {loader, 1, 0},
                    {loader, 1, TCallStacks::kWaiting}};
  return stacks;
}

// "Name Total" a line, indented two spaces a level, children in their order.
std::string Outline(const TCallTree& tree, uint32_t index = 0, int depth = 0) {
  // Children are indices into Nodes(), and index 0 is the root, so the default arguments print the
  // whole tree.
  const TCallTree::TNode& node = tree.Nodes()[index];
  std::string text = std::string(2 * static_cast<size_t>(depth), ' ') + node.Name + " ";
  text += std::to_string(node.Total) + "\n";
  for (uint32_t child : node.Children) text += Outline(tree, child, depth + 1);
  return text;
}

// Works for callers, callees and charges, as it needs only the members Name and Samples. An empty
// list gives an empty text, and the order is that of the view.
template <typename T>
std::string Listed(const std::vector<T>& list) {
  std::string text;
  for (const T& item : list) text += (text.empty() ? "" : ", ") + item.Name + " " + std::to_string(item.Samples);
  return text;
}

// Takes an index into Threads, so 1 selects the thread named "Loader".
TStackFilter ThreadFilter(uint16_t thread, bool runningOnly) {
  TStackFilter filter;
  filter.Thread = thread;
  filter.RunningOnly = runningOnly;
  return filter;
}

TEST(StackViews, TheInvertedTreeHasTheLeavesAtTheTopAndTheirCallersBelow) {
  // Siblings come by falling count and then by name, hence "(waiting)", App.Render and System.Move
  // with 2 each before ntdll.dll with 1. The order is part of the expected text.
  const TCallStacks stacks = Fixture();
  // Every leaf once under the root with its Self samples; recursion stays a chain of itself.
  EXPECT_EQ(Outline(TCallTree::BuildInverted(stacks, {})),
            "(all) 7\n"
            "  (waiting) 2\n"
            "    ntdll.dll+0x5000 2\n"
            "      Data.Loader.Render 1\n"
            "      Vcl.Forms.TApplication.ProcessMessages 1\n"
            "        App.Main 1\n"
            "  App.Render 2\n"
            "    App.Walk 2\n"
            "      App.Render 2\n"
            "        App.Walk 2\n"
            "          App.Walk 2\n"
            "            App.Main 2\n"
            "  System.Move 2\n"
            "    App.Render 2\n"
            "      App.Main 1\n"
            "      App.Walk 1\n"
            "        App.Main 1\n"
            "  ntdll.dll+0x5000 1\n"
            "    Data.Loader.Render 1\n");
  // The filter applies before the tree is built: of the two samples of this thread only the
  // running one is left, and no "(waiting)" node appears.
  EXPECT_EQ(Outline(TCallTree::BuildInverted(stacks, ThreadFilter(1, true))),
            "(all) 1\n"
            "  ntdll.dll+0x5000 1\n"
            "    Data.Loader.Render 1\n");
  // The roots' totals are the Self samples of the top-down tree's nodes of the same name.
  const TCallTree inverted = TCallTree::BuildInverted(stacks, {});
  // Cross-checks the two builds against each other, so the inverted counts do not rest on the
  // literal outline alone.
  const TCallTree topDown = TCallTree::Build(stacks, {});
  for (uint32_t root : inverted.Root().Children) {
    // A procedure can be a leaf in several places of the top-down tree, so its Self counts are
    // summed: System.Move has 1 below App.Walk > App.Render and 1 below App.Main > App.Render,
    // which makes 2.
    int64_t self = 0;
    for (const TCallTree::TNode& node : topDown.Nodes())
      if (&node != &topDown.Root() && node.Name == inverted.Nodes()[root].Name) self += node.Self;
    EXPECT_EQ(inverted.Nodes()[root].Total, self) << inverted.Nodes()[root].Name;
  }
}

// JDBG data keeps a procedure's unit prefix: a frame is named with its unit once, and found by
// its procedure's name alone all the same.
TEST(StackViews, AProcedureNamedWithItsUnitIsNotPrefixedAgain) {
  TCallStacks stacks;
  // The first two procedures already begin with their unit and must stay as they are; the third
  // does not and gets "Vcl.Forms." in front. There are no samples, as naming and lookup need just
  // the frames.
  stacks.Frames = {{0x401000, {"App.exe", "HotSpot", "HotSpot.CrunchNumbers", "HotSpot.c", 7}},
                   {0x402000, {"App.exe", "System", "System.TObject.Create", "System.pas", 9}},
                   {0x403000, {"App.exe", "Vcl.Forms", "TApplication.Run", "Vcl.Forms.pas", 3}}};
  const char* names[] = {"HotSpot.CrunchNumbers", "System.TObject.Create", "Vcl.Forms.TApplication.Run"};
  for (size_t i = 0; i < stacks.Frames.size(); ++i) EXPECT_EQ(StackFrameName(stacks.Frames[i], false), names[i]);
  EXPECT_EQ(StackFrameName(stacks.Frames[0], true), "HotSpot.CrunchNumbers line 7");
  EXPECT_EQ(FindStackProcedure(stacks, "CrunchNumbers").Matches, std::vector<std::string>{"HotSpot.CrunchNumbers"});
  EXPECT_EQ(FindStackProcedure(stacks, "TObject.Create").Matches, std::vector<std::string>{"System.TObject.Create"});
}

TEST(StackViews, AProcedureIsFoundByItsFullNameOrItsProcedureNameAlone) {
  const TCallStacks stacks = Fixture();
  // Matches need the whole full name or the whole procedure name, regardless of case. Similar
  // offers names that merely contain the text, and stays empty when there is a match: "Walk" finds
  // App.Walk, while "Messages" only suggests one.
  const struct {
    const char* text;
    std::vector<std::string> matches;
    std::vector<std::string> similar;
  } cases[] = {
      {"app.walk", {"App.Walk"}, {}},
      {"Walk", {"App.Walk"}, {}},
      {"render", {"App.Render", "Data.Loader.Render"}, {}},
      {"App.Render", {"App.Render"}, {}},  // the full name wins over the procedure name
      {"TApplication.ProcessMessages", {"Vcl.Forms.TApplication.ProcessMessages"}, {}},
      {"ntdll.dll+0x5000", {"ntdll.dll+0x5000"}, {}},
      {"Messages", {}, {"Vcl.Forms.TApplication.ProcessMessages"}},
      {"ntdll", {}, {"ntdll.dll+0x5000"}},  // "???" is no procedure name
      {"Paint", {}, {}},
  };
  for (const auto& c : cases) {
    TProcedureLookup found = FindStackProcedure(stacks, c.text);
    EXPECT_EQ(found.Matches, c.matches) << c.text;
    EXPECT_EQ(found.Similar, c.similar) << c.text;
  }
}

TEST(StackViews, TheButterflyCountsEachSampleOnceHoweverDeepTheRecursion) {
  const TCallStacks stacks = Fixture();
  // Callers may add up to more than the total, since a sample counts once for each different
  // caller. App.Walk is in 3 samples: all 3 have App.Main as a caller and the 2 recursive ones
  // App.Render too, giving 5. Its direct calls to itself are not listed. Samples waiting in
  // ntdll.dll give their self count to "(waiting)", and an unknown name gives zeros while the
  // number of filtered samples stays.
  const struct {
    const char* name;
    TStackFilter filter;
    int64_t all, total, self;
    const char* callers;
    const char* callees;
  } cases[] = {
      {"App.Walk", {}, 7, 3, 0, "App.Main 3, App.Render 2", "App.Render 3"},
      {"App.Render", {}, 7, 4, 2, "App.Walk 3, App.Main 1", "App.Walk 2, System.Move 2"},
      {"App.Main", {}, 7, 5, 0, "", "App.Walk 3, App.Render 1, Vcl.Forms.TApplication.ProcessMessages 1"},
      {"ntdll.dll+0x5000", {}, 7, 3, 1, "Data.Loader.Render 2, Vcl.Forms.TApplication.ProcessMessages 1",
       "(waiting) 2"},
      {"ntdll.dll+0x5000", ThreadFilter(1, false), 2, 2, 1, "Data.Loader.Render 2", "(waiting) 1"},
      {"ntdll.dll+0x5000", ThreadFilter(1, true), 1, 1, 1, "Data.Loader.Render 1", ""},
      {"App.Paint", {}, 7, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    TButterfly view = Butterfly(stacks, c.filter, c.name);
    EXPECT_EQ(view.All, c.all) << c.name;
    EXPECT_EQ(view.Total, c.total) << c.name;
    EXPECT_EQ(view.Self, c.self) << c.name;
    EXPECT_EQ(Listed(view.Callers), c.callers) << c.name;
    EXPECT_EQ(Listed(view.Callees), c.callees) << c.name;
  }
}

TEST(StackViews, RuntimeLibraryUnitsAndWildcardsByName) {
  // The library prefix must be a complete first part of the dotted name, whatever its case:
  // "System" counts, "Systematic" and "MyCompany.Vcl.Forms" do not. Names without a prefix, such
  // as "SysUtils" or "classes", are known as a whole.
  const struct {
    const char* unit;
    bool runtime;
  } units[] = {{"System", true},         {"system.sysutils", true}, {"Vcl.Forms", true},
               {"SysUtils", true},       {"forms", true},           {"Winapi.Windows", true},
               {"FMX.Forms", true},      {"Data.Loader", true},     {"Generics.Collections", true},
               {"Systematic", false},    {"VclHelpers", false},     {"App", false},
               {"MyCompany.Vcl.Forms", false}, {"SysInit", true},    {"Datasnap.DSServer", true},
               {"Xml.XMLDoc", true},     {"Soap.Rio", true},        {"Web.HTTPApp", true},
               {"REST.Client", true},    {"classes", true},         {"Controls", true},
               {"DataModule1", false},   {"SystemTools", false},    {"WebServer.Routes", false},
               {"", false}};
  for (const auto& c : units) EXPECT_EQ(IsRuntimeLibraryUnit(c.unit), c.runtime) << c.unit;

  // The pattern has to cover the whole text and ignores case. A star also stands for nothing, a
  // question mark for exactly one character, and the dot is literal, so "App.*" does not match
  // "App".
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } patterns[] = {{"*", "", true},          {"", "", true},          {"", "a", false},
                  {"a*c", "abc", true},     {"a*c", "ab", false},    {"?", "", false},
                  {"A?C", "abc", true},     {"*a*b", "xaab", true},  {"a*b*c", "aXbYbZc", true},
                  {"ab", "abc", false},     {"App.*", "App", false}, {"*.Render", "App.Render", true}};
  for (const auto& c : patterns) EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(StackViews, EachSampleIsChargedToItsNearestOwnFrame) {
  const TCallStacks stacks = Fixture();
  // Stands in for a search for source files: it claims that only the source of Data.Loader was
  // found.
  auto loaderSourceFound = [](const TCallStacks::TFrame& frame) { return frame.Location.Unit == "Data.Loader"; };
  // Each stack is walked from the leaf to the first own frame. By name, the sample in System.Move
  // under App.Walk goes to App.Render, and the one waiting below Vcl.Forms to App.Main. The Loader
  // stacks have no own frame and stay with their leaves, "(waiting)" and ntdll.dll. With patterns
  // given, neither the library names nor the source check count any more.
  const struct {
    const char* why;
    TOwnCodeRule rule;
    TStackFilter filter;
    const char* charges;
  } cases[] = {
      {"by name: library and system frames go to their own caller; none own: the leaf",
       {},
       {},
       "App.Render 4, (waiting) 1, App.Main 1, ntdll.dll+0x5000 1"},
      {"a source found makes a library-named unit own", {{}, loaderSourceFound}, {},
       "App.Render 4, Data.Loader.Render 2, App.Main 1"},
      {"running samples of one thread", {}, ThreadFilter(0, true), "App.Render 4"},
      {"patterns replace the default", {{"app.w*"}, loaderSourceFound}, {},
       "App.Walk 3, (waiting) 2, System.Move 1, ntdll.dll+0x5000 1"},
      {"a unit pattern", {{"Vcl.Forms"}, {}}, {},
       "App.Render 2, System.Move 2, (waiting) 1, Vcl.Forms.TApplication.ProcessMessages 1, ntdll.dll+0x5000 1"},
      {"frames without a unit are never own", {{"*"}, {}}, {},
       "App.Render 2, Data.Loader.Render 2, System.Move 2, Vcl.Forms.TApplication.ProcessMessages 1"},
  };
  for (const auto& c : cases) {
    TOwnCodeCharges view = ChargeOwnCode(stacks, c.filter, c.rule);
    EXPECT_EQ(Listed(view.Charges), c.charges) << c.why;
    // No sample may be lost or counted twice on its way into the cut tree. In the outline below,
    // App.Main has 5 while its children add up to 4: the fifth is the waiting sample charged to
    // App.Main itself.
    EXPECT_EQ(view.All, view.Tree.Root().Total) << c.why;
  }
  // The tree cuts each stack below its charged frame.
  EXPECT_EQ(Outline(ChargeOwnCode(stacks, {}, {{}, loaderSourceFound}).Tree),
            "(all) 7\n"
            "  App.Main 5\n"
            "    App.Walk 3\n"
            "      App.Walk 2\n"
            "        App.Render 2\n"
            "          App.Walk 2\n"
            "            App.Render 2\n"
            "      App.Render 1\n"
            "    App.Render 1\n"
            "  Data.Loader.Render 2\n");
}

}  // namespace
