// The viewer's session on the relay route against a scripted host end (role 1) over the library
// stand-in: the pairing messages, "ping"/"pong", H.264 frames the viewer's peer-to-peer listener
// decodes, the viewer's peer-to-peer writers on the channel, byte for byte, and the restart after the
// host end falls silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "common/p2p/p2p_library.h"
#include "common/p2p/p2p_session.h"
#include "common/protocol/fake_channels.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/peers/p2p/test_peer.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "tests/unit/viewer/session/host_script.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/p2p_channels.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"

namespace {

using protocol::Bytes;

constexpr int kW = 320, kH = 240, kFrames = 10;

// The relay's main channel: reads wait for the host's next message or the close, as the relay's do.
class RelayChannel final : public protocol::WebSocketChannel {
 public:
  int SendDataAsBinary(protocol::ByteView data) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return -1;
    sent_.insert(sent_.end(), data.begin(), data.end());
    cv_.notify_all();
    return 1;
  }
  std::optional<Message> ReceiveMessage() override {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return closed_ || !input_.empty(); });
    if (input_.empty()) return std::nullopt;
    Message m = std::move(input_.front());
    input_.pop_front();
    return m;
  }
  bool IsOpen() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return !closed_;
  }
  void Play(const zvtest::HostScript& script) {
    protocol::FakeWebSocket pieces;
    script.PlayWebSocket(pieces);
    std::lock_guard<std::mutex> lock(mu_);
    while (auto m = pieces.ReceiveMessage()) input_.push_back(std::move(*m));
    cv_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  // Everything the viewer wrote on the relay, back to back.
  Bytes Sent() const {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Message> input_;
  Bytes sent_;
  bool closed_ = false;
};

// Every pairing offer (137, BE32 length, the stand-in's text) in what the viewer wrote on the relay, with
// where each begins; the session's other messages in between are passed over.
std::vector<std::pair<size_t, std::string>> OffersIn(const Bytes& bytes) {
  static const std::string kTextStart = "zvp2p ";
  std::vector<std::pair<size_t, std::string>> offers;
  for (size_t i = 0; i + 5 + kTextStart.size() <= bytes.size(); ++i) {
    if (bytes[i] != 137 || !std::equal(kTextStart.begin(), kTextStart.end(), bytes.begin() + static_cast<long>(i + 5)))
      continue;
    const uint32_t n = base::ReadBE32(bytes.data() + i + 1);
    if (i + 5 + n > bytes.size()) break;
    offers.emplace_back(i, std::string(bytes.begin() + static_cast<long>(i + 5), bytes.begin() + static_cast<long>(i + 5 + n)));
    i += 4 + n;
  }
  return offers;
}

class P2PScriptedHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zvtest::TempDir;
    // The stand-in's fault switch, named before its first session reads it.
    faults_ = dir_->File("p2p-faults");
    SetFaults("drop=0");
    ::setenv("ZV_P2P_FAULTS", faults_.c_str(), 1);
    ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR));
    stream_ = new zvtest::EncodedStream(zvtest::MakeStream(dir_->path(), kW, kH, kFrames));
    reference_ = new std::vector<std::vector<uint8_t>>(
        zvtest::ReferenceDecode(stream_->path, "bgra", kW, kH, kW * kH * 4));
  }
  static void TearDownTestSuite() {
    delete reference_;
    delete stream_;
    delete dir_;
    common::DestroyP2PLib();
  }

  void SetUp() override {
    common::P2PSession::ResetRetryCountForTest();
    // The channel's pauses (2 s before connecting) pass on a clock fifty times real time.
    ticker_ = std::thread([this] {
      while (!stop_ticker_) clock_.AdvanceInSteps(100, 100);
    });
    viewer::SessionServices services;
    services.p2p = std::make_shared<viewer::P2PChannels>(&clock_);
    session_ = std::make_unique<viewer::ZAVClientConnection>(zvtest::SessionFixture::Args(), fx_.Env(services));
    MakeHandler();
    handler_->Init(&relay_);
    handler_->SetSession(session_.get(), session_.get(), session_.get(), session_.get());
    handler_->SetScreenUpdate(&sink_);
    handler_->SetHostVersionInfo(protocol::kProductHost);
    viewer::SetCurrentMonitorTypeValue(1);
    handler_->monitors().encoder_width = kW;
    handler_->monitors().encoder_height = kH;
    ASSERT_TRUE(handler_->video().InitFFmpegDecoder(kW, kH));
    // As the program does: the main channel exists before the relay connection, which attaches its
    // peer-to-peer reader to it.
    session_->StartP2PConnection(common::kP2PMain);
    viewer::SessionConnection c;
    c.handler = handler_;
    c.relay = true;
    c.stop_reading = [h = handler_] { h->StopReading(); };
    // The relay reader on a thread the connection owns, as the relay route starts it.
    session_->AdoptConnection(std::move(c), [](viewer::SessionConnection& connection) {
      connection.StartListener([h = connection.handler] { h->StartHostMsgListenerThreadFromWebSock(); });
    });
  }
  void TearDown() override {
    relay_.Close();
    if (session_) session_->Shutdown();
    // The session has let go of its connection: the last reference ends the handler and joins its
    // readers before the session takes its channels down.
    handler_.reset();
    session_.reset();
    stop_ticker_ = true;
    ticker_.join();
  }
  void MakeHandler() {
    viewer::ZAVMsgHandler::ListenerOptions o;
    o.skip_stale_presents = false;  // every picture is compared
    handler_ = std::make_shared<viewer::ZAVMsgHandler>(o);
  }

  // The viewer offers its text (137), the host answers with its own (137) and connects; the viewer
  // asks the host to connect (139) and the host's "ping" gets "pong".
  void Pair(zvtest::TestPeer& host) {
    ASSERT_TRUE(session_->window_port().SendViewerPairInfoToHost());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !OffersIn(relay_.Sent()).empty(); }, 20'000));
    const auto [at, viewer_text] = OffersIn(relay_.Sent()).front();
    host.StartConnect(viewer_text);
    relay_.Play(zvtest::HostScript().LengthAndText(137, host.PairText()));
    const size_t after_offer = at + 5 + viewer_text.size();
    auto asked_to_connect = [&] {
      const Bytes sent = relay_.Sent();
      return sent.size() > after_offer && std::find(sent.begin() + static_cast<long>(after_offer), sent.end(), 139) != sent.end();
    };
    ASSERT_TRUE(zvtest::WaitUntil(asked_to_connect, 30'000));
    ASSERT_GT(host.WaitStream(30'000), 0);
    ASSERT_TRUE(host.Write("ping"));
    uint8_t pong[4];
    ASSERT_TRUE(host.ReadExact(pong, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pong), 4), "pong");
    ASSERT_TRUE(zvtest::WaitUntil([&] { return session_->window_port().IsP2PConnected(); }, 20'000));
  }

  static void SetFaults(const std::string& text) {
    const std::string tmp = faults_ + ".tmp";
    std::ofstream(tmp) << text << "\n";
    std::rename(tmp.c_str(), faults_.c_str());
  }

  zvtest::SessionFixture fx_;
  base::FakeClock clock_;
  std::atomic<bool> stop_ticker_{false};
  std::thread ticker_;
  RelayChannel relay_;
  viewer::RecordingScreenUpdateSink sink_;
  std::shared_ptr<viewer::ZAVMsgHandler> handler_;
  std::unique_ptr<viewer::ZAVClientConnection> session_;

  static zvtest::TempDir* dir_;
  static std::string faults_;
  static zvtest::EncodedStream* stream_;
  static std::vector<std::vector<uint8_t>>* reference_;
};
zvtest::TempDir* P2PScriptedHostTest::dir_;
std::string P2PScriptedHostTest::faults_;
zvtest::EncodedStream* P2PScriptedHostTest::stream_;
std::vector<std::vector<uint8_t>>* P2PScriptedHostTest::reference_;

// The host's messages as the channel carries them: the script's pieces back to back.
Bytes StreamOf(const zvtest::HostScript& script) {
  protocol::FakeByteStream pieces;
  script.PlayLan(pieces);
  Bytes out(1 << 16);
  size_t got = 0;
  for (long n; (n = pieces.Receive(std::span<uint8_t>(out.data() + got, out.size() - got))) > 0;) {
    got += static_cast<size_t>(n);
    if (got == out.size()) out.resize(out.size() * 2);
  }
  out.resize(got);
  return out;
}

TEST_F(P2PScriptedHostTest, FramesOnTheChannelDecodeToFfmpegsOwnPicturesAndEachIsAcknowledgedThere) {
  zvtest::TestPeer host(1);
  Pair(host);
  const protocol::VideoFrameForm form = protocol::HostSendsShortVideoHeader(protocol::kProductHost)
                                            ? protocol::VideoFrameForm::kAudioVideo
                                            : protocol::VideoFrameForm::kPacketList;
  zvtest::HostScript script;
  for (int i = 0; i < kFrames; ++i) script.VideoFrame(stream_->frames[static_cast<size_t>(i)], form, i * 40);
  const Bytes frames = StreamOf(script);
  ASSERT_TRUE(host.Write(frames.data(), frames.size()));

  // One acknowledgement per frame comes back on the channel, nothing else.
  Bytes acks(kFrames);
  ASSERT_TRUE(host.ReadExact(acks.data(), acks.size()));
  EXPECT_EQ(acks, Bytes(kFrames, 68));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return sink_.Pictures().size() >= static_cast<size_t>(kFrames); }, 30'000));
  const auto pictures = sink_.Pictures();
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  // The same libavcodec and the same bilinear conversion as the ffmpeg tool: byte for byte.
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(pictures[i] == (*reference_)[i]) << "frame " << i;
  // No acknowledgement went anywhere else: the host's next byte is the channel's last.
  ASSERT_GT(handler_->WriteOneByteOverP2P(200), 0);
  uint8_t next = 0;
  ASSERT_TRUE(host.ReadExact(&next, 1));
  EXPECT_EQ(next, 200);
}

TEST_F(P2PScriptedHostTest, WritersThatWishTheChannelUseItAndSessionAliveNever) {
  zvtest::TestPeer host(1);
  Pair(host);
  const Bytes key{4, 1, 0, 0, 0, 0, 0xFF, 0x0D};  // kind 4, down, keysym Return
  const Bytes pointer{0, 1, 0x01, 0x40, 0x00, 0xF0};  // button 1 down at (320, 240)
  const Bytes length{0, 0, 0, 3};
  const Bytes text{'a', 'b', 'c'};
  struct Case {
    const char* name;
    std::function<int()> write;
    Bytes on_channel, on_relay;  // on the relay: among what the session writes there meanwhile
  };
  viewer::ZAVMsgHandler& h = *handler_;
  const Case cases[] = {
      {"message", [&] { return h.WriteExactWithMsg(key, 4, true); }, Bytes{4, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D}, {}},
      {"input", [&] { return h.WriteExactWithMsgForInput(pointer, 5, true); }, Bytes{5, 0, 1, 0x01, 0x40, 0x00, 0xF0}, {}},
      {"two parts", [&] { return h.WriteExactWithTwoParts(length, 111, text, true); },
       Bytes{111, 0, 0, 0, 3, 'a', 'b', 'c'}, {}},
      {"one byte", [&] { return h.WriteOneByteMsg(126, true); }, Bytes{126}, {}},
      // The quality writer of the session's peer-to-peer quality choice (which this unconnected session refuses).
      {"quality", [&] { return h.WriteExactOverP2P(Bytes{'3'}, 30); }, Bytes{30, '3'}, {}},
      {"channel only, one byte", [&] { return h.WriteOneByteOverP2P(73); }, Bytes{73}, {}},
      // Session alive stays on the relay even when the writer asks for the channel.
      {"session alive", [&] { return h.WriteExactWithMsg(Bytes{1}, 60, true); }, {}, Bytes{60, 1}},
      {"no wish", [&] { return h.WriteOneByteMsg(126, false); }, {}, Bytes{126}},
  };
  for (const Case& c : cases) {
    const size_t relay_before = relay_.Sent().size();
    ASSERT_GT(c.write(), 0) << c.name;
    if (!c.on_channel.empty()) {
      Bytes got(c.on_channel.size());
      ASSERT_TRUE(host.ReadExact(got.data(), got.size())) << c.name;
      EXPECT_EQ(got, c.on_channel) << c.name;
    }
    if (!c.on_relay.empty()) {
      const Bytes relay = relay_.Sent();
      EXPECT_NE(std::search(relay.begin() + static_cast<long>(relay_before), relay.end(), c.on_relay.begin(),
                            c.on_relay.end()),
                relay.end())
          << c.name;
    }
  }
  // A last byte on the channel is the next one the host reads: the cases above put nothing else there.
  ASSERT_GT(h.WriteOneByteOverP2P(200), 0);
  uint8_t next = 0;
  ASSERT_TRUE(host.ReadExact(&next, 1));
  EXPECT_EQ(next, 200);
}

// A host end that falls silent, as a killed one does: the channel fails, the viewer asks the host over the
// relay to pair again (138) and, after its restart pause, offers a new text.
TEST_F(P2PScriptedHostTest, ASilentHostEndGivesARestartRequestThenANewOffer) {
  zvtest::TestPeer host(1);
  Pair(host);
  SetFaults("drop=100");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return !session_->window_port().IsP2PConnected(); }, 60'000));
  SetFaults("drop=0");
  ASSERT_TRUE(zvtest::WaitUntil([&] { return OffersIn(relay_.Sent()).size() >= 2; }, 60'000));
  const Bytes sent = relay_.Sent();
  const auto offers = OffersIn(sent);
  EXPECT_NE(offers[1].second, offers[0].second);
  // The restart request 138 between the two offers.
  const auto first_end = sent.begin() + static_cast<long>(offers[0].first + 5 + offers[0].second.size());
  const auto second = sent.begin() + static_cast<long>(offers[1].first);
  EXPECT_NE(std::find(first_end, second, uint8_t{138}), second);
}

}  // namespace
