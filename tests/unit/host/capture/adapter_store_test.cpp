#include "common/monitors/adapter_store.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/ini.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/host/capture/monitor_fixture.h"

namespace {

using display::FakeDisplaySystem;
using host::AdapterStore;

display::MonitorDesc Mon(const std::string& name, int32_t x) {
  return FakeDisplaySystem::MakeMonitor(name, name, x, 0, 1920, 1080, {{1920, 1080}, {1280, 1024}});
}

std::string Ini(const std::string& path, const char* key) {
  return base::ReadIniString(path, "General Settings", key, "<none>");
}

// One display change as the encoding object drives it: snapshot, clear, change, rebuild.
void DisplayChange(AdapterStore& store, const std::string& ini, const std::string& current_name, int current_no,
                   const std::function<void()>& change) {
  store.SaveTopologySnapshot(current_name, ini, current_no);
  store.ClearAdapterData("System display settings changed.");
  change();
  store.GetOutputScreenCount();
}

TEST(AdapterStore, TopologyChangesGiveChangeTypesAndFlags) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::function<void(FakeDisplaySystem&)> change;
    int32_t type;
    bool attached, detached;
    const char* removed;      // LMARemovedMonitor, "<none>" when not written
    const char* removed_no;
  };
  const std::vector<Case> cases = {
      {"rearranged", {"A", "B"}, [](FakeDisplaySystem& f) { f.Move("B", -1920, 0); }, 199, false, false, "<none>", "<none>"},
      {"resolution", {"A"}, [](FakeDisplaySystem& f) { f.ChangeMode("A", {1280, 1024, 0}, false); }, 199, false, false,
       "<none>", "<none>"},
      {"plugged", {"A"}, [](FakeDisplaySystem& f) { f.Plug(Mon("B", 1920)); }, 200, true, false, "<none>", "<none>"},
      {"unplugged", {"A", "B"}, [](FakeDisplaySystem& f) { f.Unplug("A"); }, 201, false, true, "A", "1"},
      {"replaced", {"A", "B"}, [](FakeDisplaySystem& f) { f.Unplug("B"); f.Plug(Mon("C", 1920)); }, 201, false, true,
       "B", "2"},
  };
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    FakeDisplaySystem fake;
    std::vector<display::MonitorDesc> monitors;
    for (size_t i = 0; i < c.before.size(); ++i) monitors.push_back(Mon(c.before[i], static_cast<int32_t>(i) * 1920));
    fake.SetMonitors(monitors);
    AdapterStore store(&fake);
    DisplayChange(store, ini, "Z", 1, [&] { c.change(fake); });
    EXPECT_EQ(store.GetDisplayChangeType(), c.type) << c.what;
    EXPECT_EQ(store.m_isMonitorAttached.load(), c.attached) << c.what;
    EXPECT_EQ(store.m_isMonitorDetached.load(), c.detached) << c.what;
    EXPECT_FALSE(store.m_isCurrentMonitorDetached.load()) << c.what;
    EXPECT_EQ(Ini(ini, "LMARemovedMonitor"), c.removed) << c.what;
    EXPECT_EQ(Ini(ini, "LMARemovedMonitorNo"), c.removed_no) << c.what;
    EXPECT_EQ(Ini(ini, "LMADetachedMonitor"), "<none>") << c.what;
  }
}

TEST(AdapterStore, CapturedMonitorUnpluggedAndPluggedBack) {
  // The longest device name the inventory keeps (31 bytes) must come back from the settings whole.
  for (const std::string& name : {std::string("B"), std::string("DisplayPort-1-2-Dock-Left-Front")}) {
    ASSERT_LE(name.size(), 31u);
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    FakeDisplaySystem fake;
    fake.SetMonitors({Mon("A", 0), Mon(name, 1920)});
    AdapterStore store(&fake);

    DisplayChange(store, ini, name, 2, [&] { fake.Unplug(name); });
    EXPECT_EQ(store.GetDisplayChangeType(), host::kChangeDetached) << name;
    EXPECT_TRUE(store.m_isCurrentMonitorDetached.load()) << name;
    EXPECT_EQ(Ini(ini, "LMADetachedMonitor"), name);
    EXPECT_EQ(Ini(ini, "LMADetachedMonitorNo"), "2") << name;
    EXPECT_FALSE(store.ConsumeDetachedMonitorMatched()) << name;

    DisplayChange(store, ini, "A", 1, [&] { fake.Plug(Mon(name, 1920)); });
    EXPECT_EQ(store.GetDisplayChangeType(), host::kChangeAttached) << name;
    EXPECT_TRUE(store.m_isMonitorAttached.load()) << name;
    EXPECT_TRUE(store.ConsumeDetachedMonitorMatched()) << name;
    EXPECT_FALSE(store.ConsumeDetachedMonitorMatched()) << name;
  }
}

