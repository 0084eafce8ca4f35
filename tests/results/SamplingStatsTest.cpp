#include <gtest/gtest.h>

#include <map>
#include <random>

#include "results/SampleSort.h"
#include "results/SamplingStats.h"
#include "ValueBytes.h"

namespace {

TInt64List ListOf(std::initializer_list<int32_t> values) {
  TInt64List list;
  for (int32_t v : values) list.Add(v);
  return list;
}

TEST(CountValues, CountsEachDistinctValueOnce) {
  TInt64List empty;
  EXPECT_TRUE(CountValues(empty).empty());
  TInt64List list = ListOf({5, 3, 5, 5});
  EXPECT_EQ(CountValues(list), (TSamplingStats{{3, 1}, {5, 3}}));
}

// Up to 8191 values sort signed (quicksort), more sort unsigned (radix): -16 (0xFFFFFFF0)
// comes first in the small list and last in the large one.
TEST(CountValues, OrderIsSignedUpTo8191ValuesAndUnsignedAbove) {
  for (size_t size : {size_t{8191}, size_t{8192}}) {
    TInt64List list;
    for (size_t i = 0; i + 2 < size; ++i) list.Add(static_cast<int32_t>(i % 100) + 1000);
    list.Add(-16);
    list.Add(0x10);
    TSamplingStats stats = CountValues(list);
    ASSERT_EQ(stats.size(), 102u);
    if (size <= kQuickSortLimit) {
      EXPECT_EQ(stats.front(), (TSamplingStat{-16, 1}));
      EXPECT_EQ(stats[1], (TSamplingStat{0x10, 1}));
    } else {
      EXPECT_EQ(stats.front(), (TSamplingStat{0x10, 1}));
      EXPECT_EQ(stats.back(), (TSamplingStat{-16, 1}));
    }
  }
}

// Random lists of both sizes against a plain count; every byte of the values varies so no
// radix pass is skipped, and one list with a constant high half so two are.
TEST(CountValues, AgreesWithAPlainCountOnRandomLists) {
  std::mt19937 random(7);
  for (auto [size, mask] : {std::pair{5000u, 0xFFFFFFFFu}, std::pair{100000u, 0xFFFFFFFFu}, std::pair{100000u, 0x0000FFF0u}}) {
    TInt64List list;
    std::map<uint32_t, int32_t> expected;
    for (unsigned i = 0; i < size; ++i) {
      uint32_t v = (random() % 3000) * 0x01010101u & mask;
      list.Add(static_cast<int32_t>(v));
      ++expected[v];
    }
    TSamplingStats stats = CountValues(list);
    ASSERT_EQ(stats.size(), expected.size());
    for (size_t i = 0; i < stats.size(); ++i) {
      EXPECT_EQ(stats[i].Count, expected[static_cast<uint32_t>(stats[i].Value)]);
      if (i == 0) continue;
      if (size > kQuickSortLimit) {
        EXPECT_LT(static_cast<uint32_t>(stats[i - 1].Value), static_cast<uint32_t>(stats[i].Value));
      } else {
        EXPECT_LT(stats[i - 1].Value, stats[i].Value);
      }
    }
  }
}

TEST(CountSamplesWithCallers, GroupsCallersUnderTheirAddress) {
  const int32_t A = 0x401000, B = 0x402000, X = 0x401500, Y = 0;
  TInt64List addresses = ListOf({A, B, A});
  TInt64List callers = ListOf({X, Y, X});
  EXPECT_EQ(CountSamplesWithCallers(addresses, callers),
            (TSamplingBaseStats{{A, 2, {{X, 2}}}, {B, 1, {{Y, 1}}}}));
  TInt64List none, noCallers;
  EXPECT_TRUE(CountSamplesWithCallers(none, noCallers).empty());
}

// Both the quicksort and the radix path keep each caller with its address and list addresses
// in signed order, negative (above 0x7FFFFFFF) first.
TEST(CountSamplesWithCallers, KeepsPairsTogetherInSignedOrderAtAnySize) {
  std::mt19937 random(11);
  for (unsigned size : {3000u, 50000u}) {
    TInt64List addresses, callers;
    std::map<int32_t, std::map<int32_t, int32_t>> expected;
    for (unsigned i = 0; i < size; ++i) {
      int32_t address = static_cast<int32_t>(0x7FFFFF00u + random() % 512);  // straddles the sign
      int32_t caller = address ^ static_cast<int32_t>(random() % 3);
      addresses.Add(address);
      callers.Add(caller);
      ++expected[address][caller];
    }
    TSamplingBaseStats stats = CountSamplesWithCallers(addresses, callers);
    ASSERT_EQ(stats.size(), expected.size());
    auto want = expected.begin();
    for (const TSamplingBaseStat& stat : stats) {
      EXPECT_EQ(stat.Value, want->first);
      int32_t sum = 0;
      for (const TSamplingStat& caller : stat.Callers) {
        EXPECT_EQ(caller.Count, want->second[caller.Value]);
        sum += caller.Count;
      }
      EXPECT_EQ(sum, stat.Count);
      EXPECT_EQ(stat.Callers.size(), want->second.size());
      ++want;
    }
  }
}

// Callers are counted as CountValues counts them: signed order for an address with up to 8191
// samples, unsigned above, whichever way the addresses themselves were sorted.
TEST(CountSamplesWithCallers, OrdersCallersLikeCountValues) {
  TInt64List addresses, callers;
  for (int i = 0; i < 9000; ++i) {
    addresses.Add(1);
    callers.Add(i % 2 ? -16 : 0x10);
  }
  for (int i = 0; i < 10; ++i) {
    addresses.Add(-5);
    callers.Add(i % 2 ? -16 : 0x10);
  }
  TSamplingBaseStats stats = CountSamplesWithCallers(addresses, callers);
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].Callers, (TSamplingStats{{-16, 5}, {0x10, 5}}));
  EXPECT_EQ(stats[1].Callers, (TSamplingStats{{0x10, 4500}, {-16, 4500}}));
}

