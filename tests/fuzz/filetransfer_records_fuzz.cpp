// What a host or a viewer hands the file-transfer engine: message 7 as the viewer's reader takes it,
// listing entries of both forms, drive and volume lists, compressed packets, path-and-date bodies and
// dates, and received names, which must never name anything outside the receiving folder. The first
// byte picks the host and the reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/filetransfer/block_codec.h"
#include "common/filetransfer/confined_folder.h"
#include "common/filetransfer/listing_records.h"
#include "common/filetransfer/transfer_names.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "tests/fuzz/fuzz_temp_folder.h"

using namespace protocol;

namespace {

// A folder with one file beside it: a received name that reaches the file got out.
struct Sandbox {
  std::string root;
  Sandbox() {
    root = fuzzing::TempFolder::Path("zv-ft-fuzz");
    if (root.empty()) __builtin_trap();
    mkdir((root + "/in").c_str(), 0700);
    close(open((root + "/outside").c_str(), O_CREAT | O_WRONLY, 0600));
  }
};

void Receive(const std::string& name) {
  static const Sandbox box;
  const filetransfer::ConfinedFolder folder(box.root + "/in");
  if (!folder.ok()) __builtin_trap();
  const std::string receive = filetransfer::MakeReceiveName(name, true);
  const bool plain = filetransfer::IsPlainName(receive);
  bool existed = false;
  const int fd = folder.OpenForReceive(receive, &existed);
  if (fd >= 0) {
    if (!plain) __builtin_trap();
    struct stat in {}, out {};
    fstat(fd, &in);
    stat((box.root + "/outside").c_str(), &out);
    if (in.st_ino == out.st_ino) __builtin_trap();
    close(fd);
    folder.Remove(receive);
  }
  folder.Exists(name);
}

void Entries(ByteView body) {
  if (auto e = filetransfer::FindDataEntry::Parse(body)) Receive(e->name);
  if (auto e = filetransfer::RecordEntry::Parse(body)) {
    Receive(e->name);
    filetransfer::ParseDateText(e->created);
  }
  filetransfer::ParseWindowsDrives(body);
  for (const auto& v : filetransfer::ParseVolumeNames(body)) Receive(v);
  if (auto inflated = filetransfer::InflatePacket(body)) {
    if (inflated->size() > filetransfer::kInflateCapacity) __builtin_trap();
  }
  const std::string text(body.begin(), body.end());
  const auto pd = filetransfer::SplitPathAndDate(text);
  filetransfer::ParseDateText(pd.date);
  filetransfer::StripReceivePrefix(pd.path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  static const HostIdentity kHosts[] = {kProductHost, {HostOs::kMac, 768, 0, 0, 0}, {HostOs::kWindows, 7600, 6, 0, 0}};
  const uint8_t selector = data[0];
  const ByteView rest(data + 1, size - 1);
  if (selector & 0x80) {
    Entries(rest);
    return 0;
  }
  FakeByteStream lan;
  Bytes stream{static_cast<uint8_t>(HostMsg::kFileTransfer)};
  stream.insert(stream.end(), rest.begin(), rest.end());
  lan.AddInput(stream);
  StreamPieceSource source(lan);
  HostMessageReader reader(kHosts[selector % 3]);
  for (int i = 0; i < 32; ++i) {
    HostMessage m;
    if (reader.ReadMessage(source, m) != ReadStatus::kOk) break;
    if (m.type == static_cast<uint8_t>(HostMsg::kFileTransfer)) Entries(m.data);
  }
  return 0;
}
