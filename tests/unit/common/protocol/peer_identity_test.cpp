#include "common/protocol/peer_identity.h"

#include <gtest/gtest.h>

#include "common/protocol/fake_channels.h"
#include "common/protocol/framing.h"
#include "test_bytes.h"
#include "viewer/session/zav_msg_handler.h"

namespace protocol {
namespace {
using testing::B;

TEST(HostGenerations, NewerHostThresholds) {
  struct Case { HostOs os; int32_t build; bool newer; };
  const Case cases[] = {
      {HostOs::kWindows, 7677, false}, {HostOs::kWindows, 7678, true}, {HostOs::kMac, 7728, false},
      {HostOs::kMac, 7729, true},      {HostOs::kAndroid, 114, false}, {HostOs::kAndroid, 115, true},
      {HostOs::kIos, 788, false},      {HostOs::kIos, 789, true},      {HostOs::kLinux, 4175, false},
      {HostOs::kLinux, 4176, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerHost({c.os, c.build, 10, 0, 0}), c.newer) << int(c.os) << " " << c.build;
    EXPECT_EQ(SessionAliveHasBody({c.os, c.build, 10, 0, 0}), !c.newer);
  }
}

TEST(HostGenerations, FeatureGates) {
  // Sound form: Mac 7628 older, 7629 newer; Windows 7643 needs a version above 6.0.
  EXPECT_FALSE(HostSendsNewSoundForm({HostOs::kMac, 7628, 0, 0, 0}));
  EXPECT_TRUE(HostSendsNewSoundForm({HostOs::kMac, 7629, 0, 0, 0}));
  EXPECT_FALSE(HostSendsNewSoundForm({HostOs::kWindows, 7643, 6, 0, 0}));
  EXPECT_TRUE(HostSendsNewSoundForm({HostOs::kWindows, 7643, 6, 1, 0}));
  // Video header: Android needs build 119 and OS detail 29.
  EXPECT_FALSE(HostSendsShortVideoHeader({HostOs::kAndroid, 119, 0, 0, 28}));
  EXPECT_TRUE(HostSendsShortVideoHeader({HostOs::kAndroid, 119, 0, 0, 29}));
  EXPECT_FALSE(HostSendsShortVideoHeader({HostOs::kMac, 7628, 0, 0, 0}));
  // Drag notices: not to Windows 7612 or Mac 768.
  EXPECT_FALSE(HostTakesDragNotices({HostOs::kWindows, 7612, 10, 0, 0}));
  EXPECT_TRUE(HostTakesDragNotices({HostOs::kWindows, 7613, 10, 0, 0}));
  EXPECT_FALSE(HostTakesDragNotices({HostOs::kMac, 768, 0, 0, 0}));
  EXPECT_TRUE(HostTakesDragNotices({HostOs::kMac, 769, 0, 0, 0}));
  EXPECT_FALSE(HostTakesDragNotices({HostOs::kLinux, 9999, 0, 0, 0}));
  // Clipboard form from the viewer.
  EXPECT_FALSE(ViewerSendsNewClipboardForm({HostOs::kWindows, 7639, 10, 0, 0}));
  EXPECT_TRUE(ViewerSendsNewClipboardForm({HostOs::kWindows, 7640, 10, 0, 0}));
  EXPECT_FALSE(ViewerSendsNewClipboardForm({HostOs::kIos, 9999, 0, 0, 0}));
  EXPECT_TRUE(ViewerSendsNewClipboardForm({HostOs::kLinux, 1, 0, 0, 0}));
  EXPECT_EQ(DragHandOffType({HostOs::kMac, 1, 0, 0, 0}), ViewerMsg::kDragHandOffMac);
  EXPECT_EQ(PasteType({HostOs::kWindows, 1, 0, 0, 0}), ViewerMsg::kPaste);
  EXPECT_TRUE(HostTakesLayoutKeyKind({HostOs::kWindows, 7645, 10, 0, 0}));
  EXPECT_FALSE(HostTakesLayoutKeyKind({HostOs::kWindows, 7644, 10, 0, 0}));
}

TEST(ViewerGenerations, CurrentViewerThresholds) {
  struct Case { int32_t type, build; bool current; };
  const Case cases[] = {{11, 7677, false}, {11, 7678, true}, {12, 7728, false}, {12, 7729, true},
                        {13, 789, true},   {14, 557, false}, {14, 558, true},   {16, 4176, true},
                        {15, 99999, false}, {5, 99999, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsCurrentViewer({c.type, c.build}), c.current) << c.type << " " << c.build;
    EXPECT_EQ(HostReadsSessionAliveBody({c.type, c.build}), !c.current);
  }
}

// The viewer writes 60 by its rule about the host; the host reads 60 by its rule about the viewer.
// They agree when the host consumes exactly the viewer's bytes and finds the next message's type next.
TEST(PeerRulePairs, SessionAlive) {
  struct Case { ViewerIdentity viewer; HostIdentity host; };
  const Case cases[] = {
      {kProductViewer, kProductHost},
      {{11, 7677}, {HostOs::kWindows, 7677, 10, 0, 0}},
      {{11, 7678}, {HostOs::kWindows, 7678, 10, 0, 0}},
  };
  for (const auto& c : cases) {
    FakeByteStream lan;
    viewer::ZAVMsgHandler handler;
    handler.Init(nullptr);
    handler.SetLanSockets(&lan, nullptr);
    handler.SetHostVersionInfo(c.host);
    handler.SendSessionAlive();
    handler.SendFrameAck();
    const Bytes wire = lan.Sent();
    const size_t body = HostReadsSessionAliveBody(c.viewer) ? 2 : 0;
    ASSERT_EQ(wire[0], 60);
    ASSERT_EQ(wire.size(), 1 + body + 1) << c.viewer.build;
    EXPECT_EQ(wire[1 + body], 68) << "host finds the next type right after the body";
  }
}

TEST(PeerRulePairs, ClipboardForm) {
  // The session service passes content copy-paste 3 or more to the host, so the host reads the
  // compressed form that the viewer sends to a product host.
  constexpr int32_t kServiceContentCopyPaste = 3;
  EXPECT_EQ(ViewerSendsNewClipboardForm(kProductHost), HostReadsNewClipboardForm(kServiceContentCopyPaste));
  EXPECT_TRUE(ViewerSendsNewClipboardForm(kProductHost));
  // An older host (build 7639) gets the older form and a host started with field 15 below 3 reads it.
  EXPECT_EQ(ViewerSendsNewClipboardForm({HostOs::kWindows, 7639, 10, 0, 0}), HostReadsNewClipboardForm(1));
}

TEST(PeerRulePairs, DragAndPasteMessages) {
  // The product host takes the drag notices, the Windows hand-off (116) and paste (115); the host
  // handles 192, 193, 202, 115 and 116 for every viewer type.
  EXPECT_TRUE(HostTakesDragNotices(kProductHost));
  EXPECT_EQ(DragHandOffType(kProductHost), ViewerMsg::kDragHandOff);
  EXPECT_EQ(PasteType(kProductHost), ViewerMsg::kPaste);
  EXPECT_TRUE(HostTakesViewerInfo(kProductHost));
}

}  // namespace
}  // namespace protocol
