#pragma once
// A fake host end for the input tests: a real message handler on a recorded LAN socket, and the
// bytes it wrote split into messages 4 and 5 as hex.
#include <cstdio>
#include <string>
#include <vector>

#include "common/protocol/fake_channels.h"
#include "viewer/session/zav_msg_handler.h"

namespace zvtest {

struct RecordingHostLink {
  protocol::FakeByteStream lan;
  viewer::ZAVMsgHandler handler;
  RecordingHostLink() {
    handler.Init(nullptr);
    handler.SetLanSockets(&lan, nullptr);
  }
  // Every message written so far, each as spaced hex ("04 05 01 41 00 00 00 00 61"); key messages
  // are 9 bytes, pointer messages 7.
  std::vector<std::string> Messages() const {
    const protocol::Bytes b = lan.Sent();
    std::vector<std::string> out;
    size_t i = 0;
    while (i < b.size()) {
      const size_t n = b[i] == 4 ? 9 : b[i] == 5 ? 7 : b.size() - i;
      std::string s;
      for (size_t k = 0; k < n && i + k < b.size(); ++k) {
        char t[4];
        std::snprintf(t, sizeof t, "%02X", b[i + k]);
        if (!s.empty()) s += ' ';
        s += t;
      }
      out.push_back(s);
      i += n;
    }
    return out;
  }
};

}  // namespace zvtest
