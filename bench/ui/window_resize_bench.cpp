// The session window's first placement on a real X server: a frame with a display window inside it
// grows from its connecting size to the picture's, paints, and shrinks to the best-fit size and paints
// again, as the viewer does once the first picture is in. Prints each step's milliseconds (paint and
// present included) per round; every round makes its windows anew, so their pictures are new too.
//
//   window_resize_bench --display :N [--rounds R]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"

namespace {

std::shared_ptr<ui::Surface> g_picture;

ui::LRESULT PaintProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_PAINT) {
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(h, &ps);
    ui::RECT client;
    ui::GetClientRect(h, &client);
    if (ui::GetParent(h)) {
      ui::HDC src = ui::CreateSurfaceDC(g_picture);
      ui::StretchBlt(dc, 0, 0, client.Width(), client.Height(), src, 0, 0, g_picture->width(), g_picture->height());
      ui::DeleteDC(src);
    }
    ui::EndPaint(h, &ps);
    return 0;
  }
  return ui::DefWindowProc(h, msg, wp, lp);
}

double Ms(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string display;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--display")) display = argv[i + 1];
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
  }
  if (display.empty()) {
    std::fprintf(stderr, "usage: window_resize_bench --display :N [--rounds R]\n");
    return 2;
  }
  ui::SetBackendFactory(ui::X11Backend::Factory(display));
  g_picture = std::make_shared<ui::Surface>(1920, 1080);
  for (int y = 0; y < 1080; ++y) {
    for (int x = 0; x < 1920 * 4; ++x) g_picture->Row(y)[x] = static_cast<uint8_t>(x ^ y);
  }
  ui::WNDCLASS wc;
  wc.lpszClassName = "ZvResizeBench";
  wc.lpfnWndProc = PaintProc;
  ui::RegisterClass(wc);
  std::printf("round  connecting  grow+paint  shrink+paint   (ms)\n");
  for (int r = 1; r <= rounds; ++r) {
    auto t = std::chrono::steady_clock::now();
    ui::HWND frame = ui::CreateWindowEx(0, "ZvResizeBench", "frame", ui::WS_POPUP, 0, 0, 320, 200, nullptr, nullptr,
                                        nullptr);
    ui::HWND view = ui::CreateWindowEx(0, "ZvResizeBench", "view", ui::WS_CHILD | ui::WS_VISIBLE, 8, 31, 304, 161,
                                       frame, nullptr, nullptr);
    ui::ShowWindow(frame, ui::SW_SHOW);
    ui::UpdateWindow(frame);
    ui::UpdateWindow(view);
    const double connecting = Ms(t);
    t = std::chrono::steady_clock::now();
    ui::SetWindowPos(view, nullptr, 0, 12, 1904, 1071, ui::SWP_NOZORDER);
    ui::SetWindowPos(frame, nullptr, 8, 0, 1904, 1083, ui::SWP_NOZORDER);
    ui::InvalidateRect(view, nullptr, false);
    ui::UpdateWindow(frame);
    ui::UpdateWindow(view);
    const double grow = Ms(t);
    t = std::chrono::steady_clock::now();
    ui::SetWindowPos(view, nullptr, 0, 12, 1883, 1062, ui::SWP_NOZORDER);
    ui::SetWindowPos(frame, nullptr, 18, 0, 1883, 1074, ui::SWP_NOZORDER);
    ui::InvalidateRect(view, nullptr, false);
    ui::UpdateWindow(frame);
    ui::UpdateWindow(view);
    const double shrink = Ms(t);
    std::printf("%5d  %10.1f  %10.1f  %12.1f\n", r, connecting, grow, shrink);
    ui::DestroyWindow(frame);
  }
  return 0;
}
