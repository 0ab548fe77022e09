// A file's speed each way through a whole session on loopback, as a user moves it: the file-transfer
// viewer program on an Xvfb of its own, joined to a live session of the real host behind the
// session-service stand-in, its Download and Upload buttons pressed by xdotool. Each direction is timed
// from the press to the moment the whole file stands under its final name, with the host's settings as
// shipped (no lowered block pause). One line per direction:
//   filetransfer <download|upload> <MB> MB <seconds> s <MB/s> MB/s
//
//   zv_ft_viewer_session_bench [--megabytes N] [--content random|text]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "platform/ipc/ipc.h"
#include "tests/e2e/filetransfer/loopback_session_service.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/peers/session-service/viewer_client.h"

namespace {

namespace fs = std::filesystem;
constexpr char kKey[] = "ft-bench-key";

struct Geometry {
  long id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

std::vector<Geometry> Children(const std::string& window) {
  std::vector<Geometry> out;
  std::istringstream in(zvtest::RunCommand({"xwininfo", "-children", "-id", window}).out);
  static const std::regex kLine(R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+\s*$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, kLine)) continue;
    out.push_back({std::stol(m[1].str(), nullptr, 16), std::stoi(m[4].str()), std::stoi(m[5].str()),
                   std::stoi(m[2].str()), std::stoi(m[3].str())});
  }
  return out;
}

void Click(long window, int x, int y) {
  zvtest::RunCommand({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                      "click", "1"});
}

