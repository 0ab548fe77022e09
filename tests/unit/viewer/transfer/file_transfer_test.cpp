#include "viewer/transfer/file_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/listing_records.h"
#include "common/filetransfer/transfer_names.h"
#include "file_transfer_fakes.h"
#include "platform/net/fake_icmp_probe.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

using namespace filetransfer;
using testing::FakeLink;
using testing::FakeWindow;
using testing::Feed;
using testing::Hex;
using testing::Wire;
namespace fs = std::filesystem;

std::string Sha256(const std::string& path) {
  const auto r = zvtest::RunCommand({"sha256sum", path});
  return r.out.substr(0, 64);
}

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245 + 12345;
    // Half text-like, half noise, so both packet forms occur.
    s[i] = (i / 8192) % 2 ? static_cast<char>(seed >> 16) : static_cast<char>('a' + i % 7);
  }
  return s;
}

struct Engine {
  explicit Engine(int platform = 1, std::unique_ptr<platform::IcmpProbe> probe = nullptr, bool timer = false,
                  const std::string& settings = "") {
    FileTransferConfig c;
    if (!settings.empty()) {
      dir.Write("ZAVSettings.ini", settings);
      c.settings_path = dir.File("ZAVSettings.ini");
    }
    c.pace_with_timer = timer;
    c.platform = platform;
    c.print_folder = dir.File("data");
    c.temp_root = dir.File("tmp");
    c.probe = std::move(probe);
    fs::create_directories(dir.File("local"));
    fs::create_directories(dir.File("data"));
    fs::create_directories(dir.File("tmp"));
    ft = std::make_unique<FileTransfer>(link, window, clock, std::move(c));
    ft->panes().local_path = dir.File("local") + "/";
    ft->panes().remote_path = platform == 2 ? "/Users/me/" : "C:\\Share\\";
  }
  protocol::HostOs os() const {
    return ft->panes().remote_path.starts_with("/") ? protocol::HostOs::kMac : protocol::HostOs::kWindows;
  }
  void Host(const Bytes& wire) { Feed(*ft, window, wire, os()); }
  void Enable() {
    Host(Wire(MakeMessage(kStartReplyNew, 0, 1)));
    link.Take();
  }
  zvtest::TempDir dir;
  FakeLink link;
  FakeWindow window;
  base::FakeClock clock{1'000'000, true};
  std::unique_ptr<FileTransfer> ft;
};

// The host's side of one download: header, the viewer's answer, then packets chosen against the
// checksum list it got, then the end.
struct ScriptedDownload {
  std::string source;
  std::string remote = "C:\\Share\\report.bin";
  size_t packets_sent = 0, skipped = 0;
  std::vector<Bytes> viewer_answer;

  void Run(Engine& e, size_t stop_after_packets = SIZE_MAX) {
    Message h = MakeTextMessage(kFileHeader, 0, static_cast<uint32_t>(source.size()),
                                remote + ",03/01/2024 03:04");
    e.Host(Wire(h, 0));
    viewer_answer = e.link.Take();
    ChecksumCursor cursor;
    for (const auto& m : viewer_answer) {
      auto hdr = *FileTransferHeader::Parse(ByteView(m).subspan(1));
      if (hdr.content_type == kBlockChecksums) cursor = ChecksumCursor(Bytes(m.begin() + 13, m.end()));
    }
    for (size_t at = 0; at < source.size() && packets_sent < stop_after_packets; at += kBlockSize) {
      const size_t n = std::min(kBlockSize, source.size() - at);
      auto p = *EncodeBlock(ByteView(reinterpret_cast<const uint8_t*>(source.data()) + at, n), &cursor, true);
      Message m;
      m.header.content_type = kFilePacket;
      m.header.size = p.mode;
      m.header.length = p.length;
      m.body = p.data;
      if (p.mode == kUnchanged) ++skipped;
      e.Host(Wire(m));
      ++packets_sent;
    }
    if (packets_sent < stop_after_packets) e.Host(Wire(MakeMessage(kEndOfFile, 0, 0)));
  }
};

uint8_t ContentTypeOf(const Bytes& m) { return m.at(2); }

// A fault inside the handling of one message is caught and logged with the engine's own line, and the
// engine goes on with the next message.
TEST(FileTransferEngine, AFaultInsideOneMessageIsLoggedWithItsLineAndTheNextIsHandled) {
  zvtest::TempDir logs;
  base::LoggerConfig quiet;
  quiet.echo_stdout = false;
  base::CreateLoggerAt(logs.File("viewer.log"), quiet);
  Engine e;
  e.Enable();
  e.window.on_refresh = [] { throw std::runtime_error("drawing failed"); };
  e.Host(Wire(MakeMessage(kDirectoryPacket, kFolderCreateResult, 2)));
  e.window.on_refresh = nullptr;
  e.Host(Wire(MakeMessage(kDirectoryPacket, kFolderDeleteResult, 1)));
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Unable to delete the remote folder");
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(logs.File("viewer.log"));
  base::DestroyLoggerForTesting();
  EXPECT_NE(log.find(" in side catch block of process file transfer \r\n"), std::string::npos) << log;
}

TEST(FileTransferEngine, StartReplyEnablesAndAsksForDrives) {
  Engine e;
  e.ft->SendStart();
  EXPECT_EQ(Hex(e.link.Take().at(0)), "07" "0707" "0100" "00000000" "00000000");
  e.Host(Wire(MakeMessage(kStartReplyNew, 0, 1)));
  EXPECT_TRUE(e.ft->enabled());
  auto sent = e.link.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0]), "07" "0701" "0200" "00000000" "00000000");
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Ready");

  e.Host(Wire(MakeMessage(kStartReplyNew, 0, kFailed)));
  EXPECT_FALSE(e.ft->enabled());
  EXPECT_EQ(e.ft->panes().remote_path, "File Transfer is disabled on the remote computer");
  EXPECT_FALSE(e.ft->panes().enabled.at(kCtlRemoteList));
}

