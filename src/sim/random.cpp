/*
 * Implements the Mersenne Twister state of 624 words. seed_with builds the state from an integer,
 * next_u32 regenerates the whole block whenever it is used up and tempers each word, and random
 * and gauss turn those words into doubles. SharedRandom serializes these draws with a mutex, and
 * shared_random holds the single process-wide instance.
 */
#include "sim/random.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace corvane::sim {

void PyRandom::init_genrand(std::uint32_t s) {
  mt_[0] = s;
  for (int i = 1; i < N; ++i) {
    mt_[i] = 1812433253U * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
  }
  // Setting index_ to N makes the first next_u32 regenerate the block before reading it.
  index_ = N;
}

void PyRandom::seed_with(std::uint64_t seed) {
  // Python splits the seed's absolute value into 32-bit words, least significant first (at least one word).
  std::vector<std::uint32_t> key;
  // The do-while gives seed 0 a one-word key {0}, and seed 42 gives {42}.
  do {
    key.push_back(static_cast<std::uint32_t>(seed & 0xffffffffU));
    seed >>= 32;
  } while (seed != 0);

  init_genrand(19650218U);
  int i = 1;
  std::size_t j = 0;
  const int key_length = static_cast<int>(key.size());
  // Runs max(N, key length) times, which is 624 for any 64-bit seed. When i passes the end, it
  // wraps to 1 after copying the last word into slot 0.
  for (int k = (N > key_length ? N : key_length); k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525U)) + key[j] + static_cast<std::uint32_t>(j);
    ++i;
    ++j;
    if (i >= N) {
      mt_[0] = mt_[N - 1];
      i = 1;
    }
    if (j >= key.size()) j = 0;
  }
  for (int k = N - 1; k > 0; --k) {
    mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941U)) - static_cast<std::uint32_t>(i);
    ++i;
    if (i >= N) {
      mt_[0] = mt_[N - 1];
      i = 1;
    }
  }
  mt_[0] = 0x80000000U;  // non-zero initial state
  index_ = N;
  // A cached gauss value from an earlier seed would break the match with a freshly seeded stream,
  // so it is dropped.
  gauss_next_.reset();
}

std::uint32_t PyRandom::next_u32() {
  constexpr int M = 397;
  constexpr std::uint32_t MATRIX_A = 0x9908b0dfU, UPPER = 0x80000000U, LOWER = 0x7fffffffU;
  // Regeneration is split at N-M because words from there on read partners that wrap around to the
  // start of the array. The last word pairs with mt_[0].
  if (index_ >= N) {
    int k = 0;
    for (; k < N - M; ++k) {
      std::uint32_t y = (mt_[k] & UPPER) | (mt_[k + 1] & LOWER);
      mt_[k] = mt_[k + M] ^ (y >> 1) ^ ((y & 1U) ? MATRIX_A : 0U);
    }
    for (; k < N - 1; ++k) {
      std::uint32_t y = (mt_[k] & UPPER) | (mt_[k + 1] & LOWER);
      mt_[k] = mt_[k + (M - N)] ^ (y >> 1) ^ ((y & 1U) ? MATRIX_A : 0U);
    }
    std::uint32_t y = (mt_[N - 1] & UPPER) | (mt_[0] & LOWER);
    mt_[N - 1] = mt_[M - 1] ^ (y >> 1) ^ ((y & 1U) ? MATRIX_A : 0U);
    index_ = 0;
  }
  std::uint32_t y = mt_[index_++];
  y ^= (y >> 11);
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  y ^= (y >> 18);
  return y;
}

double PyRandom::random() {
  // a keeps 27 bits and b keeps 26 bits. a times 2^26 plus b is a 53-bit integer, and scaling by
  // 2^-53 puts it in [0, 1).
  const std::uint32_t a = next_u32() >> 5, b = next_u32() >> 6;
  return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

double PyRandom::gauss(double mu, double sigma) {
  double z;
  if (gauss_next_) {
    z = *gauss_next_;
    gauss_next_.reset();
  } else {
    const double x2pi = random() * 2.0 * std::numbers::pi;
    // 1 - random() lies in (0, 1], so the logarithm never sees zero.
    const double g2rad = std::sqrt(-2.0 * std::log(1.0 - random()));
    z = std::cos(x2pi) * g2rad;
    // The sine value of the pair is stored for the next call, so every other call makes no draws.
    // A fresh pair consumes two random() calls, which is four outputs.
    gauss_next_ = std::sin(x2pi) * g2rad;
  }
  return mu + z * sigma;
}

double SharedRandom::random() {
  std::lock_guard lock(mutex_);
  return rng_.random();
}

double SharedRandom::uniform(double a, double b) {
  std::lock_guard lock(mutex_);
  // uniform makes its two-word draw under one lock, so another thread cannot take a word from the
  // middle of it.
  return rng_.uniform(a, b);
}

double SharedRandom::gauss(double mu, double sigma) {
  std::lock_guard lock(mutex_);
  return rng_.gauss(mu, sigma);
}

SharedRandom& shared_random() {
  // Constructed at first use, thread-safely by the language, and never reseeded.
  static SharedRandom source(42);
  return source;
}

}  // namespace corvane::sim
