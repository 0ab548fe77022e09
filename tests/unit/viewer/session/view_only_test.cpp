// View-only mode: the policies of a connection's start, the user's command with its question, and
// what the mode does to the menus, the stored choice and the input sent to the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/view_only_confirm_dlg.h"
#include "viewer/commands/view_only_policy.h"

namespace viewer {
namespace {

using zvtest::Checked;
using zvtest::kHost;

using zvtest::CommandSession;
using zvtest::HostKind;

constexpr char kUser[] = "alice";

TEST(ViewOnlyPolicy, HostPreferenceAndWebSetting) {
  struct Case {
    const char* name;
    const char* mode;
    const char* web;
    bool instant;
    std::vector<bool> applied;
    bool locked, policy_flag, web_flag;
  };
  const Case cases[] = {
      {"host 3 with web 1: on and fixed, web not written", "3", "1", false, {true}, true, true, false},
      {"host 2 with web 1: on, not fixed", "2", "1", false, {false, true}, false, false, true},
      {"host 2 alone: off and fixed", "2", "", false, {false}, true, false, false},
      {"host 3 alone", "3", "0", false, {true}, true, true, false},
      {"web 1 alone", "", "1", false, {true}, false, false, true},
      {"instant sessions take neither", "3", "1", true, {}, false, false, false},
      {"other values are no policy", "1", "2", false, {}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ViewOnlyPolicyPlan p = PlanViewOnlyPolicies(c.mode, c.web, c.instant);
    EXPECT_EQ(p.applied, c.applied);
    EXPECT_EQ(p.locked, c.locked);
    EXPECT_EQ(p.write_policy_flag, c.policy_flag);
    EXPECT_EQ(p.write_web, c.web_flag);
  }
}

TEST(ViewOnlyConfirmDlg, TemplateAsTheProductBuildsIt) {
  const ui::DialogTemplate t = ViewOnlyConfirmDlg::Template();
  EXPECT_EQ(t.style, 0x90C800C0u);
  EXPECT_EQ(t.title, "Disable View Only Mode");
  EXPECT_EQ((std::vector<int>{t.x, t.y, t.cx, t.cy}), (std::vector<int>{10, 10, 250, 75}));
  EXPECT_EQ(t.font_face, "Segoe UI");
  EXPECT_EQ(t.point_size, 9);
  ASSERT_EQ(t.items.size(), 3u);
  struct Want {
    uint32_t id;
    int x, y, cx, cy;
    const char* text;
  };
  const Want want[] = {{1018, 10, 10, 240, 50, ""}, {6, 70, 50, 50, 14, "Yes"}, {7, 125, 50, 50, 14, "No"}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& it = t.items[i];
    EXPECT_EQ(it.id, want[i].id);
    EXPECT_EQ((std::vector<int>{it.x, it.y, it.cx, it.cy}), (std::vector<int>{want[i].x, want[i].y, want[i].cx, want[i].cy}));
    EXPECT_EQ(it.text, want[i].text);
  }
}

bool Present(ui::HMENU m, int id) {
  return ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) != static_cast<ui::UINT>(-1);
}
bool Grey(ui::HMENU m, int id) { return (ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) & ui::MF_GRAYED) != 0; }

class CountingBoxes final : public ui::MessageBoxService {
 public:
  int Show(ui::HWND, std::string_view text, std::string_view caption, ui::UINT) override {
    shown.emplace_back(std::string(caption) + ": " + std::string(text));
    if (again) {
      auto run = std::move(again);
      run();
    }
    return ui::IDOK;
  }
  std::vector<std::string> shown;
  std::function<void()> again;
};

TEST(ViewOnlyCommand, OnWithoutAskingOffOnlyWithYes) {
  struct Case {
    const char* name;
    int answer;
    bool instant;
    bool on_after;
    const char* stored;  // "ViewOnly" of the host section after leaving
  };
  const Case cases[] = {
      {"Yes leaves view-only", ViewOnlyConfirmDlg::kYes, false, false, "0"},
      {"No keeps it", ViewOnlyConfirmDlg::kNo, false, true, "1"},
      {"the window closed keeps it", -1, false, true, "1"},
      {"instant sessions store nothing", ViewOnlyConfirmDlg::kYes, true, false, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostKind host;
    host.instant = c.instant;
    CommandSession s(host);
    s.Connect();
    int asked = 0;
    s->parts().view_only.SetViewOnlyConfirmation([&](ui::HWND__*) { return ++asked, c.answer; });
    ui::HMENU actions = s->menus().tool_bar().actions_menu(), utilities = s->menus().tool_bar().utilities_menu();
    ui::HMENU view = s->menus().tool_bar().view_menu();
    const bool force_quit_grey = Grey(actions, menu::kForceQuit);  // the menu set-up may hold it

    s->OnViewOnly();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(s->IsViewOnlyPolicy());
    EXPECT_EQ(s.fx.Get(kHost, "ViewOnly"), c.instant ? "<none>" : "1");
    EXPECT_EQ(s->IsViewOnly(), !c.instant);
    EXPECT_TRUE(!Present(view, menu::kViewOnly) || Checked(view, menu::kViewOnly));
    for (int id : {menu::kForceQuit, menu::kLockNow, menu::kTakeScreenshot, menu::kClipboardAsKeystrokes})
      EXPECT_TRUE(Grey(actions, id)) << id;
    EXPECT_TRUE(Grey(utilities, menu::kWhiteboard));

    s->OnViewOnly();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s->IsViewOnlyPolicy(), c.on_after);
    EXPECT_EQ(s.fx.Get(kHost, "ViewOnly"), c.stored);
    if (Present(view, menu::kViewOnly)) {
      EXPECT_EQ(Checked(view, menu::kViewOnly), c.on_after);
    }
    EXPECT_EQ(Grey(actions, menu::kForceQuit), c.on_after || force_quit_grey);
    EXPECT_EQ(Grey(actions, menu::kTakeScreenshot), c.on_after);
  }
}

// The choice an ordinary session stored for the host is that session's: an instant session to the
// same host does not start from it.
TEST(ViewOnlyCommand, TheStoredChoiceCountsOnlyOutsideInstantSessions) {
  for (const bool instant : {false, true}) {
    SCOPED_TRACE(instant ? "instant" : "ordinary");
    HostKind host;
    host.instant = instant;
    CommandSession s(host, [](zvtest::SessionFixture& fx) { fx.Set(kHost, "ViewOnly", "1"); });
    EXPECT_EQ(s->IsViewOnly(), !instant);
  }
}

TEST(ViewOnlyCommand, SecondCommandWhileTheQuestionIsOpenAsksNothingMore) {
  CommandSession s(HostKind{});
  s.Connect();
  int asked = 0;
  s->OnViewOnly();
  s->parts().view_only.SetViewOnlyConfirmation([&](ui::HWND__*) {
    ++asked;
    s->OnViewOnly();  // the user clicks View Only again while the question is up
    EXPECT_TRUE(s->IsViewOnlyPolicy());
    EXPECT_TRUE(Checked(s->menus().tool_bar().view_menu(), menu::kViewOnly));
    return ViewOnlyConfirmDlg::kYes;
  });
  s->OnViewOnly();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(s->IsViewOnlyPolicy());
}

TEST(ViewOnlyCommand, FirstFramePolicies) {
  GetUiTextTable().Set(171, u"The option is limited by policy control");
  struct Case {
    const char* name;
    const char* mode;
    const char* web;
    bool instant;
    bool on, locked;
    const char* policy_flag;
    const char* web_flag;
  };
  const Case cases[] = {
      {"host 3 with web 1", "3", "1", false, true, true, "1", "<none>"},
      {"host 2 with web 1", "2", "1", false, true, false, "<none>", "1"},
      {"host 2 alone", "2", "", false, false, true, "<none>", "<none>"},
      {"instant", "3", "1", true, false, false, "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostKind host;
    host.instant = c.instant;
    CommandSession s(host, [&](zvtest::SessionFixture& fx) {
      fx.Set("DesktopIconClick", "Username", kUser);
      fx.Set(kHost, "incoming_view_only_mode", c.mode);
      fx.Set(kUser, "access_control_viewonly", c.web);
    });
    s.Connect();
    s->parts().view_only.ApplyViewOnlyPolicies();
    EXPECT_EQ(s->IsViewOnlyPolicy(), c.on);
    EXPECT_EQ(s->parts().view_only.IsViewOnlyLocked(), c.locked);
    EXPECT_EQ(s.fx.Get("General Settings", "ViewOnlyPolicyFlag"), c.policy_flag);
    EXPECT_EQ(s.fx.Get("General Settings", "ViewOnlyWeb"), c.web_flag);
    // A policy's state is not the user's stored choice.
    EXPECT_EQ(s.fx.Get(kHost, "ViewOnly"), "<none>");

    // The user's command: refused by the policy box while fixed, a toggle otherwise.
    CountingBoxes boxes;
    ui::SetMessageBoxService(&boxes);
    boxes.again = [&] { s->OnViewOnly(); };
    s->OnViewOnly();
    ui::SetMessageBoxService(nullptr);
    EXPECT_EQ(boxes.shown.size(), c.locked ? 1u : 0u);
    EXPECT_EQ(s->IsViewOnlyPolicy(), c.locked ? c.on : !c.on);
  }
}

// Full screen from the toolbar: the bar collapses and shows "Exit Full Screen", the choice is kept
// for the host; leaving it in a best-fit view checks Best Fit again.
TEST(ChangeView, FullScreenTogglesTheBarTheStoredChoiceAndTheViewChecks) {
  CommandSession s(HostKind{});
  s.Connect();
  s->OnBestFitMenu();
  s->ChangeView();
  EXPECT_TRUE(s->IsFullScreen());
  EXPECT_TRUE(s->menus().tool_bar().collapsed.load());
  EXPECT_TRUE(s->menus().tool_bar().full_screen.load());
  EXPECT_EQ(s.fx.Get(kHost, "Remember_Fullscreen"), "1");
  s->ChangeView();
  EXPECT_FALSE(s->IsFullScreen());
  EXPECT_FALSE(s->menus().tool_bar().collapsed.load());
  EXPECT_FALSE(s->menus().tool_bar().full_screen.load());
  EXPECT_EQ(s.fx.Get(kHost, "Remember_Fullscreen"), "0");
  EXPECT_TRUE(Checked(s->menus().tool_bar().view_menu(), menu::kBestFit));
  EXPECT_FALSE(Checked(s->menus().tool_bar().view_menu(), menu::kOriginal));
}

class IdleRenderer final : public HardwareRenderer {
 public:
  bool IsAvailable() override { return true; }
  long Initialize(int, int, bool) override { return 0; }
  long ConvertYUVToRGBA(const AVFrame&, bool) override { return 0; }
  long PresentFrame() override { return 0; }
  long Reinitalize(int, int, bool) override { return 0; }
  void FrameSize(int* width, int* height) override { *width = *height = 0; }
};

// A monitor switch from the frame marks the Direct3D renderer to go; leaving full screen into the
// original size then releases it, once. Without the mark the renderer stays.
TEST(ChangeView, LeavingFullScreenInOriginalSizeReleasesTheRendererAMonitorSwitchMarked) {
  CommandSession s(HostKind{}, {}, nullptr, nullptr, [](SessionEnvironment& env) {
    env.make_hardware_renderer = [] { return std::make_unique<IdleRenderer>(); };
  });
  s.Connect();
  s->GetHandler()->monitors().monitor_count.store(2);
  s->SetMultiMonitorHost(2);
  s->OnOriginalMenu();
  RenderPath& render = *s->parts().render_path;
  const auto full_screen_and_back = [&] {
    render.SetRenderType(kRenderDirectX11);
    if (!render.HasRenderer()) render.CreateRenderer();
    s->ChangeView();
    ASSERT_TRUE(s->IsFullScreen());
    s->ChangeView();
    ASSERT_FALSE(s->IsFullScreen());
  };
  zvtest::LogCapture log;
  full_screen_and_back();
  EXPECT_TRUE(render.HasRenderer());
  s->OnFrameCommand(51002);
  full_screen_and_back();
  EXPECT_FALSE(render.HasRenderer());
  EXPECT_EQ(log.Count("DIRECTX11 : Delete DirectX11 : Step - 2"), 1u);
  full_screen_and_back();
  EXPECT_TRUE(render.HasRenderer());
  EXPECT_EQ(log.Count("DIRECTX11 : Delete DirectX11 : Step - 2"), 1u);
}

// A monitor window going to the original size spends the frame's monitor-switch mark too: by its View
// command or by its slot, each with its own line, and the renderer goes only once.
TEST(ChangeView, AMonitorWindowsOriginalSizeReleasesTheRendererAMonitorSwitchMarked) {
  struct Case {
    bool view_command;
    const char* deletion;
  };
  for (const Case& c : {Case{true, "DIRECTX : Delete DirectX11 : Step - 12"},
                        Case{false, "DIRECTX : Delete DirectX11 : Step - 13"}}) {
    SCOPED_TRACE(c.deletion);
    CommandSession s(HostKind{}, {}, nullptr, nullptr, [](SessionEnvironment& env) {
      env.make_hardware_renderer = [] { return std::make_unique<IdleRenderer>(); };
    });
    s.Connect();
    s->GetHandler()->monitors().monitor_count.store(2);
    s->SetMultiMonitorHost(2);
    RenderPath& render = *s->parts().render_path;
    const auto hardware = [&] {
      render.SetRenderType(kRenderDirectX11);
      if (!render.HasRenderer()) render.CreateRenderer();
    };
    zvtest::LogCapture log;
    hardware();
    s->OnFrameCommand(51002);
    hardware();
    s->parts().monitor_windows->AfterMonitorOriginalView(c.view_command);
    EXPECT_FALSE(render.HasRenderer());
    EXPECT_EQ(log.Count(c.deletion), 1u) << log.Text();
    EXPECT_EQ(log.Contains("DIRECTX : SetRenderHardwareType : at OnOriginalMenu-2."), !c.view_command);
    // The mark is spent: the frame's own change to the original size keeps the renderer.
    hardware();
    s->OnFrameCommand(menu::kOriginal);
    EXPECT_TRUE(render.HasRenderer());
    EXPECT_EQ(log.Count("Delete DirectX11 : Step - 1"), 1u) << log.Text();
  }
}

}  // namespace
}  // namespace viewer
