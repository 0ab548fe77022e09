#pragma once
// The host's USB/IP bytes on peer-to-peer channel 1, through the encoding object's reader and writer.
// The channel only reads exact counts and blocks until they arrive, so one pump thread does every read,
// asked for what the current reader still misses, and keeps the bytes in order: a reader that gives up
// (a detach, a time-out) loses nothing, and the next reader gets those bytes first. A read that fails a
// few times in a row marks the channel closed until it is opened again, so nothing spins on a dead
// channel.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/usbip/usbip_channel.h"

namespace host {

class IP2PUsbReaderWriter;

class UsbipHostChannel final : public usbip::UsbipChannel {
 public:
  static constexpr int kUsbChannel = 1;
  // Failed channel reads in a row after which the channel counts as closed.
  static constexpr int kMaxFailedReads = 3;
  // The largest block one channel read takes (the session's read buffer).
  static constexpr size_t kMaxReadBlock = 1'048'576;

  UsbipHostChannel();
  // The pump's read in progress returns when the link closes its channels; the owner goes after that.
  ~UsbipHostChannel() override;
  UsbipHostChannel(const UsbipHostChannel&) = delete;
  UsbipHostChannel& operator=(const UsbipHostChannel&) = delete;

  void SetReaderWriter(IP2PUsbReaderWriter* reader_writer);
  // Clears a closed state and an interruption: a new attach tries the channel again.
  void Reopen();

  // The two directions of the transfer: the length sent or -1; the bytes received (fewer only when the
  // channel failed or the wait ended) or -1. A negative `timeout_ms` waits without limit.
  long usbip_net_send(const uint8_t* data, size_t length);
  long usbip_net_recv(uint8_t* buffer, size_t length, int64_t timeout_ms = -1);

  usbip::Route route() const override { return usbip::Route::kP2P; }
  std::optional<std::vector<uint8_t>> ReadPiece(size_t count) override;
  long ReadStream(uint8_t* out, size_t count) override;
  bool Write(std::span<const uint8_t> data) override;
  bool IsClosed() const override;
  void Interrupt() override;

  // Channel reads issued so far (tests of the bound on a dead channel).
  uint64_t reads_issued() const { return reads_issued_.load(); }

 private:
  // Waits until `want` bytes are queued (all of them when `exact`, else at least one); how many were
  // taken into `out`.
  size_t Take(uint8_t* out, size_t want, bool exact, int64_t timeout_ms);
  void Pump();

  std::atomic<IP2PUsbReaderWriter*> rw_{nullptr};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<uint8_t> queued_;
  size_t demand_ = 0;        // bytes the current reader still misses
  uint64_t failures_ = 0;    // failed reads since the start
  int failed_in_row_ = 0;
  bool closed_ = false;
  bool interrupted_ = false;
  bool quit_ = false;
  std::mutex reader_mu_;     // one reader at a time
  std::atomic<uint64_t> reads_issued_{0};
  std::thread pump_;
};

}  // namespace host
