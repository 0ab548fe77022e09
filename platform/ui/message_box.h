#pragma once
// Message boxes go through a service: programs show real boxes (built as dialogs), tests script the
// answers and read what was shown.
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(HWND owner, std::string_view text, std::string_view caption, UINT type) = 0;
};

// The control of a shown box that holds its text, as in the system's boxes.
inline constexpr int kMessageBoxTextId = 0xFFFF;

// nullptr: boxes are shown as modal dialogs on the current backend.
void SetMessageBoxService(MessageBoxService* service);
int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type);

// The button a box of this type answers with when the user just confirms (Enter).
int DefaultMessageBoxAnswer(UINT type);

class ScriptedMessageBoxes final : public MessageBoxService {
 public:
  struct Shown {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
  };
  // Takes the lock: a box shown from a thread of its own has ended its write when the script goes.
  ~ScriptedMessageBoxes() override;
  void PushAnswer(int answer);
  std::vector<Shown> shown();
  // Answers in the order pushed; with none left, the box's default button.
  int Show(HWND owner, std::string_view text, std::string_view caption, UINT type) override;

 private:
  std::mutex mu_;
  std::deque<int> answers_;
  std::vector<Shown> shown_;
};

}  // namespace ui
