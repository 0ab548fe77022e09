#pragma once
// Which desktop input goes to. X has one desktop per display, but the service still announces the
// secure (Winlogon) desktop and the host still tells the service when the input desktop changes, so the
// desktops are kept as a model: the input desktop the system reports, and the one the receive thread
// last moved to.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view kDefaultDesktop = "Default";
inline constexpr std::string_view kWinlogonDesktop = "Winlogon";

class InputDesktopModel {
 public:
  struct Selection {
    bool switched = false;  // the thread moved to the input desktop
    bool winlogon = false;  // the input desktop is exactly "Winlogon"
  };

  // Follows the input desktop named `input`: nothing when the thread is on it already (names compared
  // ignoring case), otherwise the thread moves there.
  Selection SelectInput(std::string_view input);
  // The desktop state after a service switch notice or a pending shift (1 Winlogon, 2 Default).
  void ChangeDesktopState(std::string_view name);
  const std::string& thread_desktop() const { return thread_desktop_; }
  int desktop_state() const { return desktop_state_; }

 private:
  std::string thread_desktop_{kDefaultDesktop};
  int desktop_state_ = 2;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The 32-byte record of the input mailslot, read by the product's input helper while local input is
// blocked.
struct InputMailslotRecord {
  static constexpr size_t kSize = 32;
  static constexpr uint32_t kKeyboard = 1, kMouse = 2, kBlockOn = 4, kBlockOff = 5;
  static constexpr uint32_t kKeyUnicode = 4, kKeyUp = 2;

  static std::array<uint8_t, kSize> Block(bool on);
  static std::array<uint8_t, kSize> UnicodeKey(char16_t ch, bool down);
};

class IInputMailslot {
 public:
  virtual ~IInputMailslot() = default;
  // True when all 32 bytes were written (false when no reader is there).
  virtual bool Write(const std::array<uint8_t, InputMailslotRecord::kSize>& record) = 0;
};

}  // namespace host
