// The per-host resolution memory: which tokens a change keeps, drops and adds, and when it is refused.
#include <gtest/gtest.h>

#include "viewer/windows/remote_resolution.h"

namespace viewer {
namespace {

TEST(RemoteResolution, Changes) {
  struct Case {
    const char* name;
    std::string stored;
    RemoteResolutionChange change;
    bool store;
    std::string value;
  };
  const Case cases[] = {
      {"a monitor's new resolution replaces its old one", "1920*1080*32*1;1600*900*32*2;2;",
       {2, "1280*720*32*2;", false, false, 1}, true, "1920*1080*32*1;1280*720*32*2;2;"},
      {"the shown monitor during a switch", "1920*1080*32*1;1;", {2, "", true, false, 1}, true, "1920*1080*32*1;2;"},
      {"the shown monitor without a switch", "1920*1080*32*1;1;", {2, "", false, false, 1}, false, ""},
      {"NA starts from empty", "NA", {1, "1920*1080*32*1;", false, false, 2}, true, "1920*1080*32*1;1;"},
      {"a Linux host's resolution is not kept", "", {1, "1920*1080*32*1;", false, false, 6}, false, ""},
      {"nor an instant session's", "", {1, "1920*1080*32*1;", false, true, 1}, false, ""},
      {"nor one during a switch", "", {1, "1920*1080*32*1;", true, false, 1}, false, ""},
      {"the monitor -1 of an empty change", "1;", {-1, "", true, false, 1}, true, "-1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RemoteResolutionResult r = UpdateRemoteResolution(c.stored, c.change);
    EXPECT_EQ(r.store, c.store);
    if (c.store) EXPECT_EQ(r.value, c.value);
    else EXPECT_FALSE(r.refusal.empty());
  }
}

TEST(RemoteResolution, StaysWithin255ByDroppingTheOldestWholeTokens) {
  std::string stored;
  for (int screen = 1; screen <= 20; ++screen) stored += "3840*2160*32*" + std::to_string(screen) + ";";
  const RemoteResolutionResult r = UpdateRemoteResolution(stored, {21, "1280*720*32*21;", false, false, 1});
  ASSERT_TRUE(r.store);
  EXPECT_LE(r.value.size(), kRemoteResolutionMax);
  EXPECT_TRUE(r.value.ends_with("3840*2160*32*20;1280*720*32*21;21;")) << r.value;
  EXPECT_TRUE(r.value.starts_with("3840*2160*32*")) << r.value;  // whole tokens only
  EXPECT_EQ(r.value.find("*1;"), std::string::npos);  // the oldest, monitor 1's, went first
}

}  // namespace
}  // namespace viewer
