// The host's chat window on a real X server, typed with xdotool: its place at the top right, the
// viewer's lines, and what goes to the viewer through the chat queue.
#include "host/services/zav_chat.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/ini.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "platform/ui/x11_window_owner.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
// Last: the X headers it takes would rename words of the headers above.
#include "tests/x11/host/window_icon.h"

namespace host {
namespace {

TEST(HostChatPlacement, StepsLeftPastTheHostProgramsOwnWindows) {
  const ui::RECT work{0, 0, 1366, 738};
  struct Case {
    std::vector<std::string> programs;  // the owners found at each step, left to right
    int left;
  } cases[] = {
      {{"/usr/bin/xterm"}, 1366 - 300},
      {{"/opt/z/ZovizuvoDesktop", "/opt/z/KVTYTADesktopUAC.exe", "/usr/bin/xterm"}, 1366 - 300 - 120},
      {{"/opt/z/ZovizuvoDesktop", ""}, 1366 - 300 - 60},  // an owner that cannot be read ends the search
      {{"/opt/z/ZovizuvoDesktopX"}, 1366 - 300},           // only the program itself
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> asked;
    auto at = [&](int x, int y) {
      asked.emplace_back(x, y);
      return asked.size() <= c.programs.size() ? c.programs[asked.size() - 1] : std::string();
    };
    EXPECT_EQ(ZAVChat::PlaceLeft(work, 300, at), c.left) << c.programs.front();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], std::make_pair(1366 - 300, 0));
    if (asked.size() > 1) {
      EXPECT_EQ(asked[1], std::make_pair(1366 - 360, 0));
    }
  }
  EXPECT_EQ(ZAVChat::PlaceLeft(work, 300, nullptr), 1366 - 300);
}

TEST(HostChatTemplate, LanguagesWithEnglishFallback) {
  struct Case {
    int primary, sub;
    const char* caption;
    const char* history;
    const char* button;
    size_t labels;
  } cases[] = {
      {9, 1, "Chat", "Your Conversation:", "Send", 2},
      {7, 1, "Chat", "Ihre Chat-Unterhaltung :", "Senden", 2},
      {22, 1, "Chatear", "Sua conversa de chat :", "Enviar", 3},  // Portuguese (Brazil), 1046
      {22, 2, "Chatear", "A sua conversa de chat :", "Enviar", 2},
      {17, 1, "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\x83\xE3\x83\x88", "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\x83\xE3\x83\x88\xE3\x81\xAE\xE4\xBC\x9A\xE8\xA9\xB1 :", "\xE9\x80\x81\xE4\xBF\xA1", 2},
      {19, 1, "Chatten", "Uw chatgesprek :", "Verzenden", 3},
      {25, 1, "Chat", "Your Conversation:", "Send", 2},  // none of its own: English
  };
  for (const Case& c : cases) {
    const ui::DialogTemplate t = ChatWindowTemplate(c.primary, c.sub);
    EXPECT_EQ(t.title, c.caption) << c.primary;
    EXPECT_EQ(t.cx, 224);
    EXPECT_EQ(t.cy, 135);
    size_t labels = 0;
    std::string history, button;
    for (const auto& item : t.items) {
      if (item.id == static_cast<uint32_t>(kChatLabels)) {
        if (++labels == 1) history = item.text;
      }
      if (item.id == static_cast<uint32_t>(kChatSend)) button = item.text;
    }
    EXPECT_EQ(history, c.history) << c.primary;
    EXPECT_EQ(button, c.button) << c.primary;
    EXPECT_EQ(labels, c.labels) << c.primary;
  }
}

class HostChatX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::HaveProgram("xdotool"));
    ASSERT_TRUE(x_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(x_.display()));
  }
  void TearDown() override { ui::SetBackendFactory(nullptr); }
  ZAVChatDeps Deps() {
    ZAVChatDeps d;
    d.queue = [this](const std::string& entry) {
      std::lock_guard<std::mutex> lock(mu_);
      queued_.push_back(entry);
    };
    d.settings_path = dir_.File("ZAVSettings.ini");
    d.typing_texts = {"Typing.", "Typing..", "Typing..."};
    d.title_format = "%s - Chat";
    return d;
  }
  std::vector<std::string> Queued() {
    std::lock_guard<std::mutex> lock(mu_);
    return queued_;
  }
  bool Xdo(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "DISPLAY=" + x_.display(), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunCommand(argv).exit_code == 0;
  }

  zvtest::XvfbServer x_{1024, 768};
  zvtest::TempDir dir_;
  std::mutex mu_;
  std::vector<std::string> queued_;
};

// The title and the typing indicator are the language library's texts, whatever they say.
TEST_F(HostChatX11, TitleAndTypingTextsAreTheLibrarys) {
  ZAVChatDeps deps = Deps();
  deps.typing_texts = {"Schreibt.", "Schreibt..", "Schreibt..."};
  deps.title_format = "Chat mit %s";
  ZAVChat chat(std::move(deps));
  chat.Open("VIEWER-PC");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat.window() != nullptr; }));
  const ui::HWND dialog = chat.window();
  EXPECT_EQ(ui::GetWindowText(dialog), "Chat mit VIEWER-PC");
  chat.SetViewerTyping(-5);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetDlgItemText(dialog, kChatTyping).rfind("Schreibt.", 0) == 0; }));
  chat.Close();
}