TEST(FileTransferEngine, OldProtocolStartReplySwitchesBlocksAndFraming) {
  Engine e;
  e.Host(Wire(MakeMessage(kAbort, 0, 1)));
  EXPECT_TRUE(e.ft->old_protocol());
  EXPECT_TRUE(e.link.old_);
  EXPECT_EQ(e.ft->block_size(), kOldBlockSize);
  EXPECT_TRUE(e.ft->enabled());
  e.link.Take();
  // Headers now come without their trailer; packets are acknowledged every 11th.
  std::string src = Pattern(4096 * 23, 5);
  e.ft->panes().remote.rows = {{"a.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kFileHeader, 0, static_cast<uint32_t>(src.size()), "C:\\a.bin")));
  EXPECT_EQ(Hex(e.link.Take().at(0)), Hex(Wire(MakeMessage(kFileHeader, 0, static_cast<uint32_t>(src.size())))));
  for (size_t at = 0; at < src.size(); at += 4096) {
    Message m = MakeMessage(kFilePacket, 0, kRaw, ByteView(reinterpret_cast<const uint8_t*>(src.data()) + at, 4096));
    e.Host(Wire(m));
  }
  auto acks = e.link.Take();
  ASSERT_EQ(acks.size(), 2u);  // after packets 11 and 22
  for (const auto& a : acks) EXPECT_EQ(Hex(a), "07" "0705" "0000" "00000000" "00000000");
  e.Host(Wire(MakeMessage(kEndOfFile, 0, 0)));
  EXPECT_EQ(zvtest::ReadFileBytes(e.dir.File("local/a.bin")), src);
}

TEST(FileTransferEngine, OldProtocolPacketAfterAFailureEndsTheFileAndStillCountsTowardsTheStop) {
  Engine e;
  e.Host(Wire(MakeMessage(kAbort, 0, 1)));
  e.link.Take();
  e.ft->panes().remote.rows = {{"a.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  e.Host(Wire(MakeTextMessage(kFileHeader, 0, 4096 * 20, "C:\\a.bin")));
  e.link.Take();
  for (int i = 0; i < 9; ++i) e.Host(Wire(MakeMessage(kFilePacket, 0, kRaw, Bytes(4096, 'a'))));
  e.Host(Wire(MakeMessage(kFilePacket, 0, kZlib, Bytes(100, 0xEE))));  // does not inflate
  EXPECT_TRUE(e.link.Take().empty());
  // The next packet ends the failed file and is the 11th: the host is told to stop.
  e.Host(Wire(MakeMessage(kFilePacket, 0, kRaw, Bytes(4096, 'a'))));
  const auto sent = e.link.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0]), "07" "0705" "0000" "ffffffff" "00000000");
  EXPECT_FALSE(fs::exists(e.dir.File("local/!KVTPFT-a.bin")));  // an old host cannot resume it
  EXPECT_FALSE(fs::exists(e.dir.File("local/a.bin")));
  EXPECT_FALSE(e.ft->download_running());
}

TEST(FileTransferEngine, DownloadIntoExistingCopySendsChecksumsFirstAndSkipsUnchangedBlocks) {
  Engine e;
  e.Enable();
  ScriptedDownload d;
  d.source = Pattern(8192 * 5 + 100, 7);
  // An older copy under the receiving name: blocks 0, 2 and 4 the same, 1 and 3 changed, and longer.
  std::string old = d.source;
  old[8192 + 3] ^= 1;
  old[3 * 8192 + 9] ^= 1;
  old += "trailing bytes the new file no longer has";
  e.dir.Write("local/!KVTPFT-report.bin", old);
  e.ft->panes().remote.rows = {{"report.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  auto req = e.link.Take();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(Hex(req[0]), Hex(Wire(MakeTextMessage(kDownloadRequest, 0, 1, "C:\\Share\\report.bin"))));
  d.Run(e);
  ASSERT_EQ(d.viewer_answer.size(), 2u);
  EXPECT_EQ(ContentTypeOf(d.viewer_answer[0]), kBlockChecksums);
  const auto list_header = *FileTransferHeader::Parse(ByteView(d.viewer_answer[0]).subspan(1));
  EXPECT_EQ(list_header.size, ChecksumListCapacity(old.size(), kBlockSize));
  EXPECT_EQ(list_header.length, 6u * 4);
  EXPECT_EQ(Hex(d.viewer_answer[1]), Hex(Wire(MakeMessage(kFileHeader, 0, static_cast<uint32_t>(d.source.size())))));
  EXPECT_EQ(d.skipped, 3u);
  EXPECT_FALSE(fs::exists(e.dir.File("local/!KVTPFT-report.bin")));
  e.dir.Write("source", d.source);
  EXPECT_EQ(Sha256(e.dir.File("local/report.bin")), Sha256(e.dir.File("source")));
  struct stat st{};
  ASSERT_EQ(::stat(e.dir.File("local/report.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1709262240);  // 03/01/2024 03:04 UTC
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Transfer complete");
}

TEST(FileTransferEngine, CutMidFileResumesFromThePartialInANewSession) {
  ScriptedDownload d;
  d.source = Pattern(8192 * 6 + 5, 11);
  zvtest::TempDir keep;
  std::string partial;
  {
    Engine e;
    e.Enable();
    e.ft->panes().remote.rows = {{"report.bin", "", "", 3}};
    e.ft->panes().remote.selected = {0};
    e.ft->StartDownloadBatch();
    e.link.Take();
    d.Run(e, 3);
    e.ft->OnSessionLost();
    EXPECT_EQ(e.window.ended, 1);
    partial = zvtest::ReadFileBytes(e.dir.File("local/!KVTPFT-report.bin"));
    EXPECT_EQ(partial, d.source.substr(0, 3 * 8192));
    // Nothing stands under the name the user asked for until the file is whole.
    EXPECT_FALSE(fs::exists(e.dir.File("local/report.bin")));
    keep.Write("partial", partial);
  }
  Engine e;
  e.Enable();
  e.dir.Write("local/!KVTPFT-report.bin", partial);
  e.ft->panes().remote.rows = {{"report.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  e.link.Take();
  ScriptedDownload again;
  again.source = d.source;
  again.Run(e);
  EXPECT_EQ(again.skipped, 3u);
  e.dir.Write("source", d.source);
  EXPECT_EQ(Sha256(e.dir.File("local/report.bin")), Sha256(e.dir.File("source")));
}

// The status lines of a download name the file as it is written, under the receiving prefix (the
// name a cut download leaves it under), and that partial lists below the way up, not above it.
TEST(FileTransferEngine, TheStatusNamesTheFileUnderItsReceivingPrefixAndTheParentListsFirst) {
  for (const bool whole : {true, false}) {
    Engine e;
    e.Enable();
    e.ft->panes().remote.rows = {{"report.bin", "", "", 3}};
    e.ft->panes().remote.selected = {0};
    e.ft->StartDownloadBatch();
    e.link.Take();
    ScriptedDownload d;
    d.source = Pattern(8192 * 3, 3);
    d.Run(e, whole ? SIZE_MAX : 1);
    if (!whole) e.Host(Wire(MakeMessage(kAbort, 0, 0)));  // the host ends the file early
    const std::string shown = e.dir.File("local/!KVTPFT-report.bin");
    const auto& lines = e.ft->panes().status_texts;
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Receiving File < " + shown + " > (24.00 KB) <<<"), lines.end());
    const std::string end = whole ? " File < " + shown + " > successfully received."
                                  : " ERROR: Transfer of File < " + shown + " > failed on Remote Computer. Canceled.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), end), lines.end()) << whole;
    if (whole) {
      EXPECT_TRUE(fs::exists(e.dir.File("local/report.bin")));  // moved to its name after the line
      continue;
    }
    ASSERT_TRUE(fs::exists(e.dir.File("local/!KVTPFT-report.bin")));
    e.dir.Write("local/a.txt", "a");
    e.ft->ShowLocalFolder("");
    const auto& rows = e.ft->panes().local.rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "[ .. ]");
    EXPECT_EQ(rows[1].text, "!KVTPFT-report.bin");
    EXPECT_EQ(rows[2].text, "a.txt");
  }
}

// A link planted under the final name, pointing out of the folder: the whole file takes the name
// itself and nothing is written where the link pointed.
TEST(FileTransferEngine, ALinkPlantedUnderTheFinalNameIsReplacedNotFollowed) {
  Engine e;
  e.Enable();
  zvtest::TempDir outside;
  outside.Write("target.bin", "left alone");
  fs::create_symlink(outside.File("target.bin"), e.dir.File("local/report.bin"));
  e.ft->panes().remote.rows = {{"report.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  e.link.Take();
  ScriptedDownload d;
  d.source = Pattern(8192 * 2 + 7, 5);
  d.Run(e);
  EXPECT_EQ(zvtest::ReadFileBytes(outside.File("target.bin")), "left alone");
  EXPECT_FALSE(fs::is_symlink(e.dir.File("local/report.bin")));
  EXPECT_EQ(zvtest::ReadFileBytes(e.dir.File("local/report.bin")), d.source);
}

// Compressed packets are inflated and written as they come: no pause after each, the host's sending
// is paced by the route.
TEST(FileTransferEngine, CompressedDownloadPacketsAreWrittenWithoutAPause) {
  Engine e;
  e.Enable();
  e.ft->panes().remote.rows = {{"text.txt", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  e.link.Take();
  ScriptedDownload d;
  d.source = std::string(8192 * 3, 'a');
  d.remote = "C:\\Share\\text.txt";
  d.Run(e);
  EXPECT_EQ(zvtest::ReadFileBytes(e.dir.File("local/text.txt")), d.source);
  const auto sleeps = e.clock.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 5), 0);
}

TEST(FileTransferEngine, EdgeSizedDownloadsAndLargeAnnouncedSizes) {
  struct Case {
    size_t size;
    size_t packets;
  };
  for (const Case c : {Case{8192, 1}, Case{0, 0}}) {
    Engine e;
    e.Enable();
    e.ft->panes().remote.rows = {{"f.bin", "", "", 3}};
    e.ft->panes().remote.selected = {0};
    e.ft->StartDownloadBatch();
    e.link.Take();
    ScriptedDownload d;
    d.source = Pattern(c.size, 3);
    d.remote = "C:\\Share\\f.bin";
    d.Run(e);
    EXPECT_EQ(d.packets_sent, c.packets);
    EXPECT_EQ(zvtest::ReadFileBytes(e.dir.File("local/f.bin")), d.source) << c.size;
  }
  // The announced size with its high half is checked against the free space before anything is
  // written: one high half less than the free space fits (and reaches the status text whole), one more
  // than it is refused with a message.
  Engine probe;
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(probe.dir.File("local").c_str(), &vfs), 0);
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  const uint32_t high_too_big = static_cast<uint32_t>(free_bytes >> 32) + 2;
  for (const bool fits : {true, false}) {
    Engine e;
    e.Enable();
    const uint32_t high = fits ? 0 : high_too_big;
    e.Host(Wire(MakeTextMessage(kFileHeader, 0, 4096, "C:\\big.iso"), high));
    const auto sent = e.link.Take();
    ASSERT_FALSE(sent.empty());
    if (fits) {
      EXPECT_NE(e.ft->panes().status_texts.back().find("(4.00 KB) <<<"), std::string::npos)
          << e.ft->panes().status_texts.back();
      EXPECT_TRUE(fs::exists(e.dir.File("local/!KVTPFT-big.iso")));
    } else {
      EXPECT_EQ(Hex(sent.back()), Hex(Wire(MakeMessage(kFileHeader, 0, kFailed))));
      const auto& texts = e.ft->panes().status_texts;
      EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
        return t.find("ERROR: Insufficient free space on Local Drive for < big.iso >") != std::string::npos;
      })) << texts.back();
      EXPECT_TRUE(fs::is_empty(e.dir.File("local")));
    }
  }
}

// Only a Windows host on the new protocol is sent the checksums of a copy already there; an old host,
// a Mac host or a fresh file get none. Old and Windows hosts are then answered with the acceptance.
TEST(FileTransferEngine, TheChecksumsOfAnExistingCopyGoOnlyToANewProtocolWindowsHost) {
  struct Case {
    const char* name;
    int platform;
    bool old_protocol, existing;
    std::vector<uint8_t> answers;  // content types, in order
  };
  const Case cases[] = {
      {"windows, new, existing", 1, false, true, {kBlockChecksums, kFileHeader}},
      {"windows, old, existing", 1, true, true, {kFileHeader}},
      {"windows, new, fresh", 1, false, false, {kFileHeader}},
      {"mac, new, existing", 2, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(c.platform);
    e.Host(Wire(MakeMessage(c.old_protocol ? kAbort : kStartReplyNew, 0, 1)));
    ASSERT_EQ(e.ft->old_protocol(), c.old_protocol);
    e.link.Take();
    if (c.existing) e.dir.Write("local/!KVTPFT-f.bin", Pattern(8192 * 2, 4));
    const bool mac = c.platform == 2;
    const Message h = MakeTextMessage(kFileHeader, 0, 8192 * 3, mac ? "/Users/me/f.bin" : "C:\\Share\\f.bin");
    e.Host(c.old_protocol || mac ? Wire(h) : Wire(h, 0));
    std::vector<uint8_t> answers;
    for (const auto& m : e.link.Take()) answers.push_back(ContentTypeOf(m));
    EXPECT_EQ(answers, c.answers);
  }
}

// A header with size -1 is a file the host cannot read: the window says so of the remote side, nothing
// is answered or created, and the batch goes on with the next entry.
TEST(FileTransferEngine, AHeaderTheHostCouldNotOpenIsReportedAndTheBatchGoesOn) {
  Engine e;
  e.Enable();
  e.ft->panes().remote.rows = {{"gone.bin", "", "", 3}, {"next.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0, 1};
  e.ft->StartDownloadBatch();
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kFileHeader, 0, kFailed, "C:\\Share\\gone.bin,01/02/2024 03:04"), 0));
  const auto sent = e.link.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeTextMessage(kDownloadRequest, 0, 1, "C:\\Share\\next.bin"))));
  const auto& texts = e.ft->panes().status_texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "  ERROR: File < C:\\Share\\gone.bin >  is not accessible on Remote Computer"),
            texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_TRUE(fs::is_empty(e.dir.File("local")));
}

TEST(FileTransferEngine, MacHostDownloadHasNoTrailerAndNoAcceptance) {
  Engine e(2);
  e.Enable();
  e.ft->panes().remote.rows = {{"notes.txt", "", "", 1}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  EXPECT_EQ(Hex(e.link.Take().at(0)), Hex(Wire(MakeTextMessage(kDownloadRequest, 0, 1, "/Users/me/notes.txt"))));
  const std::string content = "mac bytes";
  e.Host(Wire(MakeTextMessage(kFileHeader, 0, static_cast<uint32_t>(content.size()), "/Users/me/notes.txt")));
  EXPECT_TRUE(e.link.Take().empty());  // a Mac host gets no reply on acceptance
  e.Host(Wire(MakeMessage(kFilePacket, 0, kRaw, ToBytes(content))));
  e.Host(Wire(MakeMessage(kEndOfFile, 0, 0)));
  EXPECT_EQ(zvtest::ReadFileBytes(e.dir.File("local/notes.txt")), content);
}

TEST(FileTransferEngine, OldProtocolPrintAcknowledgementIsAWholeMessage) {
  Engine e;
  e.Host(Wire(MakeMessage(kPrintAbort, 0, 1)));  // an old host's start reply
  ASSERT_TRUE(e.ft->old_protocol());
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kPrintFileHeader, 0, 4096 * 11, "C:\\spool\\x.tif")));  // no trailer now
  e.link.Take();
  for (int i = 0; i < 11; ++i) e.Host(Wire(MakeMessage(kPrintPacket, 0, kRaw, Bytes(4096, 'p'))));
  auto sent = e.link.Take();
  ASSERT_EQ(sent.size(), 1u);
  // Type byte and whole header: a bare header would leave the host's reader one byte short.
  EXPECT_EQ(Hex(sent[0]), "07" "0712" "0000" "00000000" "00000000");
}

