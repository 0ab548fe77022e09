#include "host/app/edition_policy.h"

#include <atomic>

namespace host {

const EditionPolicy kRodiruEdition = {
    .name = "Rodiru",
    .path_file = "LMAPath.ini",
    .connection_count_section = "multiple_yta_conn",
    .close_actions_log = "CloseActions : ATTENDED : no of connections : %s",
    .copy_to_clipboard_event = "Global\\V2HYTACopytoClipBaordEvent",
    .drag_enter_event = "Global\\V2HYTADragEnterEvent",
    .drag_leave_event = "Global\\V2HYTADragLeaveEvent",
    .h2v_copy_happened_event = "Global\\_KVTH2VYTACopyHappenedEvent",
    .v2h_copy_paste_event = "Global\\KVTV2HYTACopyPasteEvent",
    .drag_received_event = "Global\\DarezodoveAttendedDragReceived",
    .input_mailslot = "\\\\.\\mailslot\\KVTYTAInputMailSlot",
    .host_key_popup = "\\KVTYTAViewerHostKeyPopup.exe ",
    .ft_log_small_icon = 35696,
    .waits_for_uac_prompt = true,
    .handles_recording_message = true,
    .starts_print_server = false,
    .has_monitor_topology_keys = true,
    .closes_on_sender_hang = false,
    .dnd_launcher_beside_program = false,
    .print_server = "",
    .removes_wallpaper = false,
    .reinitialises_on_display_change = false,
    .receiver_chat_name_fallback = false,
    .chat_self_is_computer_name = false,
    .short_clipboard_record_type16 = false,
    .stylus_section_by_username = false,
    .encoder_size_rechecks = true,
    .older_release = false,
};

const EditionPolicy kStandardEdition = {
    .name = "Standard",
    .path_file = "Path.ini",
    .connection_count_section = "multiple_conn",
    .close_actions_log = "CloseActions : ZOVIZUVO : no of connections : %s",
    .copy_to_clipboard_event = "Global\\V2HCopytoClipBaordEvent",
    .drag_enter_event = "Global\\V2HDragEnterEvent",
    .drag_leave_event = "Global\\V2HDragLeaveEvent",
    .h2v_copy_happened_event = "Global\\_KVTH2VCopyHappenedEvent",
    .v2h_copy_paste_event = "Global\\KVTV2HCopyPasteEvent",
    .drag_received_event = "Global\\ZAVDragReceived",
    .input_mailslot = "\\\\.\\mailslot\\ZAVInputMailSlot",
    .host_key_popup = "\\ZAVViewerHostKeyPopup.exe ",
    .ft_log_small_icon = 102,
    .waits_for_uac_prompt = false,
    .handles_recording_message = false,
    .starts_print_server = true,
    .has_monitor_topology_keys = false,
    .closes_on_sender_hang = true,
    .dnd_launcher_beside_program = true,
    .print_server = "Zovizuvo Printer/ZAVPrintServer.exe",
    .removes_wallpaper = true,
    .reinitialises_on_display_change = true,
    .receiver_chat_name_fallback = true,
    .chat_self_is_computer_name = true,
    .short_clipboard_record_type16 = true,
    .stylus_section_by_username = true,
    .encoder_size_rechecks = false,
    .older_release = false,
};

// The standard edition's names, its helper launches and its popup without the prefix.
const EditionPolicy kOlderEdition = {
    .name = "Older",
    .path_file = "Path.ini",
    .connection_count_section = "multiple_conn",
    .close_actions_log = "WALLPAPER : ZOVIZUVO : no of connections : %s",
    .copy_to_clipboard_event = "Global\\V2HCopytoClipBaordEvent",
    .drag_enter_event = "Global\\V2HDragEnterEvent",
    .drag_leave_event = "Global\\V2HDragLeaveEvent",
    .h2v_copy_happened_event = "Global\\_KVTH2VCopyHappenedEvent",
    .v2h_copy_paste_event = "Global\\KVTV2HCopyPasteEvent",
    .drag_received_event = "Global\\ZovizuvoDragReceived",
    .input_mailslot = "\\\\.\\mailslot\\ZAVInputMailSlot",
    .host_key_popup = "\\ViewerHostKeyPopup.exe ",
    .ft_log_small_icon = 102,
    .waits_for_uac_prompt = false,
    .handles_recording_message = false,
    .starts_print_server = true,
    .has_monitor_topology_keys = false,
    .closes_on_sender_hang = true,
    .dnd_launcher_beside_program = true,
    .print_server = "Zovizuvo Printer/ZAVPrintServer.exe",
    .removes_wallpaper = true,
    .reinitialises_on_display_change = false,
    .receiver_chat_name_fallback = true,
    .chat_self_is_computer_name = true,
    .short_clipboard_record_type16 = true,
    .stylus_section_by_username = true,
    .encoder_size_rechecks = false,
    .older_release = true,
};

namespace {
std::atomic<const EditionPolicy*> g_edition{&kRodiruEdition};
}  // namespace

const EditionPolicy& CurrentEdition() { return *g_edition.load(std::memory_order_acquire); }

void BindEdition(const EditionPolicy& edition) { g_edition.store(&edition, std::memory_order_release); }

}  // namespace host
