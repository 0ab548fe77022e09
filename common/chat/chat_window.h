#pragma once
// What both chat windows do alike with their controls: the colours behind the texts, the input box's
// text, and the conversation's links that open when clicked.
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

namespace chat {

inline constexpr ui::COLORREF kChatBackground = ui::RGB(233, 242, 249);
inline constexpr ui::COLORREF kChatTypingColour = ui::RGB(22, 159, 98);

// The typed text of the dialog's input box, cut one short of the text buffer.
std::string InputText(ui::HWND dialog, int input_id);
// Makes the conversation control mark web addresses and report clicks on them.
void WatchLinks(ui::HWND conversation);
// For WM_NOTIFY: opens the link a left click landed on; false when the notice is not about a link.
bool OpenClickedLink(ui::LPARAM lp);
// For WM_CTLCOLOR*: the background for every control, the typing notice's colour for `typing_id`.
ui::INT_PTR ColourControl(ui::WPARAM wp, ui::LPARAM lp, int typing_id);

}  // namespace chat
