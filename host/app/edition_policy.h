#pragma once
// What the editions of the host spell and do differently. Each program binds its edition once, first
// thing in its main (the edition source linked into that program says which); nothing switches it later.
#include <cstdint>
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
  uint32_t ft_log_small_icon;        // icon of the file-transfer event log (both icons are in every build)
  bool waits_for_uac_prompt;         // UACPromptEndEvent and UACResponsePositive exist
  bool handles_recording_message;    // service message 240
  bool starts_print_server;
  bool has_monitor_topology_keys;    // the LMA... monitor keys of [General Settings]
  // The sender thread closes the host when no encoded frame comes (else it waits while capture is paused).
  bool closes_on_sender_hang;
  // The drag-and-drop launcher's folder: the program's own (else [Path] DnDAppPath of the path file).
  bool dnd_launcher_beside_program;
  std::string_view print_server;  // under the program folder, with starts_print_server
  bool removes_wallpaper;         // on the hide policy (else only the path is stored)
  // A display change re-initialises capture and encoder inside the resolution-change protocol, and is
  // classified by the monitor count alone.
  bool reinitialises_on_display_change;
  bool receiver_chat_name_fallback;   // [ConnectedMachine] Viewer in the receiver as well
  bool chat_self_is_computer_name;    // else "You"
  bool short_clipboard_record_type16; // 11-byte peer-to-peer clipboard record from viewer type 16
  bool stylus_section_by_username;    // ServiceType "2"/"3": [RegSettings] Username; "1": RegSettings Instant
  bool encoder_size_rechecks;         // set-ups compare the duplication size with the monitor size list
  // The older release: the 22-field command line with one service port, two loggers, no peer-to-peer
  // route, its own message catalogue, and monitors and resolutions kept in its settings file.
  bool older_release = false;
};

extern const EditionPolicy kRodiruEdition;
extern const EditionPolicy kStandardEdition;
extern const EditionPolicy kOlderEdition;

// The edition this program was built as: the one its main bound (the Rodiru edition until then, which
// the shared libraries' own tests rely on).
const EditionPolicy& CurrentEdition();
// Called once by main before any thread starts; tests bind an edition around the cases that need it.
void BindEdition(const EditionPolicy& edition);
// Binds an edition for a scope and puts the previous one back (tests of either edition in one program).
class ScopedEdition {
 public:
  explicit ScopedEdition(const EditionPolicy& edition) : previous_(CurrentEdition()) { BindEdition(edition); }
  ~ScopedEdition() { BindEdition(previous_); }
  ScopedEdition(const ScopedEdition&) = delete;
  ScopedEdition& operator=(const ScopedEdition&) = delete;

 private:
  const EditionPolicy& previous_;
};
// Defined by the edition source each program links (edition_rodiru.cpp, edition_standard.cpp,
// edition_older.cpp).
const EditionPolicy& ProgramEdition();

}  // namespace host