bool Whole(const std::string& path, size_t size) {
  std::error_code ec;
  return fs::file_size(path, ec) == size && !ec;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "ft bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 50;
  bool text = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--megabytes") megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    else if (a == "--content") text = std::string(argv[i + 1]) == "text";
  }
  const size_t size = megabytes * 1'000'000;
  zvtest::XvfbServer xvfb(1280, 800);
  if (!xvfb.ok()) return Fail("no Xvfb");
  setenv("DISPLAY", xvfb.display().c_str(), 1);  // for xdotool and xwininfo
  zvtest::TempDir dir;
  if (chdir(dir.path().c_str()) != 0) return Fail("no folder");
  // The host reads its settings in the folder it starts in: none given, its defaults hold.
  dir.Write("ZAVSettings.ini", "[Advanced Settings]\n");
  for (const char* d : {"prog", "data", "home", "hostside"}) fs::create_directories(dir.File(d));
  fs::copy_file(ZV_FT_VIEWER_BINARY, dir.File("prog/KVTFTViewer.exe"));
  fs::permissions(dir.File("prog/KVTFTViewer.exe"), fs::perms::owner_all);
  dir.Write("prog/Path.ini", "[Path]\npath=" + dir.File("data") + "/\n");
  std::string remote = "C:" + dir.File("hostside") + "\\";
  std::replace(remote.begin(), remote.end(), '/', '\\');
  const std::string prefix = "FTB" + std::to_string(getpid() % 100000);
  dir.Write("data/ZAVSettings.ini", "[General Settings]\nEventPrefix=" + prefix + "\n[Test]\nStartLocalFolder=" +
                                        dir.File("home") + "/\nStartRemoteFolder=" + remote + "\n");
  {
    std::mt19937 rng(5);
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = text ? "the quick brown fox jumps "[i % 26] : static_cast<char>(rng());
    zvtest::WriteFileBytes(dir.File("hostside/down.bin"), s);
    s[0] ^= 1;
    zvtest::WriteFileBytes(dir.File("home/up.bin"), s);
  }

  zvtest::LoopbackSessionService loopback(kKey, ZV_HOST_BINARY, 1280, 720);
  if (!loopback.service->Start()) return Fail("the session service did not start");
  const auto ports = loopback.service->bound_ports();
  session_service::testing::RawViewer session(ports.data, ports.usb, ports.sound);
  if (!session.SendInitialInformation() || session.Handshake(kKey) != 0) return Fail("no session");
  session.ReceiveLengthText();
  session.ReceiveLengthText();
  auto from_ft = platform::ipc::GetIpc().CreatePipeServer("\\\\.\\pipe\\" + prefix + "FTViewerClientPipe");
  if (!session.Send(protocol::Bytes{14, 1})) return Fail("no announcement");

  auto b = [](const std::string& s) { return base::Base64Encode(s); };
  std::vector<std::string> args = {dir.File("prog/KVTFTViewer.exe"), b("127.0.0.1"), b(std::to_string(ports.data)),
                                   b("0"), b("1"), b("TOPIC00001"), b("HOSTMAC"), b("Host PC"), "ZVSECRET:FT_HOST_KEY",
                                   b("7.8.0.0"), b(""), b(""), "", b("relay.example"), b(""), b("")};
  zvtest::ChildOptions options;
  options.env = {{"DISPLAY", xvfb.display()}, {"HOME", dir.File("home")},
                 {"ZV_SECRET_FT_HOST_KEY", base::Base64Encode(kKey)}};
  zvtest::ChildProcess ft(args, options);
  std::string window;
  if (!zvtest::WaitUntil([&] {
        window = zvtest::RunCommand({"xdotool", "search", "--pid", std::to_string(ft.pid())}).out;
        return !window.empty();
      }, 60'000))
    return Fail("no window");
  window = window.substr(0, window.find('\n'));
  Geometry local, remote_list;
  std::vector<Geometry> buttons;
  if (!zvtest::WaitUntil([&] {
        std::vector<Geometry> lists;
        const auto kids = Children(window);
        for (const auto& k : kids) if (k.h > 150) lists.push_back(k);
        if (lists.size() != 2) return false;
        std::sort(lists.begin(), lists.end(), [](auto& x, auto& y) { return x.x < y.x; });
        local = lists[0];
        remote_list = lists[1];
        buttons.clear();
        for (const auto& k : kids)
          if (k.x > local.x + local.w && k.x + k.w < remote_list.x && k.h > 15 && k.h < 40) buttons.push_back(k);
        std::sort(buttons.begin(), buttons.end(), [](auto& x, auto& y) { return x.y < y.y; });
        return buttons.size() >= 2;
      }, 30'000))
    return Fail("no panes");
  // Both counts read "1 File, ...": "[ .. ]" and down.bin on the right, "[ .. ]" and up.bin on the left.
  auto counted = [&](const std::string& count, size_t times) {
    return zvtest::WaitUntil([&] {
      const std::string kids = zvtest::RunCommand({"xwininfo", "-children", "-id", window}).out;
      size_t n = 0;
      for (auto at = kids.find(count); at != std::string::npos; at = kids.find(count, at + 1)) ++n;
      return n == times && kids.find("hostside") != std::string::npos;
    }, 60'000);
  };
  if (!counted("\"1 File, ", 2)) return Fail("the folders were not listed");

  auto timed = [&](const char* what, const Geometry& list, int row, const Geometry& button, const std::string& target) {
    Click(list.id, 40, 18 + row * 18 + 9);
    const auto start = std::chrono::steady_clock::now();
    Click(button.id, button.w / 2, button.h / 2);
    if (!zvtest::WaitUntil([&] { return Whole(target, size); }, 1'800'000)) return false;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("filetransfer %s %zu MB %.2f s %.2f MB/s\n", what, megabytes, s, static_cast<double>(megabytes) / s);
    std::fflush(stdout);
    return true;
  };
  if (!timed("download", remote_list, 1, buttons[1], dir.File("home/down.bin"))) return Fail("the download did not end");
  // The batch ends with the local folder listed again: up.bin is then the third row (down.bin, up.bin).
  if (!counted("\"2 Files, ", 1)) return Fail("the local folder was not listed again");
  if (!timed("upload", local, 2, buttons[0], dir.File("hostside/up.bin"))) return Fail("the upload did not end");

  ft.Stop();
  loopback.service->Stop();
  zvtest::WaitUntil([&] { return loopback.starter.hosts_running() == 0; }, 30'000);
  return 0;
}
