#include "host/app/zav_msg_receiver.h"

#include <unistd.h>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "host/app/edition_policy.h"
#include "host/app/host_events.h"
#include "host/input/input_mailslot_record.h"
#include "host/services/clipboard_watcher.h"

namespace host {
namespace {

constexpr uint32_t kSuperL = 0xFFEB;
constexpr uint32_t kSuperR = 0xFFEC;
constexpr uint32_t kEscape = 0xFF1B;
constexpr int64_t kKeystrokeGapMs = 30;

// A path split at its last '\' or '/' into the name after it and the folder before it.
void SplitPath(const std::string& path, std::string& name, std::string& folder) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) {
    name = path;
    folder.clear();
  } else {
    name = path.substr(slash + 1);
    folder = path.substr(0, slash);
  }
}

std::string Format(const char* format, const std::string& a, const std::string& b, const std::string* c = nullptr) {
  char line[2048];
  if (c) {
    snprintf(line, sizeof line, format, a.c_str(), b.c_str(), c->c_str());
  } else {
    snprintf(line, sizeof line, format, a.c_str(), b.c_str());
  }
  return line;
}

}  // namespace

int SelectedMonitorFor(int first, int second, int viewer_type, int current) {
  if (first == 2 && second == 2) return 2;
  if (first == 1 && second == 1) return 1;
  if (viewer_type >= 11) return first == second ? first : current;
  if (first == 3 && second == 3) return 0;
  return current;
}