TEST(FileTransferEngine, HostileNamesAreRefusedAndWriteNothing) {
  struct Case {
    int platform;
    std::string path;
  };
  const Case cases[] = {
      {1, "C:\\Share\\"}, {1, "C:\\Share\\.."}, {1, "C:\\Share\\a/../../x"}, {1, "noseparator"},
      {2, "/Users/.."},   {2, "/Users/"},       {1, std::string("C:\\a\0b", 6)},
      {1, "C:\\Share\\" + std::string(300, 'n')}, {1, "C:\\Share\\linked.txt"},
  };
  for (const auto& c : cases) {
    Engine e(c.platform);
    e.Enable();
    // A link planted under the receiving name points outside the folder: it is not followed.
    fs::create_symlink(e.dir.File("outside.txt"), e.dir.File("local/!KVTPFT-linked.txt"));
    const auto before = fs::directory_iterator(e.dir.path());
    e.Host(Wire(MakeTextMessage(kFileHeader, 0, 10, c.path), c.platform == 1 ? std::optional<uint32_t>(0) : std::nullopt));
    auto sent = e.link.Take();
    ASSERT_EQ(sent.size(), 1u) << c.path;
    EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeMessage(kFileHeader, 0, kFailed)))) << c.path;
    EXPECT_EQ(std::distance(fs::directory_iterator(e.dir.File("local")), fs::directory_iterator{}), 1) << c.path;
    EXPECT_TRUE(fs::is_symlink(e.dir.File("local/!KVTPFT-linked.txt"))) << c.path;
    EXPECT_FALSE(fs::exists(e.dir.File("outside.txt"))) << c.path;
    EXPECT_EQ(std::distance(fs::directory_iterator(e.dir.path()), fs::directory_iterator{}), 3) << c.path;
    // A path that names no file is refused by the free-space check's own line.
    const bool no_name = c.path.back() == '\\' || c.path.back() == '/' || c.path == "noseparator";
    const auto& texts = e.ft->panes().status_texts;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " ERROR: Insufficient free space on Local Drive for <  >"),
              no_name ? 1 : 0) << c.path;
  }
}

TEST(FileTransferEngine, ReceivedUnpackArchiveIsUnpackedAndHostileOnesAreNot) {
  zvtest::TempDir src;
  fs::create_directories(src.File("tree/sub"));
  src.Write("tree/sub/x.txt", "x");
  src.Write("tree/top.txt", "top");
  CZipUnZip32 zip;
  ASSERT_TRUE(zip.ZipFolder(src.File("tree"), "*.*", src.File("good.zip"), true));
  const std::string script =
      "import zipfile,sys\n"
      "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
      "  z.writestr('../escaped.txt','evil')\n";
  ASSERT_EQ(zvtest::RunCommand({"python3", "-c", script, src.File("evil.zip")}).exit_code, 0);
  struct Case {
    std::string archive;
    bool unpacked;
  };
  for (const Case& c : {Case{"good.zip", true}, Case{"evil.zip", false}}) {
    Engine e;
    e.Enable();
    ScriptedDownload d;
    d.source = zvtest::ReadFileBytes(src.File(c.archive));
    d.remote = "C:\\Share\\!RUD-Docs.zip";
    e.ft->panes().remote.rows = {{"!RUD-Docs.zip", "", "", 10}};
    e.ft->panes().remote.selected = {0};
    e.ft->StartDownloadBatch();
    e.link.Take();
    d.Run(e);
    EXPECT_FALSE(fs::exists(e.dir.File("local/!RUD-Docs.zip"))) << c.archive;
    EXPECT_EQ(fs::exists(e.dir.File("local/Docs/sub/x.txt")), c.unpacked) << c.archive;
    EXPECT_FALSE(fs::exists(e.dir.File("escaped.txt")));
    EXPECT_FALSE(fs::exists(e.dir.File("local/escaped.txt")));
  }
}

