#include "common/p2p/p2p_library.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

class P2PLibraryTest : public ::testing::Test {
 protected:
  void TearDown() override { common::DestroyP2PLib(); }
  // A program folder holding `library` under the library's file name.
  void Install(const char* library) {
    folder_.Write(std::string(common::kP2PLibraryFile), zvtest::ReadFileBytes(library));
  }
  zvtest::TempDir folder_;
};

TEST_F(P2PLibraryTest, BindsAllElevenExports) {
  Install(P2P_FULL);
  ASSERT_TRUE(common::initP2PLib(folder_.path()));
  EXPECT_TRUE(common::IsP2PLibraryLoaded());
  int expected = 1;
  for (std::string_view name : common::kP2PExports) {
    auto fn = reinterpret_cast<int (*)()>(common::P2PEntryPoint(name));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(fn(), expected++) << name;  // the address is the export of that name
  }
}

TEST_F(P2PLibraryTest, AMissingExportLeavesTheOthersBound) {
  Install(P2P_NO_READ);
  EXPECT_FALSE(common::initP2PLib(folder_.path()));
  EXPECT_TRUE(common::IsP2PLibraryLoaded());
  EXPECT_EQ(common::P2PEntryPoint("p2p_read"), nullptr);
  EXPECT_NE(common::P2PEntryPoint("p2p_init"), nullptr);
  EXPECT_NE(common::P2PEntryPoint("p2p_close"), nullptr);
}

TEST_F(P2PLibraryTest, NoLibraryLeavesEverythingUnbound) {
  EXPECT_FALSE(common::initP2PLib(folder_.path()));
  EXPECT_FALSE(common::IsP2PLibraryLoaded());
  EXPECT_EQ(common::P2PEntryPoint("p2p_init"), nullptr);
}

TEST_F(P2PLibraryTest, IsNeverSearchedForOutsideAnAbsoluteFolder) {
  Install(P2P_FULL);
  EXPECT_FALSE(common::initP2PLib(""));
  EXPECT_FALSE(common::initP2PLib("relative/folder"));
  EXPECT_FALSE(common::IsP2PLibraryLoaded());
}

TEST_F(P2PLibraryTest, ScopeUnbindsAtItsEndAndASecondDestroyDoesNothing) {
  Install(P2P_FULL);
  {
    common::P2PLibraryScope scope(folder_.path());
    EXPECT_TRUE(scope.bound());
    EXPECT_NE(common::P2PEntryPoint("p2p_connect"), nullptr);
  }
  EXPECT_FALSE(common::IsP2PLibraryLoaded());
  EXPECT_EQ(common::P2PEntryPoint("p2p_connect"), nullptr);
  common::DestroyP2PLib();
  EXPECT_FALSE(common::IsP2PLibraryLoaded());
}

}  // namespace
