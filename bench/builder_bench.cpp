// Building a new business database: every master list, the chart of accounts, the module
// settings, the user and the business, written to a fresh file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "builder/business_builder.h"

namespace {

void BM_BuildBusinessDatabase(benchmark::State& state) {
  char tmpl[] = "/tmp/kv-bench-XXXXXX";
  const std::filesystem::path folder = mkdtemp(tmpl);
  kv::server::BusinessDatabaseBuilder builder;
  kv::server::NewBusiness business;
  business.name = "Asha Traders";
  business.gstin = "27ABCDE1234F1Z0";
  for (auto _ : state) builder.create(folder / "RE_ZARIRARO.db", {"9876543210", "Asha Rao", {}, {}}, business);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BuildBusinessDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
