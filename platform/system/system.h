#pragma once
// The desktop as the product's helpers and appearance settings see it: other programs' windows, the
// wallpaper, font smoothing and composition. On X11 the wallpaper is the root background named by
// _XROOTPMAP_ID, font smoothing is Xft.antialias / Xft.rgba in the server's resource database (the
// running logon only, never a file), and composition is whoever holds _NET_WM_CM_S<n>.
#include <memory>
#include <optional>
#include <string>

namespace platform::system {

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Raises the first top-level window whose process is `pid` to the top of the stacking order,
  // without moving or resizing it; with `show`, maps it first. False when that process has none.
  virtual bool RaiseWindowOfProcess(int pid, bool show) = 0;

  // Wallpaper. Save writes the current wallpaper as a PNG at `png_path`; false when there is none
  // or it could not be read or written. Remove leaves a solid background; Restore sets the PNG back.
  virtual bool HasWallpaper() = 0;
  virtual bool SaveWallpaper(const std::string& png_path) = 0;
  virtual bool RemoveWallpaper() = 0;
  virtual bool RestoreWallpaper(const std::string& png_path) = 0;

  // Font smoothing (anti-aliasing) and ClearType (sub-pixel order); nullopt when not readable.
  virtual std::optional<bool> FontSmoothing() = 0;
  virtual std::optional<bool> ClearType() = 0;
  virtual bool SetFontSmoothing(bool on) = 0;
  virtual bool SetClearType(bool on) = 0;

  // Composition: nullopt when it cannot be asked; switching it off is not something a client can do
  // on X11, so DisableComposition answers false ("not available").
  virtual std::optional<bool> CompositionEnabled() = 0;
  virtual bool DisableComposition() = 0;
  // The shell's HTML desktop layer: X desktops have none.
  virtual bool IsActiveDesktopOn() { return false; }

  // The screen saver: on X11 active while the server's time-out is not 0; switching it on gives the
  // server's default time-out back. nullopt / false when it cannot be asked or set.
  virtual std::optional<bool> ScreenSaverOn() { return std::nullopt; }
  virtual bool SetScreenSaverOn(bool) { return false; }
  // A left-handed pointer: on X11 buttons 1 and 3 exchanged in the server's pointer map.
  virtual std::optional<bool> MouseButtonsSwapped() { return std::nullopt; }
  virtual bool SetMouseButtonsSwapped(bool) { return false; }
};

// The process's shell: the installed one, else X11 on $DISPLAY, else one that answers "not available".
DesktopShell& GetDesktopShell();
void InstallDesktopShell(std::unique_ptr<DesktopShell> shell);

class ScopedDesktopShellOverride {
 public:
  explicit ScopedDesktopShellOverride(DesktopShell& shell);
  ~ScopedDesktopShellOverride();
  ScopedDesktopShellOverride(const ScopedDesktopShellOverride&) = delete;
  ScopedDesktopShellOverride& operator=(const ScopedDesktopShellOverride&) = delete;

 private:
  DesktopShell* previous_;
};

// The X11 shell on `display_name`; null when the display cannot be opened.
std::unique_ptr<DesktopShell> OpenX11DesktopShell(const std::string& display_name);

}  // namespace platform::system
