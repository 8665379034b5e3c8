// Reading, canonical bytes and full verification of the staged incident package (300 frames).
#include <benchmark/benchmark.h>

#include "core/json.h"
#include "records/registry.h"
#include "records/seal.h"
#include "sim/fixtures.h"

using namespace corvane;

namespace {
const std::string& package_text() {
  // Built and formatted once on first use, so every benchmark here reads the same text of the
  // staged fixture.
  static const std::string text = json::pretty(sim::staged_incident_package().package);
  return text;
}
}  // namespace

static void BM_Parse(benchmark::State& state) {
  const std::string& text = package_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  // Each iteration counts the whole text toward throughput; the bytes counter records the text
  // size itself.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

static void BM_CanonicalBytes(benchmark::State& state) {
  json::Value body = sim::staged_incident_package().package;
  // The seal member is removed before the loop, so only the remaining body is turned into
  // canonical bytes.
  body.as_object().erase("seal");
  for (auto _ : state) benchmark::DoNotOptimize(records::canonical_bytes(body));
}
BENCHMARK(BM_CanonicalBytes)->Unit(benchmark::kMillisecond);

static void BM_FullVerificationFromText(benchmark::State& state) {
  const std::string& text = package_text();
  for (auto _ : state) {
    // Parsing is inside the loop, so the time covers reading the text as well as verifying it.
    json::Value package = json::parse(text);
    json::Value result = records::full_verification(package);
    if (!result.get("verified").as_bool()) state.SkipWithError("package did not verify");
  }
}
BENCHMARK(BM_FullVerificationFromText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
