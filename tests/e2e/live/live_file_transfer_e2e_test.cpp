// File transfer a user starts in a whole session: the toolbar's File Transfer button opens the
// file-transfer viewer's window (found by _NET_WM_PID) beside the session, the program joins the
// session's host and lists both sides, and closing the viewer closes it in order (the viewer ends the
// program it started and tells it "103|Connection Closed").
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {
namespace {

// Hang guards stretch under ThreadSanitizer, as the preset's time limits do.
#ifdef __SANITIZE_THREAD__
constexpr int kSanitizerSlowdown = 4;
#else
constexpr int kSanitizerSlowdown = 1;
#endif


// The _NET_WM_PID of an X window, as text; empty when it has none.
std::string PidOfWindow(const std::string& display, const std::string& id) {
  const auto p = RunCommand({"xprop", "-display", display, "-id", id, "_NET_WM_PID"}).out;
  const auto eq = p.find("= ");
  return eq == std::string::npos ? std::string() : p.substr(eq + 2, p.find_first_of("\n ", eq + 2) - eq - 2);
}

// The session's frame, and the file-transfer viewer's window opened by a click on the toolbar's File
// Transfer button (Close, View, Utilities, Actions, File Transfer, left to right).
struct OpenedFileTransfer {
  WindowGeometry frame;
  std::string window, pid;
};
std::optional<OpenedFileTransfer> OpenFileTransferFromToolbar(const std::string& display) {
  std::optional<WindowGeometry> frame, bar;
  if (!WaitUntil([&] {
        const auto shown = FindWindowByName(display, LiveSession::kDisplayWindow);
        frame = shown ? TopLevelOf(display, shown->id) : std::nullopt;
        if (!frame) return false;
        for (const WindowGeometry& g : WindowsAbove(display, shown->id))
          if (g.y == frame->y + 1 && g.x == frame->x + (frame->width - g.width) / 2 && g.height < 60) bar = g;
        return bar.has_value();
      }, 30'000))
    return std::nullopt;
  const auto buttons = ChildWindows(display, bar->id);
  if (buttons.size() < 5) return std::nullopt;
  const WindowGeometry& ft_button = buttons[4];
  if (!Xdotool(display, {"mousemove", std::to_string(ft_button.x + ft_button.width / 2),
                         std::to_string(ft_button.y + ft_button.height / 2), "click", "1"}))
    return std::nullopt;
  OpenedFileTransfer opened{*frame, {}, {}};
  if (!WaitUntil([&] {
        const auto found = RunCommand({"xdotool", "search", "--name", "^File Transfer - "});
        opened.window = found.out.substr(0, found.out.find('\n'));
        if (opened.window.empty()) return false;
        opened.pid = PidOfWindow(display, opened.window);
        return !opened.pid.empty();
      }, 60'000))
    return std::nullopt;
  return opened;
}

std::string ReadLog(const std::string& path) { return ReadFileBytes(path); }

// When the program's window does not come: its log, and where each of this session's copies of it
// stands (its state and the kernel wait it sleeps in), and the windows the display shows.
std::string OpenFailure(LiveSession& session, const std::string& display) {
  std::string out = session.LogsForFailure() + "\n--- KVTFTViewer.log\n" +
                    ReadLog(session.viewer_data() + "/KVTFTViewer.log") + "\n--- KVTFTViewer processes\n";
  const std::string bin = std::filesystem::weakly_canonical(session.viewer_data() + "/../bin").string();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto exe = std::filesystem::read_symlink(e.path() / "exe", ec);
    if (ec || exe.string().rfind(bin, 0) != 0) continue;
    std::string status = ReadFileBytes("/proc/" + pid + "/status");
    status = status.substr(0, status.find("\nTgid"));
    out += pid + " " + exe.string() + " wchan=" + ReadFileBytes("/proc/" + pid + "/wchan") + "\n" + status + "\n";
  }
  out += "--- named windows\n";
  const std::string tree = RunCommand({"xwininfo", "-display", display, "-root", "-tree"}).out;
  size_t at = 0;
  while (at < tree.size()) {
    const size_t end = std::min(tree.find('\n', at), tree.size());
    const std::string line = tree.substr(at, end - at);
    if (line.find(" \"") != std::string::npos && line.find("(has no name)") == std::string::npos) out += line + "\n";
    at = end + 1;
  }
  return out;
}

TEST(LiveFileTransfer, ToolbarButtonOpensTheFileTransferViewerWhichEndsWithTheSession) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "ffmpeg"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string bin = session.viewer_data() + "/../bin";
  ASSERT_FALSE(CopyProgram(std::string(HELPERS_DIR) + "/KVTFTViewer.exe", bin).empty());
  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(60'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  const std::string display = session.viewer_x().display();
  ::setenv("DISPLAY", display.c_str(), 1);

  // The program's window: its _NET_WM_PID names a process called KVTFTViewer.exe.
  const auto opened = OpenFileTransferFromToolbar(display);
  ASSERT_TRUE(opened) << OpenFailure(session, display);
  const WindowGeometry frame = opened->frame;
  const std::string window = opened->window, pid = opened->pid;
  EXPECT_EQ(ReadFileBytes("/proc/" + pid + "/comm"), "KVTFTViewer.exe\n");
  const std::string ft_log = session.viewer_data() + "/KVTFTViewer.log";
  // It lists the host's drive: its remote count text says what the folder holds.
  ASSERT_TRUE(WaitUntil([&] {
    int counts = 0;
    for (const WindowGeometry& g : ChildWindows(display, window)) {
      const std::string name = WindowName(display, g.id);
      if (name.find(" File") != std::string::npos && name.find(" Folder") != std::string::npos) ++counts;
    }
    return counts == 2;
  }, 60'000)) << session.LogsForFailure() << ReadLog(session.viewer_data() + "/KVTFTViewer.log");
  const std::string shot = std::string(SHOTS_DIR) + "/live-file-transfer.png";
  RunCommand({"mkdir", "-p", SHOTS_DIR});
  RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1", shot});
  const std::string viewer_log = session.ViewerLog();
  EXPECT_NE(viewer_log.find("FILE_TRANSFER : Launched successfully."), std::string::npos);
  // Its secrets did not travel on its command line.
  const std::string cmdline = ReadFileBytes("/proc/" + pid + "/cmdline");
  EXPECT_NE(cmdline.find("ZVSECRET:HostKey"), std::string::npos);

  // Closing the session: the viewer tells the program, which closes its window and ends.
  ASSERT_TRUE(AskWindowToClose(display, frame.id));
  ASSERT_TRUE(WaitUntil([&] { return ::access(("/proc/" + pid + "/comm").c_str(), F_OK) != 0; }, 60'000))
      << session.LogsForFailure();
  EXPECT_EQ(RunCommand({"xdotool", "search", "--name", "^File Transfer - "}).out, "");
  // The closing viewer ends the program it started and tells it the connection closed; the host the
  // closing ended may also drop the program's own connection first. Any way the program closes its
  // window in order (its log is written at its orderly end).
  const std::string log = ReadLog(ft_log);
  EXPECT_TRUE(log.find("FT : the session's connection closed") != std::string::npos ||
              log.find("FT : ended by signal 15") != std::string::npos ||
              log.find("FT : the host connection ended") != std::string::npos)
      << log;
}

// The session's connection is lost while the file-transfer viewer is open (the host's side stands
// still and the viewer's connection is cut: on the LAN every socket of the viewer's process, on the
// relay route its connections to the relay; the program's own connection stays): the viewer handles
// the disconnection, tells the program "103|Connection Closed", and the program closes its window for
// that, not for a lost host or a kill.
class LiveFileTransferSessionLoss : public ::testing::TestWithParam<bool> {
 protected:
  bool relay() const { return GetParam(); }
};

TEST_P(LiveFileTransferSessionLoss, LosingTheSessionsConnectionTellsTheFileTransferViewerWhichCloses) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xprop", "ss"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  // Cutting sockets by port is only safe where every port is this test's.
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "no private network to cut the session's sockets in";
  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string bin = session.viewer_data() + "/../bin";
  ASSERT_FALSE(CopyProgram(std::string(HELPERS_DIR) + "/KVTFTViewer.exe", bin).empty());
  if (relay()) {
    ASSERT_TRUE(session.StartRelay()) << session.LogsForFailure();
  }
  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(90'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  const std::string display = session.viewer_x().display();
  ::setenv("DISPLAY", display.c_str(), 1);

  const auto opened = OpenFileTransferFromToolbar(display);
  ASSERT_TRUE(opened) << OpenFailure(session, display);
  const WindowGeometry frame = opened->frame;
  const std::string window = opened->window, pid = opened->pid;
  ASSERT_EQ(ReadFileBytes("/proc/" + pid + "/comm"), "KVTFTViewer.exe\n");
  const std::string ft_log = session.viewer_data() + "/KVTFTViewer.log";
  auto failure = [&] { return session.LogsForFailure() + "\n--- KVTFTViewer.log\n" + ReadLog(ft_log); };
  // The program is in the session: the host listed its drive.
  ASSERT_TRUE(WaitUntil([&] {
    int counts = 0;
    for (const WindowGeometry& g : ChildWindows(display, window)) {
      const std::string name = WindowName(display, g.id);
      if (name.find(" File") != std::string::npos && name.find(" Folder") != std::string::npos) ++counts;
    }
    return counts == 2;
  }, 60'000)) << failure();
  const std::string viewer_pid = PidOfWindow(display, frame.id);
  ASSERT_FALSE(viewer_pid.empty());
  ASSERT_NE(viewer_pid, pid);

  // The host's side is frozen first: the service would otherwise end the live session as soon as the
  // viewer's side leaves, and the program would close for its lost host before the viewer could tell it.
  std::vector<pid_t> frozen = session.HostPids();
  frozen.push_back(session.service()->pid());
  struct Thaw {
    std::vector<pid_t>& pids;
    ~Thaw() {
      for (pid_t p : pids) ::kill(p, SIGCONT);
    }
  } thaw{frozen};
  for (pid_t p : frozen) ASSERT_EQ(::kill(p, SIGSTOP), 0);

  // The viewer's established sockets are reset (on the relay route those to the relay), found by its
  // pid; the program's are not. A listing line: receive and send queues, local and peer address, the
  // owning processes.
  const std::regex kOwned(R"(^\S+\s+\S+\s+\S+:(\d+)\s+\S+:(\d+)\s+users:.*pid=)" + viewer_pid + R"(,)");
  std::vector<std::string> ports;
  const std::string listing = RunCommand({"ss", "-tnpH", "state", "established"}).out;
  for (size_t at = 0; at < listing.size();) {
    const size_t end = std::min(listing.find('\n', at), listing.size());
    std::smatch m;
    const std::string line = listing.substr(at, end - at);
    if (std::regex_search(line, m, kOwned) && (!relay() || m[2].str() == std::to_string(session.relay_port())))
      ports.push_back(m[1].str());
    at = end + 1;
  }
  ASSERT_FALSE(ports.empty()) << listing;
  std::string cut;
  for (const std::string& port : ports)
    cut += RunCommand({"ss", "-K", "state", "established", "sport", "=", ":" + port}).out;

  // The program closes its window because the session told it so; it ends once the host's side,
  // which its own connection still reaches, moves again.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadLog(ft_log).find("FT : the session's connection closed") != std::string::npos &&
           RunCommand({"xdotool", "search", "--name", "^File Transfer - "}).out.empty();
  }, 60'000)) << "cut:\n" << cut << "of:\n" << listing << failure();
  for (pid_t p : frozen) ::kill(p, SIGCONT);
  // Ended and reaped by the viewer that started it (which runs on, reconnecting): gone, not a zombie.
  std::string stat;
  ASSERT_TRUE(WaitUntil([&] { return (stat = ReadFileBytes("/proc/" + pid + "/stat")).empty(); }, 60'000))
      << stat << failure();
  const std::string log = ReadLog(ft_log);
  EXPECT_NE(log.find("FT : the session's connection closed"), std::string::npos) << log;
  EXPECT_EQ(log.find("FT : the host connection ended"), std::string::npos) << log;
  EXPECT_EQ(log.find("FT : ended by signal"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Routes, LiveFileTransferSessionLoss, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Relay" : "Lan"; });

// The whole round on each route the session can take: a 50 MB file and a folder tree with non-ASCII
// names go each way through the program's window and compare equal by SHA-256; an upload aborted
// halfway leaves only the marked partial on the host and the next upload resumes it (the host receives
// fewer bytes than the file holds); closing the session closes the window. Screenshots of the window
// during each transfer go to live_shots/.
namespace fs = std::filesystem;

// Under ThreadSanitizer a quarter of it: the transfer runs about twenty times slower there, and a
// quarter still leaves the abort halfway and the resume to happen.
constexpr size_t kBigFile = 50u * 1000 * 1000 / kSanitizerSlowdown;

std::string Sha256(const std::string& path) { return RunCommand({"sha256sum", path}).out.substr(0, 64); }

void WriteRandom(const std::string& path, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  WriteFileBytes(path, s);
}

// Every regular file under `root` by its path below it, with its SHA-256.
std::map<std::string, std::string> TreeDigests(const std::string& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = Sha256(e.path().string());
  return out;
}

void MakeTree(const std::string& root, uint32_t seed) {
  fs::create_directories(root + "/\xc3\xbcnter Ordner \xe2\x82\xac/tief \xe6\x97\xa5\xe6\x9c\xac");
  WriteRandom(root + "/a \xc3\xa9t\xc3\xa9.bin", 300'000, seed);
  WriteRandom(root + "/\xc3\xbcnter Ordner \xe2\x82\xac/\xc3\xb1" "and\xc3\xba.txt", 40'000, seed + 1);
  WriteRandom(root + "/\xc3\xbcnter Ordner \xe2\x82\xac/tief \xe6\x97\xa5\xe6\x9c\xac/\xd0\xb6.dat", 1'200'000, seed + 2);
}

// What the host logged for its last finished upload: the bytes of the file, and how many of its
// blocks it kept from what it already had (the marked partial it resumed, or an earlier copy).
struct ReceivedUpload {
  long long bytes = -1, blocks_kept = -1;
};
ReceivedUpload LastReceivedUpload(const std::string& host_log) {
  static const std::regex kLine(R"(ZAV : FT : received (\d+) bytes, (\d+) blocks kept)");
  ReceivedUpload last;
  for (std::sregex_iterator it(host_log.begin(), host_log.end(), kLine), end; it != end; ++it)
    last = {std::stoll((*it)[1].str()), std::stoll((*it)[2].str())};
  return last;
}

class LiveFileTransferRoute : public ::testing::TestWithParam<bool> {
 protected:
  bool relay() const { return GetParam(); }
};

TEST_P(LiveFileTransferRoute, FilesAndTreesGoBothWaysAnAbortedUploadResumesAndTheSessionClosesTheWindow) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "ffmpeg", "sha256sum"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
  const std::string route = relay() ? "relay" : "lan";
  TempDir files;
  const std::string local = files.File("local"), remote = files.File("remote");
  fs::create_directories(local);
  fs::create_directories(remote);
  const std::string big_up = "big \xc3\xbc.bin", tree_up = "Ordner \xc3\xa9";
  const std::string big_down = "vom Host \xc3\x9f.bin", tree_down = "Dossier \xc3\xa7";
  WriteRandom(local + "/" + big_up, kBigFile, 11);
  MakeTree(local + "/" + tree_up, 21);
  WriteRandom(remote + "/" + big_down, kBigFile, 31);
  MakeTree(remote + "/" + tree_down, 41);

  LiveSession session(1024, 640);
  ASSERT_TRUE(session.displays_ok());
  const std::string bin = session.viewer_data() + "/../bin";
  ASSERT_FALSE(CopyProgram(std::string(HELPERS_DIR) + "/KVTFTViewer.exe", bin).empty());
  // The program starts in the test's folders ([Test] of its settings, read only by it).
  std::string remote_text = "C:" + remote + "/";
  std::replace(remote_text.begin(), remote_text.end(), '/', '\\');
  ASSERT_TRUE(session.SetViewerSetting("Test", "StartLocalFolder", local + "/"));
  ASSERT_TRUE(session.SetViewerSetting("Test", "StartRemoteFolder", remote_text));
  if (relay()) {
    ASSERT_TRUE(session.StartRelay());
  }
  ASSERT_TRUE(session.StartService()) << session.LogsForFailure();
  ASSERT_TRUE(session.StartViewer());
  ASSERT_GE(session.WaitForHostPicture(90'000), LiveSession::kSamePictureDb) << session.LogsForFailure();
  const std::string display = session.viewer_x().display();
  ::setenv("DISPLAY", display.c_str(), 1);

  const auto opened = OpenFileTransferFromToolbar(display);
  ASSERT_TRUE(opened) << OpenFailure(session, display);
  const WindowGeometry frame = opened->frame;
  const std::string window = opened->window, pid = opened->pid;
  EXPECT_EQ(ReadFileBytes("/proc/" + pid + "/comm"), "KVTFTViewer.exe\n");
  const std::string ft_log_path = session.viewer_data() + "/KVTFTViewer.log";
  auto failure = [&] { return session.LogsForFailure() + "\n--- KVTFTViewer.log\n" + ReadFileBytes(ft_log_path); };
  if (relay()) {
    ASSERT_TRUE(WaitUntil([&] { return ReadFileBytes(ft_log_path).find("through the relay") != std::string::npos; },
                          30'000)) << failure();
  }

  // The window's parts, by their texts and sizes: the two lists (the tall children, left and right),
  // the two count texts under them, and the buttons by name.
  auto parts = [&] { return ChildWindows(display, window); };
  auto named = [&](const std::string& name) -> std::optional<WindowGeometry> {
    for (const auto& g : parts())
      if (WindowName(display, g.id) == name) return g;
    return std::nullopt;
  };
  auto counts = [&](std::string& left, std::string& right) {
    std::vector<std::pair<int, std::string>> found;
    for (const auto& g : parts()) {
      const std::string n = WindowName(display, g.id);
      if (n.find(" File") != std::string::npos && n.find(" Folder") != std::string::npos) found.push_back({g.x, n});
    }
    if (found.size() != 2) return false;
    std::sort(found.begin(), found.end());
    left = found[0].second;
    right = found[1].second;
    return true;
  };
  std::string left_count, right_count;
  // Both folders listed: two entries here, two on the host.
  ASSERT_TRUE(WaitUntil([&] {
    return counts(left_count, right_count) && left_count == "1 File, 1 Folder" && right_count == "1 File, 1 Folder";
  }, 60'000)) << left_count << " | " << right_count << "\n" << failure();
  std::vector<WindowGeometry> lists;
  for (const auto& g : parts())
    if (g.height > 150) lists.push_back(g);
  ASSERT_EQ(lists.size(), 2u);
  const WindowGeometry local_list = lists[0], remote_list = lists[1];
  // A list's rows are 18 pixels under an 18-pixel header; rows are sorted by name, "[ .. ]" first.
  auto click_row = [&](const WindowGeometry& list, int row, bool add) {
    const std::string x = std::to_string(list.x + 40), y = std::to_string(list.y + 18 + row * 18 + 9);
    if (add) return Xdotool(display, {"mousemove", x, y, "keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    return Xdotool(display, {"mousemove", x, y, "click", "1"});
  };
  auto press = [&](const std::string& name) {
    const auto b = named(name);
    return b && Xdotool(display, {"mousemove", std::to_string(b->x + b->width / 2),
                                  std::to_string(b->y + b->height / 2), "click", "1"});
  };
  RunCommand({"mkdir", "-p", SHOTS_DIR});
  auto shot = [&](const std::string& name) {
    RunCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1",
                std::string(SHOTS_DIR) + "/ft-" + route + "-" + name + ".png"});
  };

  // 1. The big file up, aborted halfway: the host keeps only the marked partial.
  const std::string marked = remote + "/!KVTPFT-" + big_up;
  ASSERT_TRUE(click_row(local_list, 2, false));
  ASSERT_TRUE(press("Upload  >>"));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(marked) && fs::file_size(marked) >= kBigFile * 2 / 5; },
                        300'000 * kSanitizerSlowdown))
      << failure();
  shot("uploading");
  ASSERT_TRUE(WaitUntil([&] { return press("Abort"); }, 10'000)) << failure();
  // The abort has settled once the partial stops growing.
  uintmax_t partial = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const uintmax_t before = fs::exists(marked) ? fs::file_size(marked) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    partial = fs::exists(marked) ? fs::file_size(marked) : 0;
    return partial == before;
  }, 60'000));
  ASSERT_GT(partial, 0u) << failure();
  ASSERT_LT(partial, kBigFile);
  EXPECT_FALSE(fs::exists(remote + "/" + big_up)) << "a cut upload stands under its final name";
  shot("aborted");

  // 2. The same file again: the host resumes the partial and receives only what it lacks.
  ASSERT_TRUE(WaitUntil([&] { return named("Upload  >>").has_value() && !named("Abort").has_value(); }, 60'000));
  // Upload is pressed again only until the program has offered the file (its log says so), so a click
  // the window missed is made good and a running resume is never cut by a second offer.
  auto offers = [&] {
    const std::string log = ReadFileBytes(ft_log_path);
    size_t n = 0;
    for (size_t at = log.find("status : Sending File"); at != std::string::npos;
         at = log.find("status : Sending File", at + 1))
      ++n;
    return n;
  };
  auto resumed = [&] {
    return !fs::exists(marked) || fs::file_size(marked) != partial || fs::exists(remote + "/" + big_up);
  };
  const size_t offers_before = offers();
  ASSERT_TRUE(WaitUntil([&] {
    if (offers() > offers_before) return true;
    click_row(local_list, 2, false);
    press("Upload  >>");
    return WaitUntil([&] { return offers() > offers_before; }, 10'000 * kSanitizerSlowdown);
  }, 60'000 * kSanitizerSlowdown)) << failure();
  // The partial grows only after every block it already holds has been passed over as unchanged, one
  // timer tick a block: 20 MB took 15 s on a quiet machine, and a ThreadSanitizer build on a loaded one
  // had not got that far after a minute.
  ASSERT_TRUE(WaitUntil(resumed, 300'000 * kSanitizerSlowdown)) << failure();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(remote + "/" + big_up) && !fs::exists(marked); },
                        300'000 * kSanitizerSlowdown)) << failure();
  EXPECT_EQ(Sha256(remote + "/" + big_up), Sha256(local + "/" + big_up));
  // The blocks the partial held were kept, not sent again (8192-byte blocks; the last one the abort
  // cut short is sent again).
  const ReceivedUpload received = LastReceivedUpload(session.HostLog());
  RecordProperty("resumed_from", std::to_string(partial));
  RecordProperty("blocks_kept", std::to_string(received.blocks_kept));
  EXPECT_EQ(received.bytes, static_cast<long long>(kBigFile)) << session.HostLog();
  EXPECT_GE(received.blocks_kept, static_cast<long long>(partial / 8192) - 1)
      << "the upload started over instead of resuming";

  // 3. The tree up.
  ASSERT_TRUE(WaitUntil([&] { return counts(left_count, right_count) && right_count == "2 Files, 1 Folder"; },
                        60'000 * kSanitizerSlowdown))
      << right_count << "\n" << failure();
  const auto tree_digests = TreeDigests(local + "/" + tree_up);
  ASSERT_EQ(tree_digests.size(), 3u);
  ASSERT_TRUE(WaitUntil([&] {
    click_row(local_list, 1, false);
    press("Upload  >>");
    return WaitUntil([&] { return TreeDigests(remote + "/" + tree_up) == tree_digests; }, 60'000 * kSanitizerSlowdown);
  }, 240'000 * kSanitizerSlowdown)) << failure();

  // 4. The host's big file and tree down together: "[ .. ]", "Dossier ç", "Ordner é", "big ü.bin",
  // "vom Host ß.bin".
  ASSERT_TRUE(WaitUntil([&] { return counts(left_count, right_count) && right_count == "2 Files, 2 Folders"; },
                        60'000 * kSanitizerSlowdown))
      << right_count << "\n" << failure();
  const auto down_digests = TreeDigests(remote + "/" + tree_down);
  bool shot_down = false;
  ASSERT_TRUE(WaitUntil([&] {
    click_row(remote_list, 1, false);
    click_row(remote_list, 4, true);
    press("<<  Download");
    return WaitUntil([&] {
      const std::string f = local + "/" + big_down;
      const bool whole = fs::exists(f) && fs::file_size(f) == kBigFile;
      if (!shot_down && fs::exists(local + "/!KVTPFT-" + big_down)) {
        shot("downloading");
        shot_down = true;
      }
      return whole && TreeDigests(local + "/" + tree_down) == down_digests;
    }, 240'000 * kSanitizerSlowdown);
  }, 480'000 * kSanitizerSlowdown)) << failure();
  EXPECT_EQ(Sha256(local + "/" + big_down), Sha256(remote + "/" + big_down));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  shot("done");

  // 5. A double click opens a folder of the host's list below the folder shown, and "[ .. ]" goes
  // back; the path box (a child named by its text) shows where the list is. A double click the
  // window missed is made again, never one it took: the next would open a folder further down.
  auto open_row = [&](int row, const std::string& path) {
    const std::string x = std::to_string(remote_list.x + 40), y = std::to_string(remote_list.y + 18 + row * 18 + 9);
    return WaitUntil([&] {
      if (named(path)) return true;
      Xdotool(display, {"mousemove", x, y, "click", "--repeat", "2", "--delay", "80", "1"});
      return WaitUntil([&] { return named(path).has_value(); }, 15'000 * kSanitizerSlowdown);
    }, 60'000 * kSanitizerSlowdown);
  };
  ASSERT_TRUE(open_row(1, remote_text + tree_down + "\\")) << failure();
  shot("folder-opened");
  ASSERT_TRUE(open_row(0, remote_text)) << failure();

  // Closing the session closes the program's window in order.
  ASSERT_TRUE(AskWindowToClose(display, frame.id));
  ASSERT_TRUE(WaitUntil([&] { return ::access(("/proc/" + pid + "/comm").c_str(), F_OK) != 0; },
                        60'000 * kSanitizerSlowdown)) << failure();
  EXPECT_EQ(RunCommand({"xdotool", "search", "--name", "^File Transfer - "}).out, "");
  // The session tells the host it leaves before its close steps end the program, so on a slow machine
  // the host's end of the program's connection can come first; either way the program closed its window
  // in order (its log is written at its orderly end) and the session ran the step that ends it.
  const std::string log = ReadFileBytes(ft_log_path);
  EXPECT_TRUE(log.find("FT : the session's connection closed") != std::string::npos ||
              log.find("FT : ended by signal 15") != std::string::npos ||
              log.find("FT : the host connection ended") != std::string::npos)
      << log;
  EXPECT_TRUE(WaitUntil([&] { return session.ViewerLog().find("ZAV : D2V : Kill End") != std::string::npos; },
                        60'000 * kSanitizerSlowdown)) << failure();
}

INSTANTIATE_TEST_SUITE_P(Routes, LiveFileTransferRoute, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Relay" : "Lan"; });

}  // namespace
}  // namespace zvtest