TEST(AdapterStore, PluggedMonitorThatWasNotDetachedDoesNotResume) {
  zvtest::TempDir dir;
  FakeDisplaySystem fake;
  fake.SetMonitors({Mon("A", 0)});
  AdapterStore store(&fake);
  base::WriteIniString(dir.File("s.ini"), "General Settings", "LMADetachedMonitor", "X");
  DisplayChange(store, dir.File("s.ini"), "A", 1, [&] { fake.Plug(Mon("B", 1920)); });
  EXPECT_FALSE(store.ConsumeDetachedMonitorMatched());
}

TEST(AdapterStore, RebuildWithoutSnapshotChangesNothing) {
  FakeDisplaySystem fake;
  fake.SetMonitors({Mon("A", 0)});
  AdapterStore store(&fake);
  store.ClearAdapterData("test");
  EXPECT_EQ(store.GetMonitorCount(), 0);  // not rebuilt until something asks
  fake.Plug(Mon("B", 1920));
  EXPECT_EQ(store.GetOutputScreenCount(), 2);
  EXPECT_EQ(store.GetMonitorCount(), 2);
  EXPECT_EQ(store.GetDisplayChangeType(), host::kChangeLayoutOnly);
  EXPECT_FALSE(store.m_isMonitorAttached.load());
}

TEST(AdapterStore, ModesAreFilteredAndUniqueBySize) {
  FakeDisplaySystem fake;
  fake.SetMonitors({zvtest::MonitorA()});
  AdapterStore store(&fake);
  const auto records = store.GetMonitorRecords();
  ASSERT_EQ(records.size(), 1u);
  const std::vector<host::DisplayMode> expected = {{4, 800, 600}, {9, 1024, 768}, {17, 1280, 1024}, {25, 1920, 1080}};
  EXPECT_EQ(records[0].modes, expected);
  const auto infos = store.GetMonitorInfoList();
  EXPECT_EQ(infos[0].width, 1920);
  EXPECT_EQ(infos[0].is_above_1080p, 0);
  EXPECT_STREQ(infos[0].device_name, "\\\\.\\DISPLAY1");
}

// A monitor counts as above 1080p only when it is both wider than 1920 and taller than 1080.
TEST(AdapterStore, AboveFullHdNeedsBothSidesLarger) {
  struct Case {
    int32_t width, height, above;
  };
  const Case cases[] = {{1920, 1080, 0}, {2560, 1080, 0}, {1920, 1200, 0}, {1921, 1081, 1}, {3840, 2160, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    FakeDisplaySystem fake;
    fake.SetMonitors({FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, c.width, c.height, {{c.width, c.height}})});
    AdapterStore store(&fake);
    const auto infos = store.GetMonitorInfoList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].width, c.width);
    EXPECT_EQ(infos[0].height, c.height);
    EXPECT_EQ(infos[0].is_above_1080p, c.above);
  }
}

TEST(AdapterStore, HeadlessMachineHasNoPrimaryHandle) {
  FakeDisplaySystem fake;
  auto a = Mon("A", 0), b = Mon("B", 1920);
  b.primary = true;
  b.handle = 77;  // the fake gives handles, but without adapters the records keep none
  fake.SetMonitors({a, b});
  AdapterStore store(&fake);
  EXPECT_TRUE(store.IsHeadlessMachine());
  EXPECT_EQ(store.GetPrimaryMonitorIndex(), host::kNoPrimaryMonitor);
  EXPECT_EQ(store.GetMonitorRecords()[1].is_dxgi, 0);
}

