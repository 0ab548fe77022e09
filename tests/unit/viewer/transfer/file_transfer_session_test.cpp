#include "viewer/transfer/file_transfer_session.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/filetransfer/block_codec.h"
#include "file_transfer_fakes.h"
#include "platform/print/fake_print_system.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace viewer {
namespace {

using namespace filetransfer;

class FakeSessionLink final : public FileTransferSessionLink {
 public:
  int Send(const Message& m) override { return inner.Send(m); }
  void SetOldProtocol(bool old) override { inner.SetOldProtocol(old); }
  int SendFileTransferRunning(bool running) override {
    std::lock_guard lock(mu);
    running_messages.push_back(running ? "14:1" : "14:0");
    return 2;
  }
  void SetReceiveTimeout(int ms) override {
    std::lock_guard lock(mu);
    running_messages.push_back("timeout:" + std::to_string(ms));
  }
  testing::FakeLink inner;
  std::mutex mu;
  std::vector<std::string> running_messages;
};

// A three-page TIFF written with libtiff: 8-bit RGB, one odd width.
std::string MakeJob(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  const uint32_t widths[] = {8, 5, 12};
  for (int p = 0; p < 3; ++p) {
    const uint32_t w = widths[p], h = 4;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, p, 3);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t y = 0; y < h; ++y) {
      for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(p * 60 + y * 10 + i);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return zvtest::ReadFileBytes(path);
}

TEST(FileTransferSession, PrintJobOpensTheWindowReceivesAndPrintsEachPage) {
  zvtest::TempDir dir;
  std::filesystem::create_directories(dir.File("data"));
  const std::string job = MakeJob(dir.File("source.tif"));
  FakeSessionLink link;
  platform::FakePrintSystem printer;
  base::FakeClock clock(1'000'000, true);
  std::atomic<ui::HWND> frame{nullptr};
  std::atomic<bool> closed{false};
  {
    FileTransferSession session(link, printer, clock, {1, dir.File("data"), "", "", ""});
    const ui::UINT deliver = ui::RegisterWindowMessage("zv-test-deliver");
    std::thread window_thread([&] {
      // The frame window: it hands message 7 to the session, as the listener's sent message does.
      frame = uitest::MakeWindow([&](ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
        if (msg == deliver) {
          session.OnFileTransferMessage(*reinterpret_cast<const protocol::HostMessage*>(lp));
          return 1;
        }
        return ui::DefWindowProc(h, msg, wp, lp);
      });
      session.OpenPrintJobWindow(nullptr);
      closed = true;
    });
    for (int i = 0; i < 10000 && link.inner.Peek().empty(); ++i) usleep(1000);
    ASSERT_EQ(link.inner.Take().size(), 1u);  // the print request, a second after the window opened
    auto send = [&](Message m, std::optional<uint32_t> trailer = std::nullopt) {
      m.trailer = trailer;
      const Bytes wire = m.Serialize();
      protocol::FakeByteStream lan;
      lan.AddInput(wire);
      protocol::StreamPieceSource source(lan);
      protocol::HostMessageReader reader(protocol::kProductHost);
      protocol::HostMessage hm;
      ASSERT_EQ(reader.ReadMessage(source, hm), protocol::ReadStatus::kOk);
      ui::SendMessage(frame, deliver, 0, reinterpret_cast<ui::LPARAM>(&hm));
    };
    send(MakeTextMessage(kPrintFileHeader, 0, static_cast<uint32_t>(job.size()), "C:\\spool\\job.tif"), 0);
    for (size_t at = 0; at < job.size(); at += 8192) {
      auto p = *EncodeBlock(ByteView(reinterpret_cast<const uint8_t*>(job.data()) + at, std::min<size_t>(8192, job.size() - at)),
                            nullptr, true);
      send(MakeMessage(kPrintPacket, 0, p.mode, p.data));
    }
    send(MakeMessage(kPrintEndOfFile, 0, 0));
    window_thread.join();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(session.running());
  }  // the session joins its print thread
  {
    std::lock_guard lock(link.mu);
    // The host sends no video while the window is open: the connection must not time out meanwhile.
    EXPECT_EQ(link.running_messages,
              (std::vector<std::string>{"14:1", "timeout:600000", "14:0", "timeout:16000"}));
  }
  const auto jobs = printer.jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1].bitmap.size(), 54u + 16 * 4);  // 5 pixels: 15 bytes padded to 16, 4 rows
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(std::filesystem::exists(dir.File("data/Zovizuvo_" + std::to_string(i) + ".bmp")));
}

}  // namespace
}  // namespace viewer
