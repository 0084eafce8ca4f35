// The recent-projects list: its order and size, obsolete entries, and its registry values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Streams.h"
#include "project/RecentProjects.h"
#include "TestSupport.h"

namespace {

using TNames = std::vector<std::string>;

// Project(2) gives C:\P\p2.txp; the file need not exist, since adding does not look for it.
std::string Project(int n) { return "C:\\P\\p" + std::to_string(n) + ".txp"; }

TEST(RecentProjects, TheEleventhPushesTheOldestOutAndReopeningMovesToTheTop) {
  TRecentProjects recent;
  // Each file added goes to the front. After eleven, p11 is first, p1 has dropped out and p2 is
  // last, which leaves ten.
  for (int n = 1; n <= 11; ++n) recent.Add(Project(n));
  // The test stops here if the size is wrong, because front and back may not be called on an empty
  // list.
  ASSERT_EQ(recent.Files().size(), TRecentProjects::kMaxCount);
  EXPECT_EQ(recent.Files().front(), Project(11));
  EXPECT_EQ(recent.Files().back(), Project(2));

  // The same file in another case is the same entry, now spelled as opened.
  recent.Add("c:\\p\\P5.TXP");
  ASSERT_EQ(recent.Files().size(), TRecentProjects::kMaxCount);
  EXPECT_EQ(recent.Files()[0], "c:\\p\\P5.TXP");
  EXPECT_EQ(recent.Files()[1], Project(11));
  EXPECT_EQ(recent.Files().back(), Project(2));

  recent.Clear();
  EXPECT_TRUE(recent.Files().empty());
}

TEST(RecentProjects, RemovesFilesThatNoLongerExist) {
  TTempDir dir;
  WriteFileBytes(dir.File("kept.txp"), ToBytes("x"));
  TRecentProjects recent;
  // The missing file is accepted here; existence is checked in RemoveObsolete, not when adding.
  recent.Add(dir.File("gone.txp"));
  recent.Add(dir.File("kept.txp"));
  recent.Add(dir.Path());  // a folder is no project file
  recent.RemoveObsolete();
  EXPECT_EQ(recent.Files(), TNames{dir.File("kept.txp")});
}

TEST(RecentProjects, AreKeptAsNumberedValuesRewrittenOnEverySave) {
  TMemoryRegistry registry;
  TRecentProjects recent;
  for (int n = 1; n <= 3; ++n) recent.Add(Project(n));
  EXPECT_TRUE(recent.Write(registry));
  EXPECT_EQ(registry.ValueNames("Software\\Morvane\\Tarvix\\MRU Items"), (TNames{"F0", "F1", "F2"}));
  // The numbers follow the list's order, so F0 holds the file added last.
  EXPECT_EQ(registry.ReadString("Software\\Morvane\\Tarvix\\MRU Items", "F0"), Project(3));

  // A shorter list leaves no value of the longer one behind.
  recent.Clear();
  recent.Add(Project(9));
  recent.Write(registry);
  // Had the old values stayed, F1 and F2 would bring removed projects back at the next read.
  EXPECT_EQ(registry.ValueNames(kRecentProjectsKey), TNames{"F0"});

  TRecentProjects read;
  read.Read(registry);
  EXPECT_EQ(read.Files(), TNames{Project(9)});
}

TEST(RecentProjects, ReadingSkipsGapsRepeatsAndOtherValues) {
  TMemoryRegistry registry;
  // F2 is written before F0 to show that the number sets the order. The empty F1 and the non-text
  // F3 are skipped without ending the read, F4 repeats F0 in another case, and F10 lies past the
  // ten numbers a full list uses. That leaves p0, p2 and p5, with p0 in its first spelling.
  registry.WriteString(kRecentProjectsKey, "F2", Project(2));
  registry.WriteString(kRecentProjectsKey, "F0", Project(0));
  registry.WriteString(kRecentProjectsKey, "F1", "");
  registry.WriteOther(kRecentProjectsKey, "F3");
  registry.WriteString(kRecentProjectsKey, "F4", "c:\\p\\P0.txp");
  registry.WriteString(kRecentProjectsKey, "F5", Project(5));
  registry.WriteString(kRecentProjectsKey, "F10", Project(10));
  registry.WriteString(kRecentProjectsKey, "Other", Project(7));
  TRecentProjects recent;
  recent.Add(Project(99));  // replaced by what the registry holds
  recent.Read(registry);
  EXPECT_EQ(recent.Files(), (TNames{Project(0), Project(2), Project(5)}));
}

}  // namespace
