#include "platform/automation/atspi_automation.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/text.h"

// libatspi's own main loop, set while atspi_event_main runs (see InitAtspi).
extern "C" GMainLoop* atspi_main_loop;

namespace platform::automation {
namespace {

// Which AT-SPI roles each control kind stands for.
struct KindRoles {
  ControlKind kind;
  std::vector<AtspiRole> roles;
};
const std::vector<KindRoles>& RoleTable() {
  static const std::vector<KindRoles> table = {
      {ControlKind::kButton, {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON}},
      {ControlKind::kHyperlink, {ATSPI_ROLE_LINK}},
      {ControlKind::kListItem, {ATSPI_ROLE_LIST_ITEM}},
      {ControlKind::kMenuItem, {ATSPI_ROLE_MENU_ITEM, ATSPI_ROLE_CHECK_MENU_ITEM, ATSPI_ROLE_RADIO_MENU_ITEM, ATSPI_ROLE_MENU}},
      {ControlKind::kRadioButton, {ATSPI_ROLE_RADIO_BUTTON}},
      {ControlKind::kTabItem, {ATSPI_ROLE_PAGE_TAB}},
      {ControlKind::kCustom, {ATSPI_ROLE_UNKNOWN, ATSPI_ROLE_EXTENDED}},
      {ControlKind::kSplitButton, {ATSPI_ROLE_PUSH_BUTTON_MENU}},
  };
  return table;
}

const std::vector<AtspiRole>* RolesOf(ControlKind kind) {
  for (const auto& row : RoleTable()) {
    if (row.kind == kind) return &row.roles;
  }
  return nullptr;
}

// Roles whose action flips a checked or pressed state: they offer Toggle, not Invoke.
bool IsToggleRole(AtspiRole role) {
  return role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_CHECK_MENU_ITEM;
}

template <class T>
struct GObjectRef {
  T* p = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* raw) : p(raw) {}
  GObjectRef(GObjectRef&& o) noexcept : p(o.p) { o.p = nullptr; }
  GObjectRef& operator=(GObjectRef&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  explicit operator bool() const { return p != nullptr; }
};
using AccessibleRef = GObjectRef<AtspiAccessible>;

// True when the call succeeded; the error is freed either way.
bool Ok(GError* error) {
  if (!error) return true;
  g_error_free(error);
  return false;
}

std::u16string TakeText(gchar* text, GError* error) {
  std::u16string out;
  if (Ok(error) && text) out = base::Utf8ToWide(text);
  g_free(text);
  return out;
}

class AtspiElement final : public Element {
 public:
  explicit AtspiElement(AtspiAccessible* obj) : obj_(obj) {}  // takes the reference

  AtspiAccessible* get() const { return obj_.p; }

  std::u16string Name() override {
    GError* e = nullptr;
    gchar* s = atspi_accessible_get_name(obj_.p, &e);
    return TakeText(s, e);
  }
  std::u16string HelpText() override {
    GError* e = nullptr;
    gchar* s = atspi_accessible_get_description(obj_.p, &e);
    return TakeText(s, e);
  }
  // AT-SPI has no item status.
  std::u16string ItemStatus() override { return {}; }
  // The object attributes, as "name=value" pairs joined by ";" the way ARIA properties read.
  std::u16string AriaProperties() override {
    GError* e = nullptr;
    GArray* attrs = atspi_accessible_get_attributes_as_array(obj_.p, &e);
    std::string joined;
    if (Ok(e) && attrs) {
      for (guint i = 0; i < attrs->len; ++i) {
        std::string pair = g_array_index(attrs, gchar*, i);
        const size_t colon = pair.find(':');
        if (colon != std::string::npos) pair[colon] = '=';
        if (!joined.empty()) joined += ';';
        joined += pair;
        g_free(g_array_index(attrs, gchar*, i));
      }
    }
    if (attrs) g_array_free(attrs, TRUE);
    return base::Utf8ToWide(joined);
  }

  bool HasInvoke() override { return ActionCount() > 0 && !IsToggleKind(); }
  bool Invoke() override { return DoAction(); }

  bool HasSelectionItem() override {
    if (!HasState(ATSPI_STATE_SELECTABLE)) return false;
    AccessibleRef parent = Parent();
    if (!parent) return false;
    GObjectRef<AtspiSelection> selection(atspi_accessible_get_selection_iface(parent.p));
    return static_cast<bool>(selection);
  }
  bool Select() override {
    AccessibleRef parent = Parent();
    if (!parent) return false;
    GObjectRef<AtspiSelection> selection(atspi_accessible_get_selection_iface(parent.p));
    GError* e = nullptr;
    const gint index = atspi_accessible_get_index_in_parent(obj_.p, &e);
    if (!Ok(e) || index < 0 || !selection) return false;
    const gboolean done = atspi_selection_select_child(selection.p, index, &e);
    return Ok(e) && done;
  }
  std::optional<bool> IsSelected() override {
    GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(obj_.p));
    if (!states || !atspi_state_set_contains(states.p, ATSPI_STATE_SELECTABLE)) return std::nullopt;
    return atspi_state_set_contains(states.p, ATSPI_STATE_SELECTED) != FALSE;
  }