TEST(AdapterStore, AdapterMachineFindsPrimaryAndOrdersByAdapter) {
  FakeDisplaySystem fake;
  fake.SetAdapters({{"gpu0", 1}, {"gpu1", 2}});
  auto a = Mon("A", 0), b = Mon("B", 1920), c = Mon("C", 3840);
  a.adapter_index = 1, a.handle = 11;
  b.adapter_index = 0, b.handle = 12, b.primary = true;
  c.adapter_index = -1;  // not driven: not part of the adapter inventory
  fake.SetMonitors({a, b, c});
  AdapterStore store(&fake);
  EXPECT_FALSE(store.IsHeadlessMachine());
  const auto records = store.GetMonitorRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].device_name, "B");
  EXPECT_EQ(records[0].is_dxgi, 1);
  EXPECT_EQ(store.GetPrimaryMonitorIndex(), 0);
  const auto adapters = store.EnumerateAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].outputs, std::vector<std::string>{"B"});
  EXPECT_EQ(adapters[1].desc.name, "gpu1");
  EXPECT_EQ(adapters[1].outputs, std::vector<std::string>{"A"});
}

// An adapter the system lists but cannot describe stays an adapter of the machine (so it is not
// headless) and brings no monitor into the inventory.
TEST(AdapterStore, AnAdapterWithoutDescriptionKeepsNoOutputs) {
  struct Case {
    const char* what;
    std::vector<display::AdapterDesc> adapters;
    std::vector<std::string> inventory;
  };
  const std::vector<Case> cases = {
      {"the only adapter", {{"", 1, false}}, {}},
      {"the first of two", {{"", 1, false}, {"gpu1", 2}}, {"B"}},
      {"both described", {{"gpu0", 1}, {"gpu1", 2}}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    FakeDisplaySystem fake;
    fake.SetAdapters(c.adapters);
    auto a = Mon("A", 0), b = Mon("B", 1920);
    a.adapter_index = 0, a.handle = 11;
    b.adapter_index = c.adapters.size() > 1 ? 1 : 0, b.handle = 12;
    fake.SetMonitors({a, b});
    AdapterStore store(&fake);
    EXPECT_FALSE(store.IsHeadlessMachine()) << c.what;
    std::vector<std::string> names;
    for (const auto& r : store.GetMonitorRecords()) names.emplace_back(r.device_name);
    EXPECT_EQ(names, c.inventory) << c.what;
    EXPECT_EQ(store.GetMonitorCount(), static_cast<int32_t>(c.inventory.size())) << c.what;
    const auto adapters = store.EnumerateAdapters();
    ASSERT_EQ(adapters.size(), c.adapters.size()) << c.what;
    if (!c.adapters[0].described) {
      EXPECT_TRUE(adapters[0].outputs.empty()) << c.what;
    }
    EXPECT_EQ(log.Count("MONITOR_INFO : Failed to Get Description for IDXGIAdapter."),
              c.adapters[0].described ? 0u : 1u)
        << c.what;
  }
}

TEST(AdapterStore, FriendlyNamesPairByPositionOnlyWhenEveryDesktopMonitorIsListed) {
  struct Case {
    const char* what;
    bool undriven_third;  // a monitor on the desktop that no adapter drives
    std::string name_a;
    std::string expect_a, expect_b;
  };
  const std::string n63(63, 'x'), n64(64, 'y'), n65(65, 'z');
  const std::vector<Case> cases = {
      {"paired", false, "Left", "Left", "B"},
      {"unnamed monitor", false, "", "Monitor", "B"},
      {"64 bytes cut to 63", false, n64, n64.substr(0, 63), "B"},
      {"63 bytes kept", false, n63, n63, "B"},
      {"longer name left empty", false, n65, "", "B"},
      {"count differs", true, "Left", "", ""},
  };
  for (const Case& c : cases) {
    FakeDisplaySystem fake;
    fake.SetAdapters({{"gpu0", 1}});
    auto a = Mon("A", 0), b = Mon("B", 1920), u = Mon("U", 3840);
    a.friendly_name = c.name_a;
    a.adapter_index = b.adapter_index = 0;
    a.handle = 1, b.handle = 2;
    std::vector<display::MonitorDesc> monitors = {a, b};
    if (c.undriven_third) monitors.push_back(u);
    fake.SetMonitors(monitors);
    AdapterStore store(&fake);
    const auto records = store.GetMonitorRecords();
    ASSERT_EQ(records.size(), 2u) << c.what;
    EXPECT_EQ(std::string(records[0].friendly_name), c.expect_a) << c.what;
    EXPECT_EQ(std::string(records[1].friendly_name), c.expect_b) << c.what;
  }
}

TEST(AdapterStore, UnreachableDisplayBuildsNothingAndRetries) {
  FakeDisplaySystem fake;
  fake.SetMonitors({Mon("A", 0)});
  fake.SetReachable(false);
  AdapterStore store(&fake);
  EXPECT_EQ(store.GetOutputScreenCount(), 0);
  fake.SetReachable(true);
  EXPECT_EQ(store.GetOutputScreenCount(), 1);
}

TEST(AdapterStore, UpdateEncoderSizeIsNewOnlyWhenBothDiffer) {
  FakeDisplaySystem fake;
  AdapterStore store(&fake);
  bool is_new = false;
  store.UpdateEncoderSize(1920, 1080, is_new);
  EXPECT_TRUE(is_new);
  store.UpdateEncoderSize(1920, 1200, is_new);
  EXPECT_FALSE(is_new);
  store.UpdateEncoderSize(2560, 1440, is_new);
  EXPECT_TRUE(is_new);
  EXPECT_EQ(store.EncoderSize(), std::make_pair(2560, 1440));
}

TEST(AdapterStore, SetScreenResolutionChecksTheModeList) {
  struct Case {
    const char* what;
    host::ResolutionRequest request;
    bool result;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"zero width", {1080, 0, 0, 1}, false, false},
      {"zero height", {0, 1920, 0, 1}, false, false},
      {"no monitor 3", {768, 1024, 0, 3}, false, false},
      {"monitor 0", {768, 1024, 0, 0}, false, false},
      {"current size", {1080, 1920, 0, 1}, true, false},
      {"current width, another height", {1200, 1920, 0, 1}, false, false},
      {"current height, another width", {1080, 1280, 0, 1}, false, false},
      {"not offered", {720, 1280, 0, 1}, false, false},
      {"below 800x600", {480, 640, 0, 1}, false, false},
      {"offered", {768, 1024, 7, 1}, true, true},
      {"second monitor", {600, 800, 0, 2}, true, true},
  };
  for (const Case& c : cases) {
    FakeDisplaySystem fake;
    fake.SetMonitors({zvtest::MonitorA(), zvtest::MonitorB()});
    AdapterStore store(&fake);
    EXPECT_EQ(store.SetScreenResolution(c.request), c.result) << c.what;
    const auto calls = fake.ModeChangeCalls();
    EXPECT_EQ(!calls.empty(), c.changed) << c.what;
    if (c.changed) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].request.width, static_cast<uint32_t>(c.request.width));
      EXPECT_EQ(calls[0].request.height, static_cast<uint32_t>(c.request.height));
      EXPECT_FALSE(calls[0].test_only);
      uint16_t w = 0, h = 0;
      ASSERT_TRUE(store.GetMonitorCurrentMode(static_cast<uint8_t>(c.request.monitor_number), w, h));
      EXPECT_EQ(w, c.request.width);
    }
  }
}

