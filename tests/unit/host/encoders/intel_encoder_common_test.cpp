// What the two Intel encoders do through the steps they share, each in its own words: the session
// probe (with the one step in which the two differ, where the probe session is closed), the encode
// session's start, a quality request and the drain.
#include "host/encoders/intel_encoder_common.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/logger.h"
#include "host/encoders/intel_encoder.h"
#include "host/encoders/intel_vpp_encoder.h"
#include "tests/unit/host/encoders/scripted_intel_rig.h"
#include "tests/unit/host/input/log_capture.h"

namespace host::intel_encoder_common_test {
namespace {

using gpu::FakeMfx;
using Fn = FakeMfx::Fn;

constexpr int kW = 1600, kH = 900, kViewerW = 1366, kViewerH = 768;
constexpr const char* kCloseMarker = "test : the probe session is closed";

// The dispatcher's Close, with a log line of its own so that a test sees where it falls among the
// encoder's lines.
const gpu::MfxFunctions* g_dispatcher = nullptr;
mfxStatus LoggedClose(mfxSession session) {
  WriteLog(0, "%s", kCloseMarker);
  return g_dispatcher->Close(session);
}

struct Variant {
  const char* name;
  std::function<std::unique_ptr<IntelEnoderInterface>(IntelEncoderDeps)> make;
  const char* no_session;
  const char* init_failed;   // MFX_ERR_UNSUPPORTED
  const char* query_failed;  // MFX_ERR_UNKNOWN
  bool closes_before_query_line;
  const char* fresh_capture;
  const char* implementation;
  const char* enc_init;
  const char* update_bitrate;  // level 7
  const char* flushed;
};

const Variant kVariants[] = {
    {"plain", [](IntelEncoderDeps d) { return std::make_unique<IntelEncoder>(std::move(d)); },
     "ZAV : Desktop : Could not create Video Session", "Initializing Media SDK Session failed with an error -3",
     "Querying implimentation type failed with an error -1", false, "INTEL : Fresh initialization D3D",
     "Implementation type is : HARDWARE", "Enc Init Status 0", "Update Bitrate received 7",
     "IntelEncoder:FlushEncoder"},
    {"scaling", [](IntelEncoderDeps d) { return std::make_unique<IntelVppEncoder>(std::move(d)); },
     "INTEL_VPP : Desktop : Could not create Video Session",
     "INTEL_VPP Initializing Media SDK Session failed with an error -3",
     "INTEL_VPP Querying implimentation type failed with an error -1", true, "INTEL_VPP : Fresh initialization D3D",
     "INTEL_VPP Implementation type is : HARDWARE", "INTEL_VPP Enc Init Status 0",
     "INTEL_VPP Update Bitrate received 7", "INTEL_VPP:FlushEncoder"},
};

// Where a whole log line stands in the log (npos: nowhere). A line is "<time> : <text>\r\n", so
// another encoder's prefix before the text does not match.
size_t LineAt(const std::string& log, const std::string& text) { return log.find(" : " + text + "\r\n"); }

class IntelEncoderCommonTest : public ScriptedIntelRig {
 protected:
  IntelEncoderCommonTest() : ScriptedIntelRig(kW, kH) { comm_.SetMonitorSizes({{kW, kH}}); }

  std::unique_ptr<IntelEnoderInterface> Make(const Variant& v, IntelEncoderDeps deps) {
    auto enc = v.make(std::move(deps));
    enc->StartThreads(&comm_);
    return enc;
  }
};

TEST_F(IntelEncoderCommonTest, SessionProbeFailuresAreLoggedInEachEncodersWords) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    zvtest::LogCapture logs;
    IntelEncoderDeps without = Deps();
    without.mfx.mfx = nullptr;
    EXPECT_FALSE(Make(v, std::move(without))->InitSession());
    EXPECT_NE(LineAt(logs.Text(), v.no_session), std::string::npos) << logs.Text();

    auto enc = Make(v, Deps());
    mfx_.Script(Fn::kInit, {MFX_ERR_UNSUPPORTED});
    EXPECT_FALSE(enc->InitSession());
    EXPECT_NE(LineAt(logs.Text(), v.init_failed), std::string::npos) << logs.Text();
  }
}

TEST_F(IntelEncoderCommonTest, FailedQueryClosesTheProbeWhereEachEncoderDoes) {
  g_dispatcher = mfx_.table();
  gpu::MfxFunctions table = *mfx_.table();
  table.Close = &LoggedClose;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    zvtest::LogCapture logs;
    IntelEncoderDeps deps = Deps();
    deps.mfx.mfx = &table;
    auto enc = Make(v, std::move(deps));
    mfx_.Script(Fn::kQueryIMPL, {MFX_ERR_UNKNOWN});
    const int closes = mfx_.Calls(Fn::kClose);
    EXPECT_FALSE(enc->InitSession());
    EXPECT_EQ(mfx_.Calls(Fn::kClose), closes + 1);
    EXPECT_EQ(mfx_.OpenSessions(), 0);
    const std::string log = logs.Text();
    const size_t line = LineAt(log, v.query_failed), closed = LineAt(log, kCloseMarker);
    ASSERT_NE(line, std::string::npos) << log;
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_EQ(closed < line, v.closes_before_query_line) << log;
  }
}

TEST_F(IntelEncoderCommonTest, InitialisationQualityAndFlushAreLoggedInEachEncodersWords) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    zvtest::LogCapture logs;
    auto enc = Make(v, Deps());
    ASSERT_EQ(Init(*enc, kViewerW, kViewerH), 0);
    enc->UpdateBitrate(7);
    EXPECT_EQ(enc->FlushEncoder(), 0);
    const std::string log = logs.Text();
    for (const char* text : {v.fresh_capture, v.implementation, v.enc_init, v.update_bitrate, v.flushed})
      EXPECT_NE(LineAt(log, text), std::string::npos) << text << "\n" << log;
  }
}

}  // namespace
}  // namespace host::intel_encoder_common_test
