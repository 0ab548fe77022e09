#pragma once
// The floating toolbar of a session window: the session owns one and each monitor window another.
// This object holds what the rest of the viewer reads and changes — its three menus (View 523,
// Actions 527, Utilities 544, loaded from the menu resources), the host's monitor count and the
// button flags — and the handler its buttons and menus call. The Actions and Utilities menus are
// loaded at every initialisation, the View menu at the first show (and again at the next
// initialisation once built); until then a query on the View menu answers with all bits set.
// Menus may be changed from any thread.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "viewer/ports/viewer_option_event_handler.h"

namespace ui { class Surface; }

namespace viewer {

// One image button of a bar: its control, its press and hover as the bar tracks them (the colour it
// is drawn with), and two image sets of normal, hot, pushed and disabled pictures. The pictures are
// decoded once per process and shared by every bar, so a button only refers to them.
class ToolBarButton {
 public:
  enum State { kNormal, kHot, kPushed, kDisabled };
  // Takes over the control `id` of `dialog`: its presses reach the bar with the id in place of the
  // position.
  void Attach(void* instance, ui::HWND dialog, int id);
  // PNG resources of one image set; a zero disabled id leaves that slot empty.
  void LoadImages(uint32_t normal, uint32_t hot, uint32_t pushed, uint32_t disabled, int set);
  // Registers the button with `tooltip` (again: the text replaces the earlier one). Nothing without a
  // dialog, a tooltip or a text.
  void AddToolTipAnsi(ui::HWND tooltip, const std::string& text);
  void AddToolTip(ui::HWND tooltip, const std::string& utf8);
  void UpdateButtonToolTip(ui::HWND tooltip, const std::string& utf8);
  // Selects the image set (0 or 1) and has the control drawn again.
  void SetWindowStateAndUpdate(int set);
  // Selects the image set without drawing, for a bar that draws the set its flags decide.
  void SelectImageSet(int set) { image_set = set == 1 ? 1 : 0; }
  // The NM_CUSTOMDRAW answer of this button.
  ui::INT_PTR OnCustomDraw(const ui::NMCUSTOMDRAW& cd);
  const ui::Surface* Image(int set, State state) const { return images[set == 1 ? 1 : 0][state]; }

  bool pressed = false;
  bool hot = false;
  void* instance = nullptr;
  ui::HWND dialog = nullptr;
  ui::HWND window = nullptr;
  int id = 0;
  int image_set = 0;

 private:
  const ui::Surface* images[2][4] = {};
};

class ToolBar {
 public:
  ToolBar();
  ~ToolBar();
  ToolBar(const ToolBar&) = delete;
  ToolBar& operator=(const ToolBar&) = delete;

  void SetViewerEventCallback(IViewerOptionEventHandler* handler);
  IViewerOptionEventHandler* handler() const { return handler_.load(); }
  // Loads the Actions (8849 for hosts of OS code 3) and Utilities menus, and the View menu again when
  // one was built before.
  void InitializeToolBar(void* instance, ui::HWND parent, ui::HWND owner);
  void SetHostMonitorCount(int count) { host_monitor_count_.store(count); }
  int host_monitor_count() const { return host_monitor_count_.load(); }
  // Builds the View menu on the first show.
  void ShowToolBar();
  void CreateViewerMenu();
  // Builds the View menu now unless it is built (a window that sets its menus up before its bar shows).
  void EnsureViewMenu();
  // Monitor check marks and the current monitor's resolution submenu.
  void UpdateMonitorMenuChecks();

  ui::HMENU view_menu() const { return view_menu_.load(); }
  ui::HMENU actions_menu() const { return actions_menu_.load(); }
  ui::HMENU utilities_menu() const { return utilities_menu_.load(); }
  // State of a View item; all bits set while the View menu is not built.
  ui::UINT ViewMenuState(int id) const;
  bool view_menu_built() const { return view_menu_built_.load(); }
  void ClearViewMenuBuilt() { view_menu_built_.store(false); }
  // The bar's window: owner of the policy boxes. Null until the bar windows exist.
  ui::HWND window() const { return window_.load(); }
  void SetWindow(ui::HWND window) { window_.store(window); }
  ui::HWND owner() const { return owner_.load(); }

  // Button flags.
  std::atomic<bool> show_file_transfer{true};
  std::atomic<bool> show_sound{true};
  std::atomic<bool> show_ctrl_alt_del{true};
  std::atomic<bool> sound_on{false};
  // Collapsed: the per-host IsVisible value starts the toolbar collapsed ("stay visible").
  std::atomic<bool> collapsed{false};
  std::atomic<bool> full_screen{false};
  // The View menu's last choices, which survive rebuilds.
  std::atomic<bool> best_fit_chosen{false}, original_chosen{false};
  std::atomic<bool> better_speed{false}, better_quality{false}, auto_quality{false};

  std::vector<std::string> resolutions() const;

