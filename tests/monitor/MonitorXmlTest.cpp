// The monitor's documents read back with a real XML parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "HTTPTestClient.h"
#include "MonitorTestSupport.h"
#include "foundation/DateTime.h"
#include "monitor/MonitorDocuments.h"

namespace {

using ::testing::HasSubstr;

// A failed parse is only recorded, with its reason, offset and the whole text. The document is
// returned anyway, and lookups in it give null nodes and empty strings, so the checks that follow
// fail instead of crashing.
pugi::xml_document ParseXML(const std::string& text) {
  pugi::xml_document doc;
  // The default flags drop the DOCTYPE from the tree; parse_doctype keeps it as a node. Elements
  // are looked up by name, so the extra node does not disturb them.
  pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype);
  EXPECT_TRUE(result) << result.description() << " at " << result.offset << " in " << text;
  return doc;
}

// Cells are fetched by tag name, so the order of a sample's elements is not checked. A missing
// element gives an empty string, which matches none of the expected cells.
std::vector<std::string> SampleCells(const pugi::xml_node& sample) {
  std::vector<std::string> cells;
  for (const char* tag : {"count", "percent", "location", "module", "unit", "procedure", "line"})
    cells.push_back(sample.child(tag).text().get());
  return cells;
}

TEST(MonitorDocuments, WithoutARunTenEmptyRowsAndNothing) {
  TDateTime now = EncodeDateTime({2026, 12, 13, 14, 5, 9, 0});
  TMonitorView view = GatherMonitorView(nullptr, now);
  pugi::xml_document doc = ParseXML(MonitorXML(view));
  pugi::xml_node root = doc.child("sampling");
  EXPECT_STREQ(root.child("target").text().get(), "nothing");
  EXPECT_STREQ(root.child("timestamp").text().get(), "14:05:09");
  int rank = 0;
  for (pugi::xml_node s : root.child("samples").children("sample")) {
    // The rank is raised before the comparison, so ranks must run from 1 without a gap, and rank
    // ends as the number of rows.
    EXPECT_EQ(s.attribute("rank").as_int(), ++rank);
    // Without a run the share is "n/a"; an empty row of a run reads "0.0% " instead, as the tests
    // below expect.
    EXPECT_EQ(SampleCells(s), (std::vector<std::string>{"0", "n/a", "00000000", "n/a", "n/a", "n/a", "0"}));
  }
  // The loop above passes on a document without samples; this count does not.
  EXPECT_EQ(rank, 10);
}

TEST(MonitorDocuments, SharesOfTheListedRows) {
  TFakeRun run;
  // Three addresses, 50/30/20 of the listed samples; the rest of the ten are padding.
  run.Top = {{0x401000, 50}, {0x402010, 30}, {0x403020, 20}};
  run.BatchTime = EncodeDateTime({2026, 1, 2, 23, 59, 58, 0});
  // The current time is passed as 0, so the 23:59:58 below can only come from the batch.
  pugi::xml_document doc = ParseXML(MonitorXML(GatherMonitorView(&run, 0)));
  pugi::xml_node root = doc.child("sampling");
  EXPECT_STREQ(root.child("target").text().get(), "Demo.exe");
  EXPECT_STREQ(root.child("timestamp").text().get(), "23:59:58");
  std::vector<std::vector<std::string>> rows;
  for (pugi::xml_node s : root.child("samples").children("sample")) rows.push_back(SampleCells(s));
  // Stops the test here if rows are lacking, since the lines below index into them.
  ASSERT_EQ(rows.size(), 10u);
  // 50 of 50+30+20 is "50.0% ", trailing blank included. The fake run takes the line from the
  // address's low byte, which is 0 for 0x401000.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"50", "50.0% ", "00401000", "Demo.exe", "HotSpot", "HotSpot.Spin", "0"}));
  EXPECT_EQ(rows[1][1], "30.0% ");
  // A generic name with "<" and ">" reads back intact from well-formed XML.
  EXPECT_EQ(rows[1][5], "Generics.TList<System.Integer>.Add");
  EXPECT_EQ(rows[2][1], "20.0% ");
  // The fake run would resolve even address 0 to "Demo.exe", so the "n/a" cells show that a
  // padding row does not display what Resolve answers.
  EXPECT_EQ(rows[3], (std::vector<std::string>{"0", "0.0% ", "00000000", "n/a", "n/a", "n/a", "0"}));
}

