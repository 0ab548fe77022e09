#include "common/usbip/usb_log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/process_exit.h"

namespace usbip {
namespace {

std::mutex g_mu;
// Never destroyed in the product: any thread may still log while the process ends.
std::atomic<KVTUSBLogger*> g_usb{nullptr};

base::ZAVLogger::Options UsbLogOptions(const std::string& full_path, bool echo_stdout) {
  base::ZAVLogger::Options o;
  o.path = full_path;
  o.echo_stdout = echo_stdout;
  o.size_limit = kUsbLogSizeLimit;
  o.error_name = "KVTUSBLogger";
  o.timestamp = &FormatUsbLogTime;
  o.start_writer = false;  // the USB writer runs under its own name, started once the object is whole
  return o;
}

void FlushUsbLogger() {
  if (base::ZAVLogger* l = g_usb.load()) l->Flush();
}

}  // namespace

KVTUSBLogger::KVTUSBLogger(const std::string& full_path, bool echo_stdout)
    : base::ZAVLogger(UsbLogOptions(full_path, echo_stdout)) {
  StartWriterWith([this] { WriterThread(); });
}

void KVTUSBLogger::WriterThread() { LogWriterThread(); }

std::string FormatUsbLogTime() { return base::ZAVLogger::MakeLogTimestamp(); }

void CreateUsbLogger(const std::string& full_path, bool echo_stdout) {
  std::lock_guard<std::mutex> g(g_mu);
  if (g_usb.load()) return;
  if (full_path.empty()) {
    std::printf("Error::KVTUSBLogger:  file_name_=null\n");
    return;
  }
  g_usb = std::make_unique<KVTUSBLogger>(full_path, echo_stdout).release();
  static bool hooks = [] {
    base::ProcessExit::AddBeforeExit(FlushUsbLogger);
    std::atexit(FlushUsbLogger);
    return true;
  }();
  (void)hooks;
}

void AppendUsbLogLine(int level, const char* format, va_list args) {
  if (base::ZAVLogger* l = g_usb.load()) l->FormatLogLine(level, format, args);
}

void WriteUsbLog(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendUsbLogLine(level, format, args);
  va_end(args);
}

base::ZAVLogger* GetUsbLogger() { return g_usb.load(); }

void DestroyUsbLoggerForTesting() {
  std::lock_guard<std::mutex> g(g_mu);
  delete g_usb.exchange(nullptr);
}

}  // namespace usbip
