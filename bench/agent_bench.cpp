// Recorder agent throughput: ingest per frame with the journal off and on, and the whole staged mock
// incident (400 frames) to a sealed, verified package.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "agent/agent.h"
#include "records/registry.h"
#include "records/seal.h"
#include "sim/mock_incident.h"
#include "sim/random.h"

namespace {

using namespace corvane;

// Generated once per process on first use, so key generation stays outside every timed loop.
const records::KeyPair& keys() {
  static const records::KeyPair k = records::generate_keypair();
  return k;
}

// The incident's task phase: five joints, three sensors, no rule fires, so every frame runs all six rules.
const json::Array& task_frames() {
  // Seed 42 fixes the frame sequence, so the first 250 frames are the same on every run.
  static const json::Array frames = [] {
    sim::PyRandom rng(42);
    json::Array all = sim::generate_incident_frames(10.0, rng);
    return json::Array(all.begin(), all.begin() + 250);
  }();
  return frames;
}

void ingest_loop(benchmark::State& state, agent::CorvaneAgent& agent, const std::filesystem::path* journal) {
  const json::Array& frames = task_frames();
  std::size_t i = 0;
  for (auto _ : state) {
    // Frames are reused in a cycle of 250, so a run of any length only ever feeds the agent this
    // task phase.
    benchmark::DoNotOptimize(agent.ingest_frame(frames[i % frames.size()]));
    // Every 4096 frames the journal is truncated with timing paused, so file growth is neither
    // timed nor allowed to become large.
    if (++i % 4096 == 0 && journal) {  // keep the journal file small
      state.PauseTiming();
      std::filesystem::resize_file(*journal, 0);
      state.ResumeTiming();
    }
  }
  // One item per ingested frame, so the report gives frames per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_IngestJournalOff(benchmark::State& state) {
  agent::CorvaneAgent agent(sim::ROBOT_IDENTITY, keys().private_key, "CV-KEY-BENCH");
  ingest_loop(state, agent, nullptr);
}
BENCHMARK(BM_IngestJournalOff);

void BM_IngestJournal(benchmark::State& state) {
  // Argument 0 journals without forcing lines to stable storage; argument 1 forces each line
  // before ingest returns.
  const bool sync = state.range(0) != 0;
  // The process id keeps concurrent benchmark runs from sharing one journal file.
  const std::filesystem::path journal =
      std::filesystem::temp_directory_path() / ("corvane_agent_bench_" + std::to_string(::getpid()) + ".cvjournal");
  {
    // The agent lives in its own scope so that it is destroyed before the journal file is removed.
    agent::CorvaneAgent agent(sim::ROBOT_IDENTITY, keys().private_key, "CV-KEY-BENCH",
                              {.journal_path = journal, .journal_sync = sync});
    ingest_loop(state, agent, &journal);
  }
  std::filesystem::remove(journal);
}
BENCHMARK(BM_IngestJournal)->ArgName("fsync")->Arg(0)->Arg(1);

void BM_MockIncidentToVerifiedPackage(benchmark::State& state) {
  // The generator is not reseeded per iteration, so each iteration stages a fresh incident from
  // the continuing random stream.
  sim::PyRandom rng(42);
  for (auto _ : state) {
    agent::CorvaneAgent agent(sim::ROBOT_IDENTITY, keys().private_key, "CV-KEY-BENCH");
    std::optional<json::Value> package;
    for (auto& frame : sim::generate_incident_frames(10.0, rng)) {
      // Keeps the last package sealed; the dereference below expects at least one frame to have
      // completed a post-trigger tail.
      if (auto p = agent.ingest_frame(std::move(frame))) package = std::move(p);
    }
    const json::Value result = records::full_verification(*package);
    // A failed verification marks the run as errored instead of reporting a time for it.
    if (!result.get("verified").as_bool()) state.SkipWithError("package did not verify");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_MockIncidentToVerifiedPackage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