// A downloaded folder arrives as the host's "!RAHDIR-" archive, received under the receiving prefix
// like any file: it is unpacked into a folder of its name and leaves no archive behind, where a failed
// one stays as the partial it is.
TEST(FileTransferEngine, ADownloadedFolderArchiveIsUnpackedThoughReceivedUnderThePrefix) {
  zvtest::TempDir src;
  fs::create_directories(src.File("Photos/2024"));
  src.Write("Photos/2024/a.jpg", Pattern(20'000, 6));
  CZipUnZip32 zip;
  ASSERT_TRUE(zip.ZipFolder(src.File("Photos"), "*.*", src.File("p.zip"), true));
  for (const bool whole : {true, false}) {
    Engine e;
    e.Enable();
    ScriptedDownload d;
    d.source = zvtest::ReadFileBytes(src.File("p.zip"));
    d.remote = "C:\\Share\\!RAHDIR-Photos.zip";
    e.ft->panes().remote.rows = {{"[ Photos ]", "Folder", "", 0}};
    e.ft->panes().remote.selected = {0};
    e.ft->StartDownloadBatch();
    e.link.Take();
    d.Run(e, whole ? SIZE_MAX : 1);
    if (!whole) e.Host(Wire(MakeMessage(kAbort, 0, 0)));
    EXPECT_EQ(zvtest::ReadFileBytes(e.dir.File("local/Photos/2024/a.jpg")) == Pattern(20'000, 6), whole) << whole;
    EXPECT_FALSE(fs::exists(e.dir.File("local/!RAHDIR-Photos.zip"))) << whole;
    EXPECT_EQ(fs::exists(e.dir.File("local/!KVTPFT-!RAHDIR-Photos.zip")), !whole) << whole;
  }
}

// Runs the paced upload on the test thread: one packet per call, as the tick would.
void PumpUpload(Engine& e) {
  for (int i = 0; i < 100000 && e.ft->sending(); ++i) e.window.RunOnWindowThread([&] { e.ft->SendFileChunk(); });
}

Bytes Reassemble(const std::vector<Bytes>& sent, const std::string& existing, size_t* skips) {
  Bytes out;
  for (const auto& m : sent) {
    auto h = *FileTransferHeader::Parse(ByteView(m).subspan(1));
    if (h.content_type != kFilePacket) continue;
    if (h.size == kUnchanged) {
      out.insert(out.end(), existing.begin() + out.size(), existing.begin() + out.size() + h.length);
      ++*skips;
    } else if (h.size == kZlib) {
      auto b = *InflatePacket(ByteView(m).subspan(13));
      out.insert(out.end(), b.begin(), b.end());
    } else {
      out.insert(out.end(), m.begin() + 13, m.end());
    }
  }
  return out;
}

TEST(FileTransferEngine, LanRoutePausesBetweenPacketHeaderAndData) {
  Engine e;
  e.link.lan = true;
  e.Enable();
  e.dir.Write("local/two.bin", Pattern(8192 * 2, 2));
  e.ft->panes().local.rows = {{"two.bin", "", "", 3}};
  e.ft->panes().local.selected = {0};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\two.bin")));
  PumpUpload(e);
  const auto sleeps = e.clock.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100), 2);  // one per packet
}

TEST(FileTransferEngine, UploadOffersPacesAndUsesTheHostsChecksums) {
  Engine e(1, nullptr, true);  // packets come from the 1 ms tick
  e.Enable();
  const std::string content = Pattern(8192 * 4 + 17, 9);
  e.dir.Write("local/up.bin", content);
  struct stat st{};
  ::stat(e.dir.File("local/up.bin").c_str(), &st);
  e.ft->panes().local.rows = {{"up.bin", "", "", 3}};
  e.ft->panes().local.selected = {0};
  e.ft->StartUploadBatch();
  // The offer is made from the zip thread through the window thread.
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  auto offer = e.link.Take();
  ASSERT_EQ(offer.size(), 1u);
  Message want = MakeTextMessage(kUploadOffer, 0, 4, "C:\\Share\\up.bin," + FormatDateText(st.st_mtime));
  want.trailer = 0;
  EXPECT_EQ(Hex(offer[0]), Hex(want.Serialize()));
  // The host holds an older copy: blocks 0 and 2 the same.
  std::string theirs = content;
  theirs[8192 + 1] ^= 1;
  auto sum = [&](size_t at, size_t n) { return Adler32(ByteView(reinterpret_cast<const uint8_t*>(theirs.data()) + at, n)); };
  Bytes list(12);
  base::WriteLE32(&list[0], sum(0, 8192));
  base::WriteLE32(&list[4], sum(8192, 8192));
  base::WriteLE32(&list[8], sum(16384, 8192));
  e.Host(Wire(MakeMessage(kBlockChecksums, 0, ChecksumListCapacity(theirs.size(), kBlockSize), list)));
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\up.bin")));
  for (int i = 0; i < 10000 && e.ft->upload_running(); ++i) usleep(1000);
  auto sent = e.link.Take();
  size_t skips = 0;
  const Bytes got = Reassemble(sent, theirs, &skips);
  EXPECT_EQ(std::string(got.begin(), got.end()), content);
  EXPECT_EQ(skips, 2u);
  EXPECT_EQ(Hex(sent.at(sent.size() - 2)), Hex(Wire(MakeMessage(kEndOfFile, 0, 0))));
  ASSERT_EQ(ContentTypeOf(sent.back()), kDirectoryRequest);  // the fresh listing at the batch end
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Transfer complete");
  EXPECT_FALSE(e.ft->upload_running());
  // The bar's scale was set when the file started, and it ends full.
  EXPECT_EQ(e.ft->panes().progress_range, 8192);
  EXPECT_EQ(e.ft->panes().progress_pos, 8192);
  // No pause follows a compressed packet: the link paces them.
  const auto sleeps = e.clock.Sleeps();
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 5), 0);
}

TEST(FileTransferEngine, UploadEdgeCasesEmptyFileMacOfferAndLargeSize) {
  {
    Engine e;
    e.Enable();
    e.dir.Write("local/empty", "");
    e.ft->panes().local.rows = {{"empty", "", "", 3}};
    e.ft->panes().local.selected = {0};
    e.ft->StartUploadBatch();
    for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
    e.link.Take();
    e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\empty")));
    PumpUpload(e);
    auto sent = e.link.Take();
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeMessage(kEndOfFile, 0, 0))));  // no packet at all
  }
  {
    // Mac host: the low 32 bits in `size`, no date, no trailer. A sparse file past 4 GiB shows the cut.
    Engine e(2);
    e.Enable();
    const std::string path = e.dir.File("local/big.img");
    { std::ofstream(path).put('x'); }
    ASSERT_EQ(::truncate(path.c_str(), (4ll << 30) + 3), 0);
    e.ft->panes().local.rows = {{"big.img", "", "", 3}};
    e.ft->panes().local.selected = {0};
    e.ft->StartUploadBatch();
    for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
    auto sent = e.link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeTextMessage(kUploadOffer, 0, 3, "/Users/me/big.img"))));
  }
  {
    Engine e;
    e.Enable();
    const std::string path = e.dir.File("local/big.img");
    { std::ofstream(path).put('x'); }
    ASSERT_EQ(::truncate(path.c_str(), (4ll << 30) + 3), 0);
    e.ft->panes().local.rows = {{"big.img", "", "", 3}};
    e.ft->panes().local.selected = {0};
    e.ft->StartUploadBatch();
    for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
    auto sent = e.link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0]).substr(2, 22), "0708" "0000" "00000004" "000000");  // size 4, then the body
    EXPECT_EQ(Hex(sent[0]).substr(Hex(sent[0]).size() - 8), "00000001");   // the high half
  }
}

