#pragma once
// The edit controls' messages and notices, and the read-only rich-text control ("RichEdit20A", also
// registered as "RICHEDIT"): coloured runs of text in their own faces, appended at the end, with
// links found in the text and reported to the parent when clicked. Text is only ever added at the end;
// the user selects with the mouse (or Ctrl+A) and copies with Ctrl+C to the controls' clipboard, and
// a WS_VSCROLL control shows its vertical scroll bar.
#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

namespace ui {

inline constexpr char kRichEditClass[] = "RichEdit20A";

// Edit styles, messages and notices (the multi-line EDIT control takes the same ones).
inline constexpr DWORD ES_MULTILINE = 0x4, ES_AUTOVSCROLL = 0x40, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000;
inline constexpr UINT EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5,
                      EM_GETTEXTRANGE = 0x044B, EM_SETCHARFORMAT = 0x0444, EM_SETEVENTMASK = 0x0445,
                      EM_GETEVENTMASK = 0x043B, EM_AUTOURLDETECT = 0x045B, EM_EXGETSEL = 0x0434;
inline constexpr UINT EN_CHANGE = 0x0300, EN_LINK = 0x070B;
inline constexpr DWORD ENM_CHANGE = 0x1, ENM_LINK = 0x04000000;
inline constexpr WPARAM SCF_SELECTION = 0x1;
inline constexpr DWORD CFM_BOLD = 0x1, CFM_ITALIC = 0x2, CFM_FACE = 0x20000000, CFM_COLOR = 0x40000000,
                       CFM_SIZE = 0x80000000, CFE_BOLD = 0x1, CFE_ITALIC = 0x2;

struct CHARFORMAT {
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
  int yHeight = 0;  // twips
  COLORREF crTextColor = 0;
  std::string szFaceName;
};

struct CHARRANGE {
  int32_t cpMin = 0;  // character positions (code points) in the control's text
  int32_t cpMax = 0;
};

// EM_GETTEXTRANGE fills `text` (UTF-8) with the characters of `chrg`.
struct TEXTRANGE {
  CHARRANGE chrg;
  std::string text;
};

// The EN_LINK notice (WM_NOTIFY): the mouse message over the link and the link's characters.
struct ENLINK {
  NMHDR nmhdr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  CHARRANGE chrg;
};

// Registers the rich-text control's classes; registering again is harmless.
void RegisterRichEditClass();

// Sets the selection's (or the caret's) character format: colour, face and height in twips always,
// bold and italic when asked.
void SetSelectionCharFormat(HWND rich, bool bold, bool italic, int height, const char* face, COLORREF colour);

}  // namespace ui
