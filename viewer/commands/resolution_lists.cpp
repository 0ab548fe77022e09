#include "viewer/commands/resolution_lists.h"

#include <algorithm>
#include <cstring>

#include "base/logger.h"

namespace viewer {

namespace {
// Leading decimal digits; none gives 0.
int32_t LeadingNumber(const std::string& s) {
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

std::vector<std::string> Split(const std::string& text, char sep, size_t max) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size() && out.size() < max) {
    const size_t end = text.find(sep, start);
    std::string token = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!token.empty()) out.push_back(std::move(token));  // empty tokens are skipped, as strtok does
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}
}  // namespace

ParsedResolutions ParseResolutionText(const std::string& text, size_t max_tokens) {
  ParsedResolutions r;
  const std::vector<std::string> tokens = Split(text, ',', max_tokens);
  r.entries.resize(tokens.size());
  for (size_t i = 0; i < tokens.size() && i < kResolutionTokensParsed; ++i) {
    if (tokens[i].size() > kResolutionEntryMax) {
      r.failed.push_back(static_cast<int>(i));
      continue;
    }
    const std::vector<std::string> parts = Split(tokens[i], '*', 4);
    if (parts.size() < 4) r.failed.push_back(static_cast<int>(i));
    ResolutionEntry& e = r.entries[i];
    if (parts.size() > 0) e.width = LeadingNumber(parts[0]);
    if (parts.size() > 1) e.height = LeadingNumber(parts[1]);
    if (parts.size() > 2) e.m = LeadingNumber(parts[2]);
    if (parts.size() > 3) e.screen = LeadingNumber(parts[3]);
  }
  return r;
}

ResolutionCounts CountInitial(const std::vector<ResolutionEntry>& entries) {
  ResolutionCounts c;
  for (c.stop_index = 0; c.stop_index < entries.size(); ++c.stop_index) {
    const auto& e = entries[c.stop_index];
    if (e.height == 0 || e.width == 0) break;
    ++c.initial;
  }
  return c;
}

ResolutionCounts CountPerScreen(const std::vector<ResolutionEntry>& entries) {
  ResolutionCounts c;
  for (c.stop_index = 0; c.stop_index < entries.size(); ++c.stop_index) {
    const auto& e = entries[c.stop_index];
    if (e.height == 0 || e.width == 0) break;
    if (e.screen == 1) ++c.screen1;
    if (e.screen == 2) ++c.screen2;
  }
  return c;
}

ResolutionLists& ResolutionLists::Get() {
  static ResolutionLists lists;
  return lists;
}

void ResolutionLists::SetInitialResolutionList(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  initial_counts_ = {};
  if (text.size() <= 10) {
    base::WriteLog(1, "Resolution string is empty");
    return;
  }
  if (text.size() > kResolutionTextMax) {
    base::WriteLog(1, "Resolution string of %zu bytes is past its cap of %zu; ignored", text.size(), kResolutionTextMax);
    return;
  }
  base::WriteLog(1, "ReadHostScreenDimensionsWebSocket(): Data Received : %s\n", text.c_str());
  ParsedResolutions parsed = ParseResolutionText(text);
  for (int i : parsed.failed) base::WriteLog(1, "Parsing Failed at count : %d\n", i);
  if (parsed.entries.empty()) {
    base::WriteLog(1, "Initial resolution list has count %d", 0);
    return;
  }
  initial_ = std::move(parsed.entries);
  initial_counts_ = CountInitial(initial_);
  if (initial_counts_.stop_index < initial_.size())
    base::WriteLog(1, "ReadMutipleResolutions(): Break: Screen1Resolutions = %d, total=%d \n", initial_counts_.initial,
                   static_cast<int>(initial_counts_.stop_index));
}

void ResolutionLists::ParseDescriptionResolutions(const std::string& text, Description route) {
  std::lock_guard<std::mutex> lock(mu_);
  initial_counts_ = {};
  if (text.size() <= 10) return;
  if (text.size() > kResolutionTextMax) {
    base::WriteLog(1, "Resolution string of %zu bytes is past its cap of %zu; ignored", text.size(), kResolutionTextMax);
    return;
  }
  ParsedResolutions parsed = ParseResolutionText(text);
  for (int i : parsed.failed) base::WriteLog(1, "Parsing Failed at count : %d", i);
  if (parsed.entries.empty()) return;
  initial_ = std::move(parsed.entries);
  initial_counts_ = CountInitial(initial_);
  if (initial_counts_.stop_index < initial_.size()) {
    if (route == Description::kLan) {
      const ResolutionCounts walked = CountPerScreen(initial_);
      base::WriteLog(1, "ReadMutipleResolutions(): Break: Screen1Resolutions = %d, ScreenResolutions2 = %d, total=%d",
                     walked.screen1, walked.screen2, static_cast<int>(initial_counts_.stop_index));
    } else {
      base::WriteLog(1, "ReadMutipleResolutions(): Break: Screen1Resolutions = %d, total=%d", initial_counts_.initial,
                     static_cast<int>(initial_counts_.stop_index));
    }
  }
  base::WriteLog(1, "No of resolutions received %d", initial_counts_.initial);
}

void ResolutionLists::SetScreenResolutionList(const std::string& text, size_t max_tokens) {
  std::lock_guard<std::mutex> lock(mu_);
  screen_counts_ = {};
  ParsedResolutions parsed = ParseResolutionText(text, max_tokens);
  for (int i : parsed.failed) base::WriteLog(1, "Parsing Failed at count : %d\n", i);
  if (parsed.entries.empty()) return;
  screens_ = std::move(parsed.entries);
  screen_counts_ = CountPerScreen(screens_);
  if (screen_counts_.stop_index < screens_.size())
    base::WriteLog(1, "ReadMutipleResolutions(): Break: Screen1Resolutions = %d, ScreenResolutions2 = %d, total=%d \n",
                   screen_counts_.screen1, screen_counts_.screen2, static_cast<int>(screen_counts_.stop_index));
}

std::vector<ResolutionEntry> ResolutionLists::initial() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {initial_.begin(), initial_.begin() + initial_counts_.initial};
}

std::vector<ResolutionEntry> ResolutionLists::screen(int number) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<ResolutionEntry> out;
  for (size_t i = 0; i < screen_counts_.stop_index && i < screens_.size(); ++i)
    if (screens_[i].screen == number) out.push_back(screens_[i]);
  return out;
}

std::vector<ResolutionEntry> ResolutionLists::per_screen() const {
  std::lock_guard<std::mutex> lock(mu_);
  const size_t count = std::min(screens_.size(), static_cast<size_t>(screen_counts_.screen1 + screen_counts_.screen2));
  return {screens_.begin(), screens_.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::optional<std::string> ResolutionLists::GetResolutionEntryText(int32_t width, int32_t height, int32_t host_os,
                                                                   int32_t host_build,
                                                                   const std::string& viewer_res) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (int i = 0; i < initial_counts_.initial; ++i) {
    const ResolutionEntry& e = initial_[i];
    if (e.width != width || e.height != height) continue;
    std::string text = std::to_string(e.width) + "*" + std::to_string(e.height) + "*" + std::to_string(e.m) + "*" +
                       std::to_string(e.screen);
    if (host_os == 1 && host_build >= 7696) text += "*" + viewer_res;
    return text;
  }
  return std::nullopt;
}

void ResolutionLists::ResetForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  initial_.clear();
  screens_.clear();
  initial_counts_ = screen_counts_ = {};
}

}  // namespace viewer
