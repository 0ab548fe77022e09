#include "platform/library/lazy_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::LazyLibrary;

TEST(LazyLibraryTest, AMissingLibraryIsRefusedWithItsNameInTheError) {
  LazyLibrary lib("libzv-no-such-library.so.7");
  EXPECT_FALSE(lib.Load());
  EXPECT_FALSE(lib.Load());  // the first answer stands
  EXPECT_NE(lib.error().find("libzv-no-such-library.so.7 cannot be loaded"), std::string::npos) << lib.error();
  int (*f)() = nullptr;
  EXPECT_FALSE(lib.Bind("anything", f));
  EXPECT_EQ(f, nullptr);
}

TEST(LazyLibraryTest, FunctionsOfALoadedLibraryAreTheOnesTheLinkerGives) {
  // zlib is linked into this test too: the opened library's function answers as the linked one.
  LazyLibrary lib("libz.so.1");
  std::vector<std::thread> threads;
  std::atomic<int> loaded{0};
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { loaded += lib.Load() ? 1 : 0; });
  for (auto& t : threads) t.join();
  ASSERT_EQ(loaded.load(), 4) << lib.error();
  decltype(&::zlibVersion) version = nullptr;
  ASSERT_TRUE(lib.Bind("zlibVersion", version)) << lib.error();
  EXPECT_STREQ(version(), zlibVersion());
  void (*missing)() = nullptr;
  EXPECT_FALSE(lib.Bind("zv_no_such_function", missing));
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(lib.error().find("libz.so.1 has no function zv_no_such_function"), std::string::npos) << lib.error();
}

}  // namespace
