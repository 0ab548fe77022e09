// The viewer's USB/IP server against the Debian `usbip` tool (the device list) and against the test
// importer (the import and URB traffic), with tshark's usbip dissector reading the recorded exchange.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/usb/fake_usb_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/usbip_test_client.h"
#include "viewer/input/usb/usbip_server.h"

namespace viewer::usb {
namespace {

using platform::usb::FakeUsbBackend;

int Listen(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptWithin(int listener, int timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

class UsbipInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In a namespace of its own the test takes the protocol's port 3240 without meeting anyone.
    private_net_ = zvtest::EnterPrivateNetwork();
    port_ = private_net_ ? 3240 : 0;
    listener_ = Listen(port_);
    ASSERT_GE(listener_, 0);
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x046D, 0xC52B, "1-2", false));
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x0781, 0x5567, "1-3", true, 3));
    server_ = std::make_unique<UsbipServer>(dir_.File("ZAVSettings.ini"), dir_.path(), backend_);
    for (const auto& d : server_->devices().EnumerateWithDevno())
      if (d.entry.stub_bound) bound_.push_back(d);
    ASSERT_EQ(bound_.size(), 2u);
  }
  void TearDown() override {
    server_.reset();
    for (int fd : accepted_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  // Accepts the next connection and hands it to the server as the session's LAN USB socket.
  std::thread ServeOne() {
    return std::thread([this] {
      const int fd = AcceptWithin(listener_, 30'000);
      if (fd < 0) return;
      accepted_.push_back(fd);
      UsbipServer::HostLinks links;
      links.lan_socket = fd;
      server_->SetMsgHandler(links);
      server_->SetBindStatus(1);
      server_->StartLanListener();
      server_->JoinListener();
    });
  }
  std::string PortText() const { return std::to_string(port_); }

  zvtest::TempDir dir_;
  bool private_net_ = false;
  uint16_t port_ = 0;
  int listener_ = -1;
  std::vector<int> accepted_;
  FakeUsbBackend backend_;
  std::unique_ptr<UsbipServer> server_;
  std::vector<NumberedDevice> bound_;
};

TEST_F(UsbipInteropTest, UsbipListShowsTheStubBoundDevicesAndTsharkDecodesTheExchange) {
  if (!zvtest::HaveProgram("usbip")) GTEST_SKIP() << "usbip is not installed";
  const bool capture = zvtest::HaveProgram("tshark");
  // tshark decodes as it captures, one line per packet: whatever the usbip dissector read, and its
  // complaints (a malformed packet, an expert warning).
  const std::string decoded = dir_.File("tshark.txt");
  std::unique_ptr<zvtest::ChildProcess> tshark;
  if (capture) {
    zvtest::ChildOptions o;
    o.output_file = decoded;
    std::vector<std::string> argv = {"tshark", "-i", "lo", "-f", "tcp port " + PortText(), "-l",
                                     "-d", "tcp.port==" + PortText() + ",usbip"};
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=|", "-e", "frame.number", "-e", "usbip.operation",
                             "-e", "usbip.busid", "-e", "usbip.idVendor", "-e", "usbip.sequence_no", "-e",
                             "usbip.actual_length", "-e", "_ws.malformed", "-e", "_ws.expert.severity"});
    tshark = std::make_unique<zvtest::ChildProcess>(argv, o);
    ASSERT_TRUE(zvtest::WaitForFileText(decoded, "Capture started", 30'000));
  }

  // The device list, read by the real tool.
  std::thread serve = ServeOne();
  const auto list = zvtest::RunCommand({"usbip", "--tcp-port", PortText(), "list", "-r", "127.0.0.1"});
  serve.join();
  ASSERT_EQ(list.exit_code, 0) << list.out;
  for (const auto& d : bound_) {
    const std::string busid = "1-" + std::to_string(d.devnum) + ":";
    EXPECT_NE(list.out.find(busid), std::string::npos) << busid << " in\n" << list.out;
  }
  EXPECT_NE(list.out.find("(1234:5678)"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("(0781:5567)"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("c52b"), std::string::npos) << "a device the stub does not own is listed:\n" << list.out;

  // The import and a few URBs, by the test importer.
  serve = ServeOne();
  const int fd = Connect(port_);
  ASSERT_GE(fd, 0);
  zvtest::UsbipTestClient host(fd);
  const std::string busid = "1-" + std::to_string(bound_[0].devnum);
  auto [status, record] = host.Import(busid);
  serve.join();
  ASSERT_EQ(status, 0u);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->busid, busid);
  EXPECT_EQ(record->vendor, 0x1234);
  EXPECT_EQ(record->speed, 3u);
  ASSERT_TRUE(host.WriteAll(zvtest::UsbipTestClient::Submit(1, 1, 0, {}, 18)));
  auto reply = host.ReadReply();
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.actual, 18);
  EXPECT_EQ(reply.data[0], 18);
  const std::vector<uint8_t> out(2000, 0x5A);
  ASSERT_TRUE(host.WriteAll(zvtest::UsbipTestClient::Submit(2, 0, 1, out, 0)));
  ASSERT_TRUE(host.ReadReply().ok);
  ASSERT_TRUE(host.WriteAll(zvtest::UsbipTestClient::Submit(3, 1, 1, {}, 2000)));
  reply = host.ReadReply();
  EXPECT_EQ(reply.data, out);
  server_->SetBindStatus(0);
  ::close(fd);

  if (!capture) return;
  // The last reply (sequence 3, 2000 bytes in): once tshark shows it, it has seen the whole exchange.
  const bool complete = zvtest::WaitForFileText(decoded, "|3|2000|", 30'000);
  tshark->Stop();
  std::ifstream in(decoded);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(complete) << text;
  for (const char* op : {"0x8005", "0x0005", "0x8003", "0x0003"})
    EXPECT_NE(text.find(op), std::string::npos) << op << " in\n" << text;
  EXPECT_NE(text.find("|" + busid + "|"), std::string::npos) << text;
  EXPECT_NE(text.find("0x1234"), std::string::npos) << text;
  // Each line ends with the malformed field (empty) and the expert severities: chat and note (TCP's
  // own remarks) at most, never a warning (0x600000) or an error (0x800000).
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0])) || line.find('|') == std::string::npos)
      continue;
    const size_t last = line.rfind('|');
    const size_t before = line.rfind('|', last - 1);
    EXPECT_EQ(before + 1, last) << "malformed: " << line << "\n" << text;
    std::istringstream severities(line.substr(last + 1));
    for (std::string v; std::getline(severities, v, ',');)
      EXPECT_LT(std::stol(v), 0x600000) << "a packet tshark warns about: " << line << "\n" << text;
  }
}

