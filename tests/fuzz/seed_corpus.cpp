// Writes the fuzz targets' seed inputs under the folder it is given, one subfolder per target: the unit
// tests' own wire samples and fixtures, each put in the frame its target expects (the selector byte in
// front, the pieces it cuts). The committed tests/fuzz/corpus is its output; rerun it when a reader's
// form changes (docs/building-and-testing.md).
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/byte_order.h"
#include "common/audio/sound_frame.h"
#include "common/clipboard/clipboard_codec.h"
#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/file_transfer_message.h"
#include "common/filetransfer/listing_records.h"
#include "common/protocol/initial_information.h"
#include "common/protocol/message_types.h"
#include "common/protocol/records.h"
#include "common/protocol/service_messages.h"
#include "common/usbip/usbip_records.h"
#include "tests/support/usbip_test_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
Bytes S(std::string_view s) { return Bytes(s.begin(), s.end()); }
template <typename A>
Bytes ToBytes(const A& a) {
  return Bytes(std::begin(a), std::end(a));
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes BE32(uint32_t v) {
  Bytes b(4);
  base::WriteBE32(b.data(), v);
  return b;
}
Bytes LE32(uint32_t v) {
  Bytes b(4);
  base::WriteLE32(b.data(), v);
  return b;
}

std::string g_root;
int g_files = 0;

bool Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string folder = g_root + "/" + target;
  ::mkdir(folder.c_str(), 0755);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
    return false;
  }
  ++g_files;
  return true;
}

// The host messages of the reader's unit test, as the product host sends them over LAN.
std::vector<std::pair<std::string, Bytes>> HostMessages() {
  using namespace protocol;
  const Bytes video_header = Cat({LE32(4), Bytes(4), Bytes(8, 1)});
  return {
      {"blank_state_9", B({9, 0, 1, 0, 0})},
      {"chat_11", Cat({B({11, 11, 0, 0, 0}), BE32(3), S("hey")})},
      {"current_monitor_17", Cat({B({17}), BE32(1920), BE32(1080), Bytes(4)})},
      {"display_change_18", Cat({B({18}), BE32(4), S("1||2")})},
      {"dragged_paths_36", Cat({B({36}), LE32(5), S("hello")})},
      {"cursor_59", Cat({B({59, 3, 0, 1, 0, 1, 0, 2, 0, 2, 0, 0, 0}), BE32(4), BE32(16), Bytes(16, 7), Bytes(4, 9)})},
      {"stream_parameters_62", Cat({B({62}), Bytes(32, 2)})},
      {"media_packet_63", Cat({B({63}), ToBytes(MediaLeadIn::Make(52)),
                               ToBytes(MediaPacketRecord{1, 2, 0, 3, 4, 1}.Serialize()), B({1, 2, 3, 4})})},
      {"video_frame_64", Cat({B({64}), video_header, B({0xA, 0xB, 0xC, 0xD})})},
      {"open_file_transfer_66", Cat({B({66}), video_header, B({1, 2, 3, 4})})},
      {"clipboard_111", Cat({B({111, 1}), ToBytes(ClipboardHeader{3, 9, 4003, 0, 0}.Serialize()), B({7, 8, 9})})},
      {"session_id_131", Cat({B({131}), BE32(2), S("42")})},
      {"lock_state_140", Cat({B({140, 1, 0}), BE32(2), S("ok")})},
      {"file_transfer_7", Cat({B({7}), ToBytes(FileTransferHeader{7, 9, 0, 0, 3}.Serialize()), S("C:\\")})},
  };
}

