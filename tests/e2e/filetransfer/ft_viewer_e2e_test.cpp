// The file-transfer viewer program in a live session: started with the words a session gives it, it
// joins the session the viewer announced, shows its two-pane window (found by _NET_WM_PID), moves a
// file each way when its buttons are pressed, tells the session when it loses the host, and closes
// when the session says its connection closed. Screenshots of the window go beside the test's log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "base/base64.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/monitor_text_describer.h"
#include "peers/session-service/session_service.h"
#include "platform/display/fake_display.h"
#include "platform/ipc/ipc.h"
#include "tests/e2e/filetransfer/loopback_session_service.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/unit/peers/session-service/viewer_client.h"
// Last: its macros would rename words of the headers above.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using session_service::testing::RawViewer;

constexpr char kKey[] = "ftv-e2e-key";

std::string Sha256(const std::string& path) { return zvtest::RunCommand({"sha256sum", path}).out.substr(0, 64); }

void WriteRandom(const std::string& path, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  zvtest::WriteFileBytes(path, s);
}

struct Geometry {
  long id = 0;
  int x = 0, y = 0, w = 0, h = 0;  // relative to the top-level window
  bool mapped = false;
};

// The window's children as xwininfo lists them: id, then size and place ("WxH+X+Y").
std::vector<Geometry> Children(const std::string& window) {
  std::vector<Geometry> out;
  std::istringstream in(zvtest::RunCommand({"xwininfo", "-children", "-id", window}).out);
  static const std::regex kLine(R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+\s*$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (!std::regex_match(line, m, kLine)) continue;
    Geometry g;
    g.id = std::stol(m[1].str(), nullptr, 16);
    g.w = std::stoi(m[2].str());
    g.h = std::stoi(m[3].str());
    g.x = std::stoi(m[4].str());
    g.y = std::stoi(m[5].str());
    out.push_back(g);
  }
  return out;
}

// A session as the viewer holds it, the file-transfer viewer started on it and its window up.
struct RunningViewer {
  zvtest::LoopbackSessionService loopback{kKey, ZV_HOST_BINARY, 1280, 720};
  std::unique_ptr<RawViewer> session;
  std::unique_ptr<platform::ipc::PipeServer> from_ft;
  std::unique_ptr<zvtest::ChildProcess> ft;
  std::string window;
};

// The two lists (left to right) and the transfer buttons: those of one size in the middle column, top
// to bottom Upload, Download, Refresh, Abort.
struct Panes {
  Geometry local, remote;
  std::vector<Geometry> buttons;
};

class FTViewerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The host's settings: it has no path file, so they are in the product folder.
    zvtest::WriteFileBytes(zvtest::HostDataFolder(dir_) + "ZAVSettings.ini",
                           "[Advanced Settings]\nFileTransferBlockPauseMs=0\n");
    for (const char* d : {"prog", "data", "home", "hostside", "shots"}) fs::create_directories(dir_.File(d));
    fs::copy_file(ZV_FT_VIEWER_BINARY, dir_.File("prog/KVTFTViewer.exe"));
    fs::permissions(dir_.File("prog/KVTFTViewer.exe"), fs::perms::owner_all);
    dir_.Write("prog/Path.ini", "[Path]\npath=" + dir_.File("data") + "/\n");
    std::string remote = "C:" + dir_.File("hostside") + "\\";
    std::replace(remote.begin(), remote.end(), '/', '\\');
    prefix_ = "E2E" + std::to_string(getpid() % 100000);
    dir_.Write("data/ZAVSettings.ini", "[General Settings]\nEventPrefix=" + prefix_ + "\n[Test]\nStartLocalFolder=" +
                                           dir_.File("home") + "/\nStartRemoteFolder=" + remote + "\n");
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

  std::vector<std::string> Words(uint16_t port) const {
    auto b = [](const std::string& s) { return base::Base64Encode(s); };
    // The key travels as the session sends it: a marker here, the secret in the environment.
    return {b("127.0.0.1"), b(std::to_string(port)), b("0"), b("1"), b("TOPIC00001"), b("HOSTMAC"), b("Host PC"),
            "ZVSECRET:FT_HOST_KEY", b("7.8.0.0"), b(""), b(""), "", b("relay.example"), b(""), b("")};
  }

  void Shot(const std::string& name) {
    zvtest::RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                        std::to_string(xvfb_.width()) + "x" + std::to_string(xvfb_.height()), "-i",
                        xvfb_.display(), "-frames:v", "1", dir_.File("shots/" + name + ".png")});
    // Kept beside the test's log for a person to look at.
    const std::string keep = std::string(ZV_SHOTS_DIR) + "/" + name + ".png";
    fs::create_directories(ZV_SHOTS_DIR);
    fs::copy_file(dir_.File("shots/" + name + ".png"), keep, fs::copy_options::overwrite_existing);
  }

  void Start(RunningViewer& r, const std::string& output_file = "") {
    ASSERT_TRUE(r.loopback.service->Start());
    const auto ports = r.loopback.service->bound_ports();
    r.session = std::make_unique<RawViewer>(ports.data, ports.usb, ports.sound);
    ASSERT_TRUE(r.session->SendInitialInformation());
    ASSERT_EQ(r.session->Handshake(kKey), 0);
    r.session->ReceiveLengthText();
    r.session->ReceiveLengthText();
    ASSERT_NO_FATAL_FAILURE(Launch(r, output_file));
  }

  // The file-transfer viewer on the running session, as the session starts it.
  void Launch(RunningViewer& r, const std::string& output_file = "") {
    // The session's side of the pipes (a fresh one for each program), and its announcement.
    r.from_ft.reset();
    r.from_ft = platform::ipc::GetIpc().CreatePipeServer("\\\\.\\pipe\\" + prefix_ + "FTViewerClientPipe");
    ASSERT_TRUE(r.from_ft);
    ASSERT_TRUE(r.session->Send(protocol::Bytes{14, 1}));

    std::vector<std::string> argv = {dir_.File("prog/KVTFTViewer.exe")};
    for (auto& w : Words(r.loopback.service->bound_ports().data)) argv.push_back(w);
    zvtest::ChildOptions child_options;
    child_options.env = {{"DISPLAY", xvfb_.display()}, {"HOME", dir_.File("home")},
                         {"ZV_SECRET_FT_HOST_KEY", base::Base64Encode(kKey)}};
    child_options.output_file = output_file;
    r.ft = std::make_unique<zvtest::ChildProcess>(argv, child_options);
    ASSERT_TRUE(r.ft->ok());
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      r.window = zvtest::RunCommand({"xdotool", "search", "--pid", std::to_string(r.ft->pid())}).out;
      return !r.window.empty();
    }, 60'000)) << (output_file.empty() ? "" : zvtest::ReadFileBytes(output_file));
    r.window = r.window.substr(0, r.window.find('\n'));
  }

  // Waits for both lists to be up.
  Panes FindPanes(const std::string& window) {
    std::vector<Geometry> kids;
    Panes p;
    EXPECT_TRUE(zvtest::WaitUntil([&] {
      kids = Children(window);
      std::vector<Geometry> lists;
      for (const auto& k : kids) if (k.h > 150) lists.push_back(k);
      if (lists.size() != 2) return false;
      std::sort(lists.begin(), lists.end(), [](auto& a, auto& b) { return a.x < b.x; });
      p.local = lists[0];
      p.remote = lists[1];
      return true;
    }, 30'000)) << zvtest::RunCommand({"xwininfo", "-children", "-id", window}).out;
    for (const auto& k : kids)
      if (k.x > p.local.x + p.local.w && k.x + k.w < p.remote.x && k.h > 15 && k.h < 40) p.buttons.push_back(k);
    std::sort(p.buttons.begin(), p.buttons.end(), [](auto& a, auto& b) { return a.y < b.y; });
    return p;
  }

  zvtest::XvfbServer xvfb_{1280, 800};
  zvtest::TempDir dir_;
  char previous_[4096] = {};
  std::string prefix_;
};

void Click(long window, int x, int y, bool twice = false) {
  zvtest::RunCommand({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                      "click", "--repeat", twice ? "2" : "1", "--delay", "80", "1"});
}

TEST_F(FTViewerSession, MovesFilesBothWaysAndEndsWithTheSession) {
  WriteRandom(dir_.File("home/payload \xc3\xbc.bin"), 6'000'000, 7);
  WriteRandom(dir_.File("hostside/from host.bin"), 3'000'000, 9);

  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run, dir_.File("ftviewer.out")));
  const std::string log_path = dir_.File("data/KVTFTViewer.log");
  const Panes panes = FindPanes(run.window);
  const Geometry &local = panes.local, &remote = panes.remote;
  const std::vector<Geometry>& buttons = panes.buttons;
  ASSERT_GE(buttons.size(), 3u);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // let the remote listing of the test folder land
  Shot("ftviewer-listed");

  // Upload: the second local row (below "[ .. ]"), then Upload.
  Click(local.id, 40, 18 + 18 + 9);
  Click(buttons[0].id, buttons[0].w / 2, buttons[0].h / 2);
  const std::string uploaded = dir_.File("hostside/payload \xc3\xbc.bin");
  bool shot_during = false;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const bool partial = fs::exists(dir_.File("hostside/!KVTPFT-payload \xc3\xbc.bin")) ||
                         (fs::exists(uploaded) && fs::file_size(uploaded) < 3'000'000);
    if (!shot_during && partial) {
      Shot("ftviewer-uploading");
      shot_during = true;
    }
    return fs::exists(uploaded) && fs::file_size(uploaded) == 6'000'000;
  }, 180'000)) << zvtest::ReadFileBytes(log_path);
  EXPECT_EQ(Sha256(uploaded), Sha256(dir_.File("home/payload \xc3\xbc.bin")));
  Shot("ftviewer-uploaded");

  // Download: the host's file; the remote list after the upload holds "[ .. ]", "from host.bin" and the
  // upload (listing order is the host's): find the row by trying each until the file comes. A click
  // that lands while the upload's batch is still ending is lost, so the rows are tried twice.
  const std::string downloaded = dir_.File("home/from host.bin");
  for (int attempt = 0; attempt < 6 && !fs::exists(downloaded); ++attempt) {
    const int row = 1 + attempt % 3;
    Click(remote.id, 40, 18 + row * 18 + 9);
    Click(buttons[1].id, buttons[1].w / 2, buttons[1].h / 2);
    zvtest::WaitUntil([&] { return fs::exists(downloaded) && fs::file_size(downloaded) == 3'000'000; }, 20'000);
  }
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(downloaded) && fs::file_size(downloaded) == 3'000'000; }, 120'000))
      << zvtest::ReadFileBytes(log_path);
  EXPECT_EQ(Sha256(downloaded), Sha256(dir_.File("hostside/from host.bin")));
  // The batch's end lists the local folder again a moment after the file is whole.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  Shot("ftviewer-downloaded");

  // The session's connection closed: the program closes and says nothing more.
  auto to_ft = platform::ipc::GetIpc().ConnectPipe("\\\\.\\pipe\\" + prefix_ + "FTViewerServerPipe");
  ASSERT_TRUE(to_ft);
  ASSERT_GT(to_ft->Write("103|Connection Closed"), 0);
  EXPECT_EQ(run.ft->Wait(30'000), 0) << zvtest::ReadFileBytes(log_path);
  EXPECT_EQ(zvtest::RunCommand({"xdotool", "search", "--pid", std::to_string(run.ft->pid())}).out, "");
  EXPECT_FALSE(run.from_ft->Accept(500));

  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

}  // namespace

namespace {

// The host goes away under the program: it tells the session "105|network break down" and ends.
TEST_F(FTViewerSession, LosingTheHostIsToldToTheSession) {
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  // Its listing of the host's folder shows it joined.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("hostside") != std::string::npos;
  }, 60'000));

  run.session.reset();
  run.loopback.service->Stop();
  std::unique_ptr<platform::ipc::PipeConnection> told;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (told = run.from_ft->Accept(200)) != nullptr; }, 30'000));
  std::string message;
  ASSERT_EQ(told->Read(message, 10'000), 1);
  EXPECT_EQ(message, "105|network break down");
  EXPECT_EQ(run.ft->Wait(30'000), 0);
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

// Ended by the session's stop signal while the window is up: it closes as the user would, tells the
// session it closed and ends with 0.
TEST_F(FTViewerSession, AStopSignalClosesTheWindowAndTellsTheSession) {
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const std::string log_path = dir_.File("data/KVTFTViewer.log");
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("hostside") != std::string::npos;
  }, 60'000));

  ASSERT_TRUE(run.ft->Signal(SIGTERM));
  std::unique_ptr<platform::ipc::PipeConnection> told;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (told = run.from_ft->Accept(200)) != nullptr; }, 30'000))
      << zvtest::ReadFileBytes(log_path);
  std::string message;
  ASSERT_EQ(told->Read(message, 10'000), 1);
  EXPECT_EQ(message, "106|FT Closed");
  EXPECT_EQ(run.ft->Wait(30'000), 0);
  EXPECT_NE(zvtest::ReadFileBytes(log_path).find("FT : ended by signal 15"), std::string::npos)
      << zvtest::ReadFileBytes(log_path);
  run.session.reset();
  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

// With a probe target in its settings the program watches the host's reachability: an address that
// never answers ends the window with the engine's line.
TEST_F(FTViewerSession, AnUnreachableProbeTargetEndsTheWindow) {
  // 240.0.0.1 is reserved and never routed: nothing answers it.
  std::string remote = "C:" + dir_.File("hostside") + "\\";
  std::replace(remote.begin(), remote.end(), '/', '\\');
  dir_.Write("data/ZAVSettings.ini", "[General Settings]\nEventPrefix=" + prefix_ + "\nFTProbeTarget=240.0.0.1\n[Test]\n"
                                     "StartLocalFolder=" + dir_.File("home") + "/\nStartRemoteFolder=" + remote + "\n");
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const std::string log_path = dir_.File("data/KVTFTViewer.log");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !run.ft->running(); }, 60'000)) << zvtest::ReadFileBytes(log_path);
  EXPECT_NE(zvtest::ReadFileBytes(log_path).find("ZAV : FT : Connection Gone"), std::string::npos)
      << zvtest::ReadFileBytes(log_path);
  run.ft->Wait(30'000);
  run.session.reset();
  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

// Whether `upper` is stacked above `lower` among the root window's children.
bool StackedAbove(Display* d, Window upper, Window lower) {
  Window root_back = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &kids, &n)) return false;
  int up = -1, low = -1;
  for (unsigned i = 0; i < n; ++i) {  // bottom to top
    if (kids[i] == upper) up = static_cast<int>(i);
    if (kids[i] == lower) low = static_cast<int>(i);
  }
  if (kids) XFree(kids);
  return up >= 0 && low >= 0 && up > low;
}

// A window that came up over the file-transfer window while it worked is under it again once the
// transfer has ended and the window is restored.
TEST_F(FTViewerSession, TheWindowComesBackOnTopWhenATransferEnds) {
  constexpr size_t kSize = 8'000'000;  // seconds of upload: time to cover the window while it runs
  WriteRandom(dir_.File("home/big.bin"), kSize, 3);
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const Panes panes = FindPanes(run.window);
  ASSERT_GE(panes.buttons.size(), 3u);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("hostside") != std::string::npos;
  }, 60'000));
  Click(panes.local.id, 40, 18 + 18 + 9);  // the row below "[ .. ]"
  Click(panes.buttons[0].id, panes.buttons[0].w / 2, panes.buttons[0].h / 2);
  const std::string partial = dir_.File("hostside/!KVTPFT-big.bin"), uploaded = dir_.File("hostside/big.bin");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(partial); }, 60'000));

  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  const Window ft = static_cast<Window>(std::stoul(run.window));
  const Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 800, 0, 0, 0);
  XMapRaised(d, cover);
  XSync(d, False);
  const bool covered = StackedAbove(d, cover, ft);
  const bool whole = zvtest::WaitUntil([&] { return fs::exists(uploaded) && fs::file_size(uploaded) == kSize; }, 120'000);
  const bool on_top = whole && zvtest::WaitUntil([&] { return StackedAbove(d, ft, cover); }, 30'000);
  XDestroyWindow(d, cover);
  XCloseDisplay(d);
  EXPECT_TRUE(covered);
  EXPECT_TRUE(whole);
  EXPECT_TRUE(on_top);

  run.session.reset();
  run.loopback.service->Stop();
  run.ft->Wait(30'000);
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

// A folder with more entries than the list shows gets a scroll bar; its down arrow brings the last
// rows into view, and a row chosen there is the one that moves. The status box scrolls back too, the
// list's keys choose and open rows, and Shift+click chooses a run of rows.
TEST_F(FTViewerSession, ALongFolderScrollsByItsBar) {
  constexpr int kFiles = 40;
  char name[32];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    WriteRandom(dir_.File(std::string("home/") + name), 1000, static_cast<uint32_t>(i));
  }
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const Panes panes = FindPanes(run.window);
  ASSERT_GE(panes.buttons.size(), 3u);
  const Geometry& local = panes.local;
  // Rows under the header, inside the one-pixel border: "[ .. ]" and the files.
  const int visible = (local.h - 2 - 18) / 18;
  ASSERT_LT(visible, kFiles);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("hostside") != std::string::npos;
  }, 60'000));
  // More clicks on the down arrow than there are rows: the list stops at its last row.
  zvtest::RunCommand({"xdotool", "mousemove", "--window", std::to_string(local.id), std::to_string(local.w - 10),
                      std::to_string(local.h - 10), "click", "--repeat", std::to_string(kFiles + 5), "--delay", "30", "1"});
  Shot("ftviewer-scrolled");
  Click(local.id, 40, 18 + 9);
  Click(panes.buttons[0].id, panes.buttons[0].w / 2, panes.buttons[0].h / 2);
  // The first row shown is row (1 + kFiles) - visible: file number kFiles - visible.
  std::snprintf(name, sizeof name, "f%02d.bin", kFiles - visible);
  const std::string expected = dir_.File(std::string("hostside/") + name);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(expected) && fs::file_size(expected) == 1000; }, 60'000))
      << zvtest::ReadFileBytes(dir_.File("data/KVTFTViewer.log"));
  EXPECT_FALSE(fs::exists(dir_.File("hostside/f00.bin")));

  // The transfer's lines overfill the status box, which shows the newest; the wheel goes back to the
  // older ones and down again to the newest.
  // The batch ends with the host's folder listed again, the upload in it.
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("\"1 File, ") != std::string::npos;
  }, 30'000));
  Geometry status;
  for (const auto& k : Children(run.window))
    if (k.w > 2 * local.w && k.h > 40) status = k;
  ASSERT_NE(status.id, 0);
  auto picture = [&] {
    const auto grab = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-silent", "-id", std::to_string(status.id)}).out);
    return grab ? grab->pixels : std::vector<uint8_t>{};
  };
  auto wheel = [&](const char* button) {
    zvtest::RunCommand({"xdotool", "mousemove", "--window", std::to_string(status.id), "40", "20", "click", button});
  };
  std::vector<uint8_t> newest;
  ASSERT_TRUE(zvtest::WaitUntil([&] {  // the last lines drawn
    const std::vector<uint8_t> now = picture();
    return !now.empty() && std::exchange(newest, now) == now;
  }, 10'000));
  wheel("4");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return picture() != newest; }, 10'000));
  wheel("5");
  EXPECT_TRUE(zvtest::WaitUntil([&] { return picture() == newest; }, 10'000));

  // The keys: End and Up choose the last file but one, which moves; Home and Enter open "[ .. ]".
  auto keys = [&](std::vector<std::string> names) {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), names.begin(), names.end());
    zvtest::RunCommand(argv);
  };
  Click(local.id, 40, 18 + 9);
  keys({"End", "Up"});
  Click(panes.buttons[0].id, panes.buttons[0].w / 2, panes.buttons[0].h / 2);
  std::snprintf(name, sizeof name, "f%02d.bin", kFiles - 2);
  const std::string by_keys = dir_.File(std::string("hostside/") + name);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(by_keys) && fs::file_size(by_keys) == 1000; }, 60'000));
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("\"2 Files, ") != std::string::npos;
  }, 30'000));
  // A click and a Shift+click choose the rows between them: the first three files move together.
  Click(local.id, 40, 18 + 9);
  keys({"Home"});
  Click(local.id, 40, 18 + 18 + 9);
  zvtest::RunCommand({"xdotool", "keydown", "shift", "mousemove", "--window", std::to_string(local.id), "40",
                      std::to_string(18 + 3 * 18 + 9), "click", "1", "keyup", "shift"});
  Click(panes.buttons[0].id, panes.buttons[0].w / 2, panes.buttons[0].h / 2);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    for (const char* f : {"f00.bin", "f01.bin", "f02.bin"})
      if (!fs::exists(dir_.File(std::string("hostside/") + f)) || fs::file_size(dir_.File(std::string("hostside/") + f)) != 1000)
        return false;
    return true;
  }, 60'000));
  EXPECT_FALSE(fs::exists(dir_.File("hostside/f03.bin")));
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("\"5 Files, ") != std::string::npos;
  }, 30'000));
  Click(local.id, 40, 18 + 9);
  keys({"Home", "Return"});
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    const std::string kids = zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out;
    return kids.find("\"" + dir_.path() + "/\"") != std::string::npos;
  }, 30'000)) << zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out;

  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}


