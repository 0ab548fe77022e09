#pragma once
// Screenshots: the current decoded picture (YUV 4:2:0) saved as a PNG file, on the user's Desktop or
// at the file path the launcher gives, and the saved path reported to the launcher (pipe message 2003).
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

#include "common/ffmpeg/ffmpeg_handles.h"

namespace viewer {

class PRINTSCREEN {
 public:
  static constexpr int kSavedPathMessage = 2003;

  struct Context {
    std::string host_section;          // the host's MAC id: its section of the settings file
    std::string launcher_path;         // PrintScreenFilePath of that section: the launcher's full path
    std::string desktop;               // the user's Desktop folder; empty when unknown
    std::string exe_dir;               // the viewer's folder
    std::string program_data;          // the common application-data folder
    std::string host_description;
    const AVFrame* frame = nullptr;    // the latest decoded picture
    std::tm local{};                   // now, local time
    // Sends pipe message 2003 (host description, saved path); null when there is no launcher pipe.
    std::function<void(const std::string& description, const std::string& path)> send_saved_path;
  };

  PRINTSCREEN();
  ~PRINTSCREEN();

  static std::string FileName(const std::tm& local);
  // base + "/TakeScreenShots/" + name, the folder created; empty on failure.
  static std::string GetDefaultScreenshotPath(const std::string& exe_dir, const std::string& program_data,
                                              const std::string& file_name);
  // BGRA rows as an 8-bit RGBA PNG; written under a temporary name and renamed, so a failure leaves no
  // file behind.
  static bool WritePngFile(const uint8_t* pixels, int width, int height, int stride, const std::string& path);

  // The saved path, or empty when nothing was saved. One request at a time.
  std::string TakeScreenshot(bool from_launcher, const Context& context);
  bool SaveScreenshot(const AVFrame& frame, std::string& path, const Context& context);

 private:
  std::mutex mu_;
  zvff::SwsPtr converter_;
  zvff::FramePtr bgra_;
};

}  // namespace viewer
