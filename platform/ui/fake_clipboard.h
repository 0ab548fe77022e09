#pragma once
// An in-process clipboard: what Set puts there Read gives back; a test plays another program with
// CopyFromOtherProgram, which reports the change as the real one does.
#include <algorithm>
#include <mutex>

#include "platform/ui/clipboard.h"

namespace ui {

class FakeClipboard final : public Clipboard {
 public:
  std::vector<ClipFormat> Formats() override {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ClipFormat> out;
    for (const auto& [f, bytes] : content_) out.push_back(f);
    for (ClipFormat f : delayed_) out.push_back(f);
    return out;
  }
  bool Read(ClipFormat format, std::vector<uint8_t>& out) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (auto it = content_.find(format); it != content_.end()) {
      out = it->second;
      return true;
    }
    if (std::find(delayed_.begin(), delayed_.end(), format) == delayed_.end() || !render_) return false;
    auto render = render_;
    lock.unlock();
    out = render(format);
    return true;
  }
  bool Set(const ClipboardContent& content, const std::vector<ClipFormat>& delayed, DelayedRender render) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (refuse_sets_) return false;
    content_ = content;
    delayed_ = delayed;
    render_ = std::move(render);
    ++sets_;
    return true;
  }
  bool Empty() override {
    std::lock_guard<std::mutex> lock(mu_);
    content_.clear();
    delayed_.clear();
    ++sets_;
    return true;
  }
  void SetChangeHandler(ChangeHandler handler) override {
    std::lock_guard<std::mutex> lock(mu_);
    handler_ = std::move(handler);
  }
  bool HearsOwnerChanges() const override { return hears_owner_changes_; }
  // Numbered as a registered format of Windows would be, from 0xC000.
  uint32_t FormatNumber(ClipFormat format) const override { return 0xC000 + static_cast<uint32_t>(format); }
  // Plays a clipboard another program holds: setting it fails and leaves what it had.
  void SetRefuseSets(bool refuse) {
    std::lock_guard<std::mutex> lock(mu_);
    refuse_sets_ = refuse;
  }
  // Plays a system that only offers polling of the owner.
  void SetHearsOwnerChanges(bool hears) { hears_owner_changes_ = hears; }

  void CopyFromOtherProgram(const ClipboardContent& content) {
    ChangeHandler h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      content_ = content;
      delayed_.clear();
      h = handler_;
    }
    if (h) h();
  }
  int sets() {
    std::lock_guard<std::mutex> lock(mu_);
    return sets_;
  }

 private:
  std::mutex mu_;
  ClipboardContent content_;
  std::vector<ClipFormat> delayed_;
  DelayedRender render_;
  ChangeHandler handler_;
  int sets_ = 0;
  bool hears_owner_changes_ = true;
  bool refuse_sets_ = false;
};

}  // namespace ui
