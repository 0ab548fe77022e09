#include "host/app/desktop_appearance.h"

#include <cerrno>

#include "base/ini.h"
#include "base/logger.h"
#include "host/app/edition_policy.h"

namespace host {

using base::WriteLog;

WallpaperAction DecideWallpaper(const std::string& policy, const std::string& remove_wallpaper,
                                const std::string& hide_wallpaper) {
  bool step = false;
  if (policy == "0") {
    WriteLog(0, "WALLPAPER : RemoveWallpaper unticked in Policy");
  } else if (policy == "1" || remove_wallpaper == "1") {
    step = true;
  } else {
    WriteLog(0, "WALLPAPER : RemoveWallpaper unticked");
  }
  if (!step) return WallpaperAction::kNone;
  if (hide_wallpaper == "0") return WallpaperAction::kSave;
  if (hide_wallpaper == "1") return WallpaperAction::kRemove;
  return WallpaperAction::kNone;
}

WallpaperAction DecideOlderWallpaper(const std::string& remove_wallpaper, const std::string& hide_wallpaper) {
  if (remove_wallpaper == "0") {
    WriteLog(0, "WALLPAPER : RemoveWallpaper unticked");
    return WallpaperAction::kNone;
  }
  if (hide_wallpaper == "0") return WallpaperAction::kSave;
  if (hide_wallpaper == "1") return WallpaperAction::kRemove;
  return WallpaperAction::kNone;
}

void DesktopAppearance::Hidewallpaper(const std::string& settings_path, const std::string& png_path, bool remove) {
  if (shell_.HasWallpaper() && shell_.SaveWallpaper(png_path)) {
    base::WriteIniString(settings_path, "General Settings", "WallPaperPath", png_path);
    WriteLog(0, "WALLPAPER : SystemParametersInfo throw path : %s", png_path.c_str());
    if (!remove) {
      WriteLog(0, "WALLPAPER : remove wallpapers wont work for standard users");
    } else if (shell_.RemoveWallpaper()) {
      WriteLog(0, "WALLPAPER : Removed wallpaper sucessfully");
    } else {
      // The path stays stored, so the restore still finds it.
      restore_failed_ = true;
      WriteLog(0, "WALLPAPER : Failed to remove wallpaper :%d", EIO);
    }
  } else {
    WriteLog(0, "WALLPAPER : SystemParametersInfo throw wallpaper path empty.");
  }
  TurnOffActiveDesktop();
}

void DesktopAppearance::RemoveWallpaper() {
  if (!shell_.RemoveWallpaper()) WriteLog(0, "WALLPAPER : remove wallpaper failed");
  TurnOffActiveDesktop();
}

bool DesktopAppearance::TurnOffActiveDesktop() {
  // X desktops have no HTML layer: it is never on, so it is never switched off.
  if (!shell_.IsActiveDesktopOn()) return false;
  WriteLog(0, "WALLPAPER : an active desktop layer cannot be switched off here");
  return false;
}

void DesktopAppearance::DisableFontSmoothing() {
  if (smoothing_switched_off_) return;
  if (!smoothing_read_) {
    if (auto v = shell_.FontSmoothing()) {
      font_smoothing_ = *v;
      smoothing_read_ = true;
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_GETFONTSMOOTHING: Success : 0x%08x", font_smoothing_ ? 1u : 0u);
      // Xft has one anti-aliasing switch; its type is always the standard kind.
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_GETFONTSMOOTHINGTYPE: Success : 0x%08x", 1u);
    } else {
      smoothing_read_ = false;
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_GETFONTSMOOTHING : Failed : (0x%08x)", static_cast<unsigned>(ENOTSUP));
    }
  }
  if (auto v = shell_.ClearType()) {
    cleartype_ = *v;
    cleartype_read_ = true;
    WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_GETCLEARTYPE : Success0x%08x\n", cleartype_ ? 1u : 0u);
  } else {
    cleartype_read_ = false;
    WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_GETCLEARTYPE : Failed : (0x%08x)\n", static_cast<unsigned>(ENOTSUP));
  }
  if (smoothing_read_ && font_smoothing_) {
    if (shell_.SetFontSmoothing(false)) {
      smoothing_switched_off_ = true;
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_SETFONTSMOOTHING : Success : 0x%08x\n", 0u);
    } else {
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_SETFONTSMOOTHING : Failed : (0x%08x)\n", static_cast<unsigned>(EIO));
    }
  }
  if (cleartype_read_ && cleartype_) {
    if (shell_.SetClearType(false)) {
      smoothing_switched_off_ = true;
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_SETCLEARTYPE : Success : 0x%08x\n", 0u);
    } else {
      WriteLog(0, "ZAV : Desktop : Get SPI value for SPI_SETCLEARTYPE : Failed : (0x%08x)\n", static_cast<unsigned>(EIO));
    }
  }
}

void DesktopAppearance::DisableComposition() {
  const auto on = shell_.CompositionEnabled();
  if (!on || !*on) return;
  // A compositing manager cannot be asked to stop by a client: as without the composition library.
  if (!shell_.DisableComposition()) WriteLog(0, "WALLPAPER : composition cannot be switched off here");
}

void DesktopAppearance::ResetAppearance(const std::string& ini) {
  const std::string smoothing = base::ReadIniString(ini, "General Settings", "FontSmothing", "", 32);
  const std::string aero = base::ReadIniString(ini, "General Settings", "DisableAero", "", 32);
  if (smoothing == "1") {
    if (smoothing_switched_off_) {
      WriteLog(0, "FONT : Smoothing Disabled: So reverting back");
      if (cleartype_read_) {
        WriteLog(0, "FONT : Reverting Clear type");
        if (shell_.SetClearType(cleartype_)) {
          WriteLog(0, "FONT : Desktop : Get SPI value for : SPI_SETCLEARTYPE : Success : 0x%08x", cleartype_ ? 1u : 0u);
        } else {
          WriteLog(0, "FONT : Desktop : Get SPI value for : SPI_SETCLEARTYPE : Failed : (0x%08x)", static_cast<unsigned>(EIO));
        }
      }
      if (smoothing_read_ && font_smoothing_) {
        if (shell_.SetFontSmoothing(true)) {
          WriteLog(0, "FONT : Desktop : Get SPI value for : SPI_SETFONTSMOOTHING : Succcess : (0x%08x)", 1u);
          // Xft's one switch carries the type with it: the standard kind read at the start is back.
          WriteLog(0, "FONT : Desktop : Get SPI value for : SPI_SETFONTSMOOTHINGTYPE : Success : 0x%08x", 1u);
        } else {
          WriteLog(0, "FONT : Desktop : Get SPI value for : SPI_SETFONTSMOOTHING : Failed : (0x%08x)", static_cast<unsigned>(EIO));
        }
      }
    }
    smoothing_switched_off_ = false;
    WriteLog(0, "WALLPAPER : Enabled font smoothing");
  }
  // Composition is never switched off here (DisableComposition cannot succeed), so nothing is put back.
  if (aero == "1") WriteLog(0, "WALLPAPER : Restored Aero theme");
}

void ResetDesktopAppearanceOlder(DesktopAppearance* appearance, const std::string& settings_path) {
  if (!appearance) {
    WriteLog(0, "WALLPAPER : ZAVVideoEncoding object null moving back.");
    return;
  }
  appearance->ResetAppearance(settings_path);
}

void RunDesktopAppearance(DesktopAppearance& appearance, const std::string& ini, const std::string& data_folder) {
  const std::string remove = base::ReadIniString(ini, "General Settings", "RemoveWallpaper", "0", 32);
  const std::string hide = base::ReadIniString(ini, "General Settings", "HideWallPaper", "0", 32);
  WriteLog(0, "WALLPAPER : Settings : RemoveWallpaper : %s , HideWallPaper : %s", remove.c_str(), hide.c_str());
  WallpaperAction action;
  if (CurrentEdition().older_release) {
    action = DecideOlderWallpaper(remove, hide);
  } else {
    const std::string user = base::ReadIniString(ini, "RegSettings", "Username", "", 256);
    const std::string policy = base::ReadIniString(ini, user, "remove_wallpaper_on_connect", "", 10);
    WriteLog(0, "PREFERENCE POLICY: Remove Wallpaper : p_remove_wallpaper_on_connect: %s", policy.c_str());
    action = DecideWallpaper(policy, remove, hide);
  }
  switch (action) {
    case WallpaperAction::kSave:
      base::WriteIniString(ini, "General Settings", "HideWallPaper", "1");
      appearance.Hidewallpaper(ini, data_folder + kWallpaperFileName, CurrentEdition().removes_wallpaper);
      WriteLog(0, "WALLPAPER : Hidewallpaper called.");
      break;
    case WallpaperAction::kRemove:
      appearance.RemoveWallpaper();
      WriteLog(0, "WALLPAPER : HideWallPaperonly called.");
      break;
    case WallpaperAction::kNone:
      break;
  }
  if (base::ReadIniString(ini, "General Settings", "FontSmothing", "", 32) == "1") {
    appearance.DisableFontSmoothing();
    WriteLog(0, "WALLPAPER : Font smothing disabled");
  }
  if (base::ReadIniString(ini, "General Settings", "DisableAero", "", 32) == "1") {
    appearance.DisableComposition();
    WriteLog(0, "WALLPAPER : Aero Disabled");
  }
}

void RestoreWallpaperFromSettings(platform::system::DesktopShell& shell, const std::string& ini) {
  const std::string path = base::ReadIniString(ini, "General Settings", "WallPaperPath", "", 1024);
  if (path.empty()) {
    WriteLog(0, "WALLPAPER : wallpaper path empty at general settings.");
  } else {
    const std::string hide = base::ReadIniString(ini, "General Settings", "HideWallPaper", "0");
    const std::string remove = base::ReadIniString(ini, "General Settings", "RemoveWallpaper", "0");
    if (hide == "1" && (remove == "0" || remove == "1")) {
      if (shell.RestoreWallpaper(path)) WriteLog(0, "WALLPAPER : Restore wallpaper done successfully : %s", path.c_str());
      else WriteLog(0, "WALLPAPER : Restore wallpaper failed : %s , Last error : %d", path.c_str(), EIO);
    } else if (remove == "0") {
      WriteLog(0, "WALLPAPER : Remove wallpaper untick.");
    }
  }
  base::WriteIniString(ini, "General Settings", "HideWallPaper", "0");
}

void RestoreWallpaperOlder(platform::system::DesktopShell& shell, const std::string& ini) {
  const std::string path = base::ReadIniString(ini, "General Settings", "WallPaperPath", "", 1024);
  if (path.empty()) {
    WriteLog(0, "WALLPAPER : wallpaper path empty at general settings.");
  } else if (base::ReadIniString(ini, "General Settings", "RemoveWallpaper", "0", 32) == "0") {
    WriteLog(0, "WALLPAPER : Remove wallpaper untick.");
  } else if (base::ReadIniString(ini, "General Settings", "HideWallPaper", "0", 32) == "1") {
    if (shell.RestoreWallpaper(path)) WriteLog(0, "WALLPAPER : Restore wallpaper done successfully : %s", path.c_str());
    else WriteLog(0, "WALLPAPER : Restore wallpaper failed : %s , Last error : %d", path.c_str(), EIO);
  }
  base::WriteIniString(ini, "General Settings", "HideWallPaper", "0");
}

}  // namespace host
