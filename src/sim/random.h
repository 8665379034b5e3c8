// The pseudo-random source behind the staged mock incident's noise.
//
// `PyRandom` is a Mersenne Twister (MT19937) seeded and drawn exactly like Python's `random` module, so that a
// stream generated here can be checked value for value against the same draws made in Python: an integer
// seed goes through init_by_array, `random()` builds a 53-bit double from two 32-bit outputs, `uniform` and
// `gauss` follow CPython's formulas (including gauss's cached second value).
//
// `shared_random()` is the one process-wide source, seeded with 42 at first use and never reseeded; every
// draw on it takes a mutex, so several threads may draw at once (their draws interleave).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace corvane::sim {

class PyRandom {
 public:
  explicit PyRandom(std::uint64_t seed = 42) { seed_with(seed); }

  void seed_with(std::uint64_t seed);
  // Next raw 32-bit output of the generator.
  std::uint32_t next_u32();
  // Uniform double in [0, 1) with 53 random bits.
  double random();
  // a + (b - a) * random().
  double uniform(double a, double b) { return a + (b - a) * random(); }
  // Normal deviate (Box-Muller pair, second value kept for the next call).
  double gauss(double mu, double sigma);

 private:
  static constexpr int N = 624;
  std::array<std::uint32_t, N> mt_{};
  int index_ = N + 1;
  std::optional<double> gauss_next_;

  void init_genrand(std::uint32_t s);
};

// A PyRandom guarded by a mutex. Each call is one locked draw.
class SharedRandom {
 public:
  explicit SharedRandom(std::uint64_t seed) : rng_(seed) {}
  double random();
  double uniform(double a, double b);
  double gauss(double mu, double sigma);

 private:
  std::mutex mutex_;
  PyRandom rng_;
};

// The process-wide source, seeded with 42.
SharedRandom& shared_random();

}  // namespace corvane::sim
