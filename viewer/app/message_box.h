#pragma once
// The few message boxes the process frame shows before any session window exists. The UI layer backs
// this with a real box; tests record what would have been shown.
#include <string_view>

namespace viewer {

class IMessageBox {
 public:
  virtual ~IMessageBox() = default;
  // A modal box without owner and with one OK button.
  virtual void ShowOk(std::string_view text, std::string_view caption) = 0;
};

}  // namespace viewer