// A 64-bit program's addresses lie above 4 GB, where addresses 4 GB apart share their low 32
// bits: both sorts keep them apart, ascending, each caller with its address. The large list
// has few addresses, so that their callers take the unsigned sort too.
TEST(CountSamplesWithCallers, AddressesOfA64BitProgram) {
  const int64_t kBases[] = {0x140000000, 0x240000000, 0x7FFB00000000};
  std::mt19937_64 random(5);
  for (auto [size, spread] : {std::pair{3000u, 256u}, std::pair{50000u, 1u}}) {
    TInt64List addresses, callers, values;
    std::map<int64_t, std::map<int64_t, int32_t>> expected;
    std::map<int64_t, int32_t> expectedValues;
    for (unsigned i = 0; i < size; ++i) {
      int64_t address = kBases[i % 3] + static_cast<int64_t>(random() % spread) * 16;
      int64_t caller = 0x140001000 + static_cast<int64_t>(random() % 4) * 0x100000000;
      addresses.Add(address);
      callers.Add(caller);
      values.Add(caller);
      ++expected[address][caller];
      ++expectedValues[caller];
    }
    TSamplingBaseStats stats = CountSamplesWithCallers(addresses, callers);
    ASSERT_EQ(stats.size(), expected.size());
    auto want = expected.begin();
    for (const TSamplingBaseStat& stat : stats) {
      EXPECT_EQ(stat.Value, want->first);
      TSamplingStats wantCallers;
      for (auto [caller, count] : want->second) wantCallers.push_back({caller, count});
      EXPECT_EQ(stat.Callers, wantCallers);
      ++want;
    }
    TSamplingStats counted = CountValues(values);
    TSamplingStats wantValues;
    for (auto [value, count] : expectedValues) wantValues.push_back({value, count});
    EXPECT_EQ(counted, wantValues) << size;
  }
}

TEST(MergeSamplingStats, SortsAndAddsUpEqualValues) {
  TSamplingStats stats{{7, 1}, {3, 2}, {7, 4}};
  MergeSamplingStats(stats);
  EXPECT_EQ(stats, (TSamplingStats{{3, 2}, {7, 5}}));
  TSamplingStats single{{-5, 9}};
  MergeSamplingStats(single);
  EXPECT_EQ(single, (TSamplingStats{{-5, 9}}));
  TSamplingStats signedOrder{{1, 1}, {-1, 1}};
  MergeSamplingStats(signedOrder);
  EXPECT_EQ(signedOrder.front().Value, -1);
}

TEST(MergeSamplingBaseStats, ConcatenatesCallersWithoutFolding) {
  const int32_t A = 10, X = 1, Y = 2;
  TSamplingBaseStats stats{{A, 1, {{X, 1}}}, {20, 1, {}}, {A, 2, {{X, 1}, {Y, 1}}}};
  MergeSamplingBaseStats(stats);
  EXPECT_EQ(stats, (TSamplingBaseStats{{A, 3, {{X, 1}, {X, 1}, {Y, 1}}}, {20, 1, {}}}));
}

TEST(MergeSamplingBaseStats, DistinctValuesKeepTheirCallers) {
  // Entries already in place must not lose their callers to a move onto themselves.
  TSamplingBaseStats stats{{10, 3, {{1, 3}}}, {20, 2, {{2, 2}}}, {30, 1, {{3, 1}}}};
  TSamplingBaseStats expected = stats;
  MergeSamplingBaseStats(stats);
  EXPECT_EQ(stats, expected);
}

TEST(AppendSamplingStats, AppendsCopiesAtTheEnd) {
  TSamplingStats dest{{1, 1}};
  AppendSamplingStats(dest, {{2, 2}, {1, 3}});
  EXPECT_EQ(dest, (TSamplingStats{{1, 1}, {2, 2}, {1, 3}}));
  TSamplingBaseStats base{{1, 1, {{5, 1}}}};
  TSamplingBaseStats source{{2, 1, {{6, 1}}}};
  AppendSamplingBaseStats(base, source);
  source[0].Callers[0].Count = 99;
  EXPECT_EQ(base[1].Callers[0].Count, 1);  // its own copy
}