TEST(FileTransferEngine, FolderUploadGoesAsAPrivateArchiveAndEmptyFoldersAreRefused) {
  Engine e;
  e.Enable();
  fs::create_directories(e.dir.File("local/Photos/2024"));
  e.dir.Write("local/Photos/2024/a.jpg", "jpeg bytes");
  fs::create_directories(e.dir.File("local/Nothing"));
  e.ft->panes().local.rows = {{"[ Photos ]", "Folder", "", 0}, {"[ Nothing ]", "Folder", "", 0}};
  e.ft->panes().local.selected = {0};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  auto offer = e.link.Take();
  ASSERT_EQ(offer.size(), 1u);
  const std::string body(offer[0].begin() + 13, offer[0].end() - 4);
  EXPECT_TRUE(body.starts_with("C:\\Share\\!RAHDIR-Photos.zip,")) << body;
  // The archive waits in a folder only this user may enter.
  std::string archive_dir;
  for (const auto& d : fs::directory_iterator(e.dir.File("tmp"))) archive_dir = d.path();
  ASSERT_FALSE(archive_dir.empty());
  struct stat st{};
  ::stat(archive_dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(zvtest::RunCommand({"unzip", "-tq", archive_dir + "/!RAHDIR-Photos.zip"}).exit_code, 0);
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\!RAHDIR-Photos.zip")));
  PumpUpload(e);
  EXPECT_TRUE(fs::is_empty(e.dir.File("tmp")));
  bool sent_line = false;
  for (const auto& s : e.ft->panes().status_texts) sent_line |= s == " Local Folder < Photos > successfully SENT.";
  EXPECT_TRUE(sent_line);

  e.link.Take();
  e.ft->panes().local.selected = {1};
  e.ft->StartUploadBatch();
  // The box comes from the zip thread's hand-over to the window thread.
  for (int i = 0; i < 2000 && e.window.Boxes().empty(); ++i) usleep(1000);
  const auto boxes = e.window.Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "You cannot transfer empty folder between the remote and local machine.");
  EXPECT_TRUE(e.link.Take().empty());
  // The zip step's own lines tell why, at the time of the box.
  for (int i = 0; i < 2000 && e.ft->busy(); ++i) usleep(1000);
  ASSERT_FALSE(e.ft->busy());
  const std::string folder = e.dir.File("local/Nothing");
  const auto& texts = e.ft->panes().status_texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), " Compressing Local Folder < " + folder + " > for transfer. Please Wait..."),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      " ERROR during compression of Local Folder (missing Zip32.dll ?) < " + folder + " >. Transfer Aborted."),
            texts.end());
}

// A folder takes as long to zip as its size: the window says so while it is zipped, not after.
TEST(FileTransferEngine, TheCompressingLineShowsWhileTheFolderIsZipped) {
  Engine e;
  e.Enable();
  fs::create_directories(e.dir.File("local/Album"));
  e.dir.Write("local/Album/a.jpg", Pattern(100'000, 5));
  e.ft->panes().local.rows = {{"[ Album ]", "Folder", "", 0}};
  e.ft->panes().local.selected = {0};
  const std::string line = " Compressing Local Folder < " + e.dir.File("local/Album") + " > for transfer. Please Wait...";
  auto archive_written = [&] {
    for (const auto& d : fs::recursive_directory_iterator(e.dir.File("tmp")))
      if (d.path().filename().string().starts_with("!RAHDIR-Album.zip")) return true;
    return false;
  };
  bool shown_while_zipping = false;
  e.window.on_refresh = [&] {
    const auto& texts = e.ft->panes().status_texts;
    if (std::find(texts.begin(), texts.end(), line) != texts.end() && !archive_written()) shown_while_zipping = true;
  };
  e.ft->StartUploadBatch();
  for (int i = 0; i < 5000 && e.link.Peek().empty(); ++i) usleep(1000);
  std::lock_guard lock(e.window.mu);
  e.window.on_refresh = nullptr;
  EXPECT_TRUE(shown_while_zipping);
  ASSERT_EQ(e.link.Take().size(), 1u);  // the archive's offer, once zipped
  const auto& texts = e.ft->panes().status_texts;
  const auto compressing = std::find(texts.begin(), texts.end(), line);
  const auto compressed = std::find(texts.begin(), texts.end(),
                                    " Local Folder < " + e.dir.File("local/Album") + " > successfully compressed.");
  EXPECT_LT(compressing, compressed);
  EXPECT_NE(compressed, texts.end());
}

// An acceptance that comes after the host turned file transfer off starts nothing: no file is opened
// for sending and no packet goes.
TEST(FileTransferEngine, AnAcceptanceAfterTheHostTurnedTransferOffSendsNothing) {
  Engine e;
  e.Enable();
  e.dir.Write("local/a.bin", Pattern(8192 * 2, 1));
  e.ft->panes().local.rows = {{"a.bin", "", "", 3}};
  e.ft->panes().local.selected = {0};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  ASSERT_EQ(ContentTypeOf(e.link.Take().at(0)), kUploadOffer);
  e.Host(Wire(MakeMessage(kStartReplyNew, 0, kFailed)));
  ASSERT_FALSE(e.ft->enabled());
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\a.bin")));
  EXPECT_FALSE(e.ft->sending());
  e.window.RunOnWindowThread([&] { e.ft->SendFileChunk(); });
  for (const auto& m : e.link.Take()) EXPECT_NE(ContentTypeOf(m), kFilePacket);
  EXPECT_FALSE(e.ft->upload_running());
}

TEST(FileTransferEngine, UserInterruptEndsTheFileWithAnAbortAndTheBatch) {
  Engine e;
  e.Enable();
  e.dir.Write("local/a.bin", Pattern(8192 * 4, 1));
  e.dir.Write("local/b.bin", "bee");
  e.ft->panes().local.rows = {{"a.bin", "", "", 3}, {"b.bin", "", "", 3}};
  e.ft->panes().local.selected = {0, 1};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\a.bin")));
  e.link.Take();
  e.ft->Interrupt();
  e.window.RunOnWindowThread([&] { e.ft->SendFileChunk(); });
  auto sent = e.link.Take();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(ContentTypeOf(sent[0]), kFilePacket);
  EXPECT_EQ(Hex(sent[1]), Hex(Wire(MakeMessage(kAbort, 0, 0))));
  for (const auto& m : sent) EXPECT_NE(ContentTypeOf(m), kUploadOffer);  // b.bin is not offered
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Transfer interrupted by user");
}

// Before (or without) the host's start reply nothing is offered, and the batch does not claim success.
TEST(FileTransferEngine, AnUploadWhileTheHostIsSilentIsNotReportedComplete) {
  Engine e;
  e.dir.Write("local/a.bin", "data");
  e.ft->panes().local.rows = {{"a.bin", "", "", 3}};
  e.ft->panes().local.selected = {0};
  e.ft->StartUploadBatch();
  for (const auto& m : e.link.Take()) EXPECT_NE(ContentTypeOf(m), kUploadOffer);
  EXPECT_FALSE(e.ft->busy());
  for (const auto& line : e.ft->panes().status_texts) EXPECT_NE(line, "Transfer complete");
}

TEST(FileTransferEngine, CloseRequestDuringDownloadAbortsAndDropsThePartial) {
  Engine e;
  e.Enable();
  e.ft->panes().remote.rows = {{"big.bin", "", "", 3}};
  e.ft->panes().remote.selected = {0};
  e.ft->StartDownloadBatch();
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kFileHeader, 0, 8192 * 4, "C:\\Share\\big.bin"), 0));
  e.link.Take();
  Message close = MakeMessage(kDirectoryPacket, kCloseRequest, 0);
  close.header.length = 1;
  e.Host(Wire(close));
  EXPECT_EQ(e.window.boxes.back(), "File Transfer will abort and close!!");
  e.Host(Wire(MakeMessage(kFilePacket, 0, kRaw, Bytes(8192, 'x'))));
  e.Host(Wire(MakeMessage(kFilePacket, 0, kRaw, Bytes(8192, 'x'))));
  auto sent = e.link.Take();
  ASSERT_EQ(sent.size(), 1u);  // one abort, not one per packet
  EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeMessage(kAbort, 0, 0))));
  e.Host(Wire(MakeMessage(kAbort, 0, 0)));  // the host stops its send
  EXPECT_FALSE(fs::exists(e.dir.File("local/!KVTPFT-big.bin")));
  EXPECT_FALSE(fs::exists(e.dir.File("local/big.bin")));
  EXPECT_EQ(e.window.ended, 1);  // the batch ends with the window
}

TEST(FileTransferEngine, UploadedEntriesAreSelectedAgainInTheFreshRemoteList) {
  Engine e;
  e.Enable();
  e.dir.Write("local/x.txt", "x");
  e.ft->panes().local.rows = {{"[ .. ]", "Folder", "", 0}, {"x.txt", "", "", 1}};
  e.ft->panes().local.selected = {1};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\x.txt")));
  PumpUpload(e);
  e.Host(Wire(MakeTextMessage(kDirectoryPacket, kListingFolderOrEntry, 0, "C:\\Share\\")));
  for (const char* n : {"a.txt", "x.txt"}) {
    FindDataEntry f;
    f.name = n;
    e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEntry, 0, f.Serialize())));
  }
  e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEnd, 0)));
  EXPECT_EQ(e.ft->panes().remote.selected, (std::set<size_t>{1}));
}

