#include <gtest/gtest.h>

#include "common/protocol/service_messages.h"

namespace protocol {
namespace {

TEST(ServiceNotices, EachNoticeHasTheBodyTheHostWritesForIt) {
  struct Case {
    uint8_t type;
    ServiceBodyKind kind;
    size_t fixed;
  } cases[] = {
      {36, ServiceBodyKind::kNone, 0},     {77, ServiceBodyKind::kNone, 0},  {79, ServiceBodyKind::kNone, 0},
      {82, ServiceBodyKind::kNone, 0},     {207, ServiceBodyKind::kNone, 0}, {73, ServiceBodyKind::kFixed, 4},
      {93, ServiceBodyKind::kFixed, 4},    {98, ServiceBodyKind::kFixed, 4}, {199, ServiceBodyKind::kFixed, 1},
      {76, ServiceBodyKind::kLengthBE, 0}, {92, ServiceBodyKind::kLengthBE, 0},
      // The viewer's commands passed on from the peer-to-peer channel, not the host-to-viewer forms.
      {124, ServiceBodyKind::kFixed, 4},   {128, ServiceBodyKind::kFixed, 4},
      {127, ServiceBodyKind::kFixed, 1},   {10, ServiceBodyKind::kFixed, 2},   {123, ServiceBodyKind::kNone, 0},
      {90, ServiceBodyKind::kLengthLE, 0}, {129, ServiceBodyKind::kLengthLE, 0},
      {62, ServiceBodyKind::kFixed, 4},    {66, ServiceBodyKind::kFixed, 1},   {119, ServiceBodyKind::kLengthLE, 0},
      {131, ServiceBodyKind::kNone, 0},    {140, ServiceBodyKind::kNone, 0},   {145, ServiceBodyKind::kFixed, 4},
      // Numbers the host-to-viewer catalogue uses stay the viewer's.
      {9, ServiceBodyKind::kUnknown, 0},   {97, ServiceBodyKind::kUnknown, 0},
      {64, ServiceBodyKind::kUnknown, 0},  {18, ServiceBodyKind::kUnknown, 0},
  };
  for (const auto& c : cases) {
    const auto layout = ServiceNoticeBodyFor(c.type);
    EXPECT_EQ(layout.kind, c.kind) << int(c.type);
    EXPECT_EQ(layout.fixed, c.fixed) << int(c.type);
  }
  EXPECT_EQ(ServiceNoticeBodyFor(92).cap, kMaxMonitorText);
}

}  // namespace
}  // namespace protocol
