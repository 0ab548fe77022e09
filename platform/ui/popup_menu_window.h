#pragma once
// Popup menus shown as windows the user works with: each level is a borderless window above
// everything, the pointer and keyboard are grabbed while one is open, and the choice is made with the
// mouse (hover highlights, a click chooses, a click outside dismisses) or the keys (arrows, Enter,
// Escape). Check marks, grey items, separators, submenus and tab-separated accelerator texts are
// drawn. A program makes these the menus of TrackPopupMenu with
// `SetPopupMenuChooser(&PopupMenuWindows::Instance())`.
#include <vector>

#include "platform/ui/menu.h"

namespace ui {

class PopupMenuWindows final : public PopupMenuChooser {
 public:
  static PopupMenuWindows& Instance();
  // Runs on the caller's thread until the menu closes; 0 when nothing was chosen. Messages for the
  // thread's other windows are served meanwhile.
  UINT Choose(HMENU menu, int x, int y, HWND owner) override;

  // Where the items of `menu` sit in a menu window of it (client coordinates, one box per item in
  // order) and the window's size: the layout the windows draw and hit-test with.
  struct MenuLayout {
    std::vector<RECT> items;
    int width = 0, height = 0;
  };
  static MenuLayout Layout(HMENU menu);
  // The windows of the menu being chosen from in this process, outermost first; empty until the
  // input is grabbed (the menu then answers the mouse and keys) and after it closed.
  static std::vector<HWND> OpenWindows();
  static constexpr int kItemHeight = 24, kSeparatorHeight = 9, kBorder = 1;

  static constexpr const char* kClassName = "#32768";  // what the menus of the original system are called
  static constexpr COLORREF kBackground = RGB(249, 249, 249), kHot = RGB(204, 228, 247), kText = RGB(0, 0, 0),
                            kGreyText = RGB(150, 150, 150), kFrame = RGB(160, 160, 160),
                            kSeparator = RGB(215, 215, 215);

 private:
  PopupMenuWindows() = default;
};

}  // namespace ui
