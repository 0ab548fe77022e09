#include <mutex>

#include "platform/ui/clipboard.h"

namespace ui {
namespace {

std::mutex g_clipboard_mu;
std::function<std::unique_ptr<Clipboard>()> g_factory;
std::unique_ptr<Clipboard> g_clipboard;

}  // namespace

void SetControlClipboardFactory(std::function<std::unique_ptr<Clipboard>()> factory) {
  std::lock_guard<std::mutex> g(g_clipboard_mu);
  g_factory = std::move(factory);
  g_clipboard.reset();
}

Clipboard* ControlClipboard() {
  std::lock_guard<std::mutex> g(g_clipboard_mu);
  if (!g_clipboard && g_factory) g_clipboard = g_factory();
  return g_clipboard.get();
}

}  // namespace ui
