#pragma once
// The one video track of a host recording: what its sample entry and track boxes are built from.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct Mp4Track {
  uint32_t id = 1;
  uint32_t timescale = 2500;
  uint32_t duration_factor = 0;
  uint32_t width = 3840;
  uint32_t height = 2160;
  uint32_t pending_width = 1920;
  uint32_t pending_height = 1080;
  bool pending_size = false;
  std::string type = "video";
  std::vector<std::string> sps;
  std::vector<std::string> pps;
  std::vector<std::pair<uint32_t, uint32_t>> samples;  // (duration, size)

  void SetPendingSize(uint32_t w, uint32_t h) {
    pending_width = w;
    pending_height = h;
    pending_size = true;
  }

  void SetParameterSets(const std::string& sequence, const std::string& picture) {
    if (sps.empty()) sps.push_back(sequence); else sps[0] = sequence;
    if (pps.empty()) pps.push_back(picture); else pps[0] = picture;
    if (pending_size) {
      width = pending_width;
      height = pending_height;
      pending_size = false;
    }
  }
};

}  // namespace host