// A display system whose mode change fails by throwing, as a lost display connection may.
class ThrowingDisplay final : public display::DisplaySystem {
 public:
  explicit ThrowingDisplay(std::function<void()> raise) : raise_(std::move(raise)) {
    fake_.SetMonitors({zvtest::MonitorA()});
  }
  bool GetTopology(display::DisplayTopology& out) override { return fake_.GetTopology(out); }
  bool GetCurrentMode(const std::string& name, display::CurrentMode& out) override {
    return fake_.GetCurrentMode(name, out);
  }
  display::DisplayChangeResult ChangeMode(const std::string&, const display::ModeRequest&, bool) override {
    raise_();
    return display::kDispChangeSuccessful;
  }
  std::unique_ptr<display::ChangeWatch> WatchChanges(std::function<void()>) override { return nullptr; }
  bool SetMonitorPower(display::MonitorPower) override { return false; }
  display::MonitorPower GetMonitorPower() override { return display::MonitorPower::kUnknown; }

 private:
  FakeDisplaySystem fake_;
  std::function<void()> raise_;
};

TEST(AdapterStore, SetScreenResolutionTurnsFailuresOnTheWayIntoARefusal) {
  struct Case {
    const char* what;
    host::ResolutionRequest request;
    std::function<void()> raise;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"zero size", {0, 1920, 0, 1}, [] {},
       "MONITOR_INFO : SetScreenResolution : Exception occurred: received width or height are 0."},
      {"standard exception", {768, 1024, 0, 1}, [] { throw std::runtime_error("display gone"); },
       "MONITOR_INFO : SetScreenResolution : Exception occurred: display gone"},
      {"anything else", {768, 1024, 0, 1}, [] { throw 7; },
       "MONITOR_INFO : SetScreenResolution : Unknown exception occurred while attempting to change screen resolution."},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    ThrowingDisplay display(c.raise);
    AdapterStore store(&display);
    bool result = true;
    EXPECT_NO_THROW(result = store.SetScreenResolution(c.request)) << c.what;
    EXPECT_FALSE(result) << c.what;
    EXPECT_TRUE(log.Contains(c.line)) << c.what;
  }
}