  bool HasToggle() override { return ActionCount() > 0 && IsToggleKind(); }
  std::optional<ToggleState> GetToggleState() override {
    GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(obj_.p));
    if (!states || atspi_state_set_is_empty(states.p)) return std::nullopt;
    if (atspi_state_set_contains(states.p, ATSPI_STATE_CHECKED) || atspi_state_set_contains(states.p, ATSPI_STATE_PRESSED)) {
      return ToggleState::kOn;
    }
    if (atspi_state_set_contains(states.p, ATSPI_STATE_INDETERMINATE)) return ToggleState::kIndeterminate;
    return ToggleState::kOff;
  }
  bool Toggle() override { return DoAction(); }

  std::optional<uint32_t> LegacyState() override {
    GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(obj_.p));
    if (!states) return std::nullopt;
    uint32_t bits = 0;
    if (atspi_state_set_contains(states.p, ATSPI_STATE_SELECTED)) bits |= kLegacyStateSelected;
    if (atspi_state_set_contains(states.p, ATSPI_STATE_PRESSED)) bits |= kLegacyStatePressed;
    if (atspi_state_set_contains(states.p, ATSPI_STATE_CHECKED)) bits |= kLegacyStateChecked;
    return bits;
  }

  std::optional<ElementList> GetSelection() override {
    GObjectRef<AtspiSelection> selection(atspi_accessible_get_selection_iface(obj_.p));
    if (!selection) return std::nullopt;
    GError* e = nullptr;
    const gint n = atspi_selection_get_n_selected_children(selection.p, &e);
    if (!Ok(e) || n < 0) return std::nullopt;
    ElementList out;
    for (gint i = 0; i < n; ++i) {
      AtspiAccessible* child = atspi_selection_get_selected_child(selection.p, i, &e);
      if (!Ok(e) || !child) continue;
      out.push_back(std::make_unique<AtspiElement>(child));
    }
    return out;
  }

 private:
  bool HasState(AtspiStateType state) {
    GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(obj_.p));
    return states && atspi_state_set_contains(states.p, state);
  }
  bool IsToggleKind() {
    GError* e = nullptr;
    const AtspiRole role = atspi_accessible_get_role(obj_.p, &e);
    if (Ok(e) && IsToggleRole(role)) return true;
    return HasState(ATSPI_STATE_CHECKABLE);
  }
  AccessibleRef Parent() {
    GError* e = nullptr;
    AtspiAccessible* parent = atspi_accessible_get_parent(obj_.p, &e);
    if (!Ok(e)) {
      if (parent) g_object_unref(parent);
      return {};
    }
    return AccessibleRef(parent);
  }
  gint ActionCount() {
    GObjectRef<AtspiAction> action(atspi_accessible_get_action_iface(obj_.p));
    if (!action) return 0;
    GError* e = nullptr;
    const gint n = atspi_action_get_n_actions(action.p, &e);
    return Ok(e) ? n : 0;
  }
  bool DoAction() {
    GObjectRef<AtspiAction> action(atspi_accessible_get_action_iface(obj_.p));
    if (!action) return false;
    GError* e = nullptr;
    const gboolean done = atspi_action_do_action(action.p, 0, &e);
    return Ok(e) && done;
  }

  AccessibleRef obj_;
};

// Depth-first, for applications whose objects offer no collection.
void Walk(AtspiAccessible* node, const std::vector<AtspiRole>* roles, size_t max_count, ElementList& out) {
  GError* e = nullptr;
  const gint n = atspi_accessible_get_child_count(node, &e);
  if (!Ok(e)) return;
  for (gint i = 0; i < n; ++i) {
    if (max_count > 0 && out.size() >= max_count) return;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &e);
    if (!Ok(e) || !child) continue;
    bool take = !roles;
    if (roles) {
      const AtspiRole role = atspi_accessible_get_role(child, &e);
      take = Ok(e) && std::find(roles->begin(), roles->end(), role) != roles->end();
    }
    AccessibleRef held(child);
    if (take) {
      g_object_ref(child);
      out.push_back(std::make_unique<AtspiElement>(child));
    }
    Walk(child, roles, max_count, out);
  }
}

class AtspiSession final : public Automation {
 public:
  explicit AtspiSession(ForegroundWindowLocator& locate) : locate_(locate) {}

