// The viewer's chat dialog on a real X server: typed with xdotool, what it sends is recorded as the
// session's message handler would write it; the host's lines, typing notices and close come from
// another thread, as the session's listener gives them.
#include "tests/support/child_process.h"
#include "viewer/commands/chat_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;

class ChatDlgX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zvtest::HaveProgram("Xvfb"));
    ASSERT_TRUE(zvtest::HaveProgram("xdotool"));
    ASSERT_TRUE(xvfb_.ok());
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
  }
  void TearDown() override { ui::SetBackendFactory(nullptr); }

  std::unique_ptr<viewer::ChatDlg> Make(int32_t win_major, int32_t win_minor) {
    viewer::ChatDlg::Sender s;
    s.code = [this](int32_t code) {
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back(std::to_string(code));
    };
    s.text = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back("text:" + text);
    };
    return std::make_unique<viewer::ChatDlg>(std::move(s), dir_.File("ZAVSettings.ini"), 7800, 1, win_major, win_minor);
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }
  bool Xdo(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "DISPLAY=" + xvfb_.display(), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunCommand(argv).exit_code == 0;
  }
  // Clicks into the input box and types a line, then Enter.
  void TypeLine(ui::HWND dialog, const std::string& line) {
    ui::RECT r;
    ASSERT_TRUE(ui::GetWindowRect(ui::GetDlgItem(dialog, viewer::kChatInput), &r));
    ASSERT_TRUE(Xdo({"mousemove", "--sync", std::to_string(r.left + 10), std::to_string(r.top + 5), "click", "1"}));
    ASSERT_TRUE(Xdo({"type", "--delay", "50", line}));
    ASSERT_TRUE(Xdo({"key", "Return"}));
  }

  zvtest::XvfbServer xvfb_{1024, 768};
  zvtest::TempDir dir_;
  std::mutex mu_;
  std::vector<std::string> sent_;
};

TEST_F(ChatDlgX11Test, TalksWithATypingHostAndClosesWhenTheHostDoes) {
  zvtest::LogCapture log;
  auto chat = Make(10, 0);
  auto done = std::async(std::launch::async, [&] { chat->IntializeChat(nullptr, nullptr, "Office PC"); });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat->window() != nullptr; }));
  const ui::HWND dialog = chat->window();
  // The line names the description the dialog now holds.
  EXPECT_TRUE(log.Contains(" : m_chatHostDesc= Office PC hostDesc = Office PC\r\n")) << log.Text();
  EXPECT_EQ(ui::GetWindowText(dialog), "Office PC - Chat");
  EXPECT_EQ(Sent(), std::vector<std::string>{"-1"});
  // The program's small icon on its title bar, as xprop reads it.
  ASSERT_TRUE(zvtest::HaveProgram("xprop"));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    auto r = zvtest::RunCommand({"xprop", "-display", xvfb_.display(), "-name", "Office PC - Chat", "_NET_WM_ICON"});
    return r.out.find("Icon (16 x 16)") != std::string::npos ||
           r.out.find("_NET_WM_ICON(CARDINAL) = 16, 16,") != std::string::npos;
  }));

  // Bottom-right of the work area (the whole 1024x768 screen: no panels on this server).
  ui::RECT r;
  ASSERT_TRUE(ui::GetWindowRect(dialog, &r));
  EXPECT_EQ(r.right, 1024);
  EXPECT_EQ(r.bottom, 768);

  // Each keystroke tells the host the user types; Enter sends the line with one line feed, and the
  // emptied box says the typing stopped (once through its change notice, once after the send).
  TypeLine(dialog, "hi");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Sent().size() >= 6; }));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"-1", "-5", "-5", "text:hi\n", "-6", "-6"}));
  const ui::HWND conversation = ui::GetDlgItem(dialog, viewer::kChatConversation);
  const std::regex own_line(R"(^[^ ]+ \(\d\d:\d\d [AP]M\): \nhi\n)");
  EXPECT_TRUE(std::regex_search(ui::GetWindowText(conversation), own_line)) << ui::GetWindowText(conversation);
  EXPECT_EQ(ui::GetDlgItemText(dialog, viewer::kChatInput), "");

  // The host's line shows under the host's name; its typing animates the label until it stops.
  chat->AppendChatText("hello from the host\n");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowText(conversation).find("\nhello from the host\n") != std::string::npos; }));
  EXPECT_TRUE(std::regex_search(ui::GetWindowText(conversation),
                                std::regex(R"(\nhi\nOffice PC \(\d\d:\d\d [AP]M\): \nhello from the host\n$)")))
      << ui::GetWindowText(conversation);
  chat->SetPartnerTyping(-5);
  std::vector<std::string> shown;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const std::string label = ui::GetDlgItemText(dialog, viewer::kChatTypingLabel);
    if (!label.empty() && (shown.empty() || shown.back() != label)) shown.push_back(label);
    return shown.size() >= 2;
  }));
  EXPECT_EQ(shown[0].substr(0, 7), "Typing.");
  EXPECT_NE(shown[0], shown[1]);
  chat->SetPartnerTyping(-6);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetDlgItemText(dialog, viewer::kChatTypingLabel).empty(); }));

  // The host closed its window: the dialog goes without telling the host again.
  chat->CloseChatDlg();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(ui::IsWindow(dialog));
  EXPECT_FALSE(chat->running());
  EXPECT_EQ(Sent().back(), "-6");
  EXPECT_EQ(Sent().size(), 6u);
}

