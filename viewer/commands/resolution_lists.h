#pragma once
// The resolutions the host can switch to, as it lists them: "W*H*M*S" entries joined by ",". Two
// process-wide lists hold them for the resolution and monitor menus: the current display's and the
// per-screen one older hosts send after their screen record.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

// Caps on what the host may send: the text areas the lists are parsed in and one entry's area.
inline constexpr size_t kResolutionTextMax = 102'399;
inline constexpr size_t kResolutionEntryMax = 29;
inline constexpr size_t kResolutionTokensMax = 500;
inline constexpr size_t kResolutionTokensParsed = 100;

struct ResolutionEntry {
  int32_t height = 0, width = 0, m = 0, screen = 0;
  bool operator==(const ResolutionEntry&) const = default;
};

struct ParsedResolutions {
  std::vector<ResolutionEntry> entries;  // one per token, the unparsed ones zero
  std::vector<int> failed;               // indices of tokens that could not be read
};
// Splits at "," (at most `max_tokens` tokens) and reads the first 100 tokens. A token longer than its
// area is not read.
ParsedResolutions ParseResolutionText(const std::string& text, size_t max_tokens = kResolutionTokensMax);

struct ResolutionCounts {
  int initial = 0;           // every entry up to the first with a zero side
  int screen1 = 0, screen2 = 0;
  size_t stop_index = 0;     // where the walk stopped
};
ResolutionCounts CountInitial(const std::vector<ResolutionEntry>& entries);
ResolutionCounts CountPerScreen(const std::vector<ResolutionEntry>& entries);

// The process-wide lists.
class ResolutionLists {
 public:
  static ResolutionLists& Get();
  // The current display's list; replaces the previous one (a text of 10 characters or less is empty).
  void SetInitialResolutionList(const std::string& text);
  void SetScreenResolutionList(const std::string& text, size_t max_tokens = kResolutionTokensMax);
  enum class Description { kLan, kRelay };
  // The newer-form screen description's own parse of its resolution text into the current display's
  // list: the same rules, with the description's lines (its caller logs the text).
  void ParseDescriptionResolutions(const std::string& text, Description route);
  std::vector<ResolutionEntry> initial() const;  // counted entries only
  std::vector<ResolutionEntry> screen(int number) const;
  // The per-screen list as the older hosts' resolution commands number it: its first entries, as many
  // as its two screens count together, in the order sent.
  std::vector<ResolutionEntry> per_screen() const;
  // "W*H*M*S" of the first listed entry with this size; with `viewer_res` appended for Windows hosts of
  // build 7696 or later. Nothing when the list does not hold the size.
  std::optional<std::string> GetResolutionEntryText(int32_t width, int32_t height, int32_t host_os,
                                                    int32_t host_build, const std::string& viewer_res) const;
  void ResetForTesting();

 private:
  mutable std::mutex mu_;
  std::vector<ResolutionEntry> initial_, screens_;
  ResolutionCounts initial_counts_, screen_counts_;
};

}  // namespace viewer
