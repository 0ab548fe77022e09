#pragma once
// What a stand-in cannot do is said to the user on screen: a message box shown by a copy of the
// stand-in started with `--notice TEXT`, so the stand-in itself needs no UI thread of its own.
#include <mutex>
#include <string>

namespace peers {

// The `--notice` mode: shows `text` in a message box titled `caption` on $DISPLAY until the user
// closes it; 1 when there is no display to show it on.
int ShowNoticeWindow(const std::string& text, const std::string& caption);

// One notice on screen at a time: a newer one replaces it, so a peer that repeats a request cannot
// pile up windows and the latest answer is the one shown. The last one is ended with this object.
class NoticeShower {
 public:
  // `self`: this program's absolute path. The notice shows on the display the program inherits.
  explicit NoticeShower(std::string self);
  ~NoticeShower();
  NoticeShower(const NoticeShower&) = delete;
  NoticeShower& operator=(const NoticeShower&) = delete;
  void Show(const std::string& text);
  // The process showing the last notice; 0 when none was started.
  int pid() const;

 private:
  const std::string self_;
  mutable std::mutex mu_;
  int pid_ = 0;
};

// This program's absolute path (/proc/self/exe), or `fallback` when it cannot be read.
std::string OwnProgramPath(const std::string& fallback);

}  // namespace peers
