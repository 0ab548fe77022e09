#include "viewer/app/ui_message_box.h"

#include <cstdio>
#include <string>

#include "base/logger.h"
#include "platform/ui/ui_constants.h"

namespace viewer {

void UiMessageBox::ShowOk(std::string_view text, std::string_view caption) {
  ui::MessageBox(nullptr, text, caption, ui::MB_OK);
}

int UnattendedMessageBoxes::Show(ui::HWND, std::string_view text, std::string_view caption, ui::UINT type) {
  const std::string line = "MESSAGEBOX : " + std::string(caption) + " : " + std::string(text);
  std::fprintf(stderr, "%s\n", line.c_str());
  WriteLog(0, "%s", line.c_str());
  return ui::DefaultMessageBoxAnswer(type);
}

}  // namespace viewer