TEST(AdapterStore, ChangeMonitorResolutionAndRateTestsBeforeApplying) {
  FakeDisplaySystem fake;
  fake.SetMonitors({zvtest::MonitorA()});
  AdapterStore store(&fake);
  EXPECT_FALSE(store.ChangeMonitorResolutionAndRate({1080, 1920, 0, 1}, "\\\\.\\DISPLAY1"));  // no rate
  EXPECT_FALSE(store.ChangeMonitorResolutionAndRate({768, 1024, 60, 1}, ""));
  EXPECT_TRUE(store.ChangeMonitorResolutionAndRate({1080, 1920, 75, 1}, "\\\\.\\DISPLAY1"));  // same size
  EXPECT_TRUE(fake.ModeChangeCalls().empty());
  EXPECT_FALSE(store.ChangeMonitorResolutionAndRate({768, 1024, 50, 1}, "\\\\.\\DISPLAY1"));  // rate not offered
  ASSERT_EQ(fake.ModeChangeCalls().size(), 1u);
  EXPECT_TRUE(fake.ModeChangeCalls()[0].test_only);
  EXPECT_TRUE(store.ChangeMonitorResolutionAndRate({768, 1024, 85, 1}, "\\\\.\\DISPLAY1"));
  const auto calls = fake.ModeChangeCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[1].test_only);
  EXPECT_FALSE(calls[2].test_only);
  EXPECT_EQ(calls[2].request.refresh_hz, 85u);
}

TEST(AdapterStore, JoinMonitorNames) {
  EXPECT_EQ(host::JoinMonitorNames({}), "NA");
  EXPECT_EQ(host::JoinMonitorNames({"A", "B"}), "A, B");
}

}  // namespace

namespace {

// The standard edition classifies by the count alone, and only a change from two or more monitors
// moves the type; nothing goes to the settings file.
TEST(AdapterStore, CountClassificationMovesTheTypeOnlyFromTwoOrMoreMonitors) {
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::function<void(FakeDisplaySystem&)> change;
    int32_t type;
  };
  const std::vector<Case> cases = {
      {"two to one", {"A", "B"}, [](FakeDisplaySystem& f) { f.Unplug("B"); }, host::kChangeDetached},
      {"two to three", {"A", "B"}, [](FakeDisplaySystem& f) { f.Plug(Mon("C", 3840)); }, host::kChangeAttached},
      {"one to two", {"A"}, [](FakeDisplaySystem& f) { f.Plug(Mon("B", 1920)); }, host::kChangeLayoutOnly},
      {"two, one replaced", {"A", "B"}, [](FakeDisplaySystem& f) { f.Unplug("B"); f.Plug(Mon("C", 1920)); },
       host::kChangeLayoutOnly},
  };
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    FakeDisplaySystem fake;
    std::vector<display::MonitorDesc> monitors;
    for (size_t i = 0; i < c.before.size(); ++i) monitors.push_back(Mon(c.before[i], static_cast<int32_t>(i) * 1920));
    fake.SetMonitors(monitors);
    AdapterStore store(&fake);
    store.SetClassifyByCount(true);
    store.GetOutputScreenCount();  // the first inventory: its count is the previous one
    store.ClearAdapterData("System display settings changed.");
    c.change(fake);
    store.GetOutputScreenCount();
    EXPECT_EQ(store.GetDisplayChangeType(), c.type) << c.what;
    EXPECT_EQ(Ini(ini, "LMARemovedMonitor"), "<none>") << c.what;
  }
}

}  // namespace
