#include "viewer/app/language_library.h"

#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"
#include "common/lang/library_file.h"

namespace viewer {
namespace {

std::shared_ptr<const common::PeResourceReader> OpenLibrary(const std::string& folder, const std::string& name) {
  const std::string path = common::FindLibraryFile(folder, name);
  if (path.empty()) {
    WriteLog(0, "LANGUAGE : %s not found in %s", name.c_str(), folder.c_str());
    return nullptr;
  }
  std::string error;
  std::shared_ptr<const common::PeResourceReader> library = common::PeResourceReader::FromFile(path, &error);
  if (!library) WriteLog(0, "LANGUAGE : cannot read %s: %s", path.c_str(), error.c_str());
  return library;
}

}  // namespace

std::u16string UiTextTable::Text(uint16_t id) const {
  if (id < kFirstUiText || id > kLastUiText) return {};
  std::lock_guard<std::mutex> lock(mu_);
  return texts_[id - kFirstUiText];
}

std::string UiTextTable::TextUtf8(uint16_t id) const { return base::WideToUtf8(Text(id)); }

void UiTextTable::Set(uint16_t id, std::u16string text) {
  if (id < kFirstUiText || id > kLastUiText) return;
  if (text.size() > kMaxUiTextUnits) text.resize(kMaxUiTextUnits);
  std::lock_guard<std::mutex> lock(mu_);
  texts_[id - kFirstUiText] = std::move(text);
}

void UiTextTable::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& text : texts_) text.clear();
}

std::shared_ptr<const common::PeResourceReader> LoadLanguageLibraryInto(UiTextTable& table,
                                                                       const LanguageLibraryContext& context) {
  const UiLanguage& language = context.language;
  WriteLog(0, "LANGUAGE ID - %d %d", language.UiLanguagePrimary, language.UiLanguageSub);

  std::shared_ptr<const common::PeResourceReader> library;
  if (std::optional<std::string> name = LanguageLibraryFileName(language)) {
    library = OpenLibrary(context.program_folder, *name);
  } else {
    WriteLog(0, "LANGUAGE : no library for language %d", language.id());
  }
  if (!library) {
    if (context.message_box) context.message_box->ShowOk("Resource not loaded", "Error");
    // Only the English library ships with every installation; its texts beat empty menus.
    if (LanguageLibraryFileName(language) != kEnglishLibrary) library = OpenLibrary(context.program_folder, kEnglishLibrary);
    if (!library) return nullptr;
  }
  for (uint16_t id = kFirstUiText; id <= kLastUiText; ++id) {
    table.Set(id, library->LoadString(id, language.id()).value_or(std::u16string()));
  }
  return library;
}

namespace {
std::mutex g_library_mu;
std::shared_ptr<const common::PeResourceReader> g_library;
bool g_loaded = false;
}  // namespace

UiTextTable& GetUiTextTable() {
  static UiTextTable table;
  return table;
}

void LoadLanguageLibrary(IMessageBox& message_box) {
  std::lock_guard<std::mutex> lock(g_library_mu);
  if (g_loaded) return;
  g_loaded = true;
  g_library = LoadLanguageLibraryInto(GetUiTextTable(), {GetUiLanguage(), base::GetExeDirectory(), &message_box});
}

std::shared_ptr<const common::PeResourceReader> GetLanguageLibrary() {
  std::lock_guard<std::mutex> lock(g_library_mu);
  return g_library;
}

std::optional<std::vector<uint8_t>> LoadDialogTemplate(const common::PeResourceReader& module, uint16_t dialog_id,
                                                       UiLanguage language) {
  auto found = module.Find(common::kRtDialog, dialog_id, language.id());
  if (!found) found = module.Find(common::kRtDialog, dialog_id, common::kLangEnglishNeutral);
  if (!found) return std::nullopt;
  return std::vector<uint8_t>(found->data.begin(), found->data.end());
}

std::optional<std::vector<uint8_t>> LoadDialogTemplate(const common::PeResourceReader& module, uint16_t dialog_id) {
  return LoadDialogTemplate(module, dialog_id, GetUiLanguage());
}

}  // namespace viewer
