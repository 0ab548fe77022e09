#include "common/usbip/urb_forwarder.h"

#include <new>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "common/usbip/usb_log.h"
#include "common/usbip/usbip_limits.h"

namespace usbip {

UsbipForwarder::UsbipForwarder(UrbDirectionTable& table) : table_(table) {
  event_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

UsbipForwarder::~UsbipForwarder() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

void UsbipForwarder::Wake() {
  const uint64_t one = 1;
  if (event_fd_ >= 0) (void)!::write(event_fd_, &one, sizeof one);
}

void UsbipForwarder::StopDataForwarding() {
  WriteUsbLog(1, "USB :StopDataForwarding started");
  Stop();
}

void UsbipForwarder::Stop() {
  stop_ = true;
  Wake();
}

UsbipForwarder::Stats UsbipForwarder::stats() const {
  std::lock_guard<std::mutex> g(stats_mu_);
  return stats_;
}

void UsbipForwarder::VLog(const char* format, ...) {
  if (!verbose_) return;
  base::ZAVLogger* l = GetUsbLogger();
  if (!l) return;
  va_list args;
  va_start(args, format);
  l->FormatLogLine(1, format, args);
  va_end(args);
}

bool UsbipForwarder::devbuf_init(devbuf& s, const char* description, bool request_side, bool network_order, int fd, bool stub_side) {
  s = devbuf{};
  s.description = description;
  s.request_side = request_side;
  s.network_order = network_order;
  s.stub_side = stub_side;
  s.fd = fd;
  try {
    s.producer = std::make_shared<std::vector<uint8_t>>(kInitialForwardBuffer);
  } catch (const std::bad_alloc&) {
    return false;
  }
  s.consumer = s.producer;
  return true;
}

void UsbipForwarder::usbip_forward(UsbipChannel& host_channel, int stub_fd, bool stub_network_order) {
  WriteUsbLog(1, "USB :usbip_forward started  connection_type=%d", static_cast<int>(host_channel.route()));
  Forward(host_channel, stub_fd, stub_network_order, true);
}

void UsbipForwarder::usbip_forward_driver(UsbipChannel& channel, int driver_fd, bool driver_network_order) {
  WriteUsbLog(1, "USB :usbip_forward started=======connection_type=UDP");
  Forward(channel, driver_fd, driver_network_order, false);
}

void UsbipForwarder::Forward(UsbipChannel& host_channel, int stub_fd, bool stub_network_order, bool channel_requests) {
  if (event_fd_ < 0) {
    WriteUsbLog(1, "USB :failed to create event");
    return;
  }
  devbuf host, stub;
  if (!devbuf_init(host, "socket", channel_requests, true, host_channel.PollFd(), false)) {
    WriteUsbLog(1, "USB :failed to initialize %s buffer1", "socket");
    return;
  }
  const char* stub_name = channel_requests ? "stub" : "vhci";
  if (!devbuf_init(stub, stub_name, !channel_requests, stub_network_order, stub_fd, true)) {
    WriteUsbLog(1, "USB :failed to initialize %s buffer2", stub_name);
    return;
  }
  running_ = true;
  {
    std::lock_guard<std::mutex> g(stats_mu_);
    stats_ = Stats{};
  }
  host_ = &host_channel;
  host.peer = &stub;
  stub.peer = &host;

  std::thread reader;
  if (host.fd < 0) {
    std::lock_guard<std::mutex> g(reader_mu_);
    reader_request_ = reader_done_ = reader_quit_ = false;
    reader = std::thread(&UsbipForwarder::host_read_thread, this);
  }
  if (announce_verbose_.exchange(false)) WriteUsbLog(1, "DEBUG_LOG Enabled : %d", 1);

  // The exporting side serves the channel's requests first; the importing side serves its driver first.
  devbuf& first = channel_requests ? host : stub;
  devbuf& second = channel_requests ? stub : host;
  while (!stop_) {
    if (!read_write_dev(first, second)) break;
    VLog("USB :USB_FORWARD read_write_dev==========================================1 completed and 2 started");
    if (!read_write_dev(second, first)) break;
    VLog("USB :USB_FORWARD read_write_dev==========================================2 completed");
    if (host.invalid || stub.invalid) break;
    const bool stuck = host.reading && stub.reading && (host.writing || stub.cons_end == stub.cons_off) &&
                       (stub.writing || host.cons_end == host.cons_off);
    if (stuck) VLog("USB :USB_FORWARD read_write_dev==   waiting for 500 ms");
    WaitAndComplete(host, stub, stuck);
    if (host.invalid || stub.invalid) break;
    VLog("USB :USB_FORWARD read_write_dev==========================================going to read_write_dev 1 again");
  }
  if (stop_) WriteUsbLog(1, "USB :CTRL-C received\n");

  // Nothing outstanding may outlive the buffers: the reader thread finishes its read first.
  if (reader.joinable()) {
    {
      std::lock_guard<std::mutex> g(reader_mu_);
      reader_quit_ = true;
    }
    reader_cv_.notify_all();
    host_channel.Interrupt();
    reader.join();
  }
  host_ = nullptr;
  running_ = false;
  WriteUsbLog(1, "USB :USB_FORWARD exited");
}

int UsbipForwarder::read_write_dev(devbuf& r, devbuf& w) {
  if (!r.reading) {
    VLog("USB :read_write_dev  ====rbuff->in_reading  is false===called");
    const int got = read_dev(r, w.network_order);
    if (got < 0) return 0;
    if (got == 0) {
      VLog("USB : read_write_dev  ret==0, dont go for write_devbuf");
      return 1;
    }
    VLog("USB :read_write_dev  read completed =1");
  } else {
    VLog("USB :read_write_dev  in_reading = true");
  }
  return write_devbuf(w, r) ? 1 : 0;
}

int UsbipForwarder::read_dev(devbuf& r, bool convert_for_other) {
  std::vector<uint8_t>& buf = *r.producer;
  const size_t have = r.prod_off - r.header_off;
  VLog("USB : 1111=====read_dev header size=================%d, BUFREAD_P(rbuff)==%d", static_cast<int>(kUrbHeaderSize),
       static_cast<int>(have));
  if (have < kUrbHeaderSize) {
    r.header_step = 1;
    if (!request_devbuf_read(r, kUrbHeaderSize - have)) return -1;
    VLog("USB : 2222  read_dev header size=================%d, BUFREAD_P(rbuff)==%d", static_cast<int>(kUrbHeaderSize),
         static_cast<int>(have));
    VLog("USB : read_dev exited before buffer read");
    return 0;
  }
  VLog("USB : ===========read_dev header received==of size=======%d", static_cast<int>(kUrbHeaderSize));
  uint8_t* header = buf.data() + r.header_off;
  if (r.header_step == 1) {
    if (r.network_order && !usbip_order_header(std::span<uint8_t, kUrbHeaderSize>(header, kUrbHeaderSize), true)) {
      WriteUsbLog(1, "USB :unknown command in pdu header: %d", static_cast<int>(UrbHeaderView{header}.command()));
      if (callbacks_.on_unknown_command) callbacks_.on_unknown_command();
    }
    r.header_step = 2;
  }
  const auto lengths = urb_body_lengths(r.request_side, header, table_);
  if (!lengths) {
    WriteUsbLog(1, "USB :invalid URB lengths from %s: seqnum %u", r.description, UrbHeaderView{header}.seqnum());
    return -1;
  }
  const size_t whole = kUrbHeaderSize + lengths->data + lengths->iso;
  if (have < whole) {
    VLog("USB : ========================going to read %d more bytes", static_cast<int>(whole - have));
    return request_devbuf_read(r, whole - have) ? 0 : -1;
  }
  header = r.producer->data() + r.header_off;
  const size_t packets = lengths->iso / kIsoDescriptorSize;
  std::span<uint8_t> iso(header + kUrbHeaderSize + lengths->data, lengths->iso);
  if (r.network_order && packets) usbip_order_iso_descriptors(iso, packets, true);
  if (convert_for_other) {
    if (packets) usbip_order_iso_descriptors(iso, packets, false);
    usbip_order_header(std::span<uint8_t, kUrbHeaderSize>(header, kUrbHeaderSize), false);
  }
  r.header_off += whole;
  if (r.producer == r.consumer) r.cons_end = r.prod_off;
  r.header_step = 0;
  VLog("USB : read_dev header received exited");
  return 1;
}

bool UsbipForwarder::request_devbuf_read(devbuf& s, size_t count) {
  std::vector<uint8_t>& p = *s.producer;
  if (p.size() - s.prod_off < count) {
    if (s.consumer != s.producer) {
      p.resize(s.prod_off + count);
    } else {
      // Older bytes may still be going out from this buffer: the URB moves to a new one, so neither
      // side waits for the other.
      const size_t partial = s.prod_off - s.header_off;
      auto fresh = std::make_shared<std::vector<uint8_t>>(partial + count);
      std::memcpy(fresh->data(), p.data() + s.header_off, partial);
      s.producer = fresh;
      s.header_off = 0;
      s.prod_off = partial;
      std::lock_guard<std::mutex> g(stats_mu_);
      ++stats_.new_buffers;
    }
    std::lock_guard<std::mutex> g(stats_mu_);
    stats_.largest_buffer = std::max(stats_.largest_buffer, s.producer->size());
  }
  if (s.reading) return true;
  s.reading = true;
  s.read_want = count;
  if (s.fd >= 0) {
    // The stub's line has one '=' fewer when the host side is not the LAN socket.
    const bool lan = host_ && host_->route() == Route::kLan;
    VLog(!s.stub_side ? "USB :=================================going to read data from socket  of size===%d"
         : lan        ? "USB :================================going to read data from STUB driver  of size===%d"
                      : "USB :===============================going to read data from STUB driver  of size===%d",
         static_cast<int>(count));
    return true;
  }
  VLog("USB :===================================going to read data from host of size===%d", static_cast<int>(count));
  {
    std::lock_guard<std::mutex> g(reader_mu_);
    reader_target_ = s.producer->data() + s.prod_off;
    reader_count_ = count;
    reader_request_ = true;
    reader_done_ = false;
  }
  reader_cv_.notify_all();
  return true;
}

bool UsbipForwarder::write_devbuf(devbuf& w, devbuf& r) {
  if (r.consumer != r.producer && r.cons_off == r.cons_end) {
    r.consumer = r.producer;
    r.cons_off = 0;
    r.cons_end = r.header_off;
  }
  const size_t pending = r.cons_end - r.cons_off;
  if (w.writing || pending == 0) return true;
  if (w.fd >= 0) {
    VLog(w.stub_side ? "USB :WriteFileEx to stub driver of size==%d" : "USB :WriteFileEx to socket of size==%d",
         static_cast<int>(pending));
    w.writing = true;  // goes out when the descriptor is writable
    return true;
  }
  VLog("USB :writting data to host started of size==%d", static_cast<int>(pending));
  const bool ok = host_->Write(std::span<const uint8_t>(r.consumer->data() + r.cons_off, pending));
  {
    std::lock_guard<std::mutex> g(stats_mu_);
    ++stats_.writes_to_host;
  }
  if (!ok) {
    WriteUsbLog(1, "USB : ========================================================StartHeaderWritterThread thread received data size =%d", -1);
    if (host_->IsClosed()) {
      w.invalid = true;
      ReportHostClosed();
    }
    return true;
  }
  r.cons_off += pending;
  VLog("USB :writting data to host completed of size==%d", static_cast<int>(pending));
  return true;
}

void UsbipForwarder::read_completion(devbuf& s, long n) {
  s.reading = false;
  if (n > 0) {
    s.prod_off += static_cast<size_t>(n);
    return;
  }
  if (s.fd >= 0) {
    if (n == -ENODEV && s.stub_side) {
      WriteUsbLog(1, "USB : read_completion completed====ERROR_DEVICE_NOT_CONNECTED");
    } else if (n < 0) {
      WriteUsbLog(1, "USB :failed to read: err: 0x%lx", static_cast<unsigned long>(-n));
      if (n == -ECONNRESET) WriteUsbLog(1, "USB :could the client have dropped the connection?");
    }
    s.invalid = true;  // the peer closed, or the read failed
    return;
  }
  // An empty host read on a message route ends nothing unless the channel has gone.
  if (host_->IsClosed()) {
    s.invalid = true;
    ReportHostClosed();
  }
}

void UsbipForwarder::ReportHostClosed() {
  if (host_->SetTCPUsbChannelClosed()) return;
  if (callbacks_.on_host_channel_closed) callbacks_.on_host_channel_closed();
}

void UsbipForwarder::devbuf_write_done(devbuf& w, long n) {
  devbuf& r = *w.peer;
  w.writing = false;
  if (n > 0) r.cons_off += static_cast<size_t>(n);
  else if (n == 0) w.invalid = true;
  else {
    WriteUsbLog(1, "USB :failed to write sock: err: 0x%lx", static_cast<unsigned long>(-n));
    w.invalid = true;
  }
}

void UsbipForwarder::WaitAndComplete(devbuf& host, devbuf& stub, bool block) {
  pollfd fds[3];
  int n = 0;
  fds[n++] = pollfd{event_fd_, POLLIN, 0};
  int host_at = -1, stub_at = -1;
  auto add = [&](devbuf& s, int& at) {
    if (s.fd < 0) return;
    short ev = 0;
    if (s.reading) ev |= POLLIN;
    if (s.writing) ev |= POLLOUT;
    if (!ev) return;
    at = n;
    fds[n++] = pollfd{s.fd, ev, 0};
  };
  add(host, host_at);
  add(stub, stub_at);
  int r = ::poll(fds, static_cast<nfds_t>(n), block ? -1 : 0);
  if (r < 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t v;
    (void)!::read(event_fd_, &v, sizeof v);
  }
  auto serve = [&](devbuf& s, int at) {
    if (at < 0) return;
    const short re = fds[at].revents;
    if (s.reading && (re & (POLLIN | POLLHUP | POLLERR))) {
      std::vector<uint8_t>& p = *s.producer;
      ssize_t got = ::recv(s.fd, p.data() + s.prod_off, s.read_want, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      } else {
        read_completion(s, got < 0 ? -errno : got);
      }
    }
    if (s.writing && (re & (POLLOUT | POLLHUP | POLLERR))) {
      devbuf& src = *s.peer;
      ssize_t put = ::send(s.fd, src.consumer->data() + src.cons_off, src.cons_end - src.cons_off,
                           MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      } else {
        devbuf_write_done(s, put < 0 ? -errno : put);
      }
    }
  };
  serve(host, host_at);
  serve(stub, stub_at);
  if (host.fd < 0 && host.reading) {
    long result = 0;
    bool done = false;
    {
      std::lock_guard<std::mutex> g(reader_mu_);
      if (reader_done_) {
        done = true;
        result = reader_result_;
        reader_done_ = false;
      }
    }
    if (done) read_completion(host, result);
  }
}

void UsbipForwarder::host_read_thread() {
  std::unique_lock<std::mutex> lk(reader_mu_);
  for (;;) {
    reader_cv_.wait(lk, [&] { return reader_request_ || reader_quit_; });
    if (reader_quit_) return;
    reader_request_ = false;
    uint8_t* target = reader_target_;
    const size_t count = reader_count_;
    lk.unlock();
    const long got = host_->ReadStream(target, count);
    lk.lock();
    reader_result_ = got;
    reader_done_ = true;
    Wake();
  }
}

}  // namespace usbip
