// The print dialog on a real X server, worked with xdotool: the printer chosen in the list is the one
// every page goes to, in the copies typed; the default and one copy are chosen when the user only
// confirms; Cancel or closing the window prints nothing and leaves the page files, and a copies box that
// holds no number keeps the dialog open.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/fake_print_system.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_box.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"
#include "viewer/transfer/print_dialog.h"
#include "viewer/transfer/print_job.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

enum class Answer { kConfirm, kChooseThird, kThreeCopies, kNoCopiesThenCancel, kCancel, kClose };

struct Case {
  const char* name;
  Answer answer;
  int printed;
  const char* printer;  // every page's destination when printed
  int copies;
};

TEST(PrintDialogX11, TheUsersChoiceDecidesThePrinterOrThatNothingPrints) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (!zvtest::HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  zvtest::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  ui::SetBackendFactory(ui::X11Backend::Factory(xvfb.display()));
  const std::vector<std::string> printers = {"Office", "Hall", "Lab"};
  const Case cases[] = {{"confirm", Answer::kConfirm, 2, "Hall", 1},
                        {"choose", Answer::kChooseThird, 2, "Lab", 1},
                        {"three copies", Answer::kThreeCopies, 2, "Hall", 3},
                        {"no copies, then cancel", Answer::kNoCopiesThenCancel, 0, "", 0},
                        {"cancel", Answer::kCancel, 0, "", 0},
                        {"close", Answer::kClose, 0, "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    const std::vector<std::string> pages = {dir.File("job_0.bmp"), dir.File("job_1.bmp")};
    dir.Write("job_0.bmp", "page zero");
    dir.Write("job_1.bmp", "page one");
    // The system's default is the second printer.
    platform::FakePrintSystem printer(printers, [&](const std::vector<std::string>& names, const std::string&) {
      return RunPrintDialog(names, "Hall");
    });
    std::atomic<int> printed{-1};
    std::thread print_thread([&] { printed = PrintBitmaps(printer, pages); });
    // A check that ends the case early still ends the print thread: its dialog is closed.
    struct JoinPrintThread {
      std::thread& t;
      ~JoinPrintThread() {
        if (!t.joinable()) return;
        ui::EndModalDialogsForStop();
        t.join();
        ui::ResumeModalDialogsForTesting();
      }
    } join_print_thread{print_thread};
    ui::HWND h = nullptr;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      h = ui::FindWindow("", "Print");
      return h != nullptr && ui::IsWindowVisible(h);
    }, 20'000));
    ui::HWND list = ui::GetDlgItem(h, kPrintDialogPrinters);
    ASSERT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0), 1);
    auto xdo = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"env", "DISPLAY=" + xvfb.display(), "xdotool"});
      ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
    };
    auto click = [&](int x, int y) {
      xdo({"mousemove", std::to_string(x), std::to_string(y)});
      xdo({"click", "1"});
    };
    auto centre_of = [&](int id) {
      ui::RECT r{};
      ui::GetWindowRect(ui::GetDlgItem(h, id), &r);
      click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    switch (c.answer) {
      case Answer::kConfirm: centre_of(ui::IDOK); break;
      case Answer::kChooseThird: {
        ui::RECT row{}, list_rect{};
        ui::SendMessage(list, ui::LB_GETITEMRECT, 2, reinterpret_cast<ui::LPARAM>(&row));
        ui::GetWindowRect(list, &list_rect);
        click(list_rect.left + (row.left + row.right) / 2, list_rect.top + (row.top + row.bottom) / 2);
        ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0) == 2; }, 10'000));
        centre_of(ui::IDOK);
        break;
      }
      case Answer::kThreeCopies:
      case Answer::kNoCopiesThenCancel: {
        EXPECT_EQ(ui::GetDlgItemText(h, kPrintDialogCopies), "1");
        centre_of(kPrintDialogCopies);
        xdo({"key", "End", "BackSpace"});
        if (c.answer == Answer::kThreeCopies) xdo({"type", "3"});
        const std::string want = c.answer == Answer::kThreeCopies ? "3" : "";
        ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetDlgItemText(h, kPrintDialogCopies) == want; }, 10'000))
            << ui::GetDlgItemText(h, kPrintDialogCopies);
        centre_of(ui::IDOK);
        if (c.answer == Answer::kThreeCopies) break;
        // Print with no number of copies does not end the dialog: the Cancel clicked after it (the
        // dialog takes the clicks in order) is what ends it, and nothing prints.
        centre_of(ui::IDCANCEL);
        break;
      }
      case Answer::kCancel: centre_of(ui::IDCANCEL); break;
      case Answer::kClose: ui::PostMessage(h, ui::WM_CLOSE, 0, 0); break;
    }
    print_thread.join();
    EXPECT_EQ(printed.load(), c.printed);
    EXPECT_EQ(printer.dialogs(), 1);
    const auto jobs = printer.jobs();
    ASSERT_EQ(static_cast<int>(jobs.size()), c.printed);
    for (const auto& job : jobs) {
      EXPECT_EQ(job.destination, c.printer);
      EXPECT_EQ(job.copies, c.copies);
    }
    if (c.printed) {
      EXPECT_EQ(jobs[0].bitmap, "page zero");
      EXPECT_EQ(jobs[1].bitmap, "page one");
    }
    for (const auto& page : pages) EXPECT_EQ(fs::exists(page), c.printed == 0) << page;
  }
  ui::SetBackendFactory(nullptr);
}

}  // namespace
}  // namespace viewer
