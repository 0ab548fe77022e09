#include "peers/session-service/relay_conversions.h"
#include "peers/session-service/relay_sound_side.h"

#include <gtest/gtest.h>

#include "base/logger.h"
#include "common/protocol/fake_channels.h"
#include "host/app/service_message_reader.h"
#include "peers/session-service/viewer_message_reader.h"
#include "tests/support/temp_dir.h"

namespace session_service {
namespace {

using protocol::Bytes;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Message 200 as the viewer writes it: BE32 length, LE32 200, the text.
Bytes Viewer200(std::string_view text) {
  const auto n = static_cast<uint32_t>(text.size());
  return Cat(B({200, int(n >> 24), int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255), 200, 0, 0, 0}), Text(text));
}

ViewerMessage Read(const Bytes& wire) {
  protocol::FakeByteStream stream;
  stream.AddInput(wire);
  protocol::StreamPieceSource source(stream);
  ViewerMessage message;
  EXPECT_EQ(ReadViewerMessage(source, message), protocol::ReadStatus::kOk);
  EXPECT_EQ(message.wire, wire);
  return message;
}

TEST(Conversions, ResolutionChangeBecomesSixLittleEndianValuesHeightFirst) {
  const auto out = ConvertViewerMessageForHost(Read(Viewer200("1920*1080*32*1*1366*768")));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, B({200, 0x38, 0x04, 0, 0, 0x80, 0x07, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0, 0x56, 0x05, 0, 0, 0x00, 0x03, 0, 0}));
}

