#pragma once
// Which pen-like tool the application in front has active (a label such as "Pen: Black, 0.5 mm"),
// so that the very same pen can be restored after the eraser; and the name tests the handlers use.
#include <cstdint>
#include <string>

#include "host/input/control_activation.h"

namespace host {

// Empty, or one of the generic tool words ("Pen", "Ink", "Marker" ...), ignoring case.
bool IsGenericToolName(std::u16string_view name);
bool IsHighlighterName(std::u16string_view name);
// GetElementLabel, replaced by the HelpText (else the ItemStatus) when it is only a generic word.
std::u16string GetToolLabel(Element& e);
std::u16string TrimWhitespace(std::u16string_view text);
// The text before the first state marker (" pressed=", " aria-" ...; exact case), trimmed.
std::u16string StripStateText(std::u16string_view text);
// Length in UTF-16 units, +100 for ":", +20 for ",", +30 for "mm", -80 for a generic word; -1 if empty.
int32_t ScoreToolName(std::u16string_view text);
bool IsPenToolName(std::u16string_view text);
bool IsValidWebPenName(std::u16string_view text);
// Selected, toggled on, pressed or checked, or described as such.
bool IsElementActive(Element& e);
// The best pen-like item selected in any selection container; the cache is changed only when found.
bool FindSelectedToolInContainers(Automation& automation, Element& root, std::u16string& cache);
// Opens "Draw" and stores the best active control whose description names one of `pen_names` in
// `cache`; failing that, the selection containers' and then any active pen-like control. Nothing
// found: the cache keeps its earlier name.
void CacheActivePenName(ControlActivation& ui, const NameList& pen_names, std::u16string& cache);

}  // namespace host
