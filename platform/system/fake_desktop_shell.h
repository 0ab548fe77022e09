#pragma once
// A desktop held in memory: scripted windows, wallpaper and font settings.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/system/system.h"

namespace platform::system {

class FakeDesktopShell final : public DesktopShell {
 public:
  bool RaiseWindowOfProcess(int pid, bool show) override;
  bool HasWallpaper() override;
  bool SaveWallpaper(const std::string& png_path) override;
  bool RemoveWallpaper() override;
  bool RestoreWallpaper(const std::string& png_path) override;
  std::optional<bool> FontSmoothing() override;
  std::optional<bool> ClearType() override;
  bool SetFontSmoothing(bool on) override;
  bool SetClearType(bool on) override;
  std::optional<bool> CompositionEnabled() override;
  bool DisableComposition() override { return false; }
  std::optional<bool> ScreenSaverOn() override;
  bool SetScreenSaverOn(bool on) override;
  std::optional<bool> MouseButtonsSwapped() override;
  bool SetMouseButtonsSwapped(bool swapped) override;

  void AddWindowOf(int pid);
  // The wallpaper's content; empty: none. Save writes it to the file as is.
  void SetWallpaper(const std::string& content);
  std::string wallpaper();
  // Removal fails and leaves the wallpaper (a desktop that refuses the change).
  void SetFailRemove(bool fail) { fail_remove_ = fail; }
  void SetFonts(bool smoothing, bool cleartype);
  void SetComposition(bool on);
  // nullopt: the state cannot be read (and setting it fails).
  void SetScreenSaver(std::optional<bool> on);
  void SetMouseSwap(std::optional<bool> swapped);
  std::vector<int> raised();

 private:
  std::mutex mu_;
  std::set<int> windows_;
  std::vector<int> raised_;
  std::string wallpaper_;
  bool smoothing_ = true, cleartype_ = true, composition_ = false;
  bool fail_remove_ = false;
  std::optional<bool> screen_saver_ = false, mouse_swap_ = false;
};

}  // namespace platform::system
