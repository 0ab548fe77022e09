#include "viewer/commands/helper_launcher.h"

#include "base/logger.h"
#include "viewer/app/helper_launch.h"

namespace viewer {
namespace {

class ProgramFolderLauncher final : public IHelperLauncher {
 public:
  explicit ProgramFolderLauncher(std::string folder) : folder_(std::move(folder)) {}
  bool LaunchHelper(const std::string& program, const std::vector<std::string>& args) override {
    if (folder_.empty() || folder_[0] != '/' || program.find('/') != std::string::npos) {
      base::WriteLog(1, "HELPER : %s not started: no absolute program folder", program.c_str());
      return false;
    }
    HelperStart start;
    start.program_folder = folder_;
    start.file_name = program;
    start.words = args;
    const HelperStartResult result = StartHelperProgram(start);
    base::WriteLog(1, "HELPER : %s %s", program.c_str(), result.started ? "started" : "could not be started");
    return result.started;
  }

 private:
  std::string folder_;
};

}  // namespace

std::shared_ptr<IHelperLauncher> MakeProgramFolderLauncher(std::string program_folder) {
  return std::make_shared<ProgramFolderLauncher>(std::move(program_folder));
}

}  // namespace viewer
