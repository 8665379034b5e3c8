// PDF rendering: the report PDF of the staged incident (with its pulse charts and pre-event table) and the
// sensors view PDF of its 300 frames. Both render to memory; writing the file is a single atomic write.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "agent/agent.h"
#include "pdf/report_pdf.h"
#include "records/registry.h"
#include "records/seal.h"
#include "report/report.h"
#include "sim/mock_incident.h"
#include "sim/random.h"

namespace {

using namespace corvane;

const json::Value& staged_package() {
  static const json::Value package = [] {
    sim::PyRandom rng(42);
    json::Array frames = sim::generate_incident_frames(10.0, rng);
    records::KeyPair keys = records::generate_keypair();
    agent::CorvaneAgent agent(sim::ROBOT_IDENTITY, keys.private_key, "bench-key");
    for (const json::Value& f : frames)
      if (auto sealed = agent.ingest_frame(f)) return *sealed;
    throw std::runtime_error("the staged incident sealed no package");
  }();
  return package;
}

void BM_ReportPdf(benchmark::State& state) {
  const json::Value& package = staged_package();
  json::Value report = report::decode_report(package, records::full_verification(package));
  int pages = 0;
  for (auto _ : state) {
    std::string bytes = pdf::report_pdf_bytes(report, &package, std::nullopt, &pages);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond);

void BM_SensorsViewPdf(benchmark::State& state) {
  const json::Value& package = staged_package();
  int pages = 0;
  for (auto _ : state) {
    std::string bytes = pdf::view_pdf_bytes(package, "sensors", &pages);
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["frames"] = static_cast<double>(package.get("telemetry").get("frames").size());
  state.counters["pages"] = pages;
}
BENCHMARK(BM_SensorsViewPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