// Pieces as the websocket and peer-to-peer sources of the reader's harness cut them: a length byte each.
Bytes InPieces(const Bytes& stream) {
  Bytes out;
  for (size_t at = 0; at < stream.size(); at += 200) {
    const size_t n = std::min<size_t>(200, stream.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
  }
  return out;
}

void HostMessageReader() {
  Bytes all;
  for (const auto& [name, wire] : HostMessages()) {
    Put("host_message_reader_fuzz", name, Cat({B({0}), wire}));
    all.insert(all.end(), wire.begin(), wire.end());
  }
  Put("host_message_reader_fuzz", "all_lan", Cat({B({0}), all}));
  Put("host_message_reader_fuzz", "all_websocket", Cat({B({1 << 3}), InPieces(all)}));
  Put("host_message_reader_fuzz", "all_p2p", Cat({B({2 << 3}), InPieces(all)}));
  Put("host_message_reader_fuzz", "all_mac_host", Cat({B({1}), all}));
}

// Server frames as the websocket client's unit tests send them: unmasked, each form of length.
void WebSocketFrames() {
  Put("websocket_frame_fuzz", "text", Cat({B({0x81, 5}), S("hello")}));
  Put("websocket_frame_fuzz", "binary_16bit_length", Cat({B({0x82, 126, 0x01, 0x00}), Bytes(256, 0x5A)}));
  Put("websocket_frame_fuzz", "binary_64bit_length",
      Cat({B({0x82, 127, 0, 0, 0, 0, 0, 0, 0x01, 0x00}), Bytes(256, 0xA5)}));
  Put("websocket_frame_fuzz", "fragments_and_ping",
      Cat({B({0x01, 3}), S("hel"), B({0x89, 0}), B({0x80, 2}), S("lo")}));
  Put("websocket_frame_fuzz", "close", B({0x88, 2, 0x03, 0xE8}));
}

void Clipboard() {
  const std::string text = "clipboard text from the host";
  const Bytes utf16 = clipboard::Utf8ToUtf16Le(text);
  const auto z = clipboard::Compress(utf16, 9);
  const std::string html = clipboard::CfHtmlWrap("<b>bold</b>");
  const auto zhtml = clipboard::Compress(S(html), 9);
  if (!z || !zhtml) return;
  // Windows hosts (selector 2) use uncompress, the others inflate: zlib data serves both.
  Put("clipboard_receive_fuzz", "text_whole", Cat({B({0}), clipboard::NewFormMessage(111, 4003, *z, static_cast<uint32_t>(utf16.size()))}));
  Put("clipboard_receive_fuzz", "text_older_windows", Cat({B({2}), clipboard::NewFormMessage(111, 4003, *z, static_cast<uint32_t>(utf16.size()))}));
  Put("clipboard_receive_fuzz", "html_whole", Cat({B({1}), clipboard::NewFormMessage(111, 4005, *zhtml, static_cast<uint32_t>(html.size()))}));
  Bytes chunked{0};
  for (const auto& m : clipboard::ChunkedMessages(111, 4003, *z, static_cast<uint32_t>(utf16.size()), 16))
    chunked.insert(chunked.end(), m.begin(), m.end());
  Put("clipboard_receive_fuzz", "text_chunked", chunked);
}

void CursorShape() {
  const Bytes body = Cat({B({3, 0, 1, 0, 1, 0, 2, 0, 2, 0, 0, 0}), BE32(4), BE32(16), Bytes(16, 7), Bytes(4, 9)});
  Put("cursor_shape_fuzz", "cursor_product_host", Cat({B({0}), body}));
  Put("cursor_shape_fuzz", "cursor_mac_64_drag", Cat({B({1 | (2 << 1) | 32}), body}));
  // An icon file of one 1x1 32-bit picture: directory, entry, bitmap header, pixel and mask.
  Bytes icon = B({0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0});
  const Bytes dib = Cat({LE32(40), LE32(1), LE32(2), B({1, 0, 32, 0}), Bytes(24, 0), B({0x10, 0x20, 0x30, 0xFF}), Bytes(4, 0)});
  icon = Cat({icon, LE32(static_cast<uint32_t>(dib.size())), LE32(22), dib});
  Put("cursor_shape_fuzz", "icon_file", Cat({B({0}), icon}));
}

// The host's USB/IP stream while a device is imported, as the stub's unit tests send it.
void UrbCutter() {
  using Client = zvtest::UsbipTestClient;
  Put("urb_cutter_fuzz", "control_in", Client::Submit(1, 1, 0, {}, 18));
  Put("urb_cutter_fuzz", "bulk_out_then_unlink",
      Cat({Client::Submit(1, 0, 2, Bytes(64, 0x42), 0), Client::Submit(2, 1, 1, {}, 512), Client::Unlink(3, 2)}));
  Put("urb_cutter_fuzz", "iso_in", Client::Submit(1, 1, 3, {}, 192, {64, 64, 64}));
  Put("urb_cutter_fuzz", "iso_out", Client::Submit(1, 0, 3, Bytes(96, 0x17), 0, {32, 32, 32}));
}

// The viewer's 17 fields as its program test sends them, and the host's 26-field line of its unit test.
void CommandLines() {
  const auto b64 = [](std::string_view s) { return base::Base64Encode(s); };
  const std::vector<std::string> fields = {
      b64("topic"), b64("AA-BB"), b64("host-key-123"), b64("Office/PC:1"), b64("0"), b64("1"), b64("udp.example"),
      b64("127.0.0.1"), b64("script"), b64("1"), b64("7.8.0.0"), b64("10.0"), b64("0"), "token-456", "LAN",
      b64("user"), b64("password-789")};
  std::string viewer;
  for (const auto& f : fields) viewer += (viewer.empty() ? "" : " ") + f;
  Put("command_line_fuzz", "viewer_line", S(viewer));
  std::string markers = viewer;
  markers.replace(markers.find(fields[2]), fields[2].size(), "ZVSECRET:HostKey");
  Put("command_line_fuzz", "viewer_line_with_markers", S(markers));
  Put("command_line_fuzz", "probe", S("H265"));
  Put("command_line_fuzz", "host_line",
      S("1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 1 0 ABCDEFGHIJ 0 1920*1080 1280*720"));
}

void SettingsFiles() {
  Put("settings_file_fuzz", "viewer_settings",
      S("[General Settings]\r\nEventPrefix=ZVT\r\nUsbRedirect=1\r\ncrashdump_viewer=1\r\nProductVersion=7.8.0.0\r\n"
        "[MAC9]\r\nFtPid=1234\r\nHostDesc=Office PC\r\nPort=5000\r\n"));
  Put("settings_file_fuzz", "path_file", S("[Path]\npath=/opt/zv/data/\n"));
  Put("settings_file_fuzz", "utf8_bom_and_comments", S("\xEF\xBB\xBF; comment\n[General Settings]\nHostDesc=B\xC3\xBCro\n\n[Empty]\n"));
}

// One well-formed message of every type the host reads on the service link, by the reader's own table.
void ServiceLink() {
  size_t count = 0;
  const uint8_t* types = protocol::ServiceCatalogue(&count);
  for (bool alive_body : {false, true}) {
    Bytes all{static_cast<uint8_t>(alive_body)};
    for (size_t i = 0; i < count; ++i) {
      const uint8_t type = types[i];
      const auto layout = protocol::ServiceBodyFor(type, alive_body);
      Bytes m{type};
      const Bytes text = S("sample");
      using protocol::ServiceBodyKind;
      switch (layout.kind) {
        case ServiceBodyKind::kUnknown: continue;
        case ServiceBodyKind::kNone: break;
        case ServiceBodyKind::kFixed: m.resize(1 + layout.fixed, 1); break;
        case ServiceBodyKind::kLengthBE:
        case ServiceBodyKind::kLoginName: m = Cat({m, BE32(static_cast<uint32_t>(text.size())), text}); break;
        case ServiceBodyKind::kLengthLE: m = Cat({m, LE32(static_cast<uint32_t>(text.size())), text}); break;
        case ServiceBodyKind::kClipboardText:
        case ServiceBodyKind::kChat: m = Cat({m, Bytes(4), BE32(static_cast<uint32_t>(text.size())), text}); break;
        case ServiceBodyKind::kHostClipboard:
          m = Cat({m, B({1}), LE32(static_cast<uint32_t>(text.size())), LE32(6), B({0x93, 0x0F, 1, 0}), text});
          break;
        case ServiceBodyKind::kRecording: m = Cat({m, LE32(1), LE32(1920), LE32(1080)}); break;
        case ServiceBodyKind::kFileTransfer:
          m = Cat({m, ToBytes(protocol::FileTransferHeader{7, 1, 2, 0, 0}.Serialize())});
          break;
      }
      all.insert(all.end(), m.begin(), m.end());
    }
    Put("service_link_fuzz", alive_body ? "catalogue_alive_with_body" : "catalogue", all);
  }
}

// The opening record of the LAN route's unit test, at the level of the product host and at the shortest.
void LanRecords() {
  protocol::InitialInformation info;
  info.viewer_proxy = "relay.example";
  info.proxy_topic = "TOPIC12345XYZ";
  info.host_os_pass = "hunter2";
  info.resolution = "1920*1080";
  info.viewer_access_token = std::string(499, 't');
  info.viewer_res = "1366*768";
  info.viewer_id = "VIEWER-1";
  info.host_desc = "Office PC";
  info.viewer_version = "7.8.0.0";
  info.supported_codec = 1;
  info.logout_timeout = -1;
  for (size_t length : {2040, 1555, 900, 132}) Put("lan_records_fuzz", "level_" + std::to_string(length), info.Serialize(length));
}

void ScreenTexts() {
  // The state byte picks the host (low two bits); the count byte the monitors.
  Put("screen_texts_fuzz", "display_windows", Cat({B({0, 1}), S("1||1||3840*2160||1920*1080||3840*2160*60*1||")}));
  Put("screen_texts_fuzz", "display_mac", Cat({B({2, 1}), S("1||1||2560*1600||2560*1600*60*1||")}));
  Put("screen_texts_fuzz", "resolutions", Cat({B({0x20, 1}), S("2||0||3840*1080||1920*1080*60*1||1920*1080*60*2||")}));
  Put("screen_texts_fuzz", "monitors_3", Cat({B({4, 3}), S("0*0*456*768||456*0*456*768||912*0*454*768||LEFT||MID||RIGHT||")}));
  Put("screen_texts_fuzz", "monitors_negative", Cat({B({8, 2}), S("-1920*0*1920*1080||0*-200*2560*1440||LEFT||MAIN||")}));
}

// Request heads as the relay's clients send them: the websocket opener's and the broker's.
void RelayRequests() {
  const std::string tail = "\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n";
  Put("relay_request_fuzz", "viewer_channel",
      S("GET /proxy/connect?username=u&action=connect_to_host_machine&machine_id=AA-BB&token=t0k&auth=true HTTP/1.1\r\n"
        "Host: localhost:8443" + tail));
  Put("relay_request_fuzz", "broker", S("GET /proxy/remotehosts?username=u&token=t0k HTTP/1.1\r\nHost: localhost:8443" + tail));
  Put("relay_request_fuzz", "web_service_post",
      S("POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nContent-Type: application/json\r\n\r\n{\"a\"}"));
}

// The opening answer of the handshake test, with a text and a binary frame behind it.
void WebSocketUpgrade() {
  const std::string upgrade =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: @ACCEPT@\r\n\r\n";
  Put("websocket_upgrade_fuzz", "accepted", S(upgrade));
  Put("websocket_upgrade_fuzz", "accepted_with_frames", Cat({S(upgrade), B({0x81, 2}), S("hi"), B({0x82, 3, 1, 2, 3})}));
  Put("websocket_upgrade_fuzz", "no_accept_key", S("HTTP/1.1 101 Switching\r\nUpgrade: websocket\r\n\r\n"));
  Put("websocket_upgrade_fuzz", "refused", S("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"));
}

// The paired peer's datagrams: type, body length, body (data: BE64 offset and bytes; ack: BE64 ack and window end).
void P2PDatagrams() {
  const auto be64 = [](uint64_t v) {
    Bytes b(8);
    for (int i = 7; i >= 0; --i, v >>= 8) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    return b;
  };
  const auto datagram = [](uint8_t type, const Bytes& body) { return Cat({B({type, static_cast<int>(body.size())}), body}); };
  Put("p2p_datagram_fuzz", "data_in_order",
      Cat({datagram(3, Cat({be64(0), S("hello ")})), datagram(3, Cat({be64(6), S("world")}))}));
  Put("p2p_datagram_fuzz", "data_out_of_order_and_again",
      Cat({datagram(3, Cat({be64(6), S("world")})), datagram(3, Cat({be64(0), S("hello ")})),
           datagram(3, Cat({be64(0), S("hello ")}))}));
  Put("p2p_datagram_fuzz", "ack_keepalive_bye",
      Cat({datagram(4, Cat({be64(0), be64(256 * 1024)})), datagram(5, {}), datagram(6, {})}));
}

// A viewer's answers to a device import, as the client's unit test scripts them.
void UsbipImport() {
  using Client = zvtest::UsbipTestClient;
  usbip::UsbipDeviceRecord r;
  r.busid = "1-2";
  r.path = "/sys/devices/scripted";
  r.busnum = 1;
  r.devnum = 2;
  r.speed = usbip::kSpeedHigh;
  const Bytes record = ToBytes(usbip::EncodeDeviceRecord(r));
  const Bytes device = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x78, 0x56, 0, 1, 1, 2, 3, 1};
  Bytes config(39, 0);
  for (size_t i = 0; i < config.size(); ++i) config[i] = static_cast<uint8_t>(0xA0 + i);
  config[0] = 9;
  config[1] = 2;
  base::WriteLE16(&config[2], 39);
  const auto reply = [](uint32_t seq, const Bytes& payload) {
    Bytes h(48, 0);
    base::WriteBE32(&h[0], 3);
    base::WriteBE32(&h[4], seq);
    base::WriteBE32(&h[12], 1);
    base::WriteBE32(&h[24], static_cast<uint32_t>(payload.size()));
    return Cat({h, payload});
  };
  const Bytes ok = Cat({Client::OpHeader(0x0003, usbip::ST_OK), record});
  Put("usbip_import_fuzz", "import_and_descriptors",
      Cat({ok, reply(1, device), reply(2, Bytes(config.begin(), config.begin() + 9)), reply(3, config)}));
  Put("usbip_import_fuzz", "import_refused", Client::OpHeader(0x0003, 1));
  Put("usbip_import_fuzz", "import_only", ok);
}