// Far down a long list, the entry selected again is the one the window is asked to bring into view; a
// listing that selects nothing asks for nothing.
TEST(FileTransferEngine, AnEntrySelectedAgainIsBroughtIntoView) {
  Engine e;
  e.Enable();
  e.dir.Write("local/x.txt", "x");
  e.ft->panes().local.rows = {{"[ .. ]", "Folder", "", 0}, {"x.txt", "", "", 1}};
  e.ft->panes().local.selected = {1};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\x.txt")));
  PumpUpload(e);
  auto list = [&](int before) {
    e.Host(Wire(MakeTextMessage(kDirectoryPacket, kListingFolderOrEntry, 0, "C:\\Share\\")));
    for (int i = 0; i <= before; ++i) {
      FindDataEntry f;
      f.name = i < before ? "file" + std::to_string(i) + ".txt" : "x.txt";
      e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEntry, 0, f.Serialize())));
    }
    e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEnd, 0)));
  };
  list(200);
  EXPECT_EQ(e.ft->panes().remote.selected, (std::set<size_t>{200}));
  EXPECT_EQ(e.ft->panes().remote.scroll_to, 200);
  e.ft->panes().remote.scroll_to = -1;  // the window has scrolled
  list(3);  // the queue was emptied: nothing is selected again
  EXPECT_TRUE(e.ft->panes().remote.selected.empty());
  EXPECT_EQ(e.ft->panes().remote.scroll_to, -1);
}

TEST(FileTransferEngine, HostAbortDuringUploadFailsTheFileOnly) {
  Engine e;
  e.Enable();
  e.dir.Write("local/a.bin", Pattern(8192 * 3, 1));
  e.dir.Write("local/b.bin", "bee");
  e.ft->panes().local.rows = {{"a.bin", "", "", 3}, {"b.bin", "", "", 3}};
  e.ft->panes().local.selected = {0, 1};
  e.ft->StartUploadBatch();
  for (int i = 0; i < 2000 && e.link.Peek().empty(); ++i) usleep(1000);
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kOfferAccepted, 0, 0, "C:\\Share\\a.bin")));
  e.window.RunOnWindowThread([&] { e.ft->SendFileChunk(); });
  e.link.Take();
  e.Host(Wire(MakeMessage(kAbort, 0, 0)));
  EXPECT_FALSE(e.ft->old_protocol());
  for (int i = 0; i < 2000 && e.link.Peek().size() < 2; ++i) usleep(1000);
  auto sent = e.link.Take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeMessage(kAbort, 0, 0))));  // our end of the failed file
  EXPECT_EQ(ContentTypeOf(sent[1]), kUploadOffer);                 // and the next one
}

TEST(FileTransferEngine, PrintJobIsRequestedReceivedAndHandedOver) {
  // A job left from before is replaced; a name that cannot be removed sends the job to a fresh name.
  for (const bool name_held : {false, true}) {
    SCOPED_TRACE(name_held ? "name held" : "old job");
    Engine e;
    std::string handed;
    e.ft->on_print_job = [&](const std::string& p) { handed = p; };
    if (name_held) fs::create_directories(e.dir.File("data/Zovizuvo.tif/x"));
    else e.dir.Write("data/Zovizuvo.tif", "an old job");
    e.ft->RequestPrintJob();
    EXPECT_EQ(Hex(e.link.Take().at(0)), Hex(Wire(MakeTextMessage(kPrintRequest, 0, 1, "c:\\zovizuvo.tif"))));
    const std::string job = Pattern(8192 + 10, 4);
    e.Host(Wire(MakeTextMessage(kPrintFileHeader, 0, static_cast<uint32_t>(job.size()), "C:\\spool\\x.tif"), 0));
    auto sent = e.link.Take();
    ASSERT_EQ(sent.size(), 1u);  // a fresh file: no checksum list, only the acceptance
    EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeMessage(kPrintFileHeader, 0, static_cast<uint32_t>(job.size())))));
    for (size_t at = 0; at < job.size(); at += 8192) {
      auto p = *EncodeBlock(ByteView(reinterpret_cast<const uint8_t*>(job.data()) + at, std::min<size_t>(8192, job.size() - at)),
                            nullptr, true);
      Message m = MakeMessage(kPrintPacket, 0, p.mode, p.data);
      e.Host(Wire(m));
    }
    e.Host(Wire(MakeMessage(kPrintEndOfFile, 0, 0)));
    if (name_held) {
      const std::string name = fs::path(handed).filename().string();
      EXPECT_EQ(fs::path(handed).parent_path(), fs::path(e.dir.File("data")));
      EXPECT_TRUE(name.starts_with("ZAV") && name.ends_with(".tif") && name.size() == 13) << handed;
    } else {
      EXPECT_EQ(handed, e.dir.File("data/Zovizuvo.tif"));
    }
    EXPECT_EQ(zvtest::ReadFileBytes(handed), job);
    EXPECT_EQ(e.window.ended, 1);
  }
}

// Only Windows and Mac hosts are sent the folder to list; any other host platform gets the request
// with no path, and lists what it chooses.
TEST(FileTransferEngine, ARemoteListingNamesItsFolderOnlyToWindowsAndMacHosts) {
  struct Case {
    int platform;
    std::string path;
  };
  for (const Case& c : std::vector<Case>{{1, "C:\\Share\\"}, {2, "/Users/me/"}, {3, ""}, {0, ""}}) {
    Engine e(c.platform);
    e.Enable();
    e.ft->RequestRemoteListing("");
    const auto sent = e.link.Take();
    ASSERT_EQ(sent.size(), 1u) << c.platform;
    EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeTextMessage(kDirectoryRequest, kListFolder, 0, c.path)))) << c.platform;
  }
}

// A job whose bytes could not all be written is not printed: its end says so and hands over no file.
TEST(FileTransferEngine, APrintJobThatFailedToArriveIsNotHandedOver) {
  Engine e;
  std::optional<std::string> handed;
  e.ft->on_print_job = [&](const std::string& p) { handed = p; };
  e.ft->RequestPrintJob();
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kPrintFileHeader, 0, 8192, "C:\\spool\\x.tif"), 0));
  e.Host(Wire(MakeMessage(kPrintPacket, 0, kZlib, ToBytes("not a zlib stream"))));  // cannot be inflated
  e.Host(Wire(MakeMessage(kPrintEndOfFile, 0, 0)));
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(*handed, "");
  EXPECT_EQ(e.window.ended, 1);
  const auto& texts = e.ft->panes().status_texts;
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       " ERROR: Transfer of File < " + e.dir.File("data/Zovizuvo.tif") +
                           " > failed on Remote Computer. Canceled."),
            1);
}

// A print job's size is checked whole against the free space, as a download's is: one whose high half
// is past the free space is refused even when its low half is small.
TEST(FileTransferEngine, APrintJobPastTheFreeSpaceIsRefusedByItsWholeSize) {
  Engine probe;
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(probe.dir.File("data").c_str(), &vfs), 0);
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  const uint32_t high_too_big = static_cast<uint32_t>(free_bytes >> 32) + 2;
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "fits" : "too big");
    Engine e;
    e.ft->RequestPrintJob();
    e.link.Take();
    e.Host(Wire(MakeTextMessage(kPrintFileHeader, 0, 4096, "C:\\spool\\x.tif"), fits ? 0 : high_too_big));
    const auto sent = e.link.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Hex(sent[0]), Hex(Wire(MakeMessage(kPrintFileHeader, 0, fits ? 4096 : kFailed))));
    const auto& texts = e.ft->panes().status_texts;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), " ERROR: Insufficient free space on Local Drive for < x.tif >"),
              fits ? 0 : 1);
    EXPECT_EQ(fs::exists(e.dir.File("data/Zovizuvo.tif")), fits);
  }
}

TEST(FileTransferEngine, RemoteDriveListsChooseTheirDefault) {
  {
    Engine e;
    e.Enable();
    e.Host(Wire(MakeMessage(kDirectoryPacket, kDriveList, 0,
                            SerializeWindowsDrives({{"E:", 'c'}, {"C:", 'l'}, {"D:", 'l'}}))));
    EXPECT_EQ(e.ft->panes().remote_drives.items.at(static_cast<size_t>(e.ft->panes().remote_drives.selected)),
              "[ C: ] - Local Disk");
    EXPECT_EQ(Hex(e.link.Take().at(0)), Hex(Wire(MakeTextMessage(kDirectoryRequest, kListFolder, 0, "C:\\"))));
  }
  {
    Engine e(2);
    e.Enable();
    e.Host(Wire(MakeMessage(kDirectoryPacket, kDriveList, 0, ToBytes("Macintosh HD$Users$"))));
    EXPECT_EQ(Hex(e.link.Take().at(0)), Hex(Wire(MakeTextMessage(kDirectoryRequest, kListFolder, 0, "/Users/"))));
  }
}

