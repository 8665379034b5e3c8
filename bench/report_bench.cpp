// Report document from the 300-frame staged incident (budget: 2 ms).
#include <benchmark/benchmark.h>

#include "records/registry.h"
#include "report/report.h"
#include "report/view_data.h"
#include "support/mock_package.h"

namespace {

using namespace corvane;

const json::Value& package() { return testing::staged_incident_package().package; }
const json::Value& verification() {
  static const json::Value result = records::full_verification(package());
  return result;
}

// The document alone, as every caller decodes it after verifying.
void BM_DecodeReport(benchmark::State& state) {
  verification();
  for (auto _ : state) benchmark::DoNotOptimize(report::decode_report(package(), verification()));
}
BENCHMARK(BM_DecodeReport)->Unit(benchmark::kMicrosecond);

// Decoding plus validation against the report schema, read from its file as at every validation.
void BM_DecodeAndValidate(benchmark::State& state) {
  verification();
  for (auto _ : state) benchmark::DoNotOptimize(report::decode_and_validate(package(), verification()));
}
BENCHMARK(BM_DecodeAndValidate)->Unit(benchmark::kMicrosecond);

// The document as the report file's text.
void BM_ReportJsonText(benchmark::State& state) {
  const json::Value report = report::decode_report(package(), verification());
  for (auto _ : state) benchmark::DoNotOptimize(report::report_json_text(report));
}
BENCHMARK(BM_ReportJsonText)->Unit(benchmark::kMicrosecond);

void BM_SensorsViewData(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(report::view_data(package(), "sensors"));
}
BENCHMARK(BM_SensorsViewData)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
