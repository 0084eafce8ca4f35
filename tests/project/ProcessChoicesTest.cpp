// The attach dialog's list of processes: its rows, filter, order and choice; the refusals of
// an attach; and the settings of attached runs.
#include <gtest/gtest.h>

#include "engine/DebugProcess.h"
#include "foundation/Exceptions.h"
#include "project/ProcessChoices.h"

namespace {

constexpr TAddressWidth k32 = TAddressWidth::Bits32;
constexpr TAddressWidth k64 = TAddressWidth::Bits64;

const std::vector<TProcessEntry> kRunning = {
    {300, "notepad.exe", "C:\\Windows\\notepad.exe", k64, "Notes.txt - Notepad"},
    {120, "Demo.exe", "C:\\Demo\\Demo.exe", k64, ""},
    {4711, "Legacy.EXE", "", k32, "Legacy Accounts"},
    {56, "demo.exe", "D:\\Old\\demo.exe", k32, "Demo window"},
    {9, "svchost.exe", "", k64, ""},
};

std::vector<uint32_t> Ids(const TProcessChoices& choices) {
  std::vector<uint32_t> ids;
  for (int row = 0; row < choices.RowCount(); ++row) ids.push_back(choices.Row(row).Id);
  return ids;
}

TProcessChoices Listed(const std::vector<TProcessEntry>& processes = kRunning) {
  TProcessChoices choices;
  choices.SetProcesses(processes);
  return choices;
}

TEST(ProcessChoices, RowsAreByNameThenIdWithTheirColumnsTexts) {
  TProcessChoices choices = Listed();
  EXPECT_EQ(Ids(choices), (std::vector<uint32_t>{56, 120, 4711, 300, 9}));
  std::vector<std::string> captions, cells;
  for (int column = 0; column < TProcessChoices::kColumnCount; ++column) {
    captions.push_back(TProcessChoices::ColumnCaption(column));
    cells.push_back(choices.Text(2, column));
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"Process", "Id", "Width", "Window Title"}));
  EXPECT_EQ(cells, (std::vector<std::string>{"Legacy.EXE", "4711", "32-bit", "Legacy Accounts"}));
  EXPECT_EQ(choices.Text(1, TProcessChoices::kWidth), "64-bit");
  EXPECT_EQ(choices.Selected(), -1);
  EXPECT_FALSE(choices.CanAttach());
}

TEST(ProcessChoices, TheFilterMatchesNameTitleOrIdInAnyCase) {
  const struct {
    const char* filter;
    std::vector<uint32_t> shown;
  } cases[] = {
      {"", {56, 120, 4711, 300, 9}},
      {"DEMO", {56, 120}},           // both names, and the title of one
      {"  notes ", {300}},           // the title; blanks around do not count
      {"accounts", {4711}},
      {"47", {4711}},                // a part of an id
      {"12", {120}},
      {".exe", {56, 120, 4711, 300, 9}},
      {"calc", {}},
  };
  for (const auto& c : cases) {
    TProcessChoices choices = Listed();
    choices.SetFilter(c.filter);
    EXPECT_EQ(Ids(choices), c.shown) << '"' << c.filter << '"';
  }
}

// Each column sorts ascending on its first click and reverses on the next; what it leaves
// equal goes by name, then id.
TEST(ProcessChoices, ColumnsSortAndReverse) {
  const struct {
    std::vector<int> clicks;
    std::vector<uint32_t> order;
  } cases[] = {
      {{TProcessChoices::kName}, {9, 300, 4711, 120, 56}},  // the first sort was by name
      {{TProcessChoices::kId}, {9, 56, 120, 300, 4711}},
      {{TProcessChoices::kId, TProcessChoices::kId}, {4711, 300, 120, 56, 9}},
      {{TProcessChoices::kWidth}, {56, 4711, 120, 300, 9}},
      // Windows without a title last.
      {{TProcessChoices::kTitle}, {56, 4711, 300, 120, 9}},
      {{TProcessChoices::kTitle, TProcessChoices::kName}, {56, 120, 4711, 300, 9}},
  };
  for (const auto& c : cases) {
    TProcessChoices choices = Listed();
    for (int column : c.clicks) choices.SortBy(column);
    EXPECT_EQ(Ids(choices), c.order) << c.clicks.size() << " clicks, the last on " << c.clicks.back();
    EXPECT_EQ(choices.SortColumn(), c.clicks.back());
  }
}

// The choice follows the process, not the row: through a new order, a refresh that lists it
// elsewhere, and a filter that still shows it.
TEST(ProcessChoices, TheChosenProcessStaysChosenWhileItIsThere) {
  TProcessChoices choices = Listed();
  choices.Select(2);
  ASSERT_NE(choices.Chosen(), nullptr);
  EXPECT_EQ(choices.Chosen()->Id, 4711u);
  EXPECT_TRUE(choices.CanAttach());
  choices.SortBy(TProcessChoices::kId);
  EXPECT_EQ(choices.Selected(), 4);

  std::vector<TProcessEntry> refreshed = kRunning;
  refreshed.insert(refreshed.begin(), {7000, "calc.exe", "", k64, "Calculator"});
  choices.SetProcesses(refreshed);
  EXPECT_EQ(choices.Chosen()->Id, 4711u);
  choices.SetFilter("legacy");
  EXPECT_EQ(choices.Chosen()->Id, 4711u);
  choices.SetFilter("");
  EXPECT_EQ(choices.Chosen()->Id, 4711u);

  // Gone at a refresh: nothing is chosen, and Attach is off.
  refreshed.erase(refreshed.begin() + 3);
  choices.SetProcesses(refreshed);
  EXPECT_EQ(choices.Selected(), -1);
  EXPECT_EQ(choices.Chosen(), nullptr);
  EXPECT_FALSE(choices.CanAttach());
  // No filter chooses nothing by itself.
  choices.SetFilter(" ");
  EXPECT_FALSE(choices.CanAttach());
  choices.Select(0);
  EXPECT_TRUE(choices.CanAttach());
  choices.Select(-1);
  EXPECT_FALSE(choices.CanAttach());
  choices.Select(99);
  EXPECT_FALSE(choices.CanAttach());
}

