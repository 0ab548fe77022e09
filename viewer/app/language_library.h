#pragma once
// The viewer's user-interface texts come from a resource-only language library beside the program,
// chosen by the user's UI language and read as a data file. Its strings 101 to 199 are copied once
// into a process-wide table that the rest of the viewer reads by number.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/lang/pe_resource_reader.h"
#include "viewer/app/message_box.h"
#include "viewer/app/ui_language.h"

namespace viewer {

inline constexpr uint16_t kFirstUiText = 101;
inline constexpr uint16_t kLastUiText = 199;
inline constexpr size_t kUiTextCount = kLastUiText - kFirstUiText + 1;
// Each text is read into a 1,024-unit buffer, so it keeps at most 1,023 units.
inline constexpr size_t kMaxUiTextUnits = 1023;
inline constexpr const char* kEnglishLibrary = "ZAVCoreViewer_en_EN.dll";

// Texts 101 to 199; an id outside the range, or a text the library lacks, reads as empty. Filled once at
// start-up while session threads may already read it, hence the lock.
class UiTextTable {
 public:
  std::u16string Text(uint16_t id) const;
  std::string TextUtf8(uint16_t id) const;
  void Set(uint16_t id, std::u16string text);
  void Clear();

 private:
  mutable std::mutex mu_;
  std::array<std::u16string, kUiTextCount> texts_;
};

struct LanguageLibraryContext {
  UiLanguage language;
  std::string program_folder;  // absolute; libraries are only taken from here
  IMessageBox* message_box = nullptr;
};

// Picks the library of `context.language`, loads it from the program folder and copies its texts into
// `table`. When that library is missing or unreadable it shows "Resource not loaded" and fills the
// table from the English library instead (empty when that is missing too). Returns the library whose
// texts the table holds, or null.
std::shared_ptr<const common::PeResourceReader> LoadLanguageLibraryInto(UiTextTable& table,
                                                                       const LanguageLibraryContext& context);

// The process-wide table and library. LoadLanguageLibrary runs once, with the environment's UI
// language and the program's own folder; later calls do nothing.
UiTextTable& GetUiTextTable();
void LoadLanguageLibrary(IMessageBox& message_box);
std::shared_ptr<const common::PeResourceReader> GetLanguageLibrary();

// The dialog template `dialog_id` of `module` in exactly the UI language, else in English (neutral);
// nothing when it has neither.
std::optional<std::vector<uint8_t>> LoadDialogTemplate(const common::PeResourceReader& module, uint16_t dialog_id,
                                                       UiLanguage language);
// The same in the process's UI language.
std::optional<std::vector<uint8_t>> LoadDialogTemplate(const common::PeResourceReader& module, uint16_t dialog_id);

}  // namespace viewer