void FileTransfer() {
  using namespace filetransfer;
  // The selector byte's top bit feeds the entry readers directly; otherwise message 7 is read first.
  const auto message = [](const Message& m) {
    const Bytes wire = m.Serialize();
    return Cat({B({0}), Bytes(wire.begin() + 1, wire.end())});
  };
  Put("filetransfer_records_fuzz", "upload_offer", message(MakeTextMessage(kUploadOffer, 0, 4, "C:\\a,01/02/2024 03:04")));
  Put("filetransfer_records_fuzz", "drive_request", message(MakeMessage(kDirectoryRequest, kListDrives, 0)));
  Put("filetransfer_records_fuzz", "skip_packet", message(MakeSkipPacket(kFilePacket, 8192)));
  FindDataEntry find;
  find.attributes = FindDataEntry::kDirectoryAttribute;
  find.name = "Documents";
  Put("filetransfer_records_fuzz", "find_data_entry", Cat({B({0x80}), find.Serialize()}));
  RecordEntry rec;
  rec.created = "2/1/2024";
  rec.second_date = "3/1/2024";
  rec.name = "report.txt";
  rec.size_text = "12 KB";
  Put("filetransfer_records_fuzz", "record_entry", Cat({B({0x81}), rec.Serialize()}));
  Put("filetransfer_records_fuzz", "windows_drives", Cat({B({0x80}), SerializeWindowsDrives({{"C:", 'l'}, {"D:", 'c'}})}));
  Put("filetransfer_records_fuzz", "volume_names", Cat({B({0x80}), S("Macintosh HD$Backup$")}));
  Bytes text(8192);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("abcabcab"[i % 8]);
  if (auto p = EncodeBlock(text, nullptr, true)) Put("filetransfer_records_fuzz", "zlib_packet", Cat({B({0x80}), p->data}));
  Put("filetransfer_records_fuzz", "path_and_date", Cat({B({0x80}), S("!KVTPFT-a.txt,01/02/2024 03:04")}));
}

