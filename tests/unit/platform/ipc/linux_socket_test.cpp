// Pipes and mailslots of the Linux backend.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/ipc/fake_ipc.h"
#include "platform/ipc/linux_ipc.h"
#include "platform/ipc/runtime_dir.h"
#include "tests/support/private_runtime.h"

namespace {

using namespace platform::ipc;

class LinuxSocketTest : public ::testing::Test {
 protected:
  zvtest::PrivateRuntime runtime_;
  LinuxIpc ipc_;
};

// Leaves a socket file behind as a process that died would.
void LeaveStaleSocket(ObjectKind kind, const std::string& name, int type) {
  std::string path = ObjectPath(EnsureRuntimeDirectory(), kind, name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  int fd = ::socket(AF_UNIX, type, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(LinuxSocketTest, PipeCarriesWholeMessagesBothWays) {
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\ZAVtest");
  ASSERT_TRUE(server);
  auto client = ipc_.ConnectPipe("\\\\.\\pipe\\ZAVtest");
  ASSERT_TRUE(client);
  auto peer = server->Accept(5000);
  ASSERT_TRUE(peer);

  const std::string big(PipeConnection::kMaxMessage, 'z');
  for (const std::string& m : {std::string("1001|My PC|Connecting..."), std::string("x"), big})
    EXPECT_EQ(client->Write(m), static_cast<int64_t>(m.size()));
  std::string got;
  ASSERT_EQ(peer->Read(got, 5000), 1);
  EXPECT_EQ(got, "1001|My PC|Connecting...");
  ASSERT_EQ(peer->Read(got, 5000), 1);
  EXPECT_EQ(got, "x");
  ASSERT_EQ(peer->Read(got, 5000), 1);
  EXPECT_EQ(got, big);

  EXPECT_EQ(peer->Write("ack"), 3);
  ASSERT_EQ(client->Read(got, 5000), 1);
  EXPECT_EQ(got, "ack");
  EXPECT_EQ(client->Read(got, 20), -1);  // nothing more: time-out
  EXPECT_EQ(errno, ETIMEDOUT);

  EXPECT_EQ(client->Write(std::string(PipeConnection::kMaxMessage + 1, 'a')), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  peer.reset();
  EXPECT_EQ(client->Read(got, 5000), 0);  // the server end went away
  EXPECT_EQ(client->Write("late"), -1);
}

TEST_F(LinuxSocketTest, PipeNameHasOneLiveServer) {
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\ZAVone");
  ASSERT_TRUE(server);
  EXPECT_FALSE(ipc_.CreatePipeServer("\\\\.\\pipe\\ZAVone"));
  EXPECT_EQ(errno, EADDRINUSE);
  server.reset();  // its socket file goes with it
  EXPECT_FALSE(ipc_.ConnectPipe("\\\\.\\pipe\\ZAVone"));
  EXPECT_TRUE(ipc_.CreatePipeServer("\\\\.\\pipe\\ZAVone"));
}

TEST_F(LinuxSocketTest, StaleSocketFilesAreReplaced) {
  LeaveStaleSocket(ObjectKind::kPipe, "\\\\.\\pipe\\ZAVstale", SOCK_SEQPACKET);
  EXPECT_FALSE(ipc_.ConnectPipe("\\\\.\\pipe\\ZAVstale"));
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\ZAVstale");
  ASSERT_TRUE(server);
  EXPECT_TRUE(ipc_.ConnectPipe("\\\\.\\pipe\\ZAVstale"));

  LeaveStaleSocket(ObjectKind::kMailslot, "\\\\.\\mailslot\\Stale", SOCK_DGRAM);
  EXPECT_FALSE(ipc_.WriteMailslot("\\\\.\\mailslot\\Stale", "x"));
  auto slot = ipc_.CreateMailslot("\\\\.\\mailslot\\Stale");
  ASSERT_TRUE(slot);
  EXPECT_TRUE(ipc_.WriteMailslot("\\\\.\\mailslot\\Stale", "x"));
}

TEST_F(LinuxSocketTest, AcceptIsReleasedByClose) {
  auto server = ipc_.CreatePipeServer("\\\\.\\pipe\\ZAVclose");
  ASSERT_TRUE(server);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server->Close();
  });
  EXPECT_FALSE(server->Accept(-1));
  closer.join();
}

TEST_F(LinuxSocketTest, MailslotDeliversRecordsInOrder) {
  const char* kSlot = "\\\\.\\mailslot\\KVTYTAInputMailSlot";
  auto slot = ipc_.CreateMailslot(kSlot);
  ASSERT_TRUE(slot);
  EXPECT_FALSE(ipc_.CreateMailslot(kSlot));  // one reader per slot
  // The reader runs beside the writer, as the input helper does: the kernel queues only a few
  // datagrams, and a writer waits a moment for a live reader to catch up.
  std::vector<std::string> received;
  std::thread reader([&] {
    std::string got;
    while (received.size() < 200 && slot->Read(got, 5000) == 1) received.push_back(got);
  });
  for (int i = 0; i < 200; ++i) {
    std::string record(32, '\0');
    record[0] = static_cast<char>(i % 6);
    record[8] = static_cast<char>(i);
    record[31] = static_cast<char>(255 - i);
    EXPECT_TRUE(ipc_.WriteMailslot(kSlot, record)) << i;
  }
  reader.join();
  ASSERT_EQ(received.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(received[i].size(), 32u);
    EXPECT_EQ(static_cast<unsigned char>(received[i][8]), static_cast<unsigned char>(i));
    EXPECT_EQ(static_cast<unsigned char>(received[i][31]), static_cast<unsigned char>(255 - i));
  }
  std::string got;
  EXPECT_EQ(slot->Read(got, 20), -1);
}

TEST_F(LinuxSocketTest, MailslotWriteWithNoReaderFailsAtOnce) {
  const char* kSlot = "\\\\.\\mailslot\\KVTYTAInputMailSlot";
  const std::string record(32, '\1');
  EXPECT_FALSE(ipc_.WriteMailslot(kSlot, record));  // never had a reader
  {
    auto slot = ipc_.CreateMailslot(kSlot);
    ASSERT_TRUE(slot);
    EXPECT_TRUE(ipc_.WriteMailslot(kSlot, record));
  }
  EXPECT_FALSE(ipc_.WriteMailslot(kSlot, record));  // its reader has gone
  EXPECT_FALSE(ipc_.WriteMailslot(kSlot, std::string(MailslotReader::kMaxMessage + 1, 'a')));
}

TEST_F(LinuxSocketTest, AWriterIsNotHeldByAReaderThatNeverReads) {
  const char* kSlot = "\\\\.\\mailslot\\Stuck";
  auto slot = ipc_.CreateMailslot(kSlot);
  ASSERT_TRUE(slot);
  const std::string record(32, '\2');
  int written = 0;
  while (written < 10'000 && ipc_.WriteMailslot(kSlot, record)) ++written;
  EXPECT_LT(written, 10'000);  // a full queue fails the write instead of blocking it
  EXPECT_GT(written, 0);
  std::string got;
  ASSERT_EQ(slot->Read(got, 1000), 1);  // what was queued is intact
  EXPECT_EQ(got, record);
}

TEST_F(LinuxSocketTest, MailslotReadIsReleasedByClose) {
  auto slot = ipc_.CreateMailslot("\\\\.\\mailslot\\Closing");
  ASSERT_TRUE(slot);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    slot->Close();
  });
  std::string got;
  EXPECT_EQ(slot->Read(got, -1), 0);
  closer.join();
}

}  // namespace

namespace {

// A byte-mode pipe carries writes far larger than a message, in order, with no boundaries kept.
void ExpectBytePipeCarriesLargeWrites(IpcSystem& ipc) {
  auto server = ipc.CreateBytePipeServer("\\\\.\\pipe\\KVTAQRecordS3");
  ASSERT_TRUE(server);
  EXPECT_FALSE(ipc.ConnectPipe("\\\\.\\pipe\\KVTAQRecordS3"));  // not a message-mode pipe
  auto client = ipc.ConnectBytePipe("\\\\.\\pipe\\KVTAQRecordS3");
  ASSERT_TRUE(client);
  auto peer = server->Accept(5000);
  ASSERT_TRUE(peer);

  std::string segment(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < segment.size(); ++i) segment[i] = static_cast<char>(i * 31 + i / 4096);
  std::string got;
  std::thread reader([&] {
    std::string part;
    while (peer->Read(part, 10000) == 1) got += part;
  });
  EXPECT_EQ(client->Write("init"), 4);
  EXPECT_EQ(client->Write(segment), static_cast<int64_t>(segment.size()));
  client.reset();
  reader.join();
  EXPECT_EQ(got, "init" + segment);
}

}  // namespace

TEST_F(LinuxSocketTest, BytePipeCarriesLargeWritesInOrder) { ExpectBytePipeCarriesLargeWrites(ipc_); }

TEST(FakeIpcBytePipe, CarriesLargeWritesInOrder) {
  FakeIpc ipc;
  ExpectBytePipeCarriesLargeWrites(ipc);
}