// Typing a filter that hides the choice chooses the first row shown, so Enter attaches to
// what was typed; a filter that shows nothing chooses nothing.
TEST(ProcessChoices, AFilterThatHidesTheChoiceChoosesTheFirstRowShown) {
  TProcessChoices choices = Listed();
  choices.SetFilter("demo");
  ASSERT_NE(choices.Chosen(), nullptr);
  EXPECT_EQ(choices.Chosen()->Id, 56u);
  choices.Select(1);
  choices.SetFilter("demo.");
  EXPECT_EQ(choices.Chosen()->Id, 120u);
  choices.SetFilter("calc");
  EXPECT_EQ(choices.Chosen(), nullptr);
  EXPECT_FALSE(choices.CanAttach());
  choices.SetFilter("note");
  EXPECT_EQ(choices.Chosen()->Id, 300u);
}

TEST(ProcessChoices, AnAttachIsRefusedToAProcessGoneOrOfTheOtherWidth) {
  const bool own64 = NativeAddressWidth() == k64;
  const TProcessEntry ours{120, "Demo.exe", "C:\\Demo\\Demo.exe", NativeAddressWidth(), ""};
  const TProcessEntry other{56, "demo.exe", "D:\\Old\\demo.exe", own64 ? k32 : k64, ""};
  const TProcessEntry otherNoPath{4711, "Legacy.EXE", "", own64 ? k32 : k64, ""};
  const std::vector<TProcessEntry> running = {ours, other, otherNoPath};
  EXPECT_EQ(AttachRefusal(ours, running), std::nullopt);
  // One text with the engine's refusal, naming the executable, else the process's name.
  EXPECT_EQ(AttachRefusal(other, running), WidthMismatchMessage("D:\\Old\\demo.exe", other.Width));
  EXPECT_EQ(AttachRefusal(otherNoPath, running), WidthMismatchMessage("Legacy.EXE", otherNoPath.Width));
  EXPECT_NE(AttachRefusal(other, running)->find(own64 ? "profile it with the 32-bit Tarvix" : "with the 64-bit Tarvix"),
            std::string::npos);
  // Ended since it was listed, or its id taken by another program meanwhile.
  EXPECT_EQ(AttachRefusal(ours, {other}), "\"Demo.exe\" (process 120) is no longer running.");
  TProcessEntry successor = ours;
  successor.Name = "cmd.exe";
  EXPECT_EQ(AttachRefusal(ours, {successor}), "\"Demo.exe\" (process 120) is no longer running.");
}

TEST(ProcessChoices, AProjectAttachesToTheOneProcessRunningItsApplication) {
  const std::vector<TProcessEntry> running = {
      {120, "Demo.exe", "C:\\Demo\\Demo.exe", k64, ""},
      {300, "Twice.exe", "", k64, ""},
      {301, "twice.EXE", "", k64, ""},
  };
  // Only the file name counts: the running copy may be another than the project's.
  EXPECT_EQ(RunningProgramOf("D:\\Elsewhere\\demo.exe", running).Id, 120u);
  const struct {
    const char* application;
    const char* message;
  } refused[] = {
      {"", "You forgot to specify the application to be profiled!"},
      {"C:\\Apps\\Gone.exe", "No running process is named \"Gone.exe\" (Profiler > Attach to Process... lists them)"},
      {"C:\\Apps\\Twice.exe", "2 processes are named \"Twice.exe\": attach to one by its id:\n300  64-bit  Twice.exe\n"
                              "301  64-bit  twice.EXE"},
      // A name of digits is no id here.
      {"C:\\Apps\\120", "No running process is named \"120\" (Profiler > Attach to Process... lists them)"},
  };
  for (const auto& c : refused) {
    try {
      RunningProgramOf(c.application, running);
      ADD_FAILURE() << c.application << " was accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// The page's settings hold, but for the process's id and executable and no parameters.
TEST(ProcessChoices, AnAttachedRunTakesThePagesSettingsAndTheProcesssExecutable) {
  TProjectSettings page;
  page.FEProcess = "C:\\Project\\Demo.exe";
  page.EDCmdLineParameters = "12";
  page.SESamplingFrequency = 250;
  page.CBThreading = kAllThreadsGathering;
  TRunSettings settings = AttachRunSettingsOf(page, {120, "Demo.exe", "C:\\Running\\Demo.exe", k64, ""});
  EXPECT_EQ(settings.AttachProcessId, 120u);
  EXPECT_EQ(settings.FileName, "C:\\Running\\Demo.exe");
  EXPECT_EQ(settings.Parameters, "");
  EXPECT_EQ(settings.Frequency, 250);
  EXPECT_TRUE(settings.AllThreads);
  EXPECT_EQ(AttachRunSettingsOf(page, {7, "Hidden.exe", "", k64, ""}).FileName, "Hidden.exe");
}

}  // namespace
