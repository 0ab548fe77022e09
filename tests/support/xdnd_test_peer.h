#pragma once
// Both ends of XDND (version 5) for tests, each on a connection of its own to a test display: a drag
// source offering a text/uri-list, and a drop place that saves a dragged file by XDS
// (XdndDirectSave0) into its folder. They speak only the protocol's messages and selections.
#include <X11/Xlib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zvtest {

class XdndTestSource {
 public:
  XdndTestSource(const std::string& display, std::string uri_list);
  ~XdndTestSource();
  bool ok() const { return dpy_ != nullptr; }

  // Moves the drag to (x, y) on the root window (enter and leave as the aware window under it
  // changes) and waits for the target's status: whether it accepts; empty when no aware window is
  // there or it did not answer.
  std::optional<bool> MoveTo(int x, int y);
  // Leaves the window the drag is over.
  void Leave();
  // Drops there and waits for the target's finish: whether it took the drop.
  std::optional<bool> Drop();
  int data_requests() const { return data_requests_; }

 private:
  bool Serve(int timeout_ms, Atom want);  // until a message `want` comes to our window
  void Send(Atom type, long l1, long l2, long l3, long l4);

  Display* dpy_ = nullptr;
  Window window_ = 0, over_ = 0;
  std::string uri_list_;
  int data_requests_ = 0;
  XClientMessageEvent last_{};
};

class XdsTestTarget {
 public:
  // A mapped window at (x, y, width, height) taking direct saves into `folder`.
  XdsTestTarget(const std::string& display, int x, int y, int width, int height, std::string folder);
  ~XdsTestTarget();
  bool ok() const { return dpy_ != nullptr; }

  // Answers each position only this long after it came (a slow or busy drop place).
  void set_status_delay_ms(int ms) { status_delay_ms_ = ms; }
  int enters() const { return enters_; }
  int drops() const { return drops_; }
  // The file name the source offered, and its answer to the save ("S", "E", "F"), of the last drop.
  std::string offered_name() const;
  std::string answer() const;

 private:
  void Loop();
  void OnDrop(const XClientMessageEvent& e);

  Display* dpy_ = nullptr;
  Window window_ = 0, source_ = 0;
  std::string folder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> enters_{0}, drops_{0}, status_delay_ms_{0};
  mutable std::mutex mu_;
  std::string offered_name_, answer_;
  std::thread thread_;
};

}  // namespace zvtest
