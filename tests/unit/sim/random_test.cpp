#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "sim/random.h"

namespace corvane::sim {
namespace {

// Reference values from Python: r = random.Random(42); r.random(), r.uniform(-0.02, 0.02), r.gauss(0, 1),
// r.gauss(0, 1), r.random().
TEST(PyRandom, MatchesPythonDrawsForSeed42) {
  PyRandom r(42);
  EXPECT_EQ(r.random(), 0.6394267984578837);
  EXPECT_EQ(r.uniform(-0.02, 0.02), -0.018999569791093324);
  EXPECT_EQ(r.gauss(0, 1), -0.11131586156766246);
  EXPECT_EQ(r.gauss(0, 1), 0.7019837250988631);  // the cached second value of the pair
  EXPECT_EQ(r.random(), 0.7364712141640124);
}

TEST(PyRandom, LargeSeedsUseEveryWord) {
  // Python: random.Random(2**40 + 7).random(), random.Random(7).random()
  EXPECT_EQ(PyRandom((1ULL << 40) + 7).random(), 0.6137037779936511);
  EXPECT_EQ(PyRandom(7).random(), 0.32383276483316237);
}

TEST(SharedRandom, ConcurrentDrawsAreTheSameMultiset) {
  // Four threads drawing from one source get exactly the values one thread would get, in some interleaving.
  SharedRandom shared(42);
  std::vector<std::vector<double>> got(4);
  std::vector<std::thread> threads;
  for (auto& out : got) {
    threads.emplace_back([&shared, &out] {
      for (int i = 0; i < 2000; ++i) out.push_back(shared.random());
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
  PyRandom serial(42);
  std::vector<double> expected;
  for (int i = 0; i < 8000; ++i) expected.push_back(serial.random());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace corvane::sim