TEST_F(UsbipInteropTest, ImportRepliesByBusId) {
  struct Case {
    std::string busid;
    uint32_t status;
  } cases[] = {
      {"1-" + std::to_string(bound_[1].devnum), 0},
      {"1-0", 4},
      {"2-" + std::to_string(bound_[1].devnum), 4},
      {"1-" + std::to_string(bound_[1].devnum + 256), 4},  // would wrap onto the bound device if read as a byte
      {"1-x", 4},
  };
  for (const Case& c : cases) {
    std::thread serve = ServeOne();
    const int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    zvtest::UsbipTestClient host(fd);
    auto [status, record] = host.Import(c.busid);
    serve.join();
    EXPECT_EQ(status, c.status) << c.busid;
    EXPECT_EQ(record.has_value(), c.status == 0) << c.busid;
    server_->SetBindStatus(0);
    ::close(fd);
  }
  // A device the stub cannot open: ST_NA, nothing else.
  backend_.FailOpen(bound_[0].entry.stub_path);
  std::thread serve = ServeOne();
  const int fd = Connect(port_);
  zvtest::UsbipTestClient host(fd);
  auto [status, record] = host.Import("1-" + std::to_string(bound_[0].devnum));
  serve.join();
  EXPECT_EQ(status, 1u);
  EXPECT_FALSE(record);
  ::close(fd);
}

TEST_F(UsbipInteropTest, WrongVersionIsRefusedAndTheListenerReadsTheNextHeader) {
  std::thread serve = ServeOne();
  const int fd = Connect(port_);
  zvtest::UsbipTestClient host(fd);
  ASSERT_TRUE(host.WriteAll(zvtest::UsbipTestClient::OpHeader(0x8005, 0, 0x0110)));
  auto list = host.ListDevices();
  serve.join();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  ::close(fd);
}

}  // namespace
}  // namespace viewer::usb
