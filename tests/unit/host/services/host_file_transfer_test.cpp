#include "host/services/host_file_transfer.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "common/filetransfer/listing_records.h"
#include "host/services/host_file_listing.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using filetransfer::Bytes;
using protocol::FileTransferHeader;

// The viewer's side of the stream: what the host reads after the header.
class BytesReader final : public host::IServiceBodyReader {
 public:
  explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
  host::IoStatus ReadExact(void* data, size_t size) override {
    if (bytes_.size() - pos_ < size) return host::IoStatus::kEndOfStream;
    std::memcpy(data, bytes_.data() + pos_, size);
    pos_ += size;
    return host::IoStatus::kOk;
  }
  size_t left() const { return bytes_.size() - pos_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

struct Answer {
  FileTransferHeader h;
  std::string body;
  std::optional<uint32_t> trailer;
};

// The host's side: every message it writes, read off a socket pair as a Windows viewer reads them.
class Link {
 public:
  Link() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket_ = std::make_unique<host::ServiceSocket>(fds[0]);
    peer_ = fds[1];
    timeval tv{10, 0};  // a safety net only: every read waits for a message the host must write
    ::setsockopt(peer_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sender_ = std::make_unique<host::ServiceSender>(socket_.get());
  }
  ~Link() { ::close(peer_); }
  host::ServiceSender& sender() { return *sender_; }

  bool ReadN(void* data, size_t n) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
      const ssize_t r = ::recv(peer_, p, n, 0);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  Answer Next() {
    Answer a;
    uint8_t head[13];
    EXPECT_TRUE(ReadN(head, 13));
    EXPECT_EQ(head[0], 7);
    a.h = *FileTransferHeader::Parse({head + 1, 12});
    const bool no_body = (a.h.content_type == 5 || a.h.content_type == 18) && a.h.size == 2;
    if (!no_body && a.h.length > 0) {
      a.body.resize(a.h.length);
      EXPECT_TRUE(ReadN(a.body.data(), a.body.size()));
    }
    if (a.h.content_type == 4 || a.h.content_type == 15) {
      uint8_t t[4];
      EXPECT_TRUE(ReadN(t, 4));
      a.trailer = base::ReadBE32(t);
    }
    return a;
  }
  // Nothing more is waiting.
  bool Quiet() {
    char c;
    return ::recv(peer_, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }

 private:
  std::unique_ptr<host::ServiceSocket> socket_;
  std::unique_ptr<host::ServiceSender> sender_;
  int peer_ = -1;
};

std::string Header(uint8_t content, uint16_t param, uint32_t size, uint32_t length) {
  FileTransferHeader h;
  h.content_type = content;
  h.content_param = param;
  h.size = size;
  h.length = length;
  const auto b = h.Serialize();
  return std::string(b.begin(), b.end());
}

class HostFileTransferTest : public ::testing::Test {
 protected:
  HostFileTransferTest() : ft(link.sender(), Config()) {
    ft.SetEventSink([this](const std::string& e, const std::string& t) { events.push_back(e + "|" + t); });
    root = host::WirePathOf(dir.path()) + "\\";
  }
  host::HostFileTransferConfig Config() {
    host::HostFileTransferConfig c;
    c.send_pause_ms = 0;
    c.temp_root = dir.path();
    return c;
  }
  // One request: header and body; true when the host kept the link.
  bool Request(uint8_t content, uint16_t param, uint32_t size, const std::string& body, std::string extra = {},
               std::optional<uint32_t> length = std::nullopt) {
    const std::string h = Header(content, param, size, length.value_or(static_cast<uint32_t>(body.size())));
    BytesReader r(body + extra);
    const bool ok = engine->HandleRequest(*FileTransferHeader::Parse({reinterpret_cast<const uint8_t*>(h.data()), 12}), r);
    EXPECT_EQ(r.left(), 0u) << "the request's body was not read whole";
    return ok;
  }
  void Start() {
    ASSERT_TRUE(Request(7, 1, 0, ""));
    const Answer a = link.Next();
    EXPECT_EQ(a.h.content_type, 14);
    EXPECT_EQ(a.h.size, 1u);
  }
  // A listing: the folder answer, the entries by name, and the end.
  std::map<std::string, std::string> Listing(const std::string& expected_folder) {
    const Answer first = link.Next();
    EXPECT_EQ(first.h.content_type, 2);
    EXPECT_EQ(first.h.content_param, 1);
    EXPECT_EQ(first.body, expected_folder);
    std::map<std::string, std::string> entries;
    for (;;) {
      const Answer a = link.Next();
      if (a.h.content_param == 0) break;
      const auto e = filetransfer::FindDataEntry::Parse(
          {reinterpret_cast<const uint8_t*>(a.body.data()), a.body.size()});
      EXPECT_TRUE(e.has_value());
      if (e) entries[e->name] = a.body;
    }
    return entries;
  }
  static std::string Zlib(const std::string& raw) {
    uLongf n = compressBound(raw.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(n);
    return out;
  }
  static std::string LE32(uint32_t v) {
    uint8_t b[4];
    base::WriteLE32(b, v);
    return std::string(reinterpret_cast<char*>(b), 4);
  }

  zvtest::TempDir dir;
  Link link;
  host::HostFileTransfer ft;
  host::HostFileTransfer* engine = &ft;
  std::vector<std::string> events;
  std::string root;
};

TEST(HostFilePaths, DriveCIsTheRoot) {
  EXPECT_EQ(host::LocalPathOf("C:\\home\\a.txt"), "/home/a.txt");
  EXPECT_EQ(host::LocalPathOf("C:\\"), "/");
  EXPECT_EQ(host::LocalPathOf("c:"), "/");
  EXPECT_EQ(host::LocalPathOf("D:\\x"), std::nullopt);
  EXPECT_EQ(host::LocalPathOf("relative"), std::nullopt);
  EXPECT_EQ(host::WirePathOf("/home/a b/\xc3\xa9.txt"), "C:\\home\\a b\\\xc3\xa9.txt");
  timespec t{1, 500};
  EXPECT_EQ(host::FileTimeOf(t), (1ull + 11644473600ull) * 10000000ull + 5);
}

TEST_F(HostFileTransferTest, StartRepliesByProtocolAndDrivesListHasTheFixedDrive) {
  ASSERT_TRUE(Request(7, 0, 0, ""));
  Answer a = link.Next();
  EXPECT_EQ(a.h.content_type, 7);
  EXPECT_EQ(a.h.size, 1u);
  Start();
  ASSERT_TRUE(Request(1, 2, 0, ""));
  a = link.Next();
  EXPECT_EQ(a.h.content_type, 2);
  EXPECT_EQ(a.h.content_param, 3);
  EXPECT_EQ(a.body, std::string("C:l\0", 4));
}

// Browsing needs no transfer: the drives and a folder are listed before any start, while a folder
// command's listing still waits for one.
TEST_F(HostFileTransferTest, BrowsingIsAnsweredBeforeAnyStart) {
  dir.Write("seen.txt", "1");
  ASSERT_TRUE(Request(1, 2, 0, ""));
  Answer a = link.Next();
  EXPECT_EQ(a.h.content_type, 2);
  EXPECT_EQ(a.h.content_param, 3);
  EXPECT_EQ(a.body, std::string("C:l\0", 4));
  ASSERT_TRUE(Request(1, 1, 0, root));
  EXPECT_EQ(Listing(root).count("seen.txt"), 1u);
  ASSERT_TRUE(Request(10, 1, 0, root + "made"));
  a = link.Next();
  EXPECT_EQ(a.h.content_param, 4);
  EXPECT_EQ(a.h.size, 2u);
  EXPECT_TRUE(link.Quiet());
  EXPECT_EQ(events, (std::vector<std::string>{"FT_DRIVES_LIST|", "FT_DIR_CONTENT|" + root,
                                              "FT_FOLDER_CREATE|" + root + "made"}));
}

TEST_F(HostFileTransferTest, ListingHasFindDataRecordsAndParentButNotAtRoot) {
  Start();
  dir.Write("abcdefgh", "12345");
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  ASSERT_TRUE(Request(1, 1, 0, root));
  auto entries = Listing(root);
  ASSERT_EQ(entries.size(), 3u);
  ASSERT_TRUE(entries.count(".."));
  const std::string& file = entries["abcdefgh"];
  EXPECT_EQ(file.size(), 54u);
  struct stat st{};
  ASSERT_EQ(::stat(dir.File("abcdefgh").c_str(), &st), 0);
  const auto e = *filetransfer::FindDataEntry::Parse({reinterpret_cast<const uint8_t*>(file.data()), file.size()});
  EXPECT_EQ(e.size, 5u);
  EXPECT_FALSE(e.directory());
  EXPECT_EQ(e.write_time, host::FileTimeOf(st.st_mtim));
  const std::string& sub = entries["sub"];
  EXPECT_EQ(base::ReadLE32(reinterpret_cast<const uint8_t*>(sub.data())) & 0x10, 0x10u);

  ASSERT_TRUE(Request(1, 1, 0, "C:\\"));
  entries = Listing("C:\\");
  EXPECT_EQ(entries.count(".."), 0u);
  EXPECT_EQ(entries.count("tmp") + entries.count("usr"), 2u);

  // A folder that cannot be read: one empty answer and no end.
  ASSERT_TRUE(Request(1, 1, 0, root + "missing\\"));
  const Answer a = link.Next();
  EXPECT_EQ(a.h.content_param, 1);
  EXPECT_EQ(a.h.length, 0u);
  EXPECT_TRUE(link.Quiet());
  EXPECT_EQ(events[0], "FT_DIR_CONTENT|" + root);
}

// The way up comes first, as a Windows listing gives it: a partial upload's "!KVTPFT-" name, which
// sorts before "..", follows it.
// A special folder without a local place fails its listing and names its shell identifier.
TEST_F(HostFileTransferTest, AnUnresolvedSpecialFolderLogsItsIdentifierAndGivesTheEmptyAnswer) {
  zvtest::LogCapture log;
  Start();
  ASSERT_TRUE(Request(1, 1, 0, "Network Favorites\\Shares"));
  const Answer a = link.Next();
  EXPECT_EQ(a.h.content_type, 2);
  EXPECT_EQ(a.h.content_param, 1);
  EXPECT_EQ(a.h.length, 0u);
  EXPECT_TRUE(link.Quiet());
  EXPECT_EQ(log.Count("Short Error True 19 Network Favorites\\Shares"), 1u);
  EXPECT_EQ(log.Count("ZAV : Desktop : FT : Fetch Failed () "), 1u);
}

TEST_F(HostFileTransferTest, ListingGivesTheParentFirst) {
  Start();
  dir.Write("!KVTPFT-part.bin", "p");
  dir.Write("b.txt", "b");
  ASSERT_TRUE(Request(1, 1, 0, root));
  const Answer first = link.Next();
  ASSERT_EQ(first.body, root);
  std::vector<std::string> names;
  for (Answer a = link.Next(); a.h.content_param != 0; a = link.Next())
    names.push_back(filetransfer::FindDataEntry::Parse({reinterpret_cast<const uint8_t*>(a.body.data()), a.body.size()})->name);
  EXPECT_EQ(names, (std::vector<std::string>{"..", "!KVTPFT-part.bin", "b.txt"}));
}

TEST_F(HostFileTransferTest, NonWindowsClientGetsRecordFormsAndNoOfferPath) {
  Start();
  dir.Write("abcdefgh", "x");
  ASSERT_TRUE(Request(8, 0, 1, root + "up.txt", "n"));  // any byte but '0': non-Windows
  Answer a = link.Next();
  EXPECT_EQ(a.h.content_type, 9);
  EXPECT_EQ(a.h.size, 0u);
  EXPECT_EQ(a.h.length, 0u);
  ASSERT_TRUE(Request(6, 0, 0, ""));
  ASSERT_TRUE(Request(1, 2, 0, ""));
  EXPECT_EQ(link.Next().body, "C:\\$");
  ASSERT_TRUE(Request(1, 1, 0, root));
  a = link.Next();
  EXPECT_EQ(a.h.size, 1u);
  std::map<std::string, size_t> sizes;
  for (;;) {
    a = link.Next();
    if (a.h.content_param == 0) break;
    const auto r = filetransfer::RecordEntry::Parse({reinterpret_cast<const uint8_t*>(a.body.data()), a.body.size()});
    ASSERT_TRUE(r);
    sizes[r->name] = a.body.size();
  }
  EXPECT_EQ(sizes["abcdefgh"], 1530u);
  EXPECT_EQ(sizes[".."], 1524u);
}

TEST_F(HostFileTransferTest, FolderCommandsAnswerInSize) {
  Start();
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  ASSERT_EQ(::mkdir(dir.File("old").c_str(), 0755), 0);
  struct Case {
    uint16_t param;
    std::string text;
    uint16_t answer;
    uint32_t status;
    bool listing;
  } cases[] = {
      {1, root + "old", 4, 1, false},              // exists
      {1, root + "new", 4, 2, true},
      {1, root + "no\\such\\x", 4, 0, false},
      {5, root + "a.txt:b.txt", 8, 1, false},      // never replaces
      {5, root + "a.txt:..\\..\\etc", 8, 0, false},  // not a plain name
      {5, root + "old:x\\y", 9, 0, false},
      {5, root + "old:renamed", 9, 2, true},
      {5, root + "a.txt:c.txt", 8, 2, true},
      {4, root + "missing.txt", 7, 1, true},
      {4, root + "c.txt", 7, 2, true},
      {2, root + "renamed", 5, 2, true},
      {2, root + "renamed", 5, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(Request(10, c.param, 0, c.text));
    const Answer a = link.Next();
    EXPECT_EQ(a.h.content_type, 2);
    EXPECT_EQ(a.h.content_param, c.answer);
    EXPECT_EQ(a.h.size, c.status);
    EXPECT_EQ(a.h.length, 0u);
    if (c.listing) {
      Listing(root);
    }
    EXPECT_TRUE(link.Quiet());
  }
  EXPECT_EQ(dir.Read("b.txt"), "b");
  struct stat st{};
  EXPECT_EQ(::stat(dir.File("c.txt").c_str(), &st), -1);
  EXPECT_EQ(::stat(dir.File("new").c_str(), &st), 0);
}

TEST_F(HostFileTransferTest, DeletingAFolderRemovesALinkNotItsTarget) {
  Start();
  ASSERT_EQ(::mkdir(dir.File("keep").c_str(), 0755), 0);
  dir.Write("keep/precious", "p");
  ASSERT_EQ(::mkdir(dir.File("gone").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("gone/deep").c_str(), 0755), 0);
  dir.Write("gone/deep/f", "f");
  ASSERT_EQ(::symlink(dir.File("keep").c_str(), dir.File("gone/link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("keep").c_str(), dir.File("alias").c_str()), 0);
  ASSERT_TRUE(Request(10, 2, 0, root + "gone"));
  EXPECT_EQ(link.Next().h.size, 2u);
  Listing(root);
  ASSERT_TRUE(Request(10, 2, 0, root + "alias"));  // a link is no folder to empty
  EXPECT_EQ(link.Next().h.size, 1u);
  Listing(root);
  EXPECT_EQ(dir.Read("keep/precious"), "p");
}

TEST_F(HostFileTransferTest, BodiesLeftUnreadAreDroppedAndTheNextRequestIsUnderstood) {
  // Before any start: checksums and a packet with a body.
  ASSERT_TRUE(Request(12, 0, 0, std::string(40, 'c')));
  ASSERT_TRUE(Request(5, 0, 0, std::string(100, 'p')));
  Start();
  ASSERT_TRUE(Request(5, 0, 0, std::string(100, 'p')));              // idle
  ASSERT_TRUE(Request(5, 0, 0, std::string(9000, 'p')));             // over a block
  ASSERT_TRUE(Request(10, 3, 0, std::string(30, 'x')));              // other command
  ASSERT_TRUE(Request(1, 1, 0, std::string(400, 'x')));              // over-long folder text
  EXPECT_EQ(link.Next().h.length, 0u);
  ASSERT_TRUE(Request(10, 5, 0, std::string(300, 'x')));             // over-long rename
  EXPECT_EQ(link.Next().h.size, 0u);
  ASSERT_TRUE(Request(3, 0, 0, std::string(400, 'x')));              // over-long request
  EXPECT_EQ(link.Next().h.size, 0xFFFFFFFFu);
  ASSERT_TRUE(Request(5, 2, 2, "", "", 8192));                        // unchanged block: no body
  ASSERT_TRUE(Request(11, 0, 0, ""));                                 // unknown: logged
  EXPECT_FALSE(Request(5, 0, 0, "", "", 5'000'000));                  // past the cap: the link ends
  ASSERT_TRUE(Request(1, 2, 0, ""));
  EXPECT_EQ(link.Next().h.content_param, 3);
  EXPECT_TRUE(link.Quiet());
}

TEST_F(HostFileTransferTest, UploadWithResumeKeepsUnchangedBlocks) {
  Start();
  std::string content(20000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  const std::string name = "sp ace \xc3\xa9.bin";
  // A partial first copy of the first block only.
  dir.Write(name, content.substr(0, 8192));
  ASSERT_TRUE(Request(8, 0, static_cast<uint32_t>(content.size()), root + name + ",03/04/2021 05:06", "0" + LE32(0)));
  Answer a = link.Next();
  ASSERT_EQ(a.h.content_type, 12);
  EXPECT_EQ(a.h.length, 4u);
  EXPECT_EQ(base::ReadLE32(reinterpret_cast<const uint8_t*>(a.body.data())),
            adler32(1, reinterpret_cast<const Bytef*>(content.data()), 8192));
  a = link.Next();
  EXPECT_EQ(a.h.content_type, 9);
  EXPECT_EQ(a.h.size, 0u);
  EXPECT_EQ(a.body, root + name);
  ASSERT_TRUE(Request(5, 0, 2, "", "", 8192));
  ASSERT_TRUE(Request(5, 0, 1, Zlib(content.substr(8192, 8192))));
  ASSERT_TRUE(Request(5, 0, 0, content.substr(16384)));
  ASSERT_TRUE(Request(6, 0, 0, ""));
  EXPECT_EQ(dir.Read(name), content);
  struct stat st{};
  ASSERT_EQ(::stat(dir.File(name).c_str(), &st), 0);
  struct tm tm{};
  gmtime_r(&st.st_mtime, &tm);
  EXPECT_EQ(tm.tm_year + 1900, 2021);
  EXPECT_EQ(tm.tm_mon + 1, 3);
  EXPECT_EQ(tm.tm_hour, 5);
  EXPECT_TRUE(link.Quiet());
}

TEST_F(HostFileTransferTest, AFailedPacketRemovesThePartialAndFailsTheUpload) {
  Start();
  ASSERT_TRUE(Request(8, 0, 10, root + "bad.bin", "0" + LE32(0)));
  EXPECT_EQ(link.Next().h.content_type, 9);
  ASSERT_TRUE(Request(5, 0, 1, "not zlib at all"));
  EXPECT_EQ(link.Next().h.content_type, 7);
  ASSERT_TRUE(Request(5, 0, 0, "more"));  // the file's other packets are dropped
  ASSERT_TRUE(Request(6, 0, 0, ""));
  struct stat st{};
  EXPECT_EQ(::stat(dir.File("bad.bin").c_str(), &st), -1);

  // An abort from the viewer (parameter 0, as the viewer writes it) keeps the partial for the next offer.
  ASSERT_TRUE(Request(8, 0, 10, root + "kept.bin", "0" + LE32(0)));
  EXPECT_EQ(link.Next().h.content_type, 9);
  ASSERT_TRUE(Request(5, 0, 0, "part"));
  ASSERT_TRUE(Request(7, 0, 0, ""));
  EXPECT_EQ(dir.Read("!KVTPFT-kept.bin"), "part");
  EXPECT_EQ(::stat(dir.File("kept.bin").c_str(), &st), -1);
  EXPECT_TRUE(link.Quiet());
}

// A window opened after one that died mid-file sends its start while the host still moves that file:
// the file ends (an upload's partial kept for a resume, a download's send stopped without the 7 that
// the new window would take for an old host's reply) and the start gets its reply.
TEST_F(HostFileTransferTest, AStartDuringATransferEndsItAndIsAnswered) {
  host::HostFileTransferConfig slow = Config();
  slow.send_pause_ms = 600'000;  // the send is still running whatever the machine's load
  host::HostFileTransfer paced(link.sender(), slow);
  engine = &paced;
  Start();
  ASSERT_TRUE(Request(8, 0, 10, root + "up.bin", "0" + LE32(0)));
  EXPECT_EQ(link.Next().h.content_type, 9);
  ASSERT_TRUE(Request(5, 0, 0, "part"));
  Start();
  EXPECT_FALSE(paced.receiving());
  EXPECT_EQ(dir.Read("!KVTPFT-up.bin"), "part");
  struct stat st{};
  EXPECT_EQ(::stat(dir.File("up.bin").c_str(), &st), -1);

  dir.Write("down.bin", std::string(100000, 'd'));
  ASSERT_TRUE(Request(3, 0, 0, root + "down.bin"));
  EXPECT_EQ(link.Next().h.content_type, 4);
  ASSERT_TRUE(Request(4, 0, 0, ""));
  ASSERT_EQ(link.Next().h.content_type, 5);
  ASSERT_TRUE(Request(7, 1, 0, ""));
  Answer a = link.Next();
  EXPECT_EQ(a.h.content_type, 14);
  EXPECT_EQ(a.h.size, 1u);
  EXPECT_FALSE(paced.sending());
  EXPECT_TRUE(link.Quiet());
  // The engine is idle again: the next start is answered as any.
  Start();
}

TEST_F(HostFileTransferTest, UploadsAreWrittenUnderAMarkedNameAndTakeTheFinalNameWhole) {
  Start();
  const auto exists = [&](const std::string& f) {
    struct stat st{};
    return ::lstat(dir.File(f).c_str(), &st) == 0;
  };
  std::string content(20000, '\0'), old(20000, '\0');
  for (size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>(i * 7 % 251);
    old[i] = i < 8192 ? content[i] : static_cast<char>(i * 3 % 241);
  }
  const std::string first_block = content.substr(0, 8192);
  enum class End { kWhole, kViewerAbort, kBadPacket };
  struct Case {
    const char* label;
    std::optional<std::string> final_before, temp_before;
    bool link_at_temp;
    bool first_block_unchanged;
    End end;
    bool accepted;
    uint32_t checksums;  // blocks the host offers to keep
    std::optional<std::string> final_after, temp_after;
  };
  const Case cases[] = {
      {"a new file arrives whole", {}, {}, false, false, End::kWhole, true, 0, content, {}},
      {"a cut new file leaves nothing under its name", {}, {}, false, false, End::kViewerAbort, true, 0, {}, first_block},
      {"a cut partial is resumed", {}, first_block, false, true, End::kWhole, true, 1, content, {}},
      {"an earlier copy lends its unchanged block", old, {}, false, true, End::kWhole, true, 3, content, {}},
      {"an earlier copy survives a cut", old, {}, false, true, End::kViewerAbort, true, 3, old, first_block},
      {"an earlier copy survives a bad packet", old, {}, false, false, End::kBadPacket, true, 3, old, {}},
      {"a link planted under the marked name", {}, {}, true, false, End::kWhole, false, 0, {}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "case" + std::to_string(++n) + " \xc3\xa9.bin";
    const std::string temp = "!KVTPFT-" + name;
    if (c.final_before) dir.Write(name, *c.final_before);
    if (c.temp_before) dir.Write(temp, *c.temp_before);
    const std::string outside = "outside" + std::to_string(n);
    if (c.link_at_temp) {
      dir.Write(outside, "keep");
      ASSERT_EQ(::symlink(dir.File(outside).c_str(), dir.File(temp).c_str()), 0);
    }
    ASSERT_TRUE(Request(8, 0, static_cast<uint32_t>(content.size()), root + name, "0" + LE32(0)));
    Answer a = link.Next();
    if (c.checksums > 0) {
      EXPECT_EQ(a.h.content_type, 12);
      EXPECT_EQ(a.h.length, 4 * c.checksums);
      a = link.Next();
    }
    ASSERT_EQ(a.h.content_type, 9);
    EXPECT_EQ(a.h.size, c.accepted ? 0u : 0xFFFFFFFFu);
    if (c.accepted) {
      const bool sent = c.first_block_unchanged ? Request(5, 0, 2, "", "", 8192) : Request(5, 0, 0, first_block);
      ASSERT_TRUE(sent);
      // While it moves, the final name holds what it held before, never a partial.
      EXPECT_EQ(exists(name), c.final_before.has_value());
      if (c.final_before) {
        EXPECT_EQ(dir.Read(name), *c.final_before);
      }
      if (c.end == End::kWhole) {
        ASSERT_TRUE(Request(5, 0, 1, Zlib(content.substr(8192, 8192))));
        ASSERT_TRUE(Request(5, 0, 0, content.substr(16384)));
        ASSERT_TRUE(Request(6, 0, 0, ""));
      } else if (c.end == End::kViewerAbort) {
        ASSERT_TRUE(Request(7, 0, 0, ""));  // the viewer's abort has parameter 0
      } else {
        ASSERT_TRUE(Request(5, 0, 1, "not zlib at all"));
        EXPECT_EQ(link.Next().h.content_type, 7);
        ASSERT_TRUE(Request(6, 0, 0, ""));
      }
    }
    EXPECT_EQ(exists(name), c.final_after.has_value());
    if (c.final_after) {
      EXPECT_EQ(dir.Read(name), *c.final_after);
    }
    if (!c.link_at_temp) {
      EXPECT_EQ(exists(temp), c.temp_after.has_value());
      if (c.temp_after) {
        EXPECT_EQ(dir.Read(temp), *c.temp_after);
      }
    } else {
      EXPECT_EQ(dir.Read(outside), "keep");
    }
    EXPECT_TRUE(link.Quiet());
  }
}

TEST_F(HostFileTransferTest, FolderUploadIsUnpackedAndTheArchiveRemoved) {
  zvtest::LogCapture log;
  Start();
  zvtest::TempDir src;
  ASSERT_EQ(::mkdir(src.File("Photos").c_str(), 0755), 0);
  src.Write("Photos/a b.txt", "hello");
  filetransfer::CZipUnZip32 zip;
  const std::string archive = src.File("!RAHDIR-Photos.zip");
  ASSERT_TRUE(zip.ZipFolder(src.File("Photos"), src.File("Photos") + "/*.*", archive, true));
  const std::string bytes = zvtest::ReadFileBytes(archive);
  ASSERT_LT(bytes.size(), 8192u);
  ASSERT_TRUE(Request(8, 0, static_cast<uint32_t>(bytes.size()), root + "!RAHDIR-Photos.zip", "0" + LE32(0)));
  EXPECT_EQ(link.Next().h.size, 0u);
  ASSERT_TRUE(Request(5, 0, 0, bytes));
  ASSERT_TRUE(Request(6, 0, 0, ""));
  EXPECT_EQ(dir.Read("Photos/a b.txt"), "hello");
  struct stat st{};
  EXPECT_EQ(::stat(dir.File("!RAHDIR-Photos.zip").c_str(), &st), -1);
  EXPECT_TRUE(log.Contains("ZIP : wrote " + std::filesystem::canonical(dir.path()).string() + "/Photos/a b.txt"));
}

TEST_F(HostFileTransferTest, DownloadSendsHeaderPacketsAndEndSkippingMatchingBlocks) {
  Start();
  std::string content(20000, 'a');
  for (size_t i = 0; i < content.size(); i += 3) content[i] = static_cast<char>(i % 200);
  dir.Write("down.bin", content);
  ASSERT_TRUE(Request(3, 0, 1, root + "down.bin"));
  Answer a = link.Next();
  ASSERT_EQ(a.h.content_type, 4);
  EXPECT_EQ(a.h.size, content.size());
  EXPECT_EQ(a.body.substr(0, a.body.rfind(',')), root + "down.bin");
  EXPECT_EQ(a.trailer, 0u);
  // The viewer holds the first block already.
  ASSERT_TRUE(Request(12, 0, 1024, LE32(adler32(1, reinterpret_cast<const Bytef*>(content.data()), 8192))));
  ASSERT_TRUE(Request(4, 0, 0, ""));
  std::string got;
  for (;;) {
    a = link.Next();
    if (a.h.content_type == 6) break;
    ASSERT_EQ(a.h.content_type, 5);
    if (a.h.size == 2) {
      got += content.substr(got.size(), a.h.length);
    } else if (a.h.size == 1) {
      uLongf n = 8192;
      std::string out(n, '\0');
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(a.body.data()),
                           a.body.size()), Z_OK);
      got += out.substr(0, n);
    } else {
      EXPECT_EQ(a.h.size, 0u);
      got += a.body;
    }
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(ft.skipped_blocks(), 1u);

  // An empty folder cannot be packed: 21.
  ASSERT_EQ(::mkdir(dir.File("empty").c_str(), 0755), 0);
  ASSERT_TRUE(Request(3, 0, 0, root + "[ empty ]"));
  a = link.Next();
  EXPECT_EQ(a.h.content_type, 21);
  EXPECT_EQ(a.h.length, 0u);
}

// The accept holds the receive loop 200 ms once the send has started; a refused accept holds nothing.
TEST(HostFileTransferAccept, HoldsTheReceiveLoopOnlyWhenTheSendStarts) {
  zvtest::TempDir dir;
  dir.Write("f.bin", std::string(100, 'x'));
  base::FakeClock clock(1'000'000, true);
  Link link;
  host::HostFileTransferConfig c;
  c.temp_root = dir.path();
  c.clock = &clock;
  host::HostFileTransfer ft(link.sender(), c);
  const std::string root = host::WirePathOf(dir.path()) + "\\";
  auto request = [&](uint8_t content, uint32_t size, const std::string& body) {
    const std::string h = Header(content, content == 7 ? 1 : 0, size, static_cast<uint32_t>(body.size()));
    BytesReader r(body);
    ft.HandleRequest(*FileTransferHeader::Parse({reinterpret_cast<const uint8_t*>(h.data()), 12}), r);
  };
  request(7, 0, "");
  EXPECT_EQ(link.Next().h.content_type, 14);
  request(3, 0, root + "f.bin");
  EXPECT_EQ(link.Next().h.content_type, 4);
  request(4, 0xFFFFFFFF, "");  // the viewer could not create the file
  EXPECT_TRUE(clock.Sleeps().empty());
  request(3, 0, root + "f.bin");
  EXPECT_EQ(link.Next().h.content_type, 4);
  request(4, 0, "");
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>{200});
  EXPECT_EQ(link.Next().h.content_type, 5);
  EXPECT_EQ(link.Next().h.content_type, 6);
}

TEST_F(HostFileTransferTest, FolderDownloadTravelsAsAnArchiveThatIsRemovedAfterwards) {
  Start();
  ASSERT_EQ(::mkdir(dir.File("Docs").c_str(), 0755), 0);
  dir.Write("Docs/x.txt", "xyz");
  ASSERT_TRUE(Request(3, 0, 0, root + "[ Docs ]"));
  Answer a = link.Next();
  ASSERT_EQ(a.h.content_type, 4);
  const std::string path = a.body.substr(0, a.body.rfind(','));
  EXPECT_NE(path.find("\\!RAHDIR-Docs.zip"), std::string::npos);
  const std::string local = *host::LocalPathOf(path);
  struct stat st{};
  ASSERT_EQ(::stat(local.substr(0, local.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(Request(4, 0, 0, ""));
  std::string archive;
  for (a = link.Next(); a.h.content_type == 5; a = link.Next()) archive += a.body;
  EXPECT_EQ(a.h.content_type, 6);
  zvtest::TempDir out;
  out.Write("a.zip", archive);
  filetransfer::CZipUnZip32 zip;
  ASSERT_TRUE(zip.UnzipArchive(out.File("Docs"), out.File("a.zip")));
  EXPECT_EQ(out.Read("Docs/x.txt"), "xyz");
  EXPECT_EQ(::stat(local.c_str(), &st), -1);
}

TEST_F(HostFileTransferTest, OneTransferAtATimeAndPrintJobEndsARunningSend) {
  // A pause far longer than the test: the send is still running whatever the machine's load.
  host::HostFileTransferConfig slow = Config();
  slow.send_pause_ms = 600'000;
  host::HostFileTransfer paced(link.sender(), slow);
  engine = &paced;
  Start();
  dir.Write("big.bin", std::string(200000, 'b'));
  dir.Write("job.tif", "TIFF");
  ASSERT_TRUE(Request(3, 0, 0, root + "big.bin"));
  EXPECT_EQ(link.Next().h.content_type, 4);
  ASSERT_TRUE(Request(4, 0, 0, ""));
  ASSERT_EQ(link.Next().h.content_type, 5);  // the send runs
  ASSERT_TRUE(Request(8, 0, 1, root + "other.bin", "0" + LE32(0)));
  // Refusal of the offer arrives among the running send's packets.
  bool refused = false;
  paced.SetPrintFilePath(dir.File("job.tif"));
  for (;;) {
    const Answer a = link.Next();
    if (a.h.content_type == 9) {
      EXPECT_EQ(a.h.size, 0xFFFFFFFFu);
      refused = true;
    }
    if (a.h.content_type == 7) break;  // the send ended with its error message
    ASSERT_TRUE(a.h.content_type == 5 || a.h.content_type == 9) << int(a.h.content_type);
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(paced.sending());
  ASSERT_TRUE(Request(16, 0, 0, "print"));
  Answer a = link.Next();
  ASSERT_EQ(a.h.content_type, 15);
  EXPECT_EQ(a.h.size, 4u);
  ASSERT_TRUE(Request(15, 0, 0, ""));
  a = link.Next();
  EXPECT_EQ(a.h.content_type, 18);
  EXPECT_EQ(a.body, "TIFF");
  EXPECT_EQ(link.Next().h.content_type, 17);
}

}  // namespace

namespace {

// Offered names the host will not write: each is refused in the acceptance (9 with -1) and nothing is
// created, nor is a link planted under the name followed out of the folder; a size past the free space
// is refused the same way before any byte is written.
TEST_F(HostFileTransferTest, HostileOfferedNamesAndOversizedFilesAreRefusedBeforeWriting) {
  Start();
  zvtest::TempDir outside;
  ASSERT_EQ(::symlink(outside.File("target.bin").c_str(), dir.File("planted.bin").c_str()), 0);
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  const uint32_t past_free = static_cast<uint32_t>((static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize) >> 32) + 2;
  struct Case {
    std::string path;
    uint32_t high;
  };
  const Case cases[] = {
      {root + "..", 0},
      {root + std::string(300, 'n'), 0},
      {root + "planted.bin", 0},
      {root + "huge.bin", past_free},
      {"D:\\elsewhere.bin", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Request(8, 0, 10, c.path + ",03/04/2021 05:06", "0" + LE32(c.high)));
    const Answer a = link.Next();
    EXPECT_EQ(a.h.content_type, 9);
    EXPECT_EQ(a.h.size, filetransfer::kFailed) << c.path.size();
    EXPECT_TRUE(link.Quiet());
  }
  EXPECT_FALSE(std::filesystem::exists(outside.File("target.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("huge.bin")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("planted.bin")));
  // A NUL inside the text would cut the name short: the offer is refused, and nothing is made.
  ASSERT_TRUE(Request(8, 0, 10, root + std::string("a\0/../../b.bin", 14), "0" + LE32(0)));
  EXPECT_EQ(link.Next().h.size, filetransfer::kFailed);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 1);
}

// Each refused offer says its own cause in the host's log, and leaves nothing behind.
TEST_F(HostFileTransferTest, RefusedOffersLogTheirRealCause) {
  zvtest::LogCapture log;
  Start();
  ASSERT_EQ(::symlink(dir.File("nowhere.bin").c_str(), dir.File("planted.bin").c_str()), 0);
  struct statvfs vfs{};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
  const uint32_t past_free = static_cast<uint32_t>((static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize) >> 32) + 2;
  const std::string space = "ZAV : FT : not enough free space for the offered file";
  struct Case {
    std::string text;
    uint32_t high;
    std::string cause;
  };
  const Case cases[] = {
      {root + std::string(5000, 'n') + ",03/04/2021 05:06", 0, "offer refused: its path of "},
      {root + std::string("a\0b.bin", 7), 0, "offer refused: its path holds a NUL byte"},
      {root + std::string(270, 'n'), 0, "offer refused: its file name of 270 bytes is too long"},
      {root + "..", 0, "does not end in a file name"},
      {"D:\\elsewhere.bin", 0, "is not a path on drive C:"},
      {root + "missing\\x.bin", 0, "cannot be used (No such file or directory)"},
      {root + "planted.bin", 0, "or its marked name is not a plain file"},
      {root + "huge.bin", past_free, space},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    const size_t space_before = log.Count(space);
    const size_t cause_before = log.Count(c.cause);
    ASSERT_TRUE(Request(8, 0, 10, c.text, "0" + LE32(c.high)));
    const Answer a = link.Next();
    EXPECT_EQ(a.h.content_type, 9);
    EXPECT_EQ(a.h.size, filetransfer::kFailed);
    EXPECT_EQ(log.Count(c.cause), cause_before + 1);
    if (c.cause != space) {
      EXPECT_EQ(log.Count(space), space_before) << "blamed on the free space";
    }
    EXPECT_TRUE(link.Quiet());
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"planted.bin"});
}

// An accepted offer that ends before any byte (the viewer aborts, or the session ends) leaves no empty
// marked file; what is written is logged under its resolved path, ".." and all.
TEST_F(HostFileTransferTest, AnOfferEndedBeforeAnyByteLeavesNothingAndWrittenFilesAreLoggedResolved) {
  zvtest::LogCapture log;
  Start();
  const auto marked = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("!KVTPFT-", 0) == 0) names.push_back(e.path().filename().string());
    return names;
  };
  ASSERT_TRUE(Request(8, 0, 10, root + "aborted.bin,03/04/2021 05:06", "0" + LE32(0)));
  ASSERT_EQ(link.Next().h.size, 0u);
  ASSERT_TRUE(Request(7, 0, 0, ""));
  EXPECT_EQ(marked(), std::vector<std::string>{}) << "the viewer's abort";
  {
    host::HostFileTransfer other(link.sender(), Config());
    engine = &other;
    Start();
    ASSERT_TRUE(Request(8, 0, 10, root + "cut.bin", "0" + LE32(0)));
    ASSERT_EQ(link.Next().h.size, 0u);
    engine = &ft;
  }
  EXPECT_EQ(marked(), std::vector<std::string>{}) << "the session's end";
  EXPECT_FALSE(std::filesystem::exists(dir.File("aborted.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("cut.bin")));

  // The viewer could not read its file after the acceptance and offers its next one.
  ASSERT_TRUE(Request(8, 0, 10, root + "unread.bin", "0" + LE32(0)));
  ASSERT_EQ(link.Next().h.size, 0u);
  ASSERT_TRUE(Request(8, 0, 4, root + "next.bin", "0" + LE32(0)));
  ASSERT_EQ(link.Next().h.size, 0u) << "the next file is taken";
  ASSERT_TRUE(Request(5, 0, 0, "next"));
  ASSERT_TRUE(Request(6, 0, 0, ""));
  EXPECT_EQ(dir.Read("next.bin"), "next");
  EXPECT_EQ(marked(), std::vector<std::string>{}) << "the file left unsent";

  // A partial from an earlier session, offered again and aborted before any packet, stays to resume.
  dir.Write("!KVTPFT-resume.bin", "earlier part");
  ASSERT_TRUE(Request(8, 0, 100, root + "resume.bin", "0" + LE32(0)));
  EXPECT_EQ(link.Next().h.content_type, 12);
  ASSERT_EQ(link.Next().h.size, 0u);
  ASSERT_TRUE(Request(7, 0, 0, ""));
  EXPECT_EQ(dir.Read("!KVTPFT-resume.bin"), "earlier part");
  std::filesystem::remove(dir.File("!KVTPFT-resume.bin"));

  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
  ASSERT_TRUE(Request(8, 0, 4, root + "sub\\..\\up.bin", "0" + LE32(0)));
  ASSERT_EQ(link.Next().h.size, 0u);
  ASSERT_TRUE(Request(5, 0, 0, "data"));
  ASSERT_TRUE(Request(6, 0, 0, ""));
  EXPECT_EQ(dir.Read("up.bin"), "data");
  const std::string real = std::filesystem::canonical(dir.path()).string();
  EXPECT_TRUE(log.Contains("ZAV : FT : receiving into " + real + "/!KVTPFT-up.bin"));
  EXPECT_TRUE(log.Contains("ZAV : FT : received into " + real + "/up.bin"));
}

}  // namespace

namespace {

// A download over a TCP socket whose reader has stopped: the host writes on only while the socket
// holds fewer bytes not yet taken than its bound (one packet more at most), instead of filling the
// socket until another writer's send time-out ends the session; once the reader drains, the file
// arrives whole.
TEST(HostFileTransferPacing, ADownloadWaitsForRoomOnTheServiceSocket) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int small = 16 * 1024;
  ASSERT_EQ(::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);  // the reader's window shuts early
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int large = 1 << 20;  // room for far more than the bound: only the host's own rule stops it
  ASSERT_EQ(::setsockopt(out, SOL_SOCKET, SO_SNDBUF, &large, sizeof large), 0);
  ASSERT_EQ(::connect(out, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  ::close(listener);
  host::ServiceSocket socket(out);
  host::ServiceSender sender(&socket);
  zvtest::TempDir dir;
  constexpr size_t kSize = 4 * 1024 * 1024;
  std::string data(kSize, '\0');
  uint32_t x = 3;
  for (auto& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  dir.Write("f.bin", data);
  host::HostFileTransferConfig config;
  config.max_unsent_bytes = 64 * 1024;
  config.temp_root = dir.path();
  host::HostFileTransfer ft(sender, config);

  auto request = [&](uint8_t content, uint16_t param, const std::string& body) {
    const std::string h = Header(content, param, 0, static_cast<uint32_t>(body.size()));
    BytesReader r(body);
    ft.HandleRequest(*FileTransferHeader::Parse({reinterpret_cast<const uint8_t*>(h.data()), 12}), r);
  };
  auto read_n = [&](size_t n) {
    std::string b(n, '\0');
    for (size_t at = 0; at < n;) {
      const ssize_t r = ::recv(peer, b.data() + at, n - at, 0);
      if (r <= 0) return std::string();
      at += static_cast<size_t>(r);
    }
    return b;
  };
  // One message as the viewer reads it: its header, and its body bytes.
  auto next = [&](FileTransferHeader& h) {
    const std::string head = read_n(13);
    if (head.size() != 13) return false;
    h = *FileTransferHeader::Parse({reinterpret_cast<const uint8_t*>(head.data()) + 1, 12});
    size_t n = (h.content_type == 5 && h.size == 2) ? 0 : h.length;
    if (h.content_type == 4) n += 4;
    return read_n(n).size() == n;
  };
  FileTransferHeader h;
  request(7, 1, "");
  ASSERT_TRUE(next(h));
  ASSERT_EQ(h.content_type, 14);
  request(3, 0, host::WirePathOf(dir.File("f.bin")));
  ASSERT_TRUE(next(h));
  ASSERT_EQ(h.content_type, 4);
  request(4, 0, "");

  auto unsent = [&] {
    int n = 0;
    return ::ioctl(out, SIOCOUTQ, &n) == 0 ? n : -1;
  };
  ASSERT_TRUE(zvtest::WaitUntil([&] { return unsent() >= config.max_unsent_bytes; }, 30'000)) << unsent();
  // The host has met its bound: however long it is given, it adds one packet at most.
  const long most = config.max_unsent_bytes + 13 + 8192;
  EXPECT_FALSE(zvtest::WaitUntil([&] { return unsent() > most; }, 1'500)) << unsent();
  EXPECT_TRUE(ft.sending());

  size_t raw = 0;
  for (;;) {
    ASSERT_TRUE(next(h));
    if (h.content_type == 5) raw += h.size == 0 ? h.length : 8192;
    if (h.content_type == 6 || h.content_type == 7) break;
  }
  EXPECT_EQ(h.content_type, 6);
  EXPECT_EQ(raw, kSize);
  ::close(peer);
}

}  // namespace
