#include "viewer/transfer/print_progress_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/filetransfer/block_codec.h"
#include "file_transfer_fakes.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

using namespace filetransfer;
using testing::FakeLink;

// The whole print road inside dialog 122: the request a second after the window opens, the job
// received through the window's own thread, the window ended by the job's end.
TEST(PrintProgressDialog, RequestsReceivesAndEndsWithTheJob) {
  zvtest::TempDir dir;
  FakeLink link;
  PrintProgressWindow window;
  base::RealClock clock;
  FileTransferConfig c;
  c.print_folder = dir.path();
  FileTransfer engine(link, window, clock, std::move(c));
  std::string handed;
  engine.on_print_job = [&](const std::string& p) { handed = p; };
  std::atomic<bool> returned{false};
  std::string title;
  std::thread ui_thread([&] {
    ShowPrintProgressDialog(engine, window, nullptr);
    returned = true;
  });
  for (int i = 0; i < 10000 && link.Peek().empty(); ++i) usleep(1000);
  auto sent = link.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at(2), kPrintRequest);
  ASSERT_NE(window.hwnd(), nullptr);
  EXPECT_EQ(ui::GetWindowText(window.hwnd()), "Print Progress");
  // The label and the window take the dialog's light blue.
  for (const ui::UINT m : {ui::WM_CTLCOLORSTATIC, ui::WM_CTLCOLORDLG, ui::WM_CTLCOLORBTN})
    EXPECT_EQ(ui::BrushColor(reinterpret_cast<ui::HBRUSH>(ui::SendMessage(window.hwnd(), m, 0, 0))),
              kPrintProgressColour);

  const std::string job(8192 * 3, 'j');
  auto deliver = [&](const Message& m, std::optional<uint32_t> trailer = std::nullopt) {
    Message w = m;
    w.trailer = trailer;
    const Bytes wire = w.Serialize();
    protocol::FakeByteStream lan;
    lan.AddInput(wire);
    protocol::StreamPieceSource source(lan);
    protocol::HostMessageReader reader(protocol::kProductHost);
    protocol::HostMessage hm;
    ASSERT_EQ(reader.ReadMessage(source, hm), protocol::ReadStatus::kOk);
    window.RunOnWindowThread([&] { engine.HandleFileTransferMessage(hm); });
  };
  deliver(MakeTextMessage(kPrintFileHeader, 0, static_cast<uint32_t>(job.size()), "C:\\spool\\job.tif"), 0);
  for (int k = 0; k < 2; ++k) {
    auto p = *EncodeBlock(ByteView(reinterpret_cast<const uint8_t*>(job.data()) + k * 8192, 8192), nullptr, true);
    deliver(MakeMessage(kPrintPacket, 0, p.mode, p.data));
  }
  // Two of three blocks: the bar stands at two thirds of its range.
  EXPECT_EQ(ui::SendDlgItemMessage(window.hwnd(), kCtlProgress, ui::WM_USER + 8, 0, 0), 8192 * 2 / 3);
  auto p = *EncodeBlock(ByteView(reinterpret_cast<const uint8_t*>(job.data()) + 2 * 8192, 8192), nullptr, true);
  deliver(MakeMessage(kPrintPacket, 0, p.mode, p.data));
  deliver(MakeMessage(kPrintEndOfFile, 0, 0));
  ui_thread.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(handed, dir.File("Zovizuvo.tif"));
  EXPECT_EQ(zvtest::ReadFileBytes(handed), job);
}

}  // namespace
}  // namespace viewer