TEST_F(HostChatX11, ShowsTheViewersLinesAndQueuesWhatTheHostTypes) {
  ZAVChat chat(Deps());
  chat.Open("VIEWER-PC");
  // The viewer's first line may come before the window exists: it waits for it.
  chat.AppendChatMessage("it\xE2\x80\x99s me\n", "VIEWER-PC");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat.window() != nullptr; }));
  const ui::HWND dialog = chat.window();
  EXPECT_EQ(ui::GetWindowText(dialog), "VIEWER-PC - Chat");
  // Top-right of the work area (the whole 1024x768 screen: no panels on this server).
  ui::RECT r;
  ASSERT_TRUE(ui::GetWindowRect(dialog, &r));
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.top, 0);

  const ui::HWND history = ui::GetDlgItem(dialog, kChatHistory);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowText(history).find("it's me") != std::string::npos; }))
      << ui::GetWindowText(history);
  EXPECT_TRUE(std::regex_match(ui::GetWindowText(history), std::regex(R"(VIEWER-PC \(\d\d:\d\d [AP]M\): \nit's me\n)")))
      << ui::GetWindowText(history);

  // Typed on the host: a typing notice per keystroke, the line, then typing stopped.
  ui::RECT in;
  ASSERT_TRUE(ui::GetWindowRect(ui::GetDlgItem(dialog, kChatInput), &in));
  ASSERT_TRUE(Xdo({"mousemove", "--sync", std::to_string(in.left + 10), std::to_string(in.top + 5), "click", "1"}));
  ASSERT_TRUE(Xdo({"type", "--delay", "50", "ok"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Queued().size() >= 4; }));
  EXPECT_EQ(Queued(), (std::vector<std::string>{"-5", "-5", "ok\n", "-6"}));
  EXPECT_TRUE(std::regex_search(ui::GetWindowText(history), std::regex(R"(\nit's me\nYou \(\d\d:\d\d [AP]M\): \nok\n$)")))
      << ui::GetWindowText(history);

  // The viewer types: the indicator animates; it stops.
  chat.SetViewerTyping(-5);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetDlgItemText(dialog, kChatTyping).rfind("Typing.", 0) == 0; }));
  chat.SetViewerTyping(-6);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetDlgItemText(dialog, kChatTyping).empty(); }));

  // The host's user closes the window: the viewer is told; the viewer may open it again.
  ui::PostMessage(dialog, ui::WM_CLOSE, 0, 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !chat.running(); }));
  EXPECT_EQ(Queued().back(), "-2");
  chat.Close();
  chat.Open("VIEWER-PC");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat.window() != nullptr && chat.window() != dialog; }));
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(chat.window(), kChatHistory)), "");
  // The viewer's close ends it and joins its thread.
  chat.Close();
  EXPECT_FALSE(chat.running());
  EXPECT_EQ(chat.window(), nullptr);
}

TEST_F(HostChatX11, TheOwnerOfTheWindowAtAPointIsItsProgram) {
  // The window lives on a UI thread of its own, whose X connection ends with it.
  std::atomic<bool> shown{false}, done{false};
  std::thread ui_thread([&] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = ui::DefWindowProc;
    wc.lpszClassName = "ZvOwnerProbe";
    ui::RegisterClass(wc);
    ui::HWND w = ui::CreateWindowEx(0, "ZvOwnerProbe", "probe", ui::WS_POPUP | ui::WS_VISIBLE, 700, 0, 300, 200,
                                    nullptr, nullptr, nullptr);
    shown = w != nullptr;
    while (!done) {
      ui::MSG m;
      while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&m);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ui::DestroyWindow(w);
  });
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return shown && ui::X11ProgramOfWindowAt(x_.display(), 850, 10) == std::string(self, n); }));
  EXPECT_EQ(ui::X11ProgramOfWindowAt(x_.display(), 100, 500), "");  // only the root there
  done = true;
  ui_thread.join();
}

// Showing the window without restoring it minimises it; restoring brings it back.
TEST_F(HostChatX11, ShowingWithoutRestoreMinimisesAndRestoreBringsItBack) {
  ZAVChat chat(Deps());
  chat.Open("VIEWER-PC");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat.window() != nullptr; }));
  chat.ShowChatWindow(false);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ui::IsIconic(chat.window()); }));
  chat.ShowChatWindow(true);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !ui::IsIconic(chat.window()); }));
}

// The window carries the module's icon 102 as its small icon.
TEST_F(HostChatX11, TheWindowCarriesTheModulesSmallIcon) {
  const std::vector<uint32_t> want = ExpectedIcon(102);
  ASSERT_EQ(want.size(), 2u + 16 * 16);
  ZAVChatDeps d = Deps();
  d.icon_module = &HostResources();
  ZAVChat chat(std::move(d));
  chat.Open("VIEWER-PC");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat.window() != nullptr; }));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return IconProperty(x_.display(), chat.window()) == want; }));
}

// The receiver's thread waits 100 ms once the window's thread has started.
TEST_F(HostChatX11, OpeningWaitsForTheWindowsThreadToStart) {
  base::FakeClock clock(1'000'000, true);
  std::vector<int64_t> sleeps;
  {
    base::ScopedClockOverride use(clock);
    ZAVChat chat(Deps());
    chat.Open("VIEWER-PC");
    sleeps = clock.Sleeps();
    chat.Close();
  }
  EXPECT_EQ(sleeps, std::vector<int64_t>{100});
}

TEST_F(HostChatX11, AViewerWithoutANameIsTakenFromTheSettings) {
  ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "ConnectedMachine", "Viewer", "SAVED-PC"));
  ZAVChat chat(Deps());
  chat.Open("");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat.window() != nullptr; }));
  EXPECT_EQ(ui::GetWindowText(chat.window()), "SAVED-PC - Chat");
  EXPECT_EQ(chat.viewer_name(), "SAVED-PC");
}  // the window ends with its owner

}  // namespace
}  // namespace host
