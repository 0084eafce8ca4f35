/*
 * Checks the integer, object and string lists: their order, their searches and who frees the
 * items. Ownership is observed through a counter of living objects that falls to zero once a list
 * has gone out of scope.
 */
#include <gtest/gtest.h>

#include "foundation/Lists.h"

namespace {

// Keeps a reference to the test's counter, so the counter must outlive every instance; the tests
// declare it outside the list's block.
struct Counted {
  explicit Counted(int& live) : live_(live) { ++live_; }
  ~Counted() { --live_; }
  int& live_;
};

TEST(IntegerList, SortRemovesDuplicatesAndSetCountZeroFills) {
  TIntegerList list;
  // The two extremes would overflow a comparison done by subtraction. The minimum is written as a
  // difference because 2147483648 does not fit an int.
  for (int32_t v : {5, -3, 5, 5, 2147483647, -2147483647 - 1, 0}) list.Add(v);
  list.SortAndRemoveDuplicates();
  EXPECT_EQ(list.Items(), (std::vector<int32_t>{-2147483647 - 1, -3, 0, 5, 2147483647}));
  list.SetCount(7);
  EXPECT_EQ(list[5], 0);
  EXPECT_EQ(list[6], 0);
  list.SetCount(2);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(-3), 1);
  EXPECT_EQ(list.IndexOf(5), -1);
}

TEST(ObjectList, OwnsItsItemsUntilExtracted) {
  int live = 0;
  {
    TObjectList<Counted> list;
    list.Emplace<Counted>(live);
    list.Emplace<Counted>(live);
    list.Emplace<Counted>(live);
    EXPECT_EQ(live, 3);
    list.Delete(0);
    EXPECT_EQ(live, 2);
    // Extracting shortens the list without destroying the item, so two objects still live: one in
    // the list, one held by kept.
    std::unique_ptr<Counted> kept = list.Extract(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 0);
}

TEST(StringList, SortedFindIgnoresCaseAndKeepsOrder) {
  TStringList<int> list;
  list.SetSorted(true);
  int a = 1, b = 2, c = 3;
  list.Add("Forms", &a);
  list.Add("classes", &b);
  list.Add("SYSTEM", &c);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(0), "classes");
  EXPECT_EQ(list.Strings(1), "Forms");
  EXPECT_EQ(list.Strings(2), "SYSTEM");
  int index = -1;
  EXPECT_TRUE(list.Find("system", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(*list.Objects(index), 3);
  EXPECT_FALSE(list.Find("Graphics", index));
  // "Graphics" sorts after "Forms" at 1 and before "SYSTEM" at 2.
  EXPECT_EQ(index, 2);  // where it would go
}

TEST(StringList, DuplicatesPolicy) {
  struct Case {
    TDuplicates policy;
    int countAfter;
    bool throws;
  };
  for (const Case& c : {Case{TDuplicates::Ignore, 1, false}, Case{TDuplicates::Accept, 2, false},
                        Case{TDuplicates::Error, 1, true}}) {
    TStringList<int> list;
    list.SetSorted(true);
    list.Duplicates = c.policy;
    list.Add("Unit1");
    if (c.throws) {
      // The names differ only in case, which a sorted list counts as a duplicate.
      EXPECT_THROW(list.Add("UNIT1"), Exception);
    } else {
      list.Add("UNIT1");
    }
    EXPECT_EQ(list.Count(), c.countAfter);
  }
}

TEST(StringList, OwnsObjectsWhenAskedAndSortingLaterKeepsPairs) {
  int live = 0;
  {
    TStringList<Counted> list;
    list.OwnsObjects = true;
    list.Add("b", new Counted(live));
    list.Add("A", new Counted(live));
    list.Add("c", nullptr);
    EXPECT_EQ(list.IndexOf("B"), 0);
    Counted* first = list.Objects(1);
    list.SetSorted(true);
    EXPECT_EQ(list.Strings(0), "A");
    EXPECT_EQ(list.Objects(0), first);
    // After sorting, index 1 is "b"; deleting it frees its object and leaves only that of "A", as
    // "c" has none.
    list.Delete(1);
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