std::unique_ptr<TSamplingBaseBatch> BatchOf(std::initializer_list<int32_t> addresses) {
  TInt64List a = ListOf(addresses);
  TInt64List c;
  c.SetCount(a.Count());
  return std::make_unique<TSamplingBaseBatch>(a, c);
}

TEST(SamplingBaseBatch, TopByCountKeepsTheLowerAddressAheadOnTies) {
  // Addresses 1..4 with counts 5, 9, 5, 1.
  auto batch = BatchOf({1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4});
  TSamplingStats top;
  batch->TopByCount(3, top);
  EXPECT_EQ(top, (TSamplingStats{{2, 9}, {1, 5}, {3, 5}}));
  auto small = BatchOf({8, 9, 9});
  small->TopByCount(4, top);
  EXPECT_EQ(top, (TSamplingStats{{9, 2}, {8, 1}, {0, 0}, {0, 0}}));
}

TEST(SamplingBaseBatch, CollectIntoAppendsTheOldestBatchFirst) {
  auto oldest = BatchOf({1});
  auto middle = BatchOf({2});
  auto newest = BatchOf({3, 3});
  middle->Next = std::move(oldest);
  newest->Next = std::move(middle);
  TSamplingBaseStats all{{0, 1, {}}};
  TSamplingBaseBatch::CollectInto(newest.get(), all);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].Value, 1);
  EXPECT_EQ(all[2].Value, 2);
  EXPECT_EQ(all[3].Value, 3);
  EXPECT_EQ(all[3].Callers, (TSamplingStats{{0, 2}}));
  TSamplingBaseBatch::CollectInto(nullptr, all);
  EXPECT_EQ(all.size(), 4u);
}

// A run of many hours with a short monitor refresh makes a very long chain; freeing it must
// not exhaust the stack.
TEST(SamplingBaseBatch, VeryLongChainIsFreed) {
  std::unique_ptr<TSamplingBaseBatch> head;
  TInt64List none, noCallers;
  for (int i = 0; i < 200000; ++i) {
    auto batch = std::make_unique<TSamplingBaseBatch>(none, noCallers);
    batch->Next = std::move(head);
    head = std::move(batch);
  }
  head.reset();
}

TEST(SamplingStatsStream, BinaryFormIsCountThenRawPairs) {
  EXPECT_EQ(Written([](auto& w) { WriteSamplingStats(w, {}); }), Hex("02 00"));
  TSamplingStats stats{{0x00401000, 5}, {-1, 300}};
  std::vector<uint8_t> bytes = Written([&](auto& w) { WriteSamplingStats(w, stats); });
  EXPECT_EQ(bytes, Hex("02 02 00 10 40 00 05 00 00 00 FF FF FF FF 2C 01 00 00"));
  TMemoryStream stream(bytes);
  TBinaryReader reader(stream);
  TSamplingStats read{{1, 1}};
  ReadSamplingStats(reader, read);
  EXPECT_EQ(read, stats);
}

// At width 64 a pair is the 8-byte value and the 4-byte count; at width 32 a value above
// 4 GB is refused rather than cut.
TEST(SamplingStatsStream, PairsOfA64BitProgramTake12Bytes) {
  TSamplingStats stats{{0x140001000, 5}, {0x7FFB12345678, 300}};
  std::vector<uint8_t> bytes = Written([&](auto& w) {
    w.AddressWidth = TAddressWidth::Bits64;
    WriteSamplingStats(w, stats);
  });
  EXPECT_EQ(bytes, Hex("02 02 00 10 00 40 01 00 00 00 05 00 00 00 78 56 34 12 FB 7F 00 00 2C 01 00 00"));
  {
    TMemoryStream stream(bytes);
    TBinaryReader reader(stream);
    reader.AddressWidth = TAddressWidth::Bits64;
    TSamplingStats read;
    ReadSamplingStats(reader, read);
    EXPECT_EQ(read, stats);
  }
  {
    bytes.resize(bytes.size() - 1);
    TMemoryStream stream(bytes);
    TBinaryReader reader(stream);
    reader.AddressWidth = TAddressWidth::Bits64;
    TSamplingStats read{{1, 1}};
    EXPECT_THROW(ReadSamplingStats(reader, read), EReadError);
    EXPECT_EQ(read, (TSamplingStats{{1, 1}}));
  }
  EXPECT_THROW(Written([&](auto& w) { WriteSamplingStats(w, stats); }), EWriteError);
}

TEST(SamplingStatsStream, CountBeyondTheDataIsRefusedBeforeAllocating) {
  for (const char* hex : {"04 00 00 00 10", "02 02 00 10 40 00 05 00 00 00", "02 80"}) {
    TMemoryStream stream(Hex(hex));
    TBinaryReader reader(stream);
    TSamplingStats stats;
    EXPECT_THROW(ReadSamplingStats(reader, stats), EReadError) << hex;
  }
}

}  // namespace
