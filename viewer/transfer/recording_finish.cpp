#include "viewer/transfer/recording_finish.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fstream>

#include "base/logger.h"
#include "base/paths.h"
#include "platform/process/process.h"

namespace viewer {

using base::WriteLog;

namespace {

constexpr char kDebianFfmpeg[] = "/usr/bin/ffmpeg";

// The viewer's folder first, then the folders of PATH, as a program is looked for by name.
std::string FfmpegProgram(const FinishOptions& o) {
  if (!o.ffmpeg.empty()) return o.ffmpeg;
  const std::string beside = base::GetExeDirectory() + "/ffmpeg";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;  // a relative entry would follow the working folder
    const std::string candidate = std::string(dir) + "/ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return kDebianFfmpeg;
}

// Inserts a tag before the extension, so two recordings finishing at once never share a file.
std::string Unique(const std::string& name, const std::string& tag) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name + "." + tag : name.substr(0, dot) + "." + tag + name.substr(dot);
}

void Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0)
    WriteLog(1, "ZAVClientConnection : RECORDING: Deleted unicode file!");
  else
    WriteLog(1, "ZAVClientConnection : RECORDING: Error deleting unicode file: %s", path.c_str());
}

uint32_t Be32(const unsigned char* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

}  // namespace

FinishNames FinishNamesFor(int n) {
  if (n == 0) return {"outputfile.mp4", "outputfile_2.mp4", "file_list.txt"};
  const std::string d = std::to_string(n);
  return {"outputfile_mon" + d + ".mp4", "outputfile_2_mon" + d + ".mp4", "file_list" + d + ".txt"};
}

std::string ConcatListLine(const std::string& path) {
  std::string quoted;
  for (char c : path) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return "file '" + quoted + "'\n";
}

bool IsWholeMp4(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  in.seekg(0);
  uint64_t at = 0;
  bool first = true, moov = false;
  while (at < size) {
    unsigned char head[16];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
    uint64_t box = Be32(head);
    const std::string type(reinterpret_cast<char*>(head) + 4, 4);
    if (box == 1) {
      if (!in.read(reinterpret_cast<char*>(head) + 8, 8)) return false;
      box = static_cast<uint64_t>(Be32(head + 8)) << 32 | Be32(head + 12);
    }
    if (box < 8 || at + box > size) return false;
    if (first && type != "ftyp") return false;
    first = false;
    moov = moov || type == "moov";
    at += box;
  }
  return moov && at == size;
}

Mp4WholePart WholePartOfFragmentedMp4(const std::string& path) {
  Mp4WholePart part;
  std::ifstream in(path, std::ios::binary);
  if (!in) return part;
  in.seekg(0, std::ios::end);
  part.size = static_cast<uint64_t>(in.tellg());
  part.readable = true;
  uint64_t at = 0;
  bool moov = false, mdat = false;
  while (at + 8 <= part.size) {
    unsigned char head[16];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(head), 8)) break;
    uint64_t box = Be32(head);
    const std::string type(reinterpret_cast<char*>(head) + 4, 4);
    if (box == 1) {
      if (at + 16 > part.size || !in.read(reinterpret_cast<char*>(head) + 8, 8)) break;
      box = static_cast<uint64_t>(Be32(head + 8)) << 32 | Be32(head + 12);
    } else if (box == 0) {
      box = part.size - at;  // the last box, up to the end
    }
    if (box < 8 || at + box > part.size) break;
    if (at == 0 && type != "ftyp") return part;
    at += box;
    if (type == "moof") continue;  // whole only with the media after it
    moov = moov || type == "moov";
    mdat = mdat || type == "mdat";
    part.end = at;
  }
  part.media = moov && mdat;
  return part;
}

bool RemuxRecordingFile(const std::string& recording, const std::string& folder, const FinishNames& names,
                        const FinishOptions& options) {
  static std::atomic<int> counter{0};
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const std::string placeholder = folder + Unique(names.placeholder, tag);
  const std::string output = folder + Unique(names.output, tag);
  const std::string list = folder + Unique(names.list, tag);

  if (FILE* f = std::fopen(placeholder.c_str(), "wb")) {
    std::fclose(f);
    WriteLog(1, "Empty MP4 file created at: %s", placeholder.c_str());
  } else {
    WriteLog(1, "Error creating empty file at: %s", placeholder.c_str());
  }
  {
    std::ofstream l(list, std::ios::binary | std::ios::trunc);
    if (!l) {
      WriteLog(1, "ZAVClientConnection : RECORDING: Could not create file list");
      ::unlink(placeholder.c_str());
      return false;
    }
    l << ConcatListLine(recording) << ConcatListLine(placeholder);
    l.close();
    if (!l) {
      // A full disk: a cut list would only make ffmpeg fail later.
      WriteLog(1, "ZAVClientConnection : RECORDING: Could not create file list");
      ::unlink(list.c_str());
      ::unlink(placeholder.c_str());
      return false;
    }
  }
  WriteLog(1, "tempOutputFile: %s", output.c_str());
  WriteLog(1, "fileList: %s", list.c_str());

  auto& processes = platform::process::GetProcesses();
  const std::string program = FfmpegProgram(options);
  platform::process::StartOptions start;
  start.hidden = true;
  const auto r = processes.Start(program, {"-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", list,
                                           "-c", "copy", "-f", "mp4", output},
                                 start);
  bool replaced = false;
  if (!r.started) {
    WriteLog(1, "ZAVClientConnection : RECORDING: CreateProcessW failed (%d)", errno);
  } else {
    WriteLog(1, "ZAVClientConnection : RECORDING: Waiting for pi.hProcess!");
    const auto exit = processes.WaitForExit(r.pid, options.timeout_ms);
    WriteLog(1, "ZAVClientConnection : RECORDING: Monitor: Got pi.hProcess!");
    if (!exit.ended) {
      WriteLog(1, "ZAVClientConnection : RECORDING: ffmpeg process timed out, terminating process.");
      processes.EndProcess(r.pid);
      processes.WaitForExit(r.pid, 5000);
    } else if (exit.code != 0) {
      WriteLog(1, "ZAVClientConnection : RECORDING: ffmpeg process exited with code %lu",
               static_cast<unsigned long>(exit.signal ? 128 + exit.signal : exit.code));
    } else if (!IsWholeMp4(output)) {
      WriteLog(1, "ZAVClientConnection : RECORDING: ffmpeg output is not a whole MP4 file: %s", output.c_str());
    } else if (std::rename(output.c_str(), recording.c_str()) == 0) {
      WriteLog(1, "File renamed successfully!");
      replaced = true;
    } else {
      WriteLog(1, "File renamed failed!");
    }
  }
  Remove(list);
  Remove(placeholder);
  struct stat st{};
  if (::lstat(output.c_str(), &st) == 0) ::unlink(output.c_str());
  return replaced;
}

}  // namespace viewer
