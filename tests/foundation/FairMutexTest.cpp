#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FairMutex.h"

// A thread that unlocks and at once locks again goes behind one already waiting: the
// sampling timer's back-to-back samples must not keep the debug loop out.
TEST(FairMutex, AWaitingThreadGoesBeforeTheHolderLockingAgain) {
  TFairMutex mutex;
  std::atomic<int> order{0};
  int waiterTurn = 0, holderTurn = 0;
  mutex.lock();
  std::thread waiter([&] {
    mutex.lock();
    waiterTurn = ++order;
    mutex.unlock();
  });
  while (mutex.Queued() < 2) std::this_thread::yield();
  for (int round = 0; round < 3; ++round) {
    mutex.unlock();
    mutex.lock();
    if (holderTurn == 0) holderTurn = ++order;
  }
  mutex.unlock();
  waiter.join();
  EXPECT_EQ(waiterTurn, 1);
  EXPECT_EQ(holderTurn, 2);
  EXPECT_EQ(mutex.Queued(), 0u);
}

// Many threads taking turns never lose an increment nor hang.
TEST(FairMutex, ExcludesEveryOtherHolder) {
  TFairMutex mutex;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        std::lock_guard guard(mutex);
        ++counter;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 8000);
}
