#pragma once
// Reading and driving another program's controls, in the terms the host's drawing-tool switching
// speaks: control kinds by their automation ids, the Invoke, SelectionItem, Toggle and Selection
// patterns, and an element's texts. Backends: AtspiAutomation (the AT-SPI accessibility tree of the
// foreground window's process) and FakeAutomation (an element tree built by tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::automation {

// The automation ids of the control kinds the host searches for.
enum class ControlKind : int32_t {
  kButton = 50000,
  kHyperlink = 50005,
  kListItem = 50007,
  kMenuItem = 50011,
  kRadioButton = 50013,
  kTabItem = 50019,
  kCustom = 50025,
  kSplitButton = 50031,
};

enum class ToggleState { kOff, kOn, kIndeterminate };

// State bits of the legacy accessibility state that mean a control is active.
inline constexpr uint32_t kLegacyStateSelected = 0x2;
inline constexpr uint32_t kLegacyStatePressed = 0x8;
inline constexpr uint32_t kLegacyStateChecked = 0x10;

class Element {
 public:
  virtual ~Element() = default;

  // The element's current texts; empty when the read fails or gives no text.
  virtual std::u16string Name() = 0;
  virtual std::u16string HelpText() = 0;
  virtual std::u16string ItemStatus() = 0;
  virtual std::u16string AriaProperties() = 0;

  // Invoke pattern: whether offered, and the call (false when the call itself failed).
  virtual bool HasInvoke() = 0;
  virtual bool Invoke() = 0;
  // SelectionItem pattern.
  virtual bool HasSelectionItem() = 0;
  virtual bool Select() = 0;
  // Its IsSelected value; nothing when the element has no SelectionItem or the read fails.
  virtual std::optional<bool> IsSelected() = 0;
  // Toggle pattern; the state is nothing when it cannot be read.
  virtual bool HasToggle() = 0;
  virtual std::optional<ToggleState> GetToggleState() = 0;
  virtual bool Toggle() = 0;
  // Legacy accessibility state bits; nothing when unreadable.
  virtual std::optional<uint32_t> LegacyState() = 0;
  // Selection pattern (a container of selectable items): its selected items; nothing when the
  // element offers no Selection or the read fails.
  virtual std::optional<std::vector<std::unique_ptr<Element>>> GetSelection() = 0;
};

using ElementList = std::vector<std::unique_ptr<Element>>;

// One automation session: made for one switch step and released at its end, as nothing is kept
// between steps (the application in front may have changed).
class Automation {
 public:
  virtual ~Automation() = default;
  // The element of the foreground window; null when there is none or it cannot be reached.
  virtual std::unique_ptr<Element> ForegroundRoot() = 0;
  // Descendants of `root` in tree order, of `kind` or of any kind; at most `max_count` of them when
  // it is above 0. Nothing when the search fails.
  virtual std::optional<ElementList> FindAll(Element& root, std::optional<ControlKind> kind, size_t max_count) = 0;
};

// Makes an automation session; null when automation is not available.
using AutomationFactory = std::function<std::unique_ptr<Automation>()>;

}  // namespace platform::automation
