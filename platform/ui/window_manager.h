#pragma once
// Inside of the window system: the process-wide tables of classes, windows and thread queues, and the
// per-thread context. Backends report native events through the Notify* calls; nothing outside
// platform/ui includes this header.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/message_queue.h"
#include "platform/ui/region.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"

namespace ui::internal {

struct Window {
  HWND hwnd = nullptr;
  std::string class_name;
  WNDPROC proc = nullptr;
  UINT class_style = 0;
  HCURSOR class_cursor = nullptr;
  std::optional<COLORREF> background;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  intptr_t id = 0;  // child id, or the menu of a top-level window
  HMENU menu = nullptr;
  std::string title;
  RECT rect;         // window rectangle: screen for top-level windows, parent client for children
  RECT normal_rect;  // before minimise or maximise
  bool minimized = false;
  bool maximized = false;
  bool visible = false;
  bool destroying = false;
  intptr_t user_data = 0;
  intptr_t dialog_data = 0;  // the dialog manager's record for dialog windows
  DWORD thread_id = 0;
  std::shared_ptr<MessageQueue> queue;
  RECT update;  // invalid part of the client area: the box around `update_rects`
  std::vector<RECT> update_rects;
  bool update_erase = false;
  UiBackend::NativeId native = 0;
  std::shared_ptr<Surface> backing;  // what the window shows; painting draws here
  bool shared_backing = false;       // the backend presents shared pictures in place
  std::array<SCROLLINFO, 2> scroll{};
  std::vector<HWND> children;
  std::optional<Region> region;  // window coordinates
  DWORD layered_flags = 0;
  COLORREF color_key = 0;
  uint8_t alpha = 255;
  std::optional<std::vector<RECT>> shown_shape;  // what the backend was last given
};

struct ThreadContext {
  ThreadContext();
  ~ThreadContext();  // destroys the thread's windows and closes its queue
  DWORD id = 0;
  std::shared_ptr<MessageQueue> queue;
  std::unique_ptr<UiBackend> backend;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HWND under_pointer = nullptr;
  // Which window of each top-level had the keys when they left it: the display gives them back to
  // the top-level, and the control the user typed in gets them again.
  std::map<HWND, HWND> focus_left_in;
  // The last button press, for telling a double click (a second press soon after and near it).
  MSG last_press{};
  HCURSOR cursor = nullptr;
  DWORD last_error = 0;
  std::array<uint8_t, 256> key_state{};  // bit 7 down, bit 0 toggled
  uint32_t keyboard_group = 0;           // of the last key message taken
  bool painted_last = false;             // the last message taken off the queue was a paint
};

ThreadContext& Context();
MessageQueue& EnsureQueue();
// Serves the messages other threads have sent to this thread (nothing when it has no queue).
void ServeThisThreadsSends();
UiBackend& Backend();  // creates the thread's queue and backend on first use

// A copy of the window's record, taken under the lock; empty for an unknown handle.
std::shared_ptr<Window> FindWindowRecord(HWND hwnd);
// Runs `fn` with the window locked; false for an unknown handle.
bool WithWindow(HWND hwnd, const std::function<void(Window&)>& fn);
RECT ClientRectOf(const Window& w);        // client area in the window's own rectangle coordinates
RECT NativeRectOf(const Window& w);        // the client area with its scroll bars, likewise
RECT ClientScreenRect(HWND hwnd);          // client area on the screen
std::vector<MonitorDesc> CurrentMonitors();

// What a key press types, as TranslateMessage posts it: `first` (a dead character when `dead`), then
// `second`. A backend whose keys have dead keys translates them (with the thread's dead-key memory);
// by default a key types its own character.
struct KeyCharacters {
  char32_t first = 0;
  char32_t second = 0;
  bool dead = false;
};
using KeyCharacterTranslator = KeyCharacters (*)(uint32_t keysym, char32_t ch);
void SetKeyCharacterTranslator(KeyCharacterTranslator translator);

// Calls from backends, on the window's own thread.
void NotifyInput(HWND hwnd, const MSG& msg);  // queued as if posted
void NotifyExpose(HWND hwnd, const RECT& client_rect);
void NotifyConfigured(HWND hwnd, const RECT& client_screen_rect);
void NotifyFocus(HWND hwnd, bool gained);
void NotifyPointerWindow(HWND hwnd);

// Makes a top-level window the thread's active window, telling both procedures.
void ActivateWindow(HWND hwnd);
// Notes `focus` as the control to get the keys back when they return to its top-level.
void RememberFocusLeaving(HWND focus);
HWND TopLevelWindow(HWND hwnd);

// Presents the window's backing picture (rects in client coordinates) on the owner thread.
void PresentWindow(HWND hwnd, const RECT& rect);
void PresentWindowRects(HWND hwnd, std::vector<RECT> rects);
// Created at the client size on first use. `repaint` (client coordinates): the part of the window a paint
// is about to draw afresh.
std::shared_ptr<Surface> BackingOf(HWND hwnd, const RECT* repaint = nullptr);
// Gives the backend the window's shape (its region, less its colour key); on the owner thread.
void UpdateWindowShape(HWND hwnd);

// Runs `task` on the window's thread and returns its result (directly when already there).
LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> task);
// Runs `task` on the window's thread without waiting for it (directly when already there).
void RunOnOwnerLater(HWND hwnd, std::function<void()> task);

}  // namespace ui::internal
