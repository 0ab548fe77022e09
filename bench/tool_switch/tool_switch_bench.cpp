// The cost of a full eraser switch and return through the real accessibility tree, per stage, on a
// GTK 3 window of about 2,000 controls shown as OneNote in a browser: one search of a control kind,
// the active pen's discovery, the eraser's activation on the "Draw" tab, and the return to the
// cached pen. The fixed waits of the procedures are left out (a clock that does not sleep), so the
// figures are the automation's own cost.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/input/active_pen_discovery.h"
#include "host/input/control_activation.h"
#include "platform/automation/atspi_automation.h"
#include "platform/input/x11_foreground_probe.h"
#include "tests/support/accessibility_bus.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

constexpr int kControls = 2000;

struct Stand {
  zvtest::XvfbServer x{1280, 1024};
  zvtest::AccessibilityBus bus{x.display()};
  zvtest::TempDir dir;
  std::unique_ptr<zvtest::ChildProcess> window;
  std::unique_ptr<platform::input::X11ForegroundProbe> probe;
  platform::automation::AutomationFactory automation;
  base::FakeClock clock{0, true};
  std::unique_ptr<host::ControlActivation> ui;

  bool Start() {
    if (!x.ok() || !bus.ok()) return false;
    const std::string program = dir.File("firefox");
    std::filesystem::copy_file(std::filesystem::canonical("/usr/bin/python3"), program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    zvtest::ChildOptions o;
    o.env = bus.Env();
    o.capture_stdout = true;
    window = std::make_unique<zvtest::ChildProcess>(
        std::vector<std::string>{program, DRAWING_WINDOW_PATH, "Notebook - OneNote", "--controls", std::to_string(kControls)}, o);
    for (std::string line; (line = window->ReadLine(60'000)).rfind("ready", 0) != 0;) {
      if (line.empty()) return false;
    }
    probe = platform::input::X11ForegroundProbe::Open(x.display());
    if (!probe) return false;
    auto* p = probe.get();
    automation = platform::automation::AtspiAutomationFactory([p]() -> std::optional<platform::automation::ForegroundWindow> {
      auto app = p->Foreground();
      if (!app) return std::nullopt;
      return platform::automation::ForegroundWindow{app->pid, app->title};
    });
    ui = std::make_unique<host::ControlActivation>(automation, clock);
    return zvtest::WaitUntil([&] { return ui->WithForegroundRoot([](auto&, auto&) { return true; }); }, 60'000);
  }
};

Stand* g_stand = nullptr;

void BM_FindAllButtons(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    g_stand->ui->WithForegroundRoot([&](host::Automation& a, host::Element& root) {
      auto list = a.FindAll(root, host::ControlKind::kButton, 0);
      found = list ? list->size() : 0;
      return true;
    });
  }
  state.counters["buttons"] = static_cast<double>(found);
}

void BM_CacheActivePenName(benchmark::State& state) {
  std::u16string cache;
  for (auto _ : state) host::CacheActivePenName(*g_stand->ui, {u"Pen:", u"Pen", u"Highlighter"}, cache);
  if (cache != u"Pen: Red, 0.25 mm") state.SkipWithError("the pen was not found");
}

void BM_EraserOnDrawTab(benchmark::State& state) {
  for (auto _ : state) {
    if (!g_stand->ui->ActivateOnDrawTab({u"Eraser"})) state.SkipWithError("no eraser");
  }
}

void BM_ReturnToCachedPen(benchmark::State& state) {
  for (auto _ : state) {
    if (!g_stand->ui->ActivateOnDrawTab({u"Pen: Red, 0.25 mm"})) state.SkipWithError("no pen");
  }
}

BENCHMARK(BM_FindAllButtons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheActivePenName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraserOnDrawTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReturnToCachedPen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Stand stand;
  if (!stand.Start()) {
    fprintf(stderr, "tool_switch_bench: the test window did not come up on the accessibility bus\n");
    return 1;
  }
  g_stand = &stand;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
