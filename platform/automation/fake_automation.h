#pragma once
// In-process automation for tests: an element tree that tests build, searched in tree order, with
// every activation recorded in order ("invoke Pen", "select Draw", "toggle Eraser").
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/automation/automation.h"

namespace platform::automation {

struct FakeNode {
  std::optional<ControlKind> kind;  // nothing: a plain container
  std::u16string name, help_text, item_status, aria;
  bool invoke = false;
  bool selection_item = false;
  bool selected = false;
  bool toggle = false;
  std::optional<ToggleState> toggle_state = ToggleState::kOff;  // nothing: unreadable
  std::optional<uint32_t> legacy_state;
  bool selection_container = false;  // its selection: the children marked selected
  // Left out of searches until an activation of its parent shows it (a tab's page, a menu's items).
  bool hidden = false;
  std::vector<FakeNode> children;

  FakeNode& Add(FakeNode child) {
    children.push_back(std::move(child));
    return children.back();
  }
};

// Controls as applications show them: a button that invokes, a tab and a list item that are
// selected, a toggle with its state.
FakeNode FakeButton(std::u16string name, ControlKind kind = ControlKind::kButton);
FakeNode FakeTab(std::u16string name);
FakeNode FakeListItem(std::u16string name, bool selected = false);
FakeNode FakeToggle(std::u16string name, std::optional<ToggleState> state, ControlKind kind = ControlKind::kButton);

class FakeDesktop {
 public:
  // The foreground window's tree; without one there is no foreground window.
  void SetForeground(FakeNode root);
  void ClearForeground();
  FakeNode* root() { return root_ ? &*root_ : nullptr; }
  // Searches for this kind fail.
  void FailSearchesOf(ControlKind kind) { failing_.insert(kind); }
  // Makes sessions on this desktop; `log`, when given, receives every activation.
  AutomationFactory Factory(std::vector<std::string>* log = nullptr);

  std::vector<std::string> activations() const;
  int sessions() const { return sessions_; }
  // The largest number of elements any search returned.
  size_t largest_search() const { return largest_search_; }

  void Record(const std::string& what, std::vector<std::string>* log);
  std::optional<ElementList> Find(FakeNode& root, std::optional<ControlKind> kind, size_t max_count,
                                  std::vector<std::string>* log);
  void CountSession() { ++sessions_; }

 private:
  mutable std::mutex mu_;
  std::optional<FakeNode> root_;
  std::set<ControlKind> failing_;
  std::vector<std::string> activations_;
  int sessions_ = 0;
  size_t largest_search_ = 0;
};

}  // namespace platform::automation
