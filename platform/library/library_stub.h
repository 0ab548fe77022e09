#pragma once
// A shared library a program links through a generated stub (make_library_stub.py) instead of
// directly: the dynamic loader then neither maps nor relocates it, nor what it pulls in, before main.
// FFmpeg's libavcodec alone pulls in about a hundred libraries, a large part of each program's start.
// The library is opened at the first call into it, or earlier by PreloadLibraryStubs on a thread of
// its own while the program does the rest of its start. A library or function that cannot be had
// ends the process with a log line naming it: the call has no answer to give.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class LibraryStub {
 public:
  // Made before any constructor runs, so a call from another object's constructor finds it ready.
  constexpr LibraryStub(const char* file_name, const char* const* names, void** table, uint32_t count)
      : file_name_(file_name), names_(names), table_(table), count_(count) {}
  LibraryStub(const LibraryStub&) = delete;
  LibraryStub& operator=(const LibraryStub&) = delete;

  // Each generated stub registers itself while the program's objects are constructed.
  static bool Register(LibraryStub* stub);
  static std::vector<LibraryStub*> Registered();

  // Opens the library; the first call does the work, later ones wait for it and give its answer. False
  // when the library cannot be opened.
  bool Load();
  // The function at `index`, bound; ends the process when it cannot be had.
  void* Bind(uint32_t index);
  // Binds every function the opened library has, so later first calls skip the binder.
  void BindAll();

  const char* file_name() const { return file_name_; }
  // Whether the library is open (for tests and the log).
  bool loaded() const { return handle_.load(std::memory_order_acquire) != nullptr; }

 private:
  [[noreturn]] void Fail(const char* what, const char* detail) const;

  const char* const file_name_;
  const char* const* const names_;
  void** const table_;
  const uint32_t count_;
  std::once_flag once_;
  std::atomic<void*> handle_{nullptr};
  const char* error_ = nullptr;  // set once, under once_
};

// Opens every library the program links through a stub, on a thread of its own, so the loading overlaps
// the rest of the program's start; calls made meanwhile wait for it. Joined by the destructor. Started
// once the environment is final and the signal mask set: the loader reads the one and the thread
// inherits the other.
class PreloadLibraryStubs {
 public:
  // `then` runs on the same thread once every library is open (e.g. what wants them all loaded).
  explicit PreloadLibraryStubs(std::function<void()> then = {});
  ~PreloadLibraryStubs();
  PreloadLibraryStubs(const PreloadLibraryStubs&) = delete;
  PreloadLibraryStubs& operator=(const PreloadLibraryStubs&) = delete;

 private:
  std::thread thread_;
};

}  // namespace platform

// Called by the stub's assembly with the index of the function a caller entered.
extern "C" void* zv_library_stub_bind(platform::LibraryStub* stub, uint32_t index);