void Chat() {
  // The viewer's reader (selector without the top bit) gets message 11 put in front of the body.
  Put("chat_fuzz", "viewer_chat", Cat({B({0, 11, 0, 0, 0}), BE32(3), S("hey")}));
  Put("chat_fuzz", "viewer_chat_two", Cat({B({1, 11, 0, 0, 0}), BE32(5), S("hello"), B({0xFF, 0, 0, 0}), BE32(2), S("ok")}));
  Put("chat_fuzz", "viewer_chat_closed", Cat({B({0, 11, 0, 0, 0}), BE32(0xFFFFFFFF)}));
  Put("chat_fuzz", "service_chat", Cat({B({0x80}), Bytes(4), BE32(11), S("from admin\n")}));
}

void SoundFrames() {
  Bytes newer{0};
  for (const Bytes& aac : {Bytes{1, 2, 3, 4, 5}, Bytes(9, 7)}) {
    const Bytes f = zvaudio::MakeSoundFrame(aac, 0x0102030405060708LL);
    newer.insert(newer.end(), f.begin(), f.end());
    newer.push_back(zvaudio::kSoundKeepAlive);
  }
  Put("sound_frame_fuzz", "newer_frames", newer);
  Bytes older_header(zvaudio::kOlderSoundHeaderSize, 0);
  base::WriteBE32(&older_header[4], 100);
  Bytes body = ToBytes(protocol::MediaPacketRecord{1, 2, 0, 3, 4, 1}.Serialize());
  body.resize(100, 0x33);
  Put("sound_frame_fuzz", "older_frame", Cat({B({1, zvaudio::kSoundFrameType}), older_header, body}));
}

// The language library the viewer's tests read, copied whole: a genuine PE file of string tables.
bool PeResource(const std::string& library) {
  std::ifstream in(library, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", library.c_str());
    return false;
  }
  return Put("pe_resource_fuzz", "language_library", bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> <language library>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  ::mkdir(g_root.c_str(), 0755);
  HostMessageReader();
  WebSocketFrames();
  Clipboard();
  CursorShape();
  UrbCutter();
  CommandLines();
  SettingsFiles();
  ServiceLink();
  LanRecords();
  ScreenTexts();
  RelayRequests();
  WebSocketUpgrade();
  P2PDatagrams();
  UsbipImport();
  FileTransfer();
  Chat();
  SoundFrames();
  if (!PeResource(argv[2])) return 1;
  std::printf("%d seed files under %s\n", g_files, g_root.c_str());
  return 0;
}
