#pragma once
// The desktop's appearance during a session: the wallpaper (saved once, removed in later sessions,
// put back by the service's restore message), font smoothing and ClearType (switched off for the
// running logon only), and composition. The choices come from the settings file and the user's policy;
// one run per session, on a thread of its own.
#include <optional>
#include <string>

#include "platform/system/system.h"

namespace host {

// The saved wallpaper's file in the data folder.
inline constexpr const char* kWallpaperFileName = "ZovizuvoWallpaper.png";

// What the wallpaper step does in this session.
enum class WallpaperAction {
  kNone,    // not asked for, or the policy forbids it
  kSave,    // HideWallPaper "0": save it and mark it saved
  kRemove,  // HideWallPaper "1": remove it
};
WallpaperAction DecideWallpaper(const std::string& policy, const std::string& remove_wallpaper,
                                const std::string& hide_wallpaper);
// The older release has no per-user policy, and any RemoveWallpaper but "0" asks for the step.
WallpaperAction DecideOlderWallpaper(const std::string& remove_wallpaper, const std::string& hide_wallpaper);

class DesktopAppearance {
 public:
  explicit DesktopAppearance(platform::system::DesktopShell& shell) : shell_(shell) {}

  // Saves the wallpaper as a PNG at `png_path` and records the path; with `remove` (the standard
  // edition's Hidewallpaper) the wallpaper is then taken off, else it stays.
  void Hidewallpaper(const std::string& settings_path, const std::string& png_path, bool remove = false);
  // The wallpaper was saved but could not be taken off.
  bool restore_failed() const { return restore_failed_; }
  void RemoveWallpaper();
  bool TurnOffActiveDesktop();
  void DisableFontSmoothing();
  void DisableComposition();
  // The older release's reset at the end of the last connection: font smoothing and ClearType back to
  // the values saved when they were switched off.
  void ResetAppearance(const std::string& settings_path);

 private:
  platform::system::DesktopShell& shell_;
  bool restore_failed_ = false;
  bool smoothing_switched_off_ = false;
  bool smoothing_read_ = false;
  bool cleartype_read_ = false;
  bool font_smoothing_ = true;
  bool cleartype_ = true;
};

// The appearance thread's one run: settings and policy, then the wallpaper, fonts and composition.
void RunDesktopAppearance(DesktopAppearance& appearance, const std::string& settings_path,
                          const std::string& data_folder);

// The older release's reset thread; `appearance` null: the session had no encoding object.
void ResetDesktopAppearanceOlder(DesktopAppearance* appearance, const std::string& settings_path);

// The restore message (149): the saved wallpaper back, HideWallPaper to "0".
void RestoreWallpaperFromSettings(platform::system::DesktopShell& shell, const std::string& settings_path);

// The older release's form: RemoveWallpaper "0" keeps the wallpaper off, else HideWallPaper "1" restores.
void RestoreWallpaperOlder(platform::system::DesktopShell& shell, const std::string& settings_path);

}  // namespace host