TEST(FileTransferEngine, RemoteListingFillsTheListAndCounts) {
  Engine e;
  e.Enable();
  e.Host(Wire(MakeTextMessage(kDirectoryPacket, kListingFolderOrEntry, 0, "C:\\Data\\")));
  auto entry = [&](const std::string& name, bool dir) {
    FindDataEntry f;
    f.name = name;
    f.attributes = dir ? FindDataEntry::kDirectoryAttribute : 0;
    f.size = 1025;
    e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEntry, 0, f.Serialize())));
  };
  entry("..", true);
  entry("a.b", true);  // a folder, "." or not
  entry("README", false);  // a file without one
  entry("x.txt", false);
  entry(".cache", true);
  e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEnd, 0)));
  const auto& p = e.ft->panes();
  EXPECT_EQ(p.remote_path, "C:\\Data\\");
  ASSERT_EQ(p.remote.rows.size(), 5u);
  EXPECT_EQ(p.remote.rows[1], (FileTransferRow{"[ a.b ]", "Folder", "", 0}));
  EXPECT_EQ(p.remote.rows[3].kind, "1.00 KB");
  EXPECT_EQ(p.remote.rows[3].image, 1);
  EXPECT_EQ(p.remote_count, "2 Files, 2 Folders");
  // An unreadable folder: one announcement of length 0.
  e.Host(Wire(MakeMessage(kDirectoryPacket, kListingFolderOrEntry, 0)));
  EXPECT_EQ(e.ft->panes().remote_count, "No disc found.");
}

TEST(FileTransferEngine, LocalParentEntryListsTheParent) {
  Engine e;
  fs::create_directories(e.dir.File("local/Data/inner"));
  e.dir.Write("local/top.txt", "t");
  e.ft->panes().local_path = e.dir.File("local/Data") + "/";
  e.ft->ShowLocalFolder("");
  const int parent = e.ft->panes().local.Find("[ .. ]");
  ASSERT_GE(parent, 0);
  e.ft->panes().local.selected = {static_cast<size_t>(parent)};
  fs::create_directories(e.dir.File("local/.config"));
  e.ft->ShowLocalFolder("");
  EXPECT_EQ(e.ft->panes().local_path, e.dir.File("local") + "/");
  EXPECT_GE(e.ft->panes().local.Find("top.txt"), 0);
  EXPECT_GE(e.ft->panes().local.Find("[ Data ]"), 0);
  EXPECT_EQ(e.ft->panes().local_count, "1 File, 2 Folders");
}

// A folder row chosen in a list opens below the folder shown, on either side; a drive chosen
// replaces the path.
TEST(FileTransferEngine, AFolderRowOpensBelowTheFolderShown) {
  Engine e;
  fs::create_directories(e.dir.File("local/Data/inner"));
  e.ft->panes().local_path = e.dir.File("local") + "/";
  e.ft->ShowLocalFolder("");
  const int data = e.ft->panes().local.Find("[ Data ]");
  ASSERT_GE(data, 0);
  e.ft->panes().local.selected = {static_cast<size_t>(data)};
  e.ft->ShowLocalFolder("");
  EXPECT_EQ(e.ft->panes().local_path, e.dir.File("local/Data") + "/");
  EXPECT_GE(e.ft->panes().local.Find("[ inner ]"), 0);

  e.Enable();
  e.link.Take();
  e.Host(Wire(MakeTextMessage(kDirectoryPacket, kListingFolderOrEntry, 0, "C:\\Data\\")));
  FindDataEntry sub;
  sub.name = "sub dir";
  sub.attributes = FindDataEntry::kDirectoryAttribute;
  e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEntry, 0, sub.Serialize())));
  e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEnd, 0)));
  const int row = e.ft->panes().remote.Find("[ sub dir ]");
  ASSERT_GE(row, 0);
  e.ft->panes().remote.selected = {static_cast<size_t>(row)};
  e.ft->RequestRemoteListing("");
  EXPECT_EQ(e.ft->panes().remote_path, "C:\\Data\\sub dir\\");
  EXPECT_EQ(Hex(e.link.Take().at(0)), Hex(Wire(MakeTextMessage(kDirectoryRequest, kListFolder, 0, "C:\\Data\\sub dir\\"))));
  e.ft->RequestRemoteListing("[ C: ]");
  EXPECT_EQ(e.ft->panes().remote_path, "C:\\");
}

// The drive combo without a selection takes the drive the path starts on; an empty remote path asks
// for nothing.
TEST(FileTransferEngine, ChoosingAFolderSelectsItsDriveAndAnEmptyPathListsNothing) {
  Engine e;
  e.Enable();
  e.link.Take();
  auto& p = e.ft->panes();
  p.remote_drives.items = {"[ C: ] - Local Disk", "[ D: ] - Local Disk"};
  p.remote_drives.selected = -1;
  e.ft->RequestRemoteListing("[ D: ]");
  EXPECT_EQ(p.remote_path, "D:\\");
  EXPECT_EQ(p.remote_drives.selected, 1);
  e.link.Take();
  p.remote_path.clear();
  p.remote.Clear();
  e.ft->RequestRemoteListing("");
  EXPECT_TRUE(e.link.Take().empty());
}

// An empty local path with a special-folder row chosen lists that folder itself.
TEST(FileTransferEngine, ASpecialFolderRowUnderAnEmptyLocalPathListsThatFolder) {
  Engine e;
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", e.dir.File("home").c_str(), 1);
  fs::create_directories(e.dir.File("home/Desktop"));
  e.dir.Write("home/Desktop/note.txt", "n");
  auto& p = e.ft->panes();
  p.local_path.clear();
  p.local.rows = {{"[ Desktop ]", "", "", 0}};
  p.local.selected = {0};
  e.ft->ShowLocalFolder("");
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_EQ(p.local_path, e.dir.File("home/Desktop") + "/");
  EXPECT_GE(p.local.Find("note.txt"), 0);
}

// The special folders are the user's own as the desktop names them (user-dirs.dirs), not fixed names
// under the home folder.
TEST(FileTransferEngine, TheDocumentsChoiceListsTheUsersDocumentsFolderByItsDesktopName) {
  Engine e;
  const char* old_home = std::getenv("HOME");
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_home = old_home ? old_home : "", saved_config = old_config ? old_config : "";
  ::setenv("HOME", e.dir.File("home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", e.dir.File("config").c_str(), 1);
  for (const char* d : {"config", "home/Dokumente", "home/Schreibtisch"}) fs::create_directories(e.dir.File(d));
  e.dir.Write("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  e.dir.Write("home/Dokumente/brief.txt", "b");
  e.dir.Write("home/Schreibtisch/notiz.txt", "n");
  auto& p = e.ft->panes();
  e.ft->ShowLocalFolder("[ My Documents ]");
  const std::string documents = p.local_path;
  const bool listed_documents = p.local.Find("brief.txt") >= 0;
  e.ft->ShowLocalFolder("[ Desktop ]");
  const std::string desktop = p.local_path;
  const bool listed_desktop = p.local.Find("notiz.txt") >= 0;
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1);
  else ::unsetenv("HOME");
  if (old_config) ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(documents, e.dir.File("home/Dokumente") + "/");
  EXPECT_TRUE(listed_documents);
  EXPECT_EQ(desktop, e.dir.File("home/Schreibtisch") + "/");
  EXPECT_TRUE(listed_desktop);
}

TEST(FileTransferEngine, AMacHostsDotRecordIsNotListed) {
  Engine e(2);
  e.Enable();
  e.Host(Wire(MakeTextMessage(kDirectoryPacket, kListingFolderOrEntry, 0, "/Users/me/")));
  for (const char* name : {".", "Music"}) {
    RecordEntry r;
    r.kind = RecordEntry::kFolder;
    r.name = name;
    e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEntry, 0, r.Serialize())));
  }
  e.Host(Wire(MakeMessage(kDirectoryPacket, kListingEnd, 0)));
  ASSERT_EQ(e.ft->panes().remote.rows.size(), 1u);
  EXPECT_EQ(e.ft->panes().remote.rows[0].text, "Music");
}

// A click that lists again while a listing lets messages run (Refresh, another folder) leaves one
// listing of the folder shown, not the rest of the first one after it.
TEST(FileTransferEngine, AListingStartedDuringAnotherReplacesIt) {
  Engine e;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) zvtest::WriteFileBytes(e.dir.File(std::string("local/") + name), "x");
  fs::create_directories(e.dir.File("local/sub"));
  e.window.during_pump = [&] { e.ft->ShowLocalFolder(""); };
  e.ft->ShowLocalFolder("");
  std::vector<std::string> texts;
  for (const auto& row : e.ft->panes().local.rows) texts.push_back(row.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"[ .. ]", "a.txt", "b.txt", "c.txt", "[ sub ]"}));
  EXPECT_EQ(e.ft->panes().local_count, "3 Files, 1 Folder");
}

