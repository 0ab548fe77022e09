// Printing through a private CUPS scheduler to a PDF queue (cups-pdf): each page is one PDF page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/print/print.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "viewer/transfer/print_job.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

// cups-pdf writes into the submitting user's ~/PDF (its configuration lives in the system folder).
std::string PdfFolder() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? std::string(pw->pw_dir) + "/PDF" : std::string();
}

// Each PDF with its inode and write time: cups-pdf names files after the job's number, which every
// private scheduler starts again at 1, so an earlier run's file can be rewritten under the same name.
std::map<std::string, std::pair<ino_t, int64_t>> Pdfs() {
  std::map<std::string, std::pair<ino_t, int64_t>> s;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(PdfFolder(), ec)) {
    struct stat st {};
    if (e.path().extension() == ".pdf" && ::stat(e.path().c_str(), &st) == 0)
      s[e.path().string()] = {st.st_ino, int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  return s;
}

TEST(CupsPrinting, EachPageIsOnePdfPage) {
  if (!fs::exists("/usr/sbin/cupsd") || !fs::exists("/usr/lib/cups/backend/cups-pdf"))
    GTEST_SKIP() << "cups and printer-driver-cups-pdf are not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "cups-pdf runs as root under a private scheduler only as root";
  zvtest::TempDir dir;
  const std::string t = dir.path();
  for (const char* d : {"etc", "spool", "tmp", "cache", "state", "log", "job", "pdf"}) fs::create_directories(t + "/" + d);
  // Another run's scheduler on this machine writes into the same ~/PDF: this run's go to a folder of its
  // own, which the scheduler started below inherits. The machine's folder stays reachable for the decoy.
  ASSERT_TRUE(fs::create_directories(PdfFolder()) || fs::is_directory(PdfFolder()));
  const int machine_pdfs = ::open(PdfFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(machine_pdfs, 0);
  ASSERT_TRUE(zvtest::MountPrivateFolderOver(PdfFolder(), t + "/pdf"));
  dir.Write("etc/cupsd.conf", "Listen " + t + "/cups.sock\nLogLevel warn\nWebInterface No\nBrowsing Off\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  dir.Write("etc/cups-files.conf", "ServerRoot " + t + "/etc\nRequestRoot " + t + "/spool\nTempDir " + t +
                                       "/tmp\nCacheDir " + t + "/cache\nStateDir " + t + "/state\nErrorLog " + t +
                                       "/log/error_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                       "SystemGroup root\nFileDevice No\n");
  // The scheduler's filters run as its own user: they must reach the folders.
  for (const auto& e : fs::recursive_directory_iterator(t)) ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  ::chmod(t.c_str(), 0755);
  zvtest::ChildOptions opt;
  opt.output_file = t + "/log/cupsd.out";
  zvtest::ChildProcess cupsd({"/usr/sbin/cupsd", "-f", "-c", t + "/etc/cupsd.conf", "-s", t + "/etc/cups-files.conf"}, opt);
  ASSERT_TRUE(cupsd.ok());
  ASSERT_TRUE(zvtest::WaitUntil([&] { return fs::exists(t + "/cups.sock"); }, 20000));
  ::setenv("CUPS_SERVER", (t + "/cups.sock").c_str(), 1);
  ASSERT_EQ(zvtest::RunCommand({"lpadmin", "-p", "ZVPDF", "-E", "-v", "cups-pdf:/", "-P",
                                "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"}).exit_code, 0);

  // Three pages from libtiff's tools: ppm2tiff per page, tiffcp to join them.
  std::vector<std::string> tiffcp = {"tiffcp"};
  for (int i = 0; i < 3; ++i) {
    std::string ppm = "P6\n" + std::to_string(30 + i) + " 20\n255\n";
    for (int k = 0; k < (30 + i) * 20 * 3; ++k) ppm.push_back(static_cast<char>(k * (i + 3)));
    dir.Write("p" + std::to_string(i) + ".ppm", ppm);
    ASSERT_EQ(zvtest::RunCommand({"ppm2tiff", dir.File("p" + std::to_string(i) + ".ppm"),
                                  dir.File("p" + std::to_string(i) + ".tif")}).exit_code, 0);
    tiffcp.push_back(dir.File("p" + std::to_string(i) + ".tif"));
  }
  const std::string job = dir.File("job/Zovizuvo.tif");
  tiffcp.push_back(job);
  ASSERT_EQ(zvtest::RunCommand(tiffcp).exit_code, 0);

  auto printer = platform::CreateCupsPrintSystem();
  const auto dests = printer->Destinations();
  ASSERT_NE(std::find(dests.begin(), dests.end(), "ZVPDF"), dests.end());
  const auto before = Pdfs();
  std::vector<std::string> pages;
  ASSERT_EQ(ConvertTiffToBitmaps(job, pages), 0);
  EXPECT_EQ(PrintBitmaps(*printer, pages), 3);
  // What another run prints meanwhile.
  const std::string decoy = "another-run-" + std::to_string(::getpid()) + ".pdf";
  const int decoy_fd = ::openat(machine_pdfs, decoy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(decoy_fd, 0);
  ::close(decoy_fd);
  std::set<std::string> made;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    made.clear();
    for (const auto& [p, id] : Pdfs())
      if (auto was = before.find(p); was == before.end() || was->second != id) made.insert(p);
    return made.size() >= 3 &&
           zvtest::RunCommand({"lpstat", "-o", "ZVPDF"}).out.empty();  // every job done
  }, 60000)) << made.size();
  EXPECT_EQ(made.size(), 3u);
  for (const auto& p : made) {
    const auto info = zvtest::RunCommand({"pdfinfo", p});
    const auto at = info.out.find("Pages:");
    ASSERT_NE(at, std::string::npos) << p;
    EXPECT_EQ(std::stoi(info.out.substr(at + 6)), 1) << p << "\n" << info.out;
    fs::remove(p);
  }
  // The copies the dialog chose go to the scheduler with the page's job (cups-pdf itself writes one
  // PDF whatever the copies, so the job's attributes are the witness).
  {
    std::vector<std::string> more;
    ASSERT_EQ(ConvertTiffToBitmaps(job, more), 0);
    const auto before_copies = Pdfs();
    ASSERT_TRUE(printer->PrintPage(platform::PrintChoice{"ZVPDF", 2}, more[0]));
    std::string copied;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      for (const auto& [p, id] : Pdfs())
        if (auto was = before_copies.find(p); (was == before_copies.end() || was->second != id) && !made.count(p))
          copied = p;
      return !copied.empty() && zvtest::RunCommand({"lpstat", "-o", "ZVPDF"}).out.empty();
    }, 60000));
    // The scheduler's answer about its finished jobs: this one was given two copies.
    dir.Write("jobs.test", "{\n OPERATION Get-Jobs\n GROUP operation-attributes-tag\n"
                           " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                           " ATTR uri printer-uri $uri\n ATTR keyword which-jobs completed\n"
                           " ATTR keyword requested-attributes job-id,copies\n DISPLAY copies\n}\n");
    std::string socket_uri = "ipp://";
    for (char ch : t + "/cups.sock") socket_uri += ch == '/' ? std::string("%2F") : std::string(1, ch);
    const auto answer = zvtest::RunCommand({"ipptool", "-t", socket_uri + "/printers/ZVPDF", dir.File("jobs.test")});
    ASSERT_EQ(answer.exit_code, 0) << answer.out;
    auto count = [&](const std::string& line) {
      int n = 0;
      for (size_t at = answer.out.find(line); at != std::string::npos; at = answer.out.find(line, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("copies (integer) = 1\n"), 3) << answer.out;  // the dialog-less pages above
    EXPECT_EQ(count("copies (integer) = 2\n"), 1) << answer.out;
    fs::remove(copied);
    for (const auto& p : more) fs::remove(p);
  }
  ::unlinkat(machine_pdfs, decoy.c_str(), 0);
  ::close(machine_pdfs);
  ::unsetenv("CUPS_SERVER");
  cupsd.Stop();
}

}  // namespace
}  // namespace viewer
