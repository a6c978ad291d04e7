// WordLock: mutual exclusion under contention, and sleepers woken.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/base/word_lock.hpp"

namespace wendrel::core {
namespace {

TEST(WordLock, ExcludesUnderContention) {
  // A plain counter changed only under the lock: a lost update shows up as
  // a short count.
  WordLock lock;
  long counter = 0;
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.lock();
        ++counter;
        lock.unlock();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(WordLock, WakesThreadsThatWaited) {
  // The holder keeps the lock while the others block on it, so they take
  // the sleeping path; each must be woken to finish.
  WordLock lock;
  lock.lock();
  int entered = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      lock.lock();
      ++entered;
      lock.unlock();
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(lock.try_lock());
  EXPECT_EQ(entered, 0);
  lock.unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(entered, 4);
  EXPECT_TRUE(lock.try_lock());
}

}  // namespace
}  // namespace wendrel::core