// A folder listed again keeps the user's place in it: Refresh keeps the chosen row chosen, and a
// transfer's end, which lists the receiving folder again, leaves the view where the user scrolled it
// (moved only to show what arrived), so the next click picks the row under the pointer.
TEST_F(FTViewerSession, AFolderListedAgainKeepsItsPlaceAndTheChosenRows) {
  constexpr int kFiles = 40;
  char name[32];
  for (int i = 0; i < kFiles; ++i) {
    std::snprintf(name, sizeof name, "f%02d.bin", i);
    WriteRandom(dir_.File(std::string("home/") + name), 1000, static_cast<uint32_t>(i));
  }
  WriteRandom(dir_.File("hostside/f39b.bin"), 1000, 77);  // lists after f39.bin
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const std::string log_path = dir_.File("data/KVTFTViewer.log");
  const Panes panes = FindPanes(run.window);
  ASSERT_GE(panes.buttons.size(), 3u);
  const Geometry &local = panes.local, &remote = panes.remote;
  const Geometry &upload = panes.buttons[0], &download = panes.buttons[1], &refresh = panes.buttons[2];
  const int visible = (local.h - 2 - 18) / 18;
  ASSERT_LT(visible + 3, kFiles);
  auto shown = [&](const std::string& text) {
    return zvtest::WaitUntil([&] {
      return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find(text) != std::string::npos;
    }, 60'000);
  };
  auto arrived = [&](const std::string& path) {
    return zvtest::WaitUntil([&] { return fs::exists(path) && fs::file_size(path) == 1000; }, 60'000);
  };
  ASSERT_TRUE(shown("\"1 File, "));
  // To the end of the local list; rows 0 ("[ .. ]") to kFiles, the last `visible` of them shown.
  zvtest::RunCommand({"xdotool", "mousemove", "--window", std::to_string(local.id), std::to_string(local.w - 10),
                      std::to_string(local.h - 10), "click", "--repeat", std::to_string(kFiles + 5), "--delay", "30", "1"});
  auto file_at = [&](int first_row, int position) {
    std::snprintf(name, sizeof name, "f%02d.bin", first_row + position - 1);
    return std::string(name);
  };
  const int first = kFiles + 1 - visible;
  Click(local.id, 40, 18 + 18 + 9);  // the second row shown
  Click(refresh.id, refresh.w / 2, refresh.h / 2);
  Shot("ftviewer-refreshed");
  Click(upload.id, upload.w / 2, upload.h / 2);
  const std::string chosen = file_at(first, 1);
  ASSERT_TRUE(arrived(dir_.File("hostside/" + chosen))) << "the row chosen before Refresh\n" << zvtest::ReadFileBytes(log_path);
  ASSERT_TRUE(shown("\"2 Files, "));

  // The host's f39b.bin comes down (host's rows: "[ .. ]", the upload, f39b.bin) and lists below the
  // last local row: the view moves on by that one row, no more.
  Click(remote.id, 40, 18 + 2 * 18 + 9);
  Click(download.id, download.w / 2, download.h / 2);
  ASSERT_TRUE(arrived(dir_.File("home/f39b.bin"))) << zvtest::ReadFileBytes(log_path);
  ASSERT_TRUE(shown("\"41 Files, "));
  Shot("ftviewer-after-download");
  Click(local.id, 40, 18 + 18 + 9);
  Click(upload.id, upload.w / 2, upload.h / 2);
  const std::string next = file_at(first + 1, 1);
  EXPECT_TRUE(arrived(dir_.File("hostside/" + next))) << "the row under the pointer\n" << zvtest::ReadFileBytes(log_path);
  EXPECT_FALSE(fs::exists(dir_.File("hostside/f00.bin")));

  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

}  // namespace

namespace {

bool Viewable(long window) {
  return zvtest::RunCommand({"xwininfo", "-id", std::to_string(window)}).out.find("IsViewable") != std::string::npos;
}

std::string FileText(const std::string& path) { return fs::exists(path) ? zvtest::ReadFileBytes(path) : std::string(); }

// Abort during a download: the host stops sending, the window says so and offers its buttons again,
// the partial stays under its receiving name and the next download of the file resumes from it.
TEST_F(FTViewerSession, AbortStopsADownloadAndLeavesAResumablePartial) {
  // Slow blocks, so that the press lands inside the file whatever the machine's speed.
  dir_.Write("ZAVSettings.ini", "[Advanced Settings]\nFileTransferBlockPauseMs=20\n");
  constexpr size_t kSize = 24'000'000;
  WriteRandom(dir_.File("hostside/big.bin"), kSize, 11);
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const std::string log_path = dir_.File("data/KVTFTViewer.log");
  const Panes panes = FindPanes(run.window);
  ASSERT_GE(panes.buttons.size(), 4u);
  const Geometry &remote = panes.remote, &download = panes.buttons[1], &abort = panes.buttons[3];
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("\"1 File, ") != std::string::npos;
  }, 60'000));

  const std::string partial = dir_.File("home/!KVTPFT-big.bin"), whole = dir_.File("home/big.bin");
  Click(remote.id, 40, 18 + 18 + 9);
  Click(download.id, download.w / 2, download.h / 2);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(partial) && fs::file_size(partial) >= 400'000; }, 120'000))
      << FileText(log_path);
  EXPECT_TRUE(Viewable(abort.id));
  Click(abort.id, abort.w / 2, abort.h / 2);
  ASSERT_TRUE(zvtest::WaitForFileText(log_path, "Transfer interrupted by user", 60'000)) << FileText(log_path);
  EXPECT_FALSE(fs::exists(whole));
  ASSERT_TRUE(fs::exists(partial));
  const auto kept = fs::file_size(partial);
  EXPECT_LT(kept, kSize);
  EXPECT_EQ(FileText(log_path).find("Transfer complete"), std::string::npos) << FileText(log_path);
  // The buttons are offered again; Abort goes until the next file moves.
  for (int i : {0, 1, 2}) EXPECT_TRUE(zvtest::WaitUntil([&] { return Viewable(panes.buttons[i].id); }, 10'000)) << i;
  EXPECT_FALSE(Viewable(abort.id));

  // The next download of the file takes the partial's blocks and ends whole.
  Click(remote.id, 40, 18 + 18 + 9);
  Click(download.id, download.w / 2, download.h / 2);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(whole) && fs::file_size(whole) == kSize; }, 300'000))
      << FileText(log_path);
  EXPECT_EQ(Sha256(whole), Sha256(dir_.File("hostside/big.bin")));
  EXPECT_FALSE(fs::exists(partial));

  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

}  // namespace

namespace {

// The program dies inside an upload; the one the user opens next on the same session is whole at once:
// it lists the host's side and its upload of the same file arrives (resumed from the host's partial).
TEST_F(FTViewerSession, AWindowReopenedAfterACrashMidUploadWorks) {
  constexpr size_t kSize = 40'000'000;
  WriteRandom(dir_.File("home/big.bin"), kSize, 13);
  RunningViewer run;
  ASSERT_NO_FATAL_FAILURE(Start(run));
  const std::string log_path = dir_.File("data/KVTFTViewer.log");
  {
    const Panes panes = FindPanes(run.window);
    ASSERT_GE(panes.buttons.size(), 1u);
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("hostside") != std::string::npos;
    }, 60'000));
    Click(panes.local.id, 40, 18 + 18 + 9);
    Click(panes.buttons[0].id, panes.buttons[0].w / 2, panes.buttons[0].h / 2);
    const std::string partial = dir_.File("hostside/!KVTPFT-big.bin");
    ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(partial) && fs::file_size(partial) >= 1'000'000; }, 120'000))
        << FileText(log_path);
    ASSERT_TRUE(run.ft->Signal(SIGKILL));
    run.ft->Wait(30'000);
  }
  EXPECT_FALSE(fs::exists(dir_.File("hostside/big.bin")));

  const size_t before = FileText(log_path).size();
  ASSERT_NO_FATAL_FAILURE(Launch(run));
  const Panes panes = FindPanes(run.window);
  ASSERT_GE(panes.buttons.size(), 1u);
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    return zvtest::RunCommand({"xwininfo", "-children", "-id", run.window}).out.find("hostside") != std::string::npos;
  }, 60'000)) << FileText(log_path).substr(before);
  Click(panes.local.id, 40, 18 + 18 + 9);
  Click(panes.buttons[0].id, panes.buttons[0].w / 2, panes.buttons[0].h / 2);
  const std::string uploaded = dir_.File("hostside/big.bin");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(uploaded) && fs::file_size(uploaded) == kSize; }, 300'000))
      << FileText(log_path).substr(before);
  EXPECT_EQ(Sha256(uploaded), Sha256(dir_.File("home/big.bin")));
  EXPECT_TRUE(zvtest::WaitForFileText(log_path, "successfully sent.", 30'000));

  run.loopback.service->Stop();
  zvtest::WaitUntil([&] { return run.loopback.starter.hosts_running() == 0; }, 30'000);
}

}  // namespace