TEST_F(ChatDlgX11Test, OlderWindowsHostsGetNoTypingNoticesAndTheCloseBoxTellsTheHost) {
  auto chat = Make(6, 0);
  auto done = std::async(std::launch::async, [&] { chat->IntializeChat(nullptr, nullptr, "Old PC"); });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat->window() != nullptr; }));
  const ui::HWND dialog = chat->window();
  TypeLine(dialog, "x");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Sent().size() >= 2; }));
  // Enter with an empty box sends nothing more.
  ASSERT_TRUE(Xdo({"key", "Return"}));
  ui::PostMessage(dialog, ui::WM_CLOSE, 0, 0);
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"-1", "text:x\n", "-2"}));
  // A host line after the close has nowhere to go and is dropped; the dialog opens again.
  chat->AppendChatText("late\n");
  auto again = std::async(std::launch::async, [&] { chat->IntializeChat(nullptr, nullptr, "Old PC"); });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat->window() != nullptr && chat->window() != dialog; }));
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(chat->window(), viewer::kChatConversation)), "");
  chat->CloseChatDlg();
  ASSERT_EQ(again.wait_for(30s), std::future_status::ready);
}


// The chat is modal: its owner (a window of the chat's own thread, as the session frame is) takes no
// input while it is open and is given back when it ends.
TEST_F(ChatDlgX11Test, TheOwnerWaitsWhileTheChatIsOpen) {
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvChatOwner";
  wc.lpfnWndProc = [](ui::HWND h, ui::UINT m, ui::WPARAM w, ui::LPARAM l) { return ui::DefWindowProc(h, m, w, l); };
  ui::RegisterClass(wc);
  std::atomic<ui::HWND> owner{nullptr};
  std::atomic<bool> enabled_before{false}, enabled_after{false};
  auto chat = Make(10, 0);
  auto done = std::async(std::launch::async, [&] {
    const ui::HWND w = ui::CreateWindowEx(0, "ZvChatOwner", "owner", ui::WS_POPUP, 0, 0, 120, 80, nullptr, nullptr, nullptr);
    enabled_before = w && ui::IsWindowEnabled(w);
    owner = w;
    if (!w) return;
    chat->IntializeChat(nullptr, w, "Office PC");
    enabled_after = ui::IsWindowEnabled(w);
    ui::DestroyWindow(w);
  });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return owner.load() != nullptr; }));
  EXPECT_TRUE(enabled_before.load());
  ASSERT_TRUE(zvtest::WaitUntil([&] { return chat->window() != nullptr; }));
  EXPECT_FALSE(ui::IsWindowEnabled(owner.load()));
  chat->CloseChatDlg();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(enabled_after.load());
}

}  // namespace
