// What the launch pays for its configuration work, on the in-memory platform (no file system, no process
// start): one expanded read with several macros, and the whole launch plan. The plan is also worked out
// with a recorder attached, as `stubctl explain` does, to show what recording costs when it is used; the
// launch passes no recorder and is timed without one.

#include <benchmark/benchmark.h>

#include "config/settings.h"
#include "config/web_ini_file.h"
#include "launcher/launch_plan.h"
#include "platform/fake_platform.h"

#if __has_include("launcher/launch_explain.h")
#include "launcher/launch_explain.h"
#define KALDO_HAVE_EXPLAIN 1
#endif

namespace {

using namespace kaldo;

// The settings of an installation without a cipher key: no start-up asks the system here.
const TSettings kSettings;

constexpr char kLocal[] = "C:\\ProgramData\\KALDO\\KALDO.ini";
constexpr char kCentral[] = "C:\\cfg\\central.ini";

void Install(FakePlatform& p) {
  p.StartupEnv["ProgramData"] = "C:\\ProgramData";
  p.Env = p.StartupEnv;
  p.Env["USERNAME"] = "user1";
  p.Files[kLocal] = "[INIT]\nServer=cfg1\nPort=8080\nKALDO.ini=C:\\cfg\\central.ini\n";
  p.Files[kCentral] =
      "[INIT]\nWorkPath=D:\\Apps\\\nServer=cfg1\n"
      "[Stub]\nPath={ini:,INIT,WorkPath}\\run\nMarrowgate.exe=Ledger2.exe\n"
      "Profile={ini:,INIT,WorkPath}\\profiles\\{env:USERNAME}\\{ini:,INIT,Server|localhost}.dat\n";
  p.Files["D:\\Apps\\run\\Ledger2.exe"] = "MZ";
}

void BM_ReadString(benchmark::State& state) {
  FakePlatform p;
  Install(p);
  TWebIniFile ini(p, kSettings, "C:\\Apps\\Marrowgate.exe", kCentral);
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("Stub", "Profile", ""));
}
BENCHMARK(BM_ReadString);

void BM_BuildLaunchPlan(benchmark::State& state) {
  FakePlatform p;
  Install(p);
  const TLaunchRequest request{"C:\\Apps\\Marrowgate.exe", "C:\\Apps\\Marrowgate.exe", {"report.dat"}};
  for (auto _ : state) benchmark::DoNotOptimize(BuildLaunchPlan(p, kSettings, request));
}
BENCHMARK(BM_BuildLaunchPlan);

#ifdef KALDO_HAVE_EXPLAIN
void BM_ExplainLaunchPlan(benchmark::State& state) {
  FakePlatform p;
  Install(p);
  const TLaunchRequest request{"C:\\Apps\\Marrowgate.exe", "C:\\Apps\\Marrowgate.exe", {"report.dat"}};
  for (auto _ : state) benchmark::DoNotOptimize(ExplainLaunchPlan(p, kSettings, request));
}
BENCHMARK(BM_ExplainLaunchPlan);
#endif

}  // namespace
