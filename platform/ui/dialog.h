#pragma once
// Dialogs built from templates, with their controls, run modal or modeless. The template structure
// carries what a dialog resource holds, so a parsed dialog template fills it field for field;
// positions and sizes are in dialog units, converted through the dialog font's base units.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

inline constexpr char kDialogClass[] = "#32770";

struct DialogItemTemplate {
  // A class name, or one of the predefined class numbers of resources: 0x80 button, 0x81 edit,
  // 0x82 static, 0x83 list box, 0x84 scroll bar, 0x85 combo box (the number wins when set).
  std::string window_class;
  uint16_t class_ordinal = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  std::string text;
  std::vector<uint8_t> creation_data;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;
  std::string window_class;  // empty: the dialog class
  std::string title;
  uint16_t point_size = 8;   // used with DS_SETFONT
  uint16_t weight = 400;
  bool italic = false;
  std::string font_face = "MS Shell Dlg";
  std::vector<DialogItemTemplate> items;
};

// The dialog class and the standard controls (BUTTON, STATIC, EDIT), for windows that make their own
// controls; registering again is harmless.
void RegisterDialogClasses();
HWND CreateDialogIndirectParam(void* instance, const DialogTemplate& tmpl, HWND owner, DLGPROC proc, LPARAM init);
// Disables the owner, runs the dialog's own loop until EndDialog, and returns its result (-1 when it
// could not be created). A WM_QUIT met in the loop is posted again for the caller's loop.
INT_PTR DialogBoxIndirectParam(void* instance, const DialogTemplate& tmpl, HWND owner, DLGPROC proc, LPARAM init);
bool EndDialog(HWND dialog, INT_PTR result);
// A stop request (the program was asked to end): every modal dialog of the process, on whatever thread
// it runs, ends as cancelled, and every later one returns IDCANCEL at once without showing. Nobody is
// there to answer a box while the program closes, and a box left up would hold its thread for ever.
void EndModalDialogsForStop();
bool ModalDialogsStopped();
// Dialogs show again (tests that stop and then go on in the same process).
void ResumeModalDialogsForTesting();
// Enter, Escape and Tab for the dialog; dispatches the message itself when it is the dialog's.
bool IsDialogMessage(HWND dialog, MSG* msg);

bool SetDlgItemText(HWND dialog, int id, std::string_view text);
std::string GetDlgItemText(HWND dialog, int id);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
bool CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Dialog units to pixels for this dialog's font.
bool MapDialogRect(HWND dialog, RECT* rect);
// What a dialog made from `t` measures its units by: four horizontal units are `*bx` pixels, eight
// vertical ones `*by`; its controls draw their text in `DialogTextFont`.
void DialogBaseUnits(const DialogTemplate& t, int* bx, int* by);
struct Font;
Font DialogTextFont(const DialogTemplate& t);
// The font a standard control draws its text in (WM_SETFONT of a window that makes its own controls).
void SetControlFont(HWND control, const Font& font);

}  // namespace ui