TEST(MonitorDocuments, BeforeTheFirstBatch) {
  TFakeRun run;  // no batch yet: empty array, time 0
  // The current time is 10:00:00, yet 00:00:00 is expected: once there is a run its batch time
  // counts, even when it is 0.
  TMonitorView view = GatherMonitorView(&run, EncodeDateTime({2026, 5, 5, 10, 0, 0, 0}));
  pugi::xml_document doc = ParseXML(MonitorXML(view));
  EXPECT_STREQ(doc.child("sampling").child("timestamp").text().get(), "00:00:00");
  // The listed counts add up to 0 here, and the share must still read "0.0% ".
  for (pugi::xml_node s : doc.child("sampling").child("samples").children("sample"))
    EXPECT_EQ(SampleCells(s), (std::vector<std::string>{"0", "0.0% ", "00000000", "n/a", "n/a", "n/a", "0"}));
}

TEST(MonitorDocuments, PageIsXHTMLWithRowsAndRefresh) {
  TFakeRun run;
  run.Top = {{0x401000, 3}, {0x402000, 1}};
  // The interval is given in seconds and reaches the script in milliseconds: 5 becomes 5000.
  std::string page = MonitorPage(GatherMonitorView(&run, 0), 5);
  EXPECT_EQ(page.find('\n'), std::string::npos);
  // A backward search from position 0 can match only at the very start, so 0 means that the page
  // begins with the DOCTYPE.
  EXPECT_EQ(page.rfind("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">", 0), 0u);
  EXPECT_THAT(page, HasSubstr("refresh = setTimeout(\"DoRefresh()\", 5000);}function DoPause() {"));
  EXPECT_THAT(page, HasSubstr("<tr><th>Samples</th><th>Percent</th><th>Location</th><th>Module</th><th>Unit</th><th>Procedure</th><th>Line</th></tr>"));
  pugi::xml_document doc = ParseXML(page);
  pugi::xml_node html = doc.child("html");
  EXPECT_STREQ(html.attribute("xmlns").value(), "http://www.w3.org/1999/xhtml");
  EXPECT_STREQ(html.child("head").child("title").text().get(), "Tarvix RealTime Monitor");
  pugi::xml_node table = html.child("body").child("table");
  // Searches all descendants of the table. A node without an id yields an empty string, so the
  // comparison holds for every node visited.
  EXPECT_STREQ(table.find_node([](pugi::xml_node n) { return std::string(n.attribute("id").value()) == "target"; })
                   .text().get(), "Demo.exe");
  auto trs = table.children("tr");
  EXPECT_EQ(std::distance(trs.begin(), trs.end()), 12);  // target line, header, ten entries
  // The third row, after the target line and the header, is the first entry.
  pugi::xml_node first = table.child("tr").next_sibling("tr").next_sibling("tr");
  EXPECT_STREQ(first.child("td").text().get(), "3");
  // 3 of the 3+1 listed samples.
  EXPECT_STREQ(first.child("td").next_sibling("td").text().get(), "75.0% ");
}

TEST_F(MonitorServer, ShowsTheCurrentRunWhileItIsSet) {
  auto run = std::make_shared<TFakeRun>();
  run->Top = {{0x401000, 9}};
  monitor.SetCurrentRun(run);
  pugi::xml_document doc = ParseXML(Fetch(port, "GET", "/sampling.xml").Body);
  pugi::xml_node first = doc.child("sampling").child("samples").child("sample");
  EXPECT_STREQ(doc.child("sampling").child("target").text().get(), "Demo.exe");
  EXPECT_STREQ(first.child("location").text().get(), "00401000");
  EXPECT_STREQ(first.child("procedure").text().get(), "HotSpot.Spin");
  EXPECT_STREQ(first.child("percent").text().get(), "100.0% ");
  // The test still holds its own pointer to the run, so the answer changes because the monitor let
  // go of it, not because the run was destroyed.
  monitor.SetCurrentRun(nullptr);
  EXPECT_THAT(Fetch(port, "GET", "/sampling.xml").Body, HasSubstr("<target>nothing</target>"));
}

}  // namespace
