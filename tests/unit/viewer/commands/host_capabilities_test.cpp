// The host-capability table against the threshold summary: each feature just below and at its
// threshold, per host OS.
#include <gtest/gtest.h>

#include "viewer/commands/host_capabilities.h"

namespace viewer {
namespace {

HostFacts Host(int32_t os, int32_t v, int32_t major = 10, int32_t minor = 0, std::string detail = "") {
  HostFacts f;
  f.os = os;
  f.version = v;
  f.windows_major = os == kHostWindows ? major : 0;
  f.windows_minor = os == kHostWindows ? minor : 0;
  f.os_detail = std::move(detail);
  f.viewer_version = 7800;
  return f;
}
HostFacts Support(HostFacts f) {
  f.support_session = f.instant = true;
  return f;
}

struct Case {
  const char* name;
  HostFacts facts;
  bool HostCapabilities::*field;
  bool expected;
};

TEST(HostCapabilities, ThresholdSummary) {
  using C = HostCapabilities;
  const Case cases[] = {
      {"keystrokes win 7679", Host(1, 7679), &C::clipboard_as_keystrokes, false},
      {"keystrokes win 7680", Host(1, 7680), &C::clipboard_as_keystrokes, true},
      {"keystrokes mac 7726", Host(2, 7726), &C::clipboard_as_keystrokes, false},
      {"keystrokes mac 7727", Host(2, 7727), &C::clipboard_as_keystrokes, true},
      {"keystrokes linux 4173", Host(6, 4173), &C::clipboard_as_keystrokes, false},
      {"keystrokes linux 4174", Host(6, 4174), &C::clipboard_as_keystrokes, true},
      {"keystrokes android", Host(4, 1), &C::clipboard_as_keystrokes, true},
      {"keystrokes code 5", Host(5, 1), &C::clipboard_as_keystrokes, true},
      {"mic win 7662", Host(1, 7662), &C::redirect_mic, false},
      {"mic win 7663", Host(1, 7663), &C::redirect_mic, true},
      {"mic win 7663 on 6.3", Host(1, 7663, 6, 3), &C::redirect_mic, false},
      {"mic win support", Support(Host(1, 7700)), &C::redirect_mic, false},
      {"mic mac 7729", Host(2, 7729), &C::redirect_mic, false},
      {"mic mac 7730", Host(2, 7730), &C::redirect_mic, true},
      {"mic mac support", Support(Host(2, 7800)), &C::redirect_mic, false},
      {"mic linux", Host(6, 9000), &C::redirect_mic, false},
      {"mic ios", Host(3, 9000), &C::redirect_mic, false},
      {"usb win 7685", Host(1, 7685), &C::redirect_usb, false},
      {"usb win 7686", Host(1, 7686), &C::redirect_usb, true},
      {"usb win support", Support(Host(1, 7700)), &C::redirect_usb, false},
      {"usb mac", Host(2, 9000), &C::redirect_usb, false},
      {"stylus win 7696", Host(1, 7696), &C::remote_stylus, false},
      {"stylus win 7697", Host(1, 7697), &C::remote_stylus, true},
      {"stylus win 7697 on 6.1", Host(1, 7697, 6, 1), &C::remote_stylus, false},
      {"stylus linux", Host(6, 9000), &C::remote_stylus, false},
      {"share win 7712", Host(1, 7712), &C::share_screen, false},
      {"share win 7713", Host(1, 7713), &C::share_screen, true},
      {"share mac 7744", Host(2, 7744), &C::share_screen, false},
      {"share mac 7745", Host(2, 7745), &C::share_screen, true},
      {"share linux", Host(6, 9000), &C::share_screen, false},
      {"share android", Host(4, 9000), &C::share_screen, false},
      {"share code 5", Host(5, 9000), &C::share_screen, false},
      {"power win 743", Host(1, 743), &C::power_options, false},
      {"power win 744", Host(1, 744), &C::power_options, true},
      {"power win 6.0", Host(1, 7700, 6, 0), &C::power_options, false},
      {"power win 6.1", Host(1, 7700, 6, 1), &C::power_options, true},
      {"power mac 743", Host(2, 743), &C::power_options, false},
      {"power linux 744", Host(6, 744), &C::power_options, true},
      {"power code 5 743", Host(5, 743), &C::power_options, false},
      {"bri win 761", Host(1, 761), &C::block_remote_input, false},
      {"bri win 762", Host(1, 762), &C::block_remote_input, true},
      {"bri mac 760", Host(2, 760), &C::block_remote_input, false},
      {"bri mac 761", Host(2, 761), &C::block_remote_input, true},
      {"bri linux", Host(6, 1), &C::block_remote_input, true},
      {"bri ios", Host(3, 1), &C::block_remote_input, true},
      {"bri code 5", Host(5, 9000), &C::block_remote_input, false},
      {"auto win 727", Host(1, 727), &C::auto_quality, false},
      {"auto win 728", Host(1, 728), &C::auto_quality, true},
      {"auto mac 726", Host(2, 726), &C::auto_quality, false},
      {"auto mac 727", Host(2, 727), &C::auto_quality, true},
      {"auto linux 1", Host(6, 1), &C::auto_quality, true},
      {"cursor win 7614", Host(1, 7614), &C::show_remote_cursor, false},
      {"cursor win 7615", Host(1, 7615), &C::show_remote_cursor, true},
      {"cursor win 6.0", Host(1, 7700, 6, 0), &C::show_remote_cursor, false},
      {"cursor mac 1", Host(2, 1), &C::show_remote_cursor, true},
      {"whiteboard win 764", Host(1, 764), &C::whiteboard, false},
      {"whiteboard win 765", Host(1, 765), &C::whiteboard, true},
      {"whiteboard win 5.1", Host(1, 7700, 5, 1), &C::whiteboard, false},
      {"whiteboard mac 761", Host(2, 761), &C::whiteboard, false},
      {"whiteboard mac 762", Host(2, 762), &C::whiteboard, true},
      {"whiteboard linux", Host(6, 1), &C::whiteboard, true},
      {"sound win 765", Host(1, 765), &C::sound, false},
      {"sound win 766", Host(1, 766), &C::sound, true},
      {"sound win 6.0", Host(1, 7700, 6, 0), &C::sound, false},
      {"sound mac 7628", Host(2, 7628), &C::sound, false},
      {"sound mac 7629", Host(2, 7629), &C::sound, true},
      {"sound mac 7629 support", Support(Host(2, 7629)), &C::sound, true},
      {"sound mac 7630 support", Support(Host(2, 7630)), &C::sound, false},
      {"sound mac 7630", Host(2, 7630), &C::sound, true},
      {"sound linux cli", Host(6, 9000, 0, 0, "ubuntu-cli"), &C::sound, false},
      {"sound linux pi", Host(6, 9000, 0, 0, "raspbian-pi"), &C::sound, false},
      {"sound linux", Host(6, 9000, 0, 0, "ubuntu"), &C::sound, true},
      {"sound android", Host(4, 1), &C::sound, true},
      {"remap mac 7742", Host(2, 7742), &C::remap_cmd_key, false},
      {"remap mac 7743", Host(2, 7743), &C::remap_cmd_key, true},
      {"remap win", Host(1, 9000), &C::remap_cmd_key, false},
      {"linux restart 4101", Host(6, 4101), &C::linux_restart, false},
      {"linux restart 4102", Host(6, 4102), &C::linux_restart, true},
      {"linux restart 4102 cli", Host(6, 4102, 0, 0, "x-cli"), &C::linux_restart, false},
      {"linux restart 4102 ub16", Host(6, 4102, 0, 0, "ub16"), &C::linux_restart, false},
      {"linux restart support", Support(Host(6, 5000)), &C::linux_restart, false},
      {"file transfer linux 459", Host(6, 459), &C::file_transfer_button, false},
      {"file transfer linux 460", Host(6, 460), &C::file_transfer_button, true},
      {"file transfer linux 4181 cli", Host(6, 4181, 0, 0, "-cli"), &C::file_transfer_button, false},
      {"file transfer linux 4182 cli", Host(6, 4182, 0, 0, "-cli"), &C::file_transfer_button, true},
      {"file transfer windows cli text", Host(1, 7700, 10, 0, "-cli"), &C::file_transfer_button, false},
      {"monitor protocol win 754", Host(1, 754), &C::monitor_protocol, false},
      {"monitor protocol win 755", Host(1, 755), &C::monitor_protocol, true},
      {"monitor protocol win 6.0", Host(1, 7700, 6, 0), &C::monitor_protocol, false},
      {"monitor protocol mac 757", Host(2, 757), &C::monitor_protocol, false},
      {"monitor protocol mac 758", Host(2, 758), &C::monitor_protocol, true},
      {"monitor protocol code 5", Host(5, 9000), &C::monitor_protocol, false},
      {"old quality win 727", Host(1, 727), &C::old_quality_host, true},
      {"old quality win 728", Host(1, 728), &C::old_quality_host, false},
      {"old quality mac 727", Host(2, 727), &C::old_quality_host, false},
      {"old quality mac 726", Host(2, 726), &C::old_quality_host, true},
      {"old quality linux 1", Host(6, 1), &C::old_quality_host, false},
      {"quality 7 win 7615", Host(1, 7615, 6, 1), &C::quality_level_7, false},
      {"quality 7 win 7616 on 6.1", Host(1, 7616, 6, 1), &C::quality_level_7, true},
      {"quality 7 win 7616 on 6.0", Host(1, 7616, 6, 0), &C::quality_level_7, false},
      {"chat win 7688", Host(1, 7688), &C::new_chat_box, false},
      {"chat win 7689", Host(1, 7689), &C::new_chat_box, true},
      {"chat win 7693 instant", Support(Host(1, 7693)), &C::new_chat_box, false},
      {"chat win 7694 instant", Support(Host(1, 7694)), &C::new_chat_box, true},
      {"chat mac 7737", Host(2, 7737), &C::new_chat_box, true},
      {"chat mac 7738 instant", Support(Host(2, 7738)), &C::new_chat_box, false},
      {"chat linux 6105", Host(6, 6105), &C::new_chat_box, false},
      {"chat linux 6106", Host(6, 6106), &C::new_chat_box, true},
      {"view mode 7695", Host(1, 7695), &C::view_mode_message, false},
      {"view mode 7696", Host(1, 7696), &C::view_mode_message, true},
      {"view mode mac", Host(2, 9000), &C::view_mode_message, false},
      {"screenshot linux", Host(6, 9000), &C::screenshot_through_launcher, false},
      {"screenshot win", Host(1, 7700), &C::screenshot_through_launcher, true},
      {"screenshot win instant", Support(Host(1, 7700)), &C::screenshot_through_launcher, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeHostCapabilities(c.facts).*c.field, c.expected) << c.name;
  }
}

TEST(HostCapabilities, UsbNeedsALocalWindows10) {
  HostFacts f = Host(1, 7700);
  f.local_windows_version = 8.1;
  EXPECT_FALSE(ComputeHostCapabilities(f).redirect_usb);
  f.local_windows_version = 10;
  EXPECT_TRUE(ComputeHostCapabilities(f).redirect_usb);
}

TEST(HostCapabilities, ShareScreenNeverWhenWebLaunched) {
  HostFacts f = Host(1, 7800);
  f.web_launch = true;
  EXPECT_FALSE(ComputeHostCapabilities(f).share_screen);
}

TEST(HostCapabilities, VpnHidesTheFileTransferButtonUnlessACommandLineLinuxHostAbove4181) {
  EXPECT_FALSE(FileTransferButtonShown(Host(1, 7700), true));
  EXPECT_TRUE(FileTransferButtonShown(Host(6, 4182, 0, 0, "-cli"), true));
}

}  // namespace
}  // namespace viewer
