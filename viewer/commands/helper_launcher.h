#pragma once
// How the commands start the product's helper programs: the program-folder launcher starts a helper
// from the viewer's own folder through the helper-launch code (absolute path, argument vector, never a
// shell); tests plug in their own.
#include <memory>
#include <string>
#include <vector>

namespace viewer {

class IHelperLauncher {
 public:
  virtual ~IHelperLauncher() = default;
  // Starts `program` (a file name in the viewer's folder) in the console user's session. True when
  // it was started.
  virtual bool LaunchHelper(const std::string& program, const std::vector<std::string>& args) = 0;
};

inline constexpr const char* kAdminConsentProgram = "ZAVAdminConsent.exe";

std::shared_ptr<IHelperLauncher> MakeProgramFolderLauncher(std::string program_folder);

}  // namespace viewer