// Links in a local folder are listed as what they lead to: a folder that opens, a file of the
// target's size; a link that leads nowhere stays a file row.
TEST(FileTransferEngine, LocalLinksAreListedAsWhatTheyLeadTo) {
  Engine e;
  fs::create_directories(e.dir.File("target/inner"));
  zvtest::WriteFileBytes(e.dir.File("target/data.bin"), std::string(3000, 'x'));
  fs::create_directory_symlink(e.dir.File("target"), e.dir.File("local/linked folder"));
  fs::create_symlink(e.dir.File("target/data.bin"), e.dir.File("local/linked.bin"));
  fs::create_symlink(e.dir.File("nowhere"), e.dir.File("local/broken"));
  e.ft->ShowLocalFolder("");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& row : e.ft->panes().local.rows) rows.emplace_back(row.text, row.kind);
  const auto broken = rows.at(1);
  EXPECT_EQ(broken.first, "broken");
  EXPECT_NE(broken.second, "Folder");
  EXPECT_EQ(rows.at(2), (std::pair<std::string, std::string>{"[ linked folder ]", "Folder"}));
  EXPECT_EQ(rows.at(3), (std::pair<std::string, std::string>{"linked.bin", "2.92 KB"}));
  e.ft->panes().local.selected = {2};
  e.ft->ShowLocalFolder("");
  EXPECT_EQ(e.ft->panes().local_path, e.dir.File("local/linked folder") + "/");
  EXPECT_GE(e.ft->panes().local.Find("[ inner ]"), 0);
}

TEST(FileTransferEngine, ProgressDrawsBlocksPerTwoPercent) {
  struct Case {
    uint64_t done, size;
    std::string bar;
  };
  std::string b25;
  for (int i = 0; i < 25; ++i) b25 += "\u2588";
  for (const auto& c : {Case{8192, 8192 * 100, "\u2588 1%"}, Case{8192 * 50, 8192 * 100, b25 + " 50%"},
                        Case{0, 100, " 0%"}}) {
    Engine e;
    e.Enable();
    // A header sets the size the bar is drawn against.
    e.Host(Wire(MakeTextMessage(kFileHeader, 0, static_cast<uint32_t>(c.size), "C:\\p.bin"), 0));
    e.ft->UpdateProgress(c.done);
    EXPECT_EQ(e.ft->panes().status_texts.back(), c.bar);
  }
}

TEST(FileTransferEngine, CloseRequestAndCommandResults) {
  Engine e;
  e.Enable();
  Message close = MakeMessage(kDirectoryPacket, kCloseRequest, 0);
  close.header.length = 1;  // announced, never sent: the reader must not wait for it
  e.Host(Wire(close));
  EXPECT_EQ(e.window.boxes.back(), "File Transfer will close now!!");
  EXPECT_EQ(e.window.ended, 1);
  e.ft->names.created_folder = "New";
  e.Host(Wire(MakeMessage(kDirectoryPacket, kFolderCreateResult, 2)));
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Remote Folder < New > has been created");
  e.Host(Wire(MakeMessage(kDirectoryPacket, kFileRenameResult, 1)));
  EXPECT_EQ(e.window.boxes.back(), "File name already exists. Retry");
  EXPECT_EQ(e.ft->panes().status_texts.back(), "ERROR: Rename failed.");
  e.Host(Wire(MakeTextMessage(kCommandResult, 8, 0, "old.txt*new.txt")));
  EXPECT_EQ(e.ft->panes().status_texts.back(), " Rename success from < old.txt > to < new.txt >");
}

TEST(FileTransferEngine, FolderCommandsNameTheHostsShownFolder) {
  using Sent = std::vector<std::pair<uint16_t, std::string>>;  // parameter, body
  enum class Op { kCreate, kDelete, kRename };
  struct Case {
    const char* label;
    Op op;
    std::vector<size_t> selected;
    std::string name;
    bool accepted;
    Sent sent;
  };
  const Case cases[] = {
      {"new folder", Op::kCreate, {}, "Reports 2026", true, {{kCreateFolder, "C:\\Share\\Reports 2026"}}},
      {"new folder, a path", Op::kCreate, {}, "..\\Windows", false, {}},
      {"new folder, a colon", Op::kCreate, {}, "a:b", false, {}},
      {"new folder, dot dot", Op::kCreate, {}, "..", false, {}},
      {"delete a file and a folder", Op::kDelete, {1, 2}, "", true,
       {{kDeleteFile, "C:\\Share\\notes \xc3\xa9.txt"}, {kDeleteFolder, "C:\\Share\\Photos"}}},
      {"delete the parent row only", Op::kDelete, {0}, "", false, {}},
      {"delete nothing selected", Op::kDelete, {}, "", false, {}},
      {"rename a file", Op::kRename, {1}, "plan.txt", true, {{kRename, "C:\\Share\\notes \xc3\xa9.txt:plan.txt"}}},
      {"rename a folder", Op::kRename, {2}, "Pictures", true, {{kRename, "C:\\Share\\Photos:Pictures"}}},
      {"rename two at once", Op::kRename, {1, 2}, "x", false, {}},
      {"rename into another folder", Op::kRename, {1}, "..\\x.txt", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Engine e;
    e.Enable();
    e.ft->panes().remote.rows = {{"[ .. ]", "Folder", ""}, {"notes \xc3\xa9.txt", "3 bytes", ""}, {"[ Photos ]", "Folder", ""}};
    e.ft->panes().remote.selected = std::set<size_t>(c.selected.begin(), c.selected.end());
    bool ok = false;
    if (c.op == Op::kCreate) ok = e.ft->CreateRemoteFolder(c.name);
    if (c.op == Op::kDelete) ok = e.ft->DeleteRemoteSelection();
    if (c.op == Op::kRename) ok = e.ft->RenameRemoteSelection(c.name);
    EXPECT_EQ(ok, c.accepted);
    Sent sent;
    for (const Bytes& m : e.link.Take()) {
      ASSERT_EQ(ContentTypeOf(m), kFileCommand);
      const auto h = *FileTransferHeader::Parse(ByteView(m).subspan(1));
      sent.emplace_back(h.content_param, std::string(m.begin() + 13, m.end()));
    }
    EXPECT_EQ(sent, c.sent);
  }
  // The results report the names the commands remembered.
  Engine e;
  e.Enable();
  e.ft->panes().remote.rows = {{"[ Photos ]", "Folder", ""}};
  e.ft->panes().remote.selected = {0};
  ASSERT_TRUE(e.ft->RenameRemoteSelection("Pictures"));
  e.Host(Wire(MakeMessage(kDirectoryPacket, kFolderRenameResult, 2)));
  EXPECT_EQ(e.ft->panes().status_texts.back(), " Renamed REMOTE Folder < Photos > to < Pictures >");
  ASSERT_TRUE(e.ft->CreateRemoteFolder("New"));
  e.Host(Wire(MakeMessage(kDirectoryPacket, kFolderCreateResult, 2)));
  EXPECT_EQ(e.ft->panes().status_texts.back(), "Remote Folder < New > has been created");
}

TEST(FileTransferEngine, MonitorEndsTheWindowWhenTheProbeFails) {
  {
    auto probe = std::make_unique<platform::FakeIcmpProbe>(true, std::deque<bool>{true, true, false});
    auto* p = probe.get();
    Engine e(1, std::move(probe));
    for (int i = 0; i < 5000 && e.window.ended == 0; ++i) {
      e.clock.Advance(250);  // the monitor waits a second between probes
      usleep(1000);
    }
    EXPECT_EQ(e.window.ended, 1);
    EXPECT_EQ(p->pings(), 3);
    EXPECT_FALSE(e.window.restored);
  }
  {
    // No ICMP socket: no monitor at all, the window stays.
    auto probe = std::make_unique<platform::FakeIcmpProbe>(false, std::deque<bool>{false});
    auto* p = probe.get();
    Engine e(1, std::move(probe));
    EXPECT_EQ(p->pings(), 0);
    EXPECT_EQ(e.window.ended, 0);
  }
  // Behind a local proxy the echo is never tried; a proxy that is off leaves the monitor on.
  for (const char* enable : {"1", "0"}) {
    SCOPED_TRACE(enable);
    auto probe = std::make_unique<platform::FakeIcmpProbe>(true, std::deque<bool>{true});
    auto* p = probe.get();
    Engine e(1, std::move(probe), false, std::string("[LocalProxy]\nenableProxy=") + enable + "\n");
    EXPECT_EQ(p->loads(), enable[0] == '1' ? 0 : 1);
  }
}

}  // namespace
}  // namespace viewer
