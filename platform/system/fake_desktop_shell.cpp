#include "platform/system/fake_desktop_shell.h"

#include <fstream>
#include <iterator>

namespace platform::system {

bool FakeDesktopShell::RaiseWindowOfProcess(int pid, bool) {
  std::lock_guard<std::mutex> g(mu_);
  if (!windows_.count(pid)) return false;
  raised_.push_back(pid);
  return true;
}

bool FakeDesktopShell::HasWallpaper() {
  std::lock_guard<std::mutex> g(mu_);
  return !wallpaper_.empty();
}

bool FakeDesktopShell::SaveWallpaper(const std::string& png_path) {
  std::lock_guard<std::mutex> g(mu_);
  if (wallpaper_.empty()) return false;
  std::ofstream out(png_path, std::ios::binary | std::ios::trunc);
  out << wallpaper_;
  return static_cast<bool>(out);
}

bool FakeDesktopShell::RemoveWallpaper() {
  std::lock_guard<std::mutex> g(mu_);
  if (fail_remove_) return false;
  wallpaper_.clear();
  return true;
}

bool FakeDesktopShell::RestoreWallpaper(const std::string& png_path) {
  std::ifstream in(png_path, std::ios::binary);
  if (!in) return false;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::lock_guard<std::mutex> g(mu_);
  wallpaper_ = content;
  return !content.empty();
}

std::optional<bool> FakeDesktopShell::FontSmoothing() {
  std::lock_guard<std::mutex> g(mu_);
  return smoothing_;
}
std::optional<bool> FakeDesktopShell::ClearType() {
  std::lock_guard<std::mutex> g(mu_);
  return cleartype_;
}
bool FakeDesktopShell::SetFontSmoothing(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  smoothing_ = on;
  return true;
}
bool FakeDesktopShell::SetClearType(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  cleartype_ = on;
  return true;
}
std::optional<bool> FakeDesktopShell::CompositionEnabled() {
  std::lock_guard<std::mutex> g(mu_);
  return composition_;
}

void FakeDesktopShell::AddWindowOf(int pid) {
  std::lock_guard<std::mutex> g(mu_);
  windows_.insert(pid);
}
void FakeDesktopShell::SetWallpaper(const std::string& content) {
  std::lock_guard<std::mutex> g(mu_);
  wallpaper_ = content;
}
std::string FakeDesktopShell::wallpaper() {
  std::lock_guard<std::mutex> g(mu_);
  return wallpaper_;
}
void FakeDesktopShell::SetFonts(bool smoothing, bool cleartype) {
  std::lock_guard<std::mutex> g(mu_);
  smoothing_ = smoothing;
  cleartype_ = cleartype;
}
void FakeDesktopShell::SetComposition(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  composition_ = on;
}
std::optional<bool> FakeDesktopShell::ScreenSaverOn() {
  std::lock_guard<std::mutex> g(mu_);
  return screen_saver_;
}
bool FakeDesktopShell::SetScreenSaverOn(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  if (!screen_saver_) return false;
  screen_saver_ = on;
  return true;
}
std::optional<bool> FakeDesktopShell::MouseButtonsSwapped() {
  std::lock_guard<std::mutex> g(mu_);
  return mouse_swap_;
}
bool FakeDesktopShell::SetMouseButtonsSwapped(bool swapped) {
  std::lock_guard<std::mutex> g(mu_);
  if (!mouse_swap_) return false;
  mouse_swap_ = swapped;
  return true;
}
void FakeDesktopShell::SetScreenSaver(std::optional<bool> on) {
  std::lock_guard<std::mutex> g(mu_);
  screen_saver_ = on;
}
void FakeDesktopShell::SetMouseSwap(std::optional<bool> swapped) {
  std::lock_guard<std::mutex> g(mu_);
  mouse_swap_ = swapped;
}

std::vector<int> FakeDesktopShell::raised() {
  std::lock_guard<std::mutex> g(mu_);
  return raised_;
}

}  // namespace platform::system
