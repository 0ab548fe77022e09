#pragma once
// What the two editions of the host spell differently. The edition is fixed when the host is built (the
// Rodiru edition with the compile definition LMA); nothing at run time switches between them.
#include <string_view>

namespace host {

struct EditionPolicy {
  std::string_view name;
  std::string_view path_file;  // beside the program; [Path] path names the data folder
  std::string_view main_log = "ZovizuvoDesktop.txt";
  std::string_view second_main_log = "ZovizuvoAQDesktop.txt";
  std::string_view stylus_log = "ZovizuvoStylus.txt";
  std::string_view usb_log = "ZovizuvoUSBHostUDP.txt";
  // Host description section that counts the edition's other connections, and the close-action log
  // line that reports it.
  std::string_view connection_count_section;
  std::string_view close_actions_log;
  // Named objects shared with the drag-and-drop console and the input reader.
  std::string_view copy_to_clipboard_event;
  std::string_view drag_enter_event;
  std::string_view drag_leave_event;
  std::string_view h2v_copy_happened_event;
  std::string_view v2h_copy_paste_event;
  std::string_view drag_received_event;
  std::string_view input_mailslot;
  std::string_view host_key_popup;  // appended to the program folder; the trailing blank belongs to it
  bool waits_for_uac_prompt;         // UACPromptEndEvent and UACResponsePositive exist
  bool handles_recording_message;    // service message 240
  bool starts_print_server;
  bool has_monitor_topology_keys;    // the LMA... monitor keys of [General Settings]
  std::string_view sender_wait_log_1;
  std::string_view sender_wait_log_2;
};

extern const EditionPolicy kRodiruEdition;
extern const EditionPolicy kStandardEdition;

// The edition this program was built as.
const EditionPolicy& CurrentEdition();

}  // namespace host
