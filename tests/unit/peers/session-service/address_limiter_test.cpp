#include "peers/session-service/address_limiter.h"

#include <gtest/gtest.h>

namespace session_service {
namespace {

TEST(AddressLimiter, BlocksAfterNineWrongKeysForTwoMinutes) {
  AddressLimiter limiter;
  for (int i = 0; i < AddressLimiter::kMaxWrongKeys - 1; ++i) limiter.RecordWrongKey("10.0.0.1", 1000 + i);
  EXPECT_FALSE(limiter.BlockedSeconds("10.0.0.1", 2000));
  limiter.RecordWrongKey("10.0.0.1", 2000);
  EXPECT_EQ(limiter.BlockedSeconds("10.0.0.1", 2000), 120u);
  EXPECT_EQ(limiter.BlockedSeconds("10.0.0.1", 2000 + 119'001), 1u);
  EXPECT_FALSE(limiter.BlockedSeconds("10.0.0.1", 2000 + 120'000));
  EXPECT_FALSE(limiter.BlockedSeconds("10.0.0.2", 2000));  // other addresses are not touched
}

TEST(AddressLimiter, OldWrongKeysAreForgottenAndARightKeyClearsTheCount) {
  AddressLimiter limiter;
  for (int i = 0; i < 8; ++i) limiter.RecordWrongKey("a", 0);
  limiter.RecordWrongKey("a", AddressLimiter::kWindowMs + 1);  // a new window starts
  EXPECT_FALSE(limiter.BlockedSeconds("a", AddressLimiter::kWindowMs + 1));
  for (int i = 0; i < 7; ++i) limiter.RecordWrongKey("b", 0);
  limiter.RecordAccepted("b");
  limiter.RecordWrongKey("b", 1);
  limiter.RecordWrongKey("b", 2);
  EXPECT_FALSE(limiter.BlockedSeconds("b", 3));
}

}  // namespace
}  // namespace session_service