  // --- the bar windows (tool_bar_windows.cpp) ---
  // Button ids of the main bar (534 to 543) and the collapsed bar (748 to 750).
  enum ButtonId {
    kClose = 534, kView = 535, kActions = 536, kFileTransfer = 537, kSwitchMonitor = 538, kFullScreen = 539,
    kUtilities = 540, kCtrlAltDel = 541, kSound = 542, kHide = 543, kShow = 748, kMinimize = 749, kHoldAndDrag = 750
  };
  // Creates both bars (hidden); InitializeToolBar calls it, on the owner window's thread.
  void CreateBars();
  void CreateMainBar();
  void CreateCollapsedBar();
  ui::HWND main_bar() const { return window_.load(); }
  ui::HWND collapsed_bar() const { return collapsed_bar_.load(); }
  // Lays the bars out, places them on the owner and shows the right one.
  void ArrangeToolBar();
  // Both bars out of sight, until ShowToolBar.
  void HideToolBar();
  void PositionToolBar();
  void OnFullScreenButton();
  // Full screen entered (the bar collapses, the button shows its second image and "Exit Full Screen")
  // or left.
  void ShowFullScreenState(bool on);
  // Only the full-screen flag, the button's image and its tooltip ("Exit Full Screen" when on).
  void ShowFullScreenButton(bool on);
  // Remote sound turned on (the button shows its second image and "Disable Sound") or off.
  void ShowSoundState(bool on);
  ui::HWND tooltip() const { return tooltip_.load(); }
  ui::HWND grip_tooltip() const { return grip_tooltip_.load(); }
  // The grip tooltip's text for `window` (the collapsed bar).
  void UpdateToolTipText(ui::HWND window, const std::string& text);
  // The visible main-bar buttons, left to right, from the last layout pass.
  std::vector<int> MainLayout() const;
  // Colour a button is drawn with in its current state (the artwork goes on top of it).
  static ui::COLORREF ButtonColour(int id, bool pressed, bool hot);
  static constexpr ui::COLORREF kBarColour = ui::RGB(16, 64, 122);
  // The Sound and Full Screen buttons, which other parts of the viewer change.
  ToolBarButton& sound_button() { return ButtonState(kSound); }
  ToolBarButton& full_screen_button() { return ButtonState(kFullScreen); }

  // --- the three menus under their buttons (tool_bar_menus.cpp) ---
  void ShowViewMenu();
  void ShowActionsMenu();
  void ShowUtilitiesMenu();
  // Turns a chosen command (0: none) into the handler's call.
  void DispatchViewCommand(ui::UINT id);
  void DispatchActionsCommand(ui::UINT id);
  void DispatchUtilitiesCommand(ui::UINT id);

 private:
  void GiveKeysToOwner();
  void CreateActionsMenu();
  void CreateUtilitiesMenu();
  // A new resolution submenu from the handler's list (ids from 40400), the current one checked; the
  // list is kept for the choice. Called under mu_.
  ui::HMENU BuildResolutionMenu();
  static ui::INT_PTR ToolBarProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  static ui::INT_PTR CollapsedBarProc(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM);
  ui::INT_PTR OnBarNotify(ui::HWND bar, ui::LPARAM lp);
  void InitMainBarButtons(ui::HWND bar);
  void CreateGripToolTip(ui::HWND bar);
  void InitCollapsedBarButtons(ui::HWND bar);
  void LayoutMainBar();
  void LayoutCollapsedBar();
  void PlaceCollapsedBar();
  // View item texts in the user's language and the view-only policies of the settings file.
  void ApplyViewMenuTextsAndPolicies(ui::HMENU view, bool rebuild);
  void RunMenu(ui::HMENU menu, int button, void (ToolBar::*dispatch)(ui::UINT));
  ToolBarButton& ButtonState(int id);
  void InitButton(ui::HWND bar, int id, const char* tooltip);
  // Registers (again) every button's tooltip with its text in the user's language.
  void RefreshToolTips();
  // The sound button's image and tooltip for `sound_on`; on the bar's thread.
  void DrawSoundState();
  std::atomic<ui::HWND> collapsed_bar_{nullptr};
  std::atomic<ui::HWND> tooltip_{nullptr};
  std::atomic<ui::HWND> grip_tooltip_{nullptr};  // the collapsed bar's own surface
  std::vector<int> main_layout_;  // guarded by mu_
  ToolBarButton buttons_[13];          // by id: 534..543 at 0..9, 748..750 at 10..12; main thread only

 private:
  static void Destroy(std::atomic<ui::HMENU>& root);
  std::atomic<IViewerOptionEventHandler*> handler_{nullptr};
  std::atomic<void*> instance_{nullptr};
  std::atomic<ui::HWND> owner_{nullptr}, window_{nullptr};
  std::atomic<int> host_monitor_count_{1};
  std::atomic<int> current_monitor_{0};
  std::atomic<bool> view_menu_built_{false};
  // The loaded resources (menu bars) and their first popups, which are the menus shown.
  std::atomic<ui::HMENU> view_root_{nullptr}, actions_root_{nullptr}, utilities_root_{nullptr};
  std::atomic<ui::HMENU> view_menu_{nullptr}, actions_menu_{nullptr}, utilities_menu_{nullptr};
  std::atomic<ui::HMENU> resolution_menu_{nullptr};
  mutable std::mutex mu_;  // rebuilds and the resolution texts
  std::vector<std::string> resolutions_;
  std::string settings_path_;  // the handler's settings file, copied when the handler is bound
  std::string SettingsPath() const;
};

}  // namespace viewer
