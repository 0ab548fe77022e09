#include "viewer/commands/host_capabilities.h"

namespace viewer {
namespace {
bool Has(const std::string& text, const char* token) { return text.find(token) != std::string::npos; }
}  // namespace

bool FileTransferButtonShown(const HostFacts& f, bool vpn) {
  const bool cli = Has(f.os_detail, "-cli");
  const bool linux = f.os == kHostLinux;
  bool shown = !(vpn || (linux && f.version < 460) || cli);
  if (linux && cli && f.version > 4181) shown = true;
  return shown;
}

HostCapabilities ComputeHostCapabilities(const HostFacts& f) {
  HostCapabilities c;
  const int32_t V = f.version;
  const bool win = f.os == kHostWindows, mac = f.os == kHostMac, linux = f.os == kHostLinux;
  const bool mobile = f.os == kHostIos || f.os == kHostAndroid;
  const bool win_6_1 = f.windows_major > 6 || (f.windows_major == 6 && f.windows_minor >= 1);
  c.pi = Has(f.os_detail, "-pi");
  c.ub16 = Has(f.os_detail, "-ub16");
  c.cli = Has(f.os_detail, "-cli");
  c.wayland = Has(f.os_detail, "-wayland");
  c.windows_before_6_1 = win && !win_6_1;
  const bool support = f.support_session;

  c.clipboard_as_keystrokes = !((win && V < 7680) || (mac && V < 7727) || (linux && V < 4174));
  c.redirect_mic = (win && V >= 7663 && f.windows_major >= 10 && !support) || (mac && V >= 7730 && !support);
  c.redirect_usb = win && V >= 7686 && !support && f.local_windows_version >= 10;
  c.remote_stylus = win && V >= 7697 && f.windows_major >= 10;
  c.share_screen = !((win && V < 7713) || (mac && V < 7745) || mobile || f.os == kHostCode5 || linux || f.web_launch);
  c.power_options = !(V < 744 || c.windows_before_6_1);
  c.safe_mode = !(mac || linux);
  c.reconnect_as_admin = !(mac || linux);
  c.block_remote_input = (win && V > 761) || (mac && V > 760) || linux || mobile;
  c.auto_quality = !((win && V < 728) || (mac && V < 727));
  c.show_remote_cursor = !(win && (c.windows_before_6_1 || V < 7615));
  c.whiteboard = !(c.windows_before_6_1 || (win && V < 765) || (mac && V < 762));
  c.sound = !(c.windows_before_6_1 || (win && V < 766) || (mac && V < 7629) || (mac && V > 7629 && support) ||
              c.cli || c.pi);
  c.remap_cmd_key = mac && V >= 7743;
  c.force_quit = !(win || linux);
  c.restart_below_linux_4102 = linux && V < 4102;
  c.linux_restart = linux && !support && V >= 4102 && !Has(f.os_detail, "ub16") && !Has(f.os_detail, "cli") &&
                    !Has(f.os_detail, "pi");
  c.file_transfer_button = FileTransferButtonShown(f, false);
  c.hide_ctrl_alt_del_button = mac || linux || (win && support);
  c.wayland_host = linux && c.wayland;
  c.cli_host = linux && c.cli;

  c.view_mode_message = win && V > 7695;
  c.monitor_protocol = (win && V > 754 && win_6_1) || (mac && V > 757) || mobile || linux;
  c.old_quality_host = V <= 727 && !(mac && V > 726) && !(mobile || linux);
  c.quality_level_7 = win && V >= 7616 && win_6_1;
  if (!f.instant) {
    c.new_chat_box = (win && V >= 7689 && f.viewer_version >= 7689) || (mac && V >= 7737) || (linux && V >= 6106);
  } else {
    c.new_chat_box = (win && V >= 7694 && f.viewer_version >= 7689) || (linux && V >= 6106) || (mac && V >= 7739);
  }
  c.screenshot_through_launcher = (win || mac) && !f.instant;
  return c;
}

}  // namespace viewer
