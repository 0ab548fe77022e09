#pragma once
// Finishing a recording: the writer leaves a fragmented MP4; Debian's ffmpeg stream-copies it (concat
// demuxer) into a plain MP4 that every player seeks in, which then replaces the original. The original
// is replaced only by an output that ffmpeg made successfully; on any failure it stays as the writer
// left it (fragmented, playable) and only our temporary files go.
#include <cstdint>
#include <string>

namespace viewer {

struct FinishNames {
  std::string placeholder;  // "outputfile.mp4"
  std::string output;       // "outputfile_2.mp4"
  std::string list;         // "file_list.txt"
};

struct FinishOptions {
  std::string ffmpeg;               // empty: beside the viewer, else on PATH, else /usr/bin/ffmpeg
  int64_t timeout_ms = 300'000;
};

// The names of monitor `n` (1 to 5) in split view, or of the single view when `n` is 0.
FinishNames FinishNamesFor(int n);

// A path as one concat-list line: "file '" + path + "'" with each "'" written as '\''.
std::string ConcatListLine(const std::string& path);

// True when `path` is a whole MP4 file: top-level boxes that fill it exactly, "ftyp" first, a "moov".
bool IsWholeMp4(const std::string& path);

// How much of a fragmented MP4 is whole: its top-level boxes up to the first one cut short, less a
// fragment header whose media did not follow.
struct Mp4WholePart {
  bool readable = false;  // the file could be read
  uint64_t size = 0;      // the file's size
  uint64_t end = 0;       // where its whole part ends
  bool media = false;     // "ftyp" first, a "moov", and at least one whole fragment of media
};
Mp4WholePart WholePartOfFragmentedMp4(const std::string& path);

// Finishes `recording` in `folder` (with its trailing '/'). True when the original was replaced.
bool RemuxRecordingFile(const std::string& recording, const std::string& folder, const FinishNames& names,
                        const FinishOptions& options = {});

}  // namespace viewer
