#pragma once
// Carries USB/IP URB traffic between the host's channel and the stub's socket once a device is imported:
// submits and unlinks from the host to the stub, their replies back. Each side's stream is cut into
// whole URBs (header, data, descriptors); headers and descriptors from the host are turned into host
// order and the stub's replies into network order on the way. One poll loop runs the forwarding; an
// eventfd wakes it and stops it. On the websocket and peer-to-peer routes the host is read on a reader
// thread (its reads block) and written from the loop.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/usbip/usbip_channel.h"
#include "common/usbip/usbip_records.h"

namespace usbip {

class UsbipForwarder {
 public:
  struct Callbacks {
    // A host header with a command outside 1 to 4: the device should be unbound and bound again.
    std::function<void()> on_unknown_command;
    // The host's channel delivered nothing and reports it is closed, and had no listener of its own
    // to tell (the session's USB websocket tells the session itself).
    std::function<void()> on_host_channel_closed;
  };

  // `table` is the process's one direction table; it outlives every forwarding.
  explicit UsbipForwarder(UrbDirectionTable& table);
  ~UsbipForwarder();
  UsbipForwarder(const UsbipForwarder&) = delete;
  UsbipForwarder& operator=(const UsbipForwarder&) = delete;

  void SetCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  // Once set, the verbose lines appear in this and every later forwarding; the next forwarding says
  // that the setting turned them on.
  void SetVerbose() {
    verbose_ = true;
    announce_verbose_ = true;
  }
  bool verbose() const { return verbose_; }

  // Runs until StopDataForwarding(), until either side ends, or until a read or write fails. `stub_fd`
  // is a socket carrying the stub's URBs, in host order unless `stub_network_order`; it is not closed.
  void usbip_forward(UsbipChannel& host, int stub_fd, bool stub_network_order = false);
  // The importing side's forwarding, the same loop with the roles swapped: `driver_fd` is the virtual
  // controller's driver side, which carries the requests (in host order unless `driver_network_order`);
  // the channel carries the replies. Ends as usbip_forward does, and when the driver side closes.
  void usbip_forward_driver(UsbipChannel& channel, int driver_fd, bool driver_network_order = false);
  // From any thread: ends the running forwarding, or the next one when none runs yet, so a stop that
  // comes before the forwarding's thread has started is not lost.
  void StopDataForwarding();
  // The same stop without the viewer's line: the importing side's detach says its own.
  void Stop();
  // Clears a stop left from an earlier forwarding; called before a new export starts its forwarding.
  void Rearm() { stop_ = false; }
  bool running() const { return running_; }

  // Byte counts of the last forwarding's largest buffer and buffer replacements, for tests of growth.
  struct Stats {
    size_t largest_buffer = 0;
    size_t new_buffers = 0;
    size_t writes_to_host = 0;
  };
  Stats stats() const;

 private:
  using Buffer = std::shared_ptr<std::vector<uint8_t>>;
  struct devbuf {
    const char* description = "";
    bool request_side = false;
    bool network_order = false;  // the side speaks network order; its URBs are turned around on reading
    bool stub_side = false;
    bool invalid = false;
    bool reading = false;
    bool writing = false;
    int header_step = 0;
    Buffer producer, consumer;
    size_t header_off = 0, prod_off = 0, cons_off = 0, cons_end = 0;
    size_t read_want = 0;
    int fd = -1;  // -1: the host on a reader thread
    devbuf* peer = nullptr;
  };

  void Forward(UsbipChannel& channel, int fd, bool fd_network_order, bool channel_requests);
  // False when its buffer cannot be had.
  bool devbuf_init(devbuf& s, const char* description, bool request_side, bool network_order, int fd, bool stub_side);
  int read_write_dev(devbuf& r, devbuf& w);
  int read_dev(devbuf& r, bool convert_for_other);
  bool request_devbuf_read(devbuf& s, size_t count);
  bool write_devbuf(devbuf& w, devbuf& r);
  void WaitAndComplete(devbuf& host, devbuf& stub, bool block);
  void read_completion(devbuf& s, long n);
  void devbuf_write_done(devbuf& w, long n);
  void host_read_thread();
  void ReportHostClosed();
  void Wake();
  void VLog(const char* format, ...) __attribute__((format(printf, 2, 3)));

  UrbDirectionTable& table_;
  Callbacks callbacks_;
  std::atomic<bool> verbose_{false};
  std::atomic<bool> announce_verbose_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  int event_fd_ = -1;
  UsbipChannel* host_ = nullptr;

  // The host reader thread's one outstanding read.
  std::mutex reader_mu_;
  std::condition_variable reader_cv_;
  uint8_t* reader_target_ = nullptr;
  size_t reader_count_ = 0;
  bool reader_request_ = false;
  bool reader_done_ = false;
  long reader_result_ = 0;
  bool reader_quit_ = false;

  mutable std::mutex stats_mu_;
  Stats stats_;
};

}  // namespace usbip