  std::unique_ptr<Element> ForegroundRoot() override {
    const auto front = locate_ ? locate_() : std::nullopt;
    if (!front || front->pid <= 0) return nullptr;
    AccessibleRef desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    GError* e = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop.p, &e);
    if (!Ok(e)) return nullptr;
    for (gint i = 0; i < apps; ++i) {
      AccessibleRef app(atspi_accessible_get_child_at_index(desktop.p, i, &e));
      if (!Ok(e) || !app) continue;
      const guint pid = atspi_accessible_get_process_id(app.p, &e);
      if (!Ok(e) || static_cast<long>(pid) != front->pid) continue;
      // What the application shows now, not what an earlier session read.
      atspi_accessible_clear_cache(app.p);
      if (auto frame = FrameOf(app.p, front->title)) return frame;
    }
    return nullptr;
  }

  std::optional<ElementList> FindAll(Element& root, std::optional<ControlKind> kind, size_t max_count) override {
    AtspiAccessible* obj = static_cast<AtspiElement&>(root).get();
    const std::vector<AtspiRole>* roles = kind ? RolesOf(*kind) : nullptr;
    if (kind && !roles) return std::nullopt;
    GObjectRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(obj));
    ElementList out;
    if (!collection) {
      Walk(obj, roles, max_count, out);
      return out;
    }
    // One call per search: the application matches the roles itself.
    GArray* role_array = g_array_new(FALSE, FALSE, sizeof(gint));
    if (roles) {
      for (AtspiRole r : *roles) {
        const gint v = r;
        g_array_append_val(role_array, v);
      }
    }
    GObjectRef<AtspiMatchRule> rule(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                         role_array, roles ? ATSPI_Collection_MATCH_ANY : ATSPI_Collection_MATCH_ALL,
                                                         nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    g_array_free(role_array, TRUE);
    if (!rule) return std::nullopt;
    GError* e = nullptr;
    GArray* found = atspi_collection_get_matches(collection.p, rule.p, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                 static_cast<gint>(std::min<size_t>(max_count, G_MAXINT)), TRUE, &e);
    if (!Ok(e) || !found) {
      if (found) g_array_free(found, TRUE);
      return std::nullopt;
    }
    for (guint i = 0; i < found->len; ++i) {
      AtspiAccessible* item = g_array_index(found, AtspiAccessible*, i);
      if (item) out.push_back(std::make_unique<AtspiElement>(item));
    }
    g_array_free(found, TRUE);
    return out;
  }

 private:
  // The application's top-level window with the title; else its active one; else its first.
  static std::unique_ptr<Element> FrameOf(AtspiAccessible* app, const std::string& title) {
    GError* e = nullptr;
    const gint n = atspi_accessible_get_child_count(app, &e);
    if (!Ok(e)) return nullptr;
    std::vector<AccessibleRef> windows;
    for (gint i = 0; i < n; ++i) {
      AccessibleRef w(atspi_accessible_get_child_at_index(app, i, &e));
      if (Ok(e) && w) windows.push_back(std::move(w));
    }
    auto take = [](AccessibleRef& w) {
      g_object_ref(w.p);
      return std::make_unique<AtspiElement>(w.p);
    };
    for (auto& w : windows) {
      gchar* name = atspi_accessible_get_name(w.p, &e);
      const bool same = Ok(e) && name && title == name;
      g_free(name);
      if (same) return take(w);
    }
    for (auto& w : windows) {
      GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(w.p));
      if (states && atspi_state_set_contains(states.p, ATSPI_STATE_ACTIVE)) return take(w);
    }
    return windows.empty() ? nullptr : take(windows.front());
  }

  ForegroundWindowLocator& locate_;
};

std::once_flag g_init_once;
bool g_init_ok = false;

bool InitAtspi(int method_timeout_ms) {
  std::call_once(g_init_once, [method_timeout_ms] {
    // No direct connections to applications: one bus connection, one place for the time-out.
    setenv("ATSPI_DISABLE_P2P", "1", 0);
    const int r = atspi_init();
    g_init_ok = r == 0 || r == 1;
    if (!g_init_ok) return;
    // The library fills its object cache from an application's first answer, from inside the dispatch
    // of whatever call is waiting, and trusts that cache only while a main loop exists; without one it
    // asks again from there and deadlocks. A loop that is never run tells it to trust the cache, which
    // each session empties for its application (ForegroundRoot), so nothing read is older than the
    // session. The signals that would keep the cache current are not listened for: without a running
    // loop they would only pile up.
    atspi_main_loop = g_main_loop_new(nullptr, FALSE);
    if (DBusConnection* bus = atspi_get_a11y_bus()) {
      for (const char* rule : {"type='signal',interface='org.a11y.atspi.Cache',member='AddAccessible'",
                               "type='signal',interface='org.a11y.atspi.Cache',member='RemoveAccessible'",
                               "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
                               "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
                               "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'"}) {
        dbus_bus_remove_match(bus, rule, nullptr);
      }
    }
    atspi_set_timeout(method_timeout_ms, method_timeout_ms * 2);
  });
  return g_init_ok;
}

}  // namespace

AutomationFactory AtspiAutomationFactory(ForegroundWindowLocator locate, int method_timeout_ms) {
  auto shared = std::make_shared<ForegroundWindowLocator>(std::move(locate));
  return [shared, method_timeout_ms]() -> std::unique_ptr<Automation> {
    if (!InitAtspi(method_timeout_ms)) return nullptr;
    return std::make_unique<AtspiSession>(*shared);
  };
}

}  // namespace platform::automation
