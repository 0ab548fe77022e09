#include "platform/automation/fake_automation.h"

#include <algorithm>

#include "base/text.h"

namespace platform::automation {
namespace {

class FakeElement final : public Element {
 public:
  FakeElement(FakeDesktop& desktop, FakeNode& node, FakeNode* parent, std::vector<std::string>* log)
      : desktop_(desktop), node_(node), parent_(parent), log_(log) {}

  std::u16string Name() override { return node_.name; }
  std::u16string HelpText() override { return node_.help_text; }
  std::u16string ItemStatus() override { return node_.item_status; }
  std::u16string AriaProperties() override { return node_.aria; }

  bool HasInvoke() override { return node_.invoke; }
  bool Invoke() override {
    Record("invoke");
    return true;
  }
  bool HasSelectionItem() override { return node_.selection_item; }
  bool Select() override {
    if (parent_) {
      for (auto& sibling : parent_->children) sibling.selected = false;
    }
    node_.selected = true;
    Record("select");
    return true;
  }
  std::optional<bool> IsSelected() override {
    if (!node_.selection_item) return std::nullopt;
    return node_.selected;
  }
  bool HasToggle() override { return node_.toggle; }
  std::optional<ToggleState> GetToggleState() override { return node_.toggle_state; }
  bool Toggle() override {
    if (node_.toggle_state) {
      node_.toggle_state = *node_.toggle_state == ToggleState::kOn ? ToggleState::kOff : ToggleState::kOn;
    }
    Record("toggle");
    return true;
  }
  std::optional<uint32_t> LegacyState() override { return node_.legacy_state; }
  std::optional<ElementList> GetSelection() override {
    if (!node_.selection_container) return std::nullopt;
    ElementList out;
    for (auto& child : node_.children) {
      if (child.selected) out.push_back(std::make_unique<FakeElement>(desktop_, child, &node_, log_));
    }
    return out;
  }

  FakeNode& node() { return node_; }

 private:
  void Record(const char* verb) {
    for (auto& child : node_.children) child.hidden = false;
    desktop_.Record(std::string(verb) + " " + base::WideToUtf8(node_.name), log_);
  }

  FakeDesktop& desktop_;
  FakeNode& node_;
  FakeNode* parent_;
  std::vector<std::string>* log_;
};

class FakeSession final : public Automation {
 public:
  FakeSession(FakeDesktop& desktop, std::vector<std::string>* log) : desktop_(desktop), log_(log) {}
  std::unique_ptr<Element> ForegroundRoot() override {
    FakeNode* root = desktop_.root();
    if (!root) return nullptr;
    return std::make_unique<FakeElement>(desktop_, *root, nullptr, log_);
  }
  std::optional<ElementList> FindAll(Element& root, std::optional<ControlKind> kind, size_t max_count) override {
    return desktop_.Find(static_cast<FakeElement&>(root).node(), kind, max_count, log_);
  }

 private:
  FakeDesktop& desktop_;
  std::vector<std::string>* log_;
};

void Walk(FakeDesktop& desktop, FakeNode& node, std::optional<ControlKind> kind, size_t max_count,
          std::vector<std::string>* log, ElementList& out) {
  for (auto& child : node.children) {
    if (max_count > 0 && out.size() >= max_count) return;
    if (child.hidden) continue;
    if (!kind || child.kind == kind) out.push_back(std::make_unique<FakeElement>(desktop, child, &node, log));
    Walk(desktop, child, kind, max_count, log, out);
  }
}

}  // namespace

FakeNode FakeButton(std::u16string name, ControlKind kind) {
  FakeNode n;
  n.kind = kind;
  n.name = std::move(name);
  n.invoke = true;
  return n;
}

FakeNode FakeTab(std::u16string name) {
  FakeNode n;
  n.kind = ControlKind::kTabItem;
  n.name = std::move(name);
  n.selection_item = true;
  return n;
}

FakeNode FakeListItem(std::u16string name, bool selected) {
  FakeNode n;
  n.kind = ControlKind::kListItem;
  n.name = std::move(name);
  n.selection_item = true;
  n.selected = selected;
  return n;
}

FakeNode FakeToggle(std::u16string name, std::optional<ToggleState> state, ControlKind kind) {
  FakeNode n;
  n.kind = kind;
  n.name = std::move(name);
  n.toggle = true;
  n.toggle_state = state;
  return n;
}

void FakeDesktop::SetForeground(FakeNode root) {
  std::lock_guard lock(mu_);
  root_ = std::move(root);
}

void FakeDesktop::ClearForeground() {
  std::lock_guard lock(mu_);
  root_.reset();
}

AutomationFactory FakeDesktop::Factory(std::vector<std::string>* log) {
  return [this, log]() -> std::unique_ptr<Automation> {
    CountSession();
    return std::make_unique<FakeSession>(*this, log);
  };
}

std::vector<std::string> FakeDesktop::activations() const {
  std::lock_guard lock(mu_);
  return activations_;
}

void FakeDesktop::Record(const std::string& what, std::vector<std::string>* log) {
  std::lock_guard lock(mu_);
  activations_.push_back(what);
  if (log) log->push_back(what);
}

std::optional<ElementList> FakeDesktop::Find(FakeNode& root, std::optional<ControlKind> kind, size_t max_count,
                                            std::vector<std::string>* log) {
  if (kind && failing_.count(*kind)) return std::nullopt;
  ElementList out;
  Walk(*this, root, kind, max_count, log, out);
  largest_search_ = std::max(largest_search_, out.size());
  return out;
}

}  // namespace platform::automation
