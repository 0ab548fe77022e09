#include "viewer/transfer/print_screen.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/logger.h"

namespace viewer {

using base::WriteLog;

namespace {

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

bool ContainsAt(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

}  // namespace

PRINTSCREEN::PRINTSCREEN() { WriteLog(1, "PRINTSCREEN : Created object."); }

PRINTSCREEN::~PRINTSCREEN() { WriteLog(1, "PRINTSCREEN : Closed resource : Final call."); }

std::string PRINTSCREEN::FileName(const std::tm& t) {
  char name[64];
  std::snprintf(name, sizeof name, "Screenshot_%04d-%02d-%02d_%02d-%02d-%02d.png", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

std::string PRINTSCREEN::GetDefaultScreenshotPath(const std::string& exe_dir, const std::string& program_data,
                                                  const std::string& file_name) {
  if (exe_dir.empty()) {
    WriteLog(1, "PRINTSCREEN : GetModuleFileName failed");
    return "";
  }
  std::string base;
  if (ContainsAt(exe_dir, "Temp") && (ContainsAt(exe_dir, "Zovizuvo") || ContainsAt(exe_dir, "Darezodove"))) {
    base = exe_dir;
  } else {
    if (program_data.empty()) {
      WriteLog(1, "PRINTSCREEN : ProgramData path not available");
      return "";
    }
    base = program_data + (ContainsAt(exe_dir, "Darezodove") && !ContainsAt(exe_dir, "Zovizuvo") ? "/Darezodove Viewer"
                                                                                                  : "/Zovizuvo");
    MakeFolder(base);
  }
  const std::string folder = base + "/TakeScreenShots";
  if (!MakeFolder(folder)) {
    WriteLog(1, "PRINTSCREEN : Failed to create directory (%s), error=%lu", folder.c_str(), static_cast<unsigned long>(errno));
    return "";
  }
  const std::string path = folder + "/" + file_name;
  WriteLog(1, "PRINTSCREEN: default path = %s", path.c_str());
  return path;
}

bool PRINTSCREEN::WritePngFile(const uint8_t* pixels, int width, int height, int stride, const std::string& path) {
  if (!pixels || path.empty() || width < 1 || height < 1 || stride < 1) return false;
  static std::atomic<int> counter{0};
  const std::string temp = path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  volatile bool ok = false;  // set after setjmp: must survive libpng's longjmp
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    // The rows as they are, 32-bit BGRA: libpng stores them as RGBA.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(stride) * y);
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  const bool written = std::fclose(f) == 0 && ok;
  if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

bool PRINTSCREEN::SaveScreenshot(const AVFrame& frame, std::string& path, const Context& context) {
  if (frame.format != AV_PIX_FMT_YUV420P) {
    WriteLog(1, "PRINTSCREEN : unknown format : %d", frame.format);
    return false;
  }
  if (!bgra_ || bgra_->width != frame.width || bgra_->height != frame.height) {
    bgra_.reset(av_frame_alloc());
    bgra_->format = AV_PIX_FMT_BGRA;
    bgra_->width = frame.width;
    bgra_->height = frame.height;
    if (av_frame_get_buffer(bgra_.get(), 32) < 0) {
      bgra_.reset();
      return false;
    }
  }
  converter_.reset(sws_getCachedContext(converter_.release(), frame.width, frame.height, AV_PIX_FMT_YUV420P, frame.width,
                                        frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!converter_) return false;
  sws_scale(converter_.get(), frame.data, frame.linesize, 0, frame.height, bgra_->data, bgra_->linesize);
  if (path.empty()) path = GetDefaultScreenshotPath(context.exe_dir, context.program_data, FileName(context.local));
  if (path.empty() || !WritePngFile(bgra_->data[0], frame.width, frame.height, bgra_->linesize[0], path)) {
    WriteLog(1, "PRINTSCREEN : Failed to write into file.");
    return false;
  }
  WriteLog(1, "PRINTSCREEN : Saved image successfully.");
  converter_.reset();
  bgra_.reset();
  return true;
}

std::string PRINTSCREEN::TakeScreenshot(bool from_launcher, const Context& c) {
  std::lock_guard<std::mutex> g(mu_);
  if (c.host_section.empty()) {
    WriteLog(1, "PRINTSCREEN : Unable to get path due to macid is empty.");
    return "";
  }
  std::string path;
  if (from_launcher) {
    path = c.launcher_path;  // empty: the default path
  } else if (!c.desktop.empty() && MakeFolder(c.desktop)) {
    path = c.desktop + "/" + FileName(c.local);
  }
  if (!c.frame) {
    WriteLog(1, "PRINTSCREEN : kvtmsghandler or decodesrcframe is empty.");
    return "";
  }
  if (!SaveScreenshot(*c.frame, path, c)) {
    WriteLog(1, "PRINTSCREEN : some issue during ffmpeg converstion.");
    return "";
  }
  if (c.send_saved_path)
    c.send_saved_path(c.host_description, path);
  else
    WriteLog(1, "PRINTSCREEN : due to pipe is null so failed to send saved path to suite.");
  return path;
}

}  // namespace viewer