std::string ClipboardTextForHost(std::string_view text, int viewer_type) {
  if (viewer_type == 6 || viewer_type == 11) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string FileTransferLogLine(const std::string& event, const std::string& text) {
  std::string name, folder;
  if (event == "FT_OPEN") return "File Transfer in progress..";
  if (event == "FT_CLOSE") return "File Transfer has been closed from viewer end..";
  if (event == "FT_STOP") return "File Transfer has been aborted.";
  if (event == "FT_DRIVES_LIST") return "Drive listing successful.";
  if (event == "FT_DIR_CONTENT") return Format("Views \"%s\"", text, std::string());
  if (event == "FT_RECEIVE") {
    const size_t comma = text.rfind(',');
    SplitPath(comma == std::string::npos ? text : text.substr(0, comma), name, folder);
    const size_t marker = name.find("!RAHDIR-");
    if (marker != std::string::npos) {
      std::string folder_name = name.substr(name.find('-') + 1);
      folder_name = folder_name.size() > 4 ? folder_name.substr(0, folder_name.size() - 4) : std::string();
      return Format("Downloading folder \"%s\" to location \"%s\"", folder_name, folder);
    }
    return Format("Downloading file \"%s\" to location \"%s\"", name, folder);
  }
  if (event == "FT_SEND") {
    SplitPath(text, name, folder);
    name = name.size() > 4 ? name.substr(2, name.size() - 4) : std::string();
    if (name.find('.') == std::string::npos) return Format("Uploading folder \"%s\" from location \"%s\"", name, folder);
    return Format("Uploading file \"%s\" from location \"%s\"", name, folder);
  }
  if (event == "FT_FOLDER_CREATE") {
    SplitPath(text, name, folder);
    return Format("New folder \"%s\" has been created in location \"%s\"", name, folder);
  }
  if (event == "FT_FILE_RENAME" || event == "FT_FOLDER_RENAME") {
    const size_t colon = text.rfind(':');
    const std::string old_path = colon == std::string::npos ? text : text.substr(0, colon);
    const std::string new_name = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    SplitPath(old_path, name, folder);
    const std::string old_folder = old_path.substr(0, old_path.size() - name.size());
    return Format(event == "FT_FILE_RENAME" ? "File \"%s\" from location \"%s\" has been renamed to \"%s\" "
                                            : "Folder \"%s\" from location \"%s\" has been renamed to \"%s\"",
                  name, old_folder, &new_name);
  }
  if (event == "FT_FILE_DELETED" || event == "FT_FOLDER_DELETED") {
    SplitPath(text, name, folder);
    return Format(event == "FT_FILE_DELETED" ? "File \"%s\" has been deleted from location \"%s\""
                                             : "Folder \"%s\" has been deleted from location \"%s\"",
                  name, folder);
  }
  return {};
}

ZAVMsgReceiver::ZAVMsgReceiver(ReceiverConfig config, IVideoEncodingControl* encoding, ServiceSocket* main_socket,
                               ServiceSender* sender, HostParts parts)
    : config_(std::move(config)), encoding_(encoding), main_socket_(main_socket), sender_(sender), parts_(parts) {
  if (encoding_) encoding_->SetMsgReceiverCallback(this);
  if (encoding_ && parts_.injector) parts_.injector->SetViewer(encoding_->GetViewerType(), encoding_->ViewerBuild());
  if (config_.sound_continue_running == 1 && encoding_ && parts_.sound) {
    parts_.sound->Start();
    sound_started_ = true;
    parts_.sound->KeepRunning();
    WriteLog(0, "ZAV : Desktop : startSoundRequest = SetACKEvent(Desktop Restarted case)");
  }
}

ZAVMsgReceiver::~ZAVMsgReceiver() {
  m_isRunning = false;
  StopKeystrokeThread();
  if (chat_open_ && parts_.chat) parts_.chat->Close();
  if (parts_.stylus) parts_.stylus->Disconnect();
}

void ZAVMsgReceiver::JoinKeystrokeThread() {
  std::lock_guard<std::mutex> lock(keystroke_mu_);
  if (keystroke_thread_.joinable()) keystroke_thread_.join();
}

void ZAVMsgReceiver::StopKeystrokeThreadLocked() {
  {
    std::lock_guard<std::mutex> g(keystroke_wait_mu_);
    keystroke_stop_ = true;
  }
  keystroke_cv_.notify_all();
  if (keystroke_thread_.joinable()) keystroke_thread_.join();
  std::lock_guard<std::mutex> g(keystroke_wait_mu_);
  keystroke_stop_ = false;
}

void ZAVMsgReceiver::StopKeystrokeThread() {
  std::lock_guard<std::mutex> lock(keystroke_mu_);
  StopKeystrokeThreadLocked();
}

void ZAVMsgReceiver::RequestStop() {
  stop_requested_ = true;
  m_isRunning = false;
  if (main_socket_) main_socket_->Shutdown();
  StopKeystrokeThread();
}

void ZAVMsgReceiver::OnPrintRequest(const std::string& print_file_path) {
  WriteLog(0, "ZAV : Desktop : Print : Notify");
  print_file_path_ = print_file_path;
  // Without an encoding object there is no session to offer the job to: the path is only kept.
  if (encoding_) {
    if (parts_.file_transfer) parts_.file_transfer->SetPrintFilePath(print_file_path);
    base::WriteIniString(config_.settings_path, "General Settings", "PrintFilePath", print_file_path);
    if (encoding_->IsP2PActive()) {
      encoding_->RelayToViewerOverP2P(67, {});
      if (sender_) sender_->SendByteToService(79);
    } else {
      // A failed send has told of itself already; the notice's line stands either way.
      if (sender_) sender_->SendByteToService(67);
      WriteLog(0, "ZAV : Desktop : Print : Sent to service");
    }
  }
  WriteLog(0, "ZAV : Desktop : Print : Notified");
}

void ZAVMsgReceiver::SyncThreadDesktop() {
  if (!encoding_) return;
  // Neither the pending desktop nor the shift flag is cleared: both keep the switch notice's value.
  switch (encoding_->PendingDesktop()) {
    case 1: desktop_.ChangeDesktopState(kWinlogonDesktop); break;
    case 2: desktop_.ChangeDesktopState(kDefaultDesktop); break;
    default: break;
  }
}

void ZAVMsgReceiver::OnKeyEvent(const protocol::KeyEventRecord& record) {
  SyncThreadDesktop();
  if (encoding_ && encoding_->HasToShiftDesktop()) SyncThreadDesktop();
  if (record.keysym == kSuperL) super_left_down_ = record.down;
  if (record.keysym == kSuperR) super_right_down_ = record.down;
  if (!parts_.injector) return;
  if (record.kind == protocol::KeyEventRecord::kKindLayout) {
    parts_.injector->ProcessKeyEventByLayout(record.keysym, record.down);
  } else {
    parts_.injector->ProcessKeyEvent(record.keysym, record.down);
  }
}

void ZAVMsgReceiver::OnPointerEvent(const protocol::PointerEventRecord& record) {
  if (encoding_ && encoding_->HasToShiftDesktop()) {
    if (CurrentEdition().older_release)
      WriteLog(0, "ZAV ==========================================================: Desktop : m_hasToShiftDesktop");
    SyncThreadDesktop();
  }
  if (parts_.injector) parts_.injector->InjectPointerEvent(record);
}

void ZAVMsgReceiver::BlockRemoteInput(bool block) {
  if (encoding_) encoding_->SetBlockInputState(block);
  input_blocked_ = block;
  if (parts_.injector) parts_.injector->SetInputBlocked(block);
  if (parts_.mailslot && input::WriteInputMailslot(parts_.mailslot, input::MakeBlockStateMailslotRecord(block))) {
    WriteLog(0, block ? "BLOCKINPUT : block : Sending status via mailslot."
                      : "BLOCKINPUT : Unblock : Sending status via mailslot.");
    return;
  }
  WriteLog(0, block ? "BLOCKINPUT : block : setting from desktop." : "BLOCKINPUT : Unblock : setting from desktop.");
  if (parts_.injector) parts_.injector->BlockInput(block);
}

void ZAVMsgReceiver::RevealTaskBar() {
  if (!parts_.injector) return;
  const int height = parts_.system ? parts_.system->DesktopWindowHeight() : 0;
  if (height <= 0) return;
  const int step = 65535 / height * 10;
  for (int i = 0; i < 10; ++i) parts_.injector->MoveRelative(0, step);
}

void ZAVMsgReceiver::RequestSwitchMonitor(const std::array<uint8_t, 6>& record) {
  if (!encoding_) return;
  WriteLog(0, "SWITCH_MONITOR : Desktop : Requesting : Switch monitor");
  const int first = base::ReadBE16(&record[2]);
  const int second = base::ReadBE16(&record[4]);
  encoding_->OnSwitchMonitorRequest(first, second);
  encoding_->SetCurrentMonitor(SelectedMonitorFor(first, second, config_.viewer_type, encoding_->CurrentMonitor()));
  if (parts_.older_walks) {
    // The older release walks the cursor instead, whatever the encoder.
    WriteLog(0, "SWITCH_MONITOR : Desktop : Requested : Switch monitor");
    parts_.older_walks->StartMoseMove();
    return;
  }
  encoding_->ForceSystemRefresh();
}

void ZAVMsgReceiver::ShowRemoteCursor(uint8_t state) {
  WriteLog(0, "ShowRemoteCursor : received : %d", state);
  if (encoding_) encoding_->ShowRemoteCursor(state == 1);
}

void ZAVMsgReceiver::LockNow() {
  WriteLog(0, "Lock Now......");
  if (encoding_) encoding_->SetDesktopAccessible(false);
  if (parts_.system) parts_.system->LockWorkStation();
}

void ZAVMsgReceiver::OnRebootRequest(char request) {
  const bool older = CurrentEdition().older_release;
  if (older) WriteLog(0, "ZAVMsgReceiver::ExecuteProtocolkvtPowerOption=====%c", request);
  const char* code = request == '0' ? "7" : request == '1' ? "8" : request == '3' ? "9" : nullptr;
  if (!code) return;
  LaunchMessagePoupExe(code, older ? std::string() : config_.viewer_proxy_topic);
}

void ZAVMsgReceiver::LaunchMessagePoupExe(const std::string& code, const std::string& second) {
  if (CurrentEdition().older_release) {
    // The older popup gets the code alone, and its own log lines.
    std::string program(CurrentEdition().host_key_popup);
    WriteLog(0, "ZAV : Launch : Path: %s", (config_.program_dir + program).c_str());
    while (!program.empty() && program.back() == ' ') program.pop_back();
    if (!program.empty() && program.front() == '\\') program.erase(0, 1);
    const bool ok = parts_.system && parts_.system->LaunchHelper(config_.program_dir + "/" + program, code);
    WriteLog(0, ok ? "ZAV : LaunchMessagePoupExe : Status : Success" : "ZAV : LaunchMessagePoupExe : Status : Failed");
    return;
  }
  std::string arguments = code;
  if (!second.empty()) arguments += " " + second;
  if (arguments.size() > 1023) arguments.resize(1023);
  std::string program(CurrentEdition().host_key_popup);
  // The edition's name carries the Windows separator and a trailing blank; the file is the bare name.
  while (!program.empty() && (program.back() == ' ')) program.pop_back();
  if (!program.empty() && program.front() == '\\') program.erase(0, 1);
  WriteLog(0, "ZAV: Gen: Install Path: %s", config_.program_dir.c_str());
  const bool ok = parts_.system && parts_.system->LaunchHelper(config_.program_dir + "/" + program, arguments);
  if (ok) {
    WriteLog(0, "LAUNCH : LaunchMessagePoupExe : Status : Success, CMD : %s", arguments.c_str());
  } else {
    WriteLog(0, "LAUNCH : LaunchMessagePoupExe : Status : Failed");
  }
}

void ZAVMsgReceiver::SetClipboardText(std::string text) {
  const std::string host_text = ClipboardTextForHost(text, config_.viewer_type);
  if (!parts_.system) return;
  clipboard_set_before_ = true;
  parts_.system->SetClipboardText(host_text);
  clipboard_set_after_ = true;
}

void ZAVMsgReceiver::OnDragEnter() {
  SignalDragEnterEvent();
  if (CurrentEdition().older_release) WriteLog(0, "192 msgtype got  drag enter on host side");
}

void ZAVMsgReceiver::PressEscapeTwice() {
  if (!parts_.injector) return;
  for (int i = 0; i < 2; ++i) {
    parts_.injector->SendKeysymEvent(kEscape, true);
    parts_.injector->SendKeysymEvent(kEscape, false);
  }
}

void ZAVMsgReceiver::OnDragLeave() {
  WriteLog(0, "193 msgtype  drag and drop cancel on host side");
  PressEscapeTwice();
  SignalDragLeaveEvent();
  WriteLog(0, "193 msgtype got  drag leave on host side");
}

void ZAVMsgReceiver::CancelDragDrop() {
  WriteLog(0, "202 msgtype  drag and drop cancel on host side");
  PressEscapeTwice();
}

void ZAVMsgReceiver::OnFileCopyPasteReceived() {
  copied_file_ = true;
  WriteLog(0, "FILE_COPYPASTE : Recieved Copied file");
  SignalCopyToClipboardEvent(config_.settings_path, config_.viewer_mac_id);
  g_clipboardWatcherSkip = false;
}

void ZAVMsgReceiver::OnChatControl(int32_t code) {
  switch (code) {
    case -6:
      WriteLog(0, "ZAV : Desktop : CHAT_CLEAR_TYPING");
      if (chat_open_ && parts_.chat) parts_.chat->SetViewerTyping(-6);
      break;
    case -5:
      WriteLog(0, "ZAV : Desktop : CHAT_TYPING");
      if (chat_open_ && parts_.chat) parts_.chat->SetViewerTyping(-5);
      break;
    case -2:
      WriteLog(0, "ZAV : Desktop : close chat window");
      if (chat_open_ && parts_.chat) parts_.chat->Close();
      chat_open_ = false;
      break;
    case -1:
      if (!parts_.chat) {
        WriteLog(0, "m_zavChat is NULL");
        break;
      }
      WriteLog(0, "ZAV : strViewerName strViewerName:%s", viewer_name_.c_str());
      // The standard edition names a viewer that sent none itself, for the later chat lines too.
      // The older release's buffer holds one character more.
      if (viewer_name_.empty() && CurrentEdition().receiver_chat_name_fallback)
        viewer_name_ = base::ReadIniString(config_.settings_path, "ConnectedMachine", "Viewer", "",
                                           CurrentEdition().older_release ? 101 : 100);
      WriteLog(0, "ZAV : strViewerName strViewerName 1:%s", viewer_name_.c_str());
      parts_.chat->Open(viewer_name_);
      chat_open_ = true;
      break;
    default:
      break;
  }
}

void ZAVMsgReceiver::ShowChatWindowWithMsg(const std::string& text) {
  if (!chat_open_ || !parts_.chat) return;
  WriteLog(0, "ShowChatWindowWithMsg============ZAV : Desktop : writting chat msg from Viewer");
  parts_.chat->AppendChatMessage(text, viewer_name_);
}

void ZAVMsgReceiver::startSoundRequest(char state) {
  const bool available = parts_.sound != nullptr;
  if (state == '0' && available) {
    sound_state_ = '0';
    if (sound_started_) parts_.sound->Stop();
    sound_started_ = false;
    return;
  }
  WriteLog(0, "Enable Audio in host %d", available ? 1 : 0);
  if (state == sound_state_) {
    WriteLog(0, "ZAV : Desktop : startSoundRequest = SameMSG");
    return;
  }
  if (!available) {
    WriteLog(0, "Sound is Disabled as IPC failed");
    return;
  }
  parts_.sound->Start();
  sound_started_ = true;
  sound_state_ = state;
  WriteLog(0, "ZAV : Desktop : startSoundRequest = SetACKEvent");
}

void ZAVMsgReceiver::ShowRedirectMic(char state) {
  m_prev_redirect_mic_state = state;
  if (state == '1') {
    mic_enabled_ = true;
    WriteLog(0, "zavRedirectMicInput triggered==========>show");
    if (parts_.microphone) parts_.microphone->SetVirtualMicState(1);
  } else if (state == '0') {
    mic_enabled_ = false;
    WriteLog(0, "zavRedirectMicInput triggered===========>hide");
    if (parts_.microphone) parts_.microphone->SetVirtualMicState(0);
  }
}

void ZAVMsgReceiver::OnFileTransferEvent(const std::string& event, const std::string& text) {
  IFileTransferLog* log = parts_.file_transfer_log;
  if (!log) return;
  if (event == "FT_OPEN" && log->IsShown()) {
    log->SetStopState();
    return;
  }
  if (event == "FT_OPEN") log->Show();
  const std::string line = FileTransferLogLine(event, text);
  if (!line.empty()) log->AppendLogLine(line, kFileTransferLogStampColour);
  if (event == "FT_CLOSE") log->SetCloseState();
}

bool ZAVMsgReceiver::SelectInputDesktop() {
  const std::string input = parts_.system ? parts_.system->InputDesktopName() : std::string(kDefaultDesktop);
  if (CurrentEdition().older_release) {
    // The older release only looks: the receive loop moves the thread itself when this says no.
    if (input.empty()) {
      WriteLog(0, "UAC : OpenInputDesktop : Error : %d", 0);
      return false;
    }
    return input == desktop_.thread_desktop();
  }
  if (input.empty()) {
    // No access-denied case exists here, so nothing waits for a prompt's end: the loop reads on.
    WriteLog(0, "UAC : OpenInputDesktop : Error : %d", 0);
    return false;
  }
  const InputDesktopModel::Selection s = desktop_.SelectInput(input);
  if (s.switched) {
    WriteLog(0, "ListnerThread :SetThreadDesktop (Input) success");
    RelaunchBHSRequest();
  }
  return true;
}

bool ZAVMsgReceiver::SelectDesktop(const std::string* name) {
  const std::string target =
      name ? *name : (parts_.system ? parts_.system->InputDesktopName() : std::string(kDefaultDesktop));
  if (target.empty()) return false;
  desktop_.ChangeDesktopState(target);
  if (!CurrentEdition().older_release && EqualsIgnoreCase(target, kWinlogonDesktop)) {
    WriteLog(0, "ZAV : Switching to Winlogon desktop");
  }
  return true;
}

void ZAVMsgReceiver::RelaunchBHSRequest() {
  WriteLog(0, "RELAUNCH_BHS  sendig request to service");
  winlogon_flag_ = false;
  if (!encoding_) return;
  const std::string input = parts_.system ? parts_.system->InputDesktopName() : std::string(kDefaultDesktop);
  winlogon_flag_ = input == kWinlogonDesktop;
  if (sender_) sender_->SendRelaunchRequest(winlogon_flag_);
}

void ZAVMsgReceiver::ReleaseModifierKeys() {
  if (parts_.injector) parts_.injector->ReleaseModifierKeys();
}

void ZAVMsgReceiver::TypeClipboardKeystrokes(std::u16string text) {
  if (text.empty()) {
    WriteLog(0, "CLIPBOARD_KEYSTROKE : String buffer len is empty.");
    return;
  }
  // One typing thread at a time: a new text replaces the one still being typed, which stops after its
  // current character, so the receive loop never waits for a long text to be typed out.
  std::lock_guard<std::mutex> lock(keystroke_mu_);
  StopKeystrokeThreadLocked();
  keystroke_thread_ = std::thread(&ZAVMsgReceiver::KeystrokeThread, this, std::move(text));
}

void ZAVMsgReceiver::KeystrokeThread(std::u16string text) {
  const bool secure = encoding_ && encoding_->IsLockedOrLogonScreen();
  if (secure) desktop_.ChangeDesktopState(kWinlogonDesktop);
  for (char16_t ch : text) {
    for (bool down : {true, false}) {
      // The key-up record carries the key-up flag alone, as the input helper expects.
      platform::input::KeyboardInput key;
      key.scan = static_cast<uint16_t>(ch);
      key.flags = down ? platform::input::KEYEVENTF_UNICODE : platform::input::KEYEVENTF_KEYUP;
      if (input_blocked_ && parts_.mailslot &&
          input::WriteInputMailslot(parts_.mailslot, input::MakeKeyboardMailslotRecord(key))) {
        continue;
      }
      if (!parts_.injector || !parts_.injector->InjectUnicodeChar(ch, down)) {
        WriteLog(0, input_blocked_ ? "CLIPBOARD_KEYSTROKE: Error in simulating input when block input enabled : Error: %d"
                                   : "CLIPBOARD_KEYSTROKE : Error in simulating input : Error : %d",
                 -1);
      }
    }
    std::unique_lock<std::mutex> wait(keystroke_wait_mu_);
    if (clock().WaitFor(keystroke_cv_, wait, kKeystrokeGapMs, [this] { return keystroke_stop_; })) break;
  }
  // Looked at again: the workstation may have been locked or unlocked while the text was typed.
  if (encoding_ && encoding_->IsLockedOrLogonScreen()) desktop_.ChangeDesktopState(kDefaultDesktop);
}

void ZAVMsgReceiver::SetStylusScreenSize(int width, int height) {
  if (parts_.stylus) parts_.stylus->SetScreenSize(width, height);
}

}  // namespace host
