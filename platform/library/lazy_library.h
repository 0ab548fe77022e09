#pragma once
// A system library opened at its first use instead of at program start. Every library a program is
// linked with is loaded and relocated before main, with everything it pulls in; one that only some
// sessions need (recording, printing, web calls) is cheaper opened when one of them does.
#include <mutex>
#include <string>

namespace platform {

class LazyLibrary {
 public:
  // `file_name` is the library's versioned name (libfoo.so.N), looked up as the dynamic loader does.
  explicit LazyLibrary(std::string file_name);
  // Never closed: the functions handed out stay callable for the program's life.
  ~LazyLibrary() = default;
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library on the first call; later calls give the first call's answer. Thread-safe.
  bool Load();
  // Binds `out` to the named function of the opened library; false (and `error()` says which) when
  // the library is not open or has no such function.
  template <typename F>
  bool Bind(const char* name, F*& out) {
    out = reinterpret_cast<F*>(Find(name));
    return out != nullptr;
  }
  // What the last failed Load or Bind met, naming the library, for the caller's log line.
  std::string error() const;
  const std::string& file_name() const { return file_name_; }

 private:
  void* Find(const char* name);

  const std::string file_name_;
  std::once_flag once_;
  void* handle_ = nullptr;
  mutable std::mutex mu_;
  std::string error_;
};

}  // namespace platform