TEST(Conversions, ResolutionChangeWithoutViewerAreaCarriesZeros) {
  const auto out = ConvertViewerMessageForHost(Read(Viewer200("800*600*4*2")));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, B({200, 0x58, 0x02, 0, 0, 0x20, 0x03, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Conversions, ResolutionTextsTheHostCannotTakeAreDropped) {
  for (const char* text : {"", "1920*1080", "1920*1080*32", "1920*1080*32*1*1366", "1920*x*32*1", "-5*1*1*1",
                           "1920**32*1", "1920*1080*32*1*"}) {
    EXPECT_FALSE(ConvertViewerMessageForHost(Read(Viewer200(text)))) << text;
  }
}

// The viewer chooses the text: it must not start a line of its own in the service's log.
TEST(Conversions, AResolutionTextThatIsNotUnderstoodIsLoggedEscaped) {
  zvtest::TempDir dir;
  base::CreateLoggerAt(dir.File("service.log"), {.echo_stdout = false});
  EXPECT_FALSE(ConvertViewerMessageForHost(Read(Viewer200("1920*1080\r\n1/1/2026  0:0:0:0 : SERVICE : forged\x1b[2J"))));
  base::DestroyLoggerForTesting();
  const std::string log = zvtest::ReadFileBytes(dir.File("service.log"));
  EXPECT_NE(log.find("SERVICE : resolution change not understood : 1920*1080\\x0d\\x0a1/1/2026  0:0:0:0 : SERVICE : "
                     "forged\\x1b[2J\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\n1/1/2026  0:0:0:0 : SERVICE : forged"), std::string::npos) << log;
}

TEST(Conversions, RecordingStopBecomesACountOfZero) {
  const auto out = ConvertViewerMessageForHost(Read(B({240, 0})));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, B({240, 0, 0, 0, 0}));
  EXPECT_FALSE(ConvertViewerMessageForHost(Read(B({240, 1}))));
}

// Reads one message the way the host's receive loop does.
struct HostRead {
  host::ServiceReadStatus status;
  host::ServiceMessage message;
  size_t left = 0;  // bytes the host's reader did not take
};
HostRead ReadAsTheHost(const Bytes& bytes) {
  struct Memory final : host::IServiceBodyReader {
    explicit Memory(const Bytes& b) : bytes(b) {}
    host::IoStatus ReadExact(void* data, size_t size) override {
      if (bytes.size() - at < size) return host::IoStatus::kEndOfStream;
      std::copy_n(bytes.begin() + static_cast<long>(at), size, static_cast<uint8_t*>(data));
      at += size;
      return host::IoStatus::kOk;
    }
    const Bytes& bytes;
    size_t at = 0;
  } memory(bytes);
  host::ServiceMessageReader reader(memory);
  HostRead r;
  uint8_t type = 0;
  r.status = reader.ReadType(type);
  if (r.status == host::ServiceReadStatus::kOk) r.status = reader.ReadBody(type, false, r.message);
  r.left = bytes.size() - memory.at;
  return r;
}

TEST(Conversions, TheHostsOwnReaderTakesEachConvertedMessageWhole) {
  const auto resolution = ConvertViewerMessageForHost(Read(Viewer200("1920*1080*32*1*1366*768")));
  ASSERT_TRUE(resolution);
  auto r = ReadAsTheHost(*resolution);
  ASSERT_EQ(r.status, host::ServiceReadStatus::kOk);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(r.message.fixed.size(), 24u);

  const auto recording = ConvertViewerMessageForHost(Read(B({240, 0})));
  ASSERT_TRUE(recording);
  r = ReadAsTheHost(*recording);
  ASSERT_EQ(r.status, host::ServiceReadStatus::kOk);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(r.message.recording_count, 0);

  const auto typed = ConvertViewerMessageForHost(Read(Cat(B({141, 0, 0, 0, 3}), B({'a', 'b', 0}))));
  ASSERT_TRUE(typed);
  EXPECT_EQ(*typed, Cat(B({141, 3, 0, 0, 0}), B({'a', 'b', 0})));
  r = ReadAsTheHost(*typed);
  ASSERT_EQ(r.status, host::ServiceReadStatus::kOk);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(r.message.data, B({'a', 'b', 0}));

  for (uint8_t own : {kServiceKeepAlive, kServiceSessionEnd}) {
    r = ReadAsTheHost(Bytes{own});
    EXPECT_EQ(r.status, host::ServiceReadStatus::kOk) << int(own);
    EXPECT_EQ(r.left, 0u);
  }
}

HostRead ReadAsTheOlderHost(const Bytes& bytes) {
  struct Memory final : host::IServiceBodyReader {
    explicit Memory(const Bytes& b) : bytes(b) {}
    host::IoStatus ReadExact(void* data, size_t size) override {
      if (bytes.size() - at < size) return host::IoStatus::kEndOfStream;
      std::copy_n(bytes.begin() + static_cast<long>(at), size, static_cast<uint8_t*>(data));
      at += size;
      return host::IoStatus::kOk;
    }
    const Bytes& bytes;
    size_t at = 0;
  } memory(bytes);
  host::ServiceMessageReader reader(memory);
  HostRead r;
  uint8_t type = 0;
  r.status = reader.ReadType(type);
  if (r.status == host::ServiceReadStatus::kOk) r.status = reader.ReadOlderBody(type, false, r.message);
  r.left = bytes.size() - memory.at;
  return r;
}

TEST(OlderConversions, EachMessageReachesTheOlderLoopInAFormItReadsWhole) {
  struct Case {
    Bytes viewer;
    Bytes host;  // empty: stays with the service
  };
  const Case cases[] = {
      // 200: height, width, mode and screen only.
      {Viewer200("1920*1080*32*1*1366*768"), B({200, 0x38, 0x04, 0, 0, 0x80, 0x07, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0})},
      {Viewer200("800*600*4*2"), B({200, 0x58, 0x02, 0, 0, 0x20, 0x03, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0})},
      // The older loop takes the type byte alone.
      {B({139}), B({139})},
      // Unknown to the older loop: not passed, one would end its session.
      {B({240, 0}), {}},
      {B({173, 1}), {}},
      {Cat(B({174}), Bytes(357, 0)), {}},
      // As for the current host.
      {B({4, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D}), B({4, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D})},
      {B({5, 5, 1, 0, 10, 0, 20}), B({5, 5, 1, 0, 10, 0, 20})},
      {Cat(B({141, 0, 0, 0, 3}), B({'a', 'b', 0})), Cat(B({141, 3, 0, 0, 0}), B({'a', 'b', 0}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.viewer[0]));
    const ViewerMessage message = Read(c.viewer);
    const auto out = ConvertViewerMessageForOlderHost(message);
    if (c.host.empty()) {
      EXPECT_FALSE(out);
      continue;
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, c.host);
    const HostRead r = ReadAsTheOlderHost(*out);
    EXPECT_EQ(r.status, host::ServiceReadStatus::kOk);
    EXPECT_EQ(r.left, 0u);
  }
}

TEST(Conversions, WhatTheHostDoesNotReadOrReadsOtherwiseStaysWithTheService) {
  for (const Bytes& wire : {Cat(B({35, 3, 0, 0, 0}), Text("a|b")), B({115}), Cat(B({119, 0, 0, 0, 1}), Text("x")),
                            B({131}), B({113}), B({116}), B({125}), B({145, 0, 0, 0, 1}), B({169, 1}),
                            Cat(B({112, 1, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0xF, 1, 0}), B({0xAB, 0xCD})),
                            Cat(B({90, 0, 0, 0, 100}), Bytes(100, 'n'))}) {
    EXPECT_FALSE(ConvertViewerMessageForHost(Read(wire))) << int(wire[0]);
  }
}

TEST(Conversions, OtherMessagesPassUnchanged) {
  for (const Bytes& wire : {B({4, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D}), B({5, 5, 1, 0, 10, 0, 20}), B({68}), B({60}),
                            B({30, '4'}), Cat(B({90, 0, 0, 0, 3}), Text("abc")), B({11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE})}) {
    const auto out = ConvertViewerMessageForHost(Read(wire));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, wire);
  }
}

TEST(ViewerMessageReader, ReadsEachBodyWholeAndStopsAtTheNextType) {
  const Bytes stream_bytes = Cat(Cat(Cat(B({6, 6, 0, 0, 0, 0, 0, 0, 2}), Text("hi")),
                                     Cat(B({35, 3, 0, 0, 0}), Text("a|b"))),
                                 Cat(B({170, 0, 0, 0, 3, 9, 0, 0, 0}), Text("1-1")));
  protocol::FakeByteStream stream;
  stream.AddInput(Cat(stream_bytes, B({126})));
  protocol::StreamPieceSource source(stream);
  ViewerMessage m;
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire.size(), 11u);
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire.size(), 8u);
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire.size(), 12u);
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire, B({126}));
  EXPECT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kClosed);
}

