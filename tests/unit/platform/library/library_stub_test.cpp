#include "platform/library/library_stub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
int zv_probe_add(int a, int b);
double zv_probe_mix(double x, int n, float y);
double zv_probe_sum(int n, ...);
long zv_probe_weigh(long a, long b, long c, long d, long e, long f, long g, long h);
int zv_probe_gone();
int zv_probe_lacking();
}

namespace {

bool Mapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(file) != std::string::npos) return true;
  return false;
}

platform::LibraryStub* StubFor(const std::string& file) {
  for (platform::LibraryStub* s : platform::LibraryStub::Registered()) {
    const std::string name = s->file_name();
    if (name.size() >= file.size() && name.compare(name.size() - file.size(), file.size(), file) == 0) return s;
  }
  return nullptr;
}

// The first calls into the library come from several threads at once, each with arguments in every
// place the calling convention puts them, and each function's first call passes through the binder;
// every answer is the library's own.
TEST(LibraryStubTest, TheLibraryIsOpenedAtTheFirstCallAndEveryArgumentReachesIt) {
  platform::LibraryStub* stub = StubFor("/libzv_stub_probe.so");
  ASSERT_NE(stub, nullptr);
  ASSERT_FALSE(stub->loaded());
  ASSERT_FALSE(Mapped("libzv_stub_probe.so"));

  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      const long k = t + 1;
      struct Case {
        const char* what;
        double got, want;
      };
      const Case cases[] = {
          {"integers in registers", static_cast<double>(zv_probe_add(t, 40)), static_cast<double>(t + 40)},
          {"doubles and a float", zv_probe_mix(1.5, t, 0.25f), 1.5 * t + 0.25},
          {"varargs doubles", zv_probe_sum(3, 0.5, 1.25 * t, 2.0), 0.5 + 1.25 * t + 2.0},
          {"arguments on the stack", static_cast<double>(zv_probe_weigh(k, 1, 1, 1, 1, 1, 10 * k, 100 * k)),
           static_cast<double>(k + 2 + 3 + 4 + 5 + 6 + 70 * k + 800 * k)},
      };
      for (const Case& c : cases) {
        if (c.got != c.want) {
          ADD_FAILURE() << c.what << " on thread " << t << ": " << c.got << " != " << c.want;
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(stub->loaded());
  EXPECT_TRUE(Mapped("libzv_stub_probe.so"));
}

TEST(LibraryStubDeathTest, WhatCannotBeHadEndsTheProcessNamingIt) {
  struct Case {
    int (*call)();
    const char* line;
  };
  const Case cases[] = {
      {zv_probe_gone, "LIBRARY : libzv-no-such-library.so.3 cannot be loaded: libzv-no-such-library.so.3"},
      {zv_probe_lacking, "LIBRARY : /.*/libzv_stub_probe.so has no function zv_probe_lacking"},
  };
  for (const Case& c : cases) EXPECT_EXIT(c.call(), testing::ExitedWithCode(1), c.line);
}

}  // namespace
