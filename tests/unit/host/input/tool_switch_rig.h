#pragma once
// A fake desktop for the drawing-tool switching: an element tree in front, and one log that records
// activations ("invoke Eraser"), waits ("wait 35") and keystrokes ("+Alt", "-Alt") in the order made.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "host/app/host_loggers.h"
#include "host/input/drawing_tool_switcher.h"
#include "platform/automation/fake_automation.h"
#include "platform/input/fake_input.h"
#include "tests/support/temp_dir.h"

namespace zvtest {

using Log = std::vector<std::string>;

class RecordingClock final : public base::Clock {
 public:
  explicit RecordingClock(Log& log) : log_(log) {}
  int64_t NowMs() override { return now_; }
  void SleepMs(int64_t ms) override {
    now_ += ms;
    log_.push_back("wait " + std::to_string(ms));
  }
  void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, int64_t deadline_ms) override {
    now_ = std::max(now_, deadline_ms);
  }

 private:
  Log& log_;
  int64_t now_ = 0;
};

inline std::string KeyName(uint16_t vk) {
  switch (vk) {
    case 0x12: return "Alt";
    case 0x1B: return "Esc";
    default: return std::string(1, static_cast<char>(vk));
  }
}

// Records keys as "+X" (press) and "-X" (release); keys in `refused` are not inserted.
class RecordingInput final : public platform::input::FakeInput {
 public:
  explicit RecordingInput(Log& log) : log_(log) {}
  bool SendKeyboardInput(const platform::input::KeyboardInput& k) override {
    if (refused.count(k.vk)) {
      log_.push_back("refused " + KeyName(k.vk));
      return false;
    }
    log_.push_back((k.flags & platform::input::KEYEVENTF_KEYUP ? "-" : "+") + KeyName(k.vk));
    if (on_key) on_key();
    return FakeInput::SendKeyboardInput(k);
  }
  std::set<uint16_t> refused;
  std::function<void()> on_key;

 private:
  Log& log_;
};

// The stylus log in a temporary folder for one test.
class StylusLogCapture {
 public:
  StylusLogCapture() { host::CreateStylusLoggerIn(dir_.path() + "/", u"stylus.log", false); }
  ~StylusLogCapture() { host::DestroyHostLoggersForTesting(); }
  std::string Text() {
    host::GetStylusLogger()->Flush();
    return ReadFileBytes(dir_.File("stylus.log"));
  }
  bool Contains(const std::string& text) { return Text().find(text) != std::string::npos; }

 private:
  TempDir dir_;
};

struct SwitchRig {
  Log log;
  RecordingClock clock{log};
  RecordingInput input{log};
  platform::automation::FakeDesktop desktop;
  platform::input::FixedForegroundProbe front;
  host::ControlActivation ui{desktop.Factory(&log), clock};
  host::ToolSwitchKeys keys{&input, clock};
  host::DrawingToolSwitcher switcher{{desktop.Factory(&log), &input, &front, &clock}};

  void Front(std::string exe, std::string title) { front.Set(platform::input::ForegroundApp{std::move(exe), std::move(title)}); }
  // The log since the last call.
  Log Take() {
    Log out;
    out.swap(log);
    return out;
  }
};

// A window whose root holds `children`.
inline platform::automation::FakeNode Window(std::vector<platform::automation::FakeNode> children) {
  platform::automation::FakeNode root;
  root.name = u"window";
  root.children = std::move(children);
  return root;
}

// A "Draw" tab whose page (shown when the tab is selected) holds `tools`.
inline platform::automation::FakeNode DrawTab(std::vector<platform::automation::FakeNode> tools) {
  auto tab = platform::automation::FakeTab(u"Draw");
  for (auto& t : tools) {
    t.hidden = true;
    tab.children.push_back(std::move(t));
  }
  return tab;
}

}  // namespace zvtest