TEST(ViewerMessageReader, LengthsPastTheirCapEndTheConnectionBeforeAnyAllocation) {
  struct Case {
    Bytes wire;
    protocol::ReadStatus status;
  } cases[] = {
      {B({90, 0x7F, 0xFF, 0xFF, 0xFF}), protocol::ReadStatus::kOverCap},
      {B({200, 0, 0, 0x10, 0, 200, 0, 0, 0}), protocol::ReadStatus::kOverCap},
      {B({129, 0, 0x04, 0xB0, 0x00}), protocol::ReadStatus::kOverCap},  // 307,200 > 307,100
      {B({6, 6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}), protocol::ReadStatus::kOverCap},
      {B({3}), protocol::ReadStatus::kUnknownType},
      {B({4, 4, 1}), protocol::ReadStatus::kClosed},  // cut short
  };
  for (const auto& c : cases) {
    protocol::FakeByteStream stream;
    stream.AddInput(c.wire);
    protocol::StreamPieceSource source(stream);
    ViewerMessage m;
    EXPECT_EQ(ReadViewerMessage(source, m), c.status) << int(c.wire[0]);
  }
}

TEST(KeepAlive, DueAfterTheIdleTimeWellInsideTheHostsLimit) {
  EXPECT_FALSE(KeepAliveDue(1000, 1000 + kKeepAliveIdleMs - 1));
  EXPECT_TRUE(KeepAliveDue(1000, 1000 + kKeepAliveIdleMs));
  EXPECT_LT(kKeepAliveIdleMs * 2, kHostSilenceLimitMs);
}

}  // namespace
}  // namespace session_service

namespace session_service {
namespace {

TEST(Conversions, FileOfferGetsTheWindowsClientByteAndALittleEndianHighHalf) {
  // 7, header {7, 8, param 0, size 4, length 3}, "a,b", high half 0x01020304 big-endian.
  const Bytes offer = Cat(Cat(B({7, 7, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3}), Text("a,b")), B({1, 2, 3, 4}));
  const auto out = ConvertViewerMessageForHost(Read(offer));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, Cat(Cat(B({7, 7, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3}), Text("a,b")), B({'0', 4, 3, 2, 1})));
}

TEST(ViewerMessageReader, UnchangedBlocksCarryNoDataAndOtherPacketsTheirLength) {
  const Bytes skip = B({7, 7, 5, 0, 0, 0, 0, 0, 2, 0, 0, 0x20, 0});
  const Bytes raw = Cat(B({7, 7, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}), Text("xy"));
  protocol::FakeByteStream stream;
  stream.AddInput(Cat(Cat(skip, raw), B({68})));
  protocol::StreamPieceSource source(stream);
  ViewerMessage m;
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire, skip);
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire, raw);
  ASSERT_EQ(ReadViewerMessage(source, m), protocol::ReadStatus::kOk);
  EXPECT_EQ(m.wire, B({68}));
}

}  // namespace
}  // namespace session_service

namespace session_service {
namespace {

TEST(SoundChannelUrl, TheMachineIdGetsTheSoundSuffix) {
  struct Case {
    const char* main;
    const char* sound;
  };
  const Case cases[] = {
      {"wss://r/proxy/connect?username=u&action=start_host_machine&machine_id=Live host&token=t",
       "wss://r/proxy/connect?username=u&action=start_host_machine&machine_id=Live host_rs&token=t"},
      {"wss://r/proxy/connect?username=u&machine_id=m", "wss://r/proxy/connect?username=u&machine_id=m_rs"},
      {"wss://r/proxy/connect?username=u", "wss://r/proxy/connect?username=u"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundChannelUrl(c.main), c.sound) << c.main;
}

}  // namespace
}  // namespace session_service
