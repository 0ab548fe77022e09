#include "common/usbip/usbip_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/byte_order.h"
#include "common/usbip/usb_log.h"
#include "common/usbip/usbip_limits.h"
#include "tests/support/temp_dir.h"

namespace usbip {
namespace {

TEST(UsbipRecords, OperationHeaderIsBigEndianWithVersion0111) {
  const auto h = EncodeOpHeader(OP_REP_IMPORT, ST_NODEV);
  EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), (std::vector<uint8_t>{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 4}));
  const OpHeader back = DecodeOpHeader(h);
  EXPECT_EQ(back.version, 0x0111);
  EXPECT_EQ(back.code, OP_REP_IMPORT);
  EXPECT_EQ(back.status, 4u);
}

TEST(UsbipRecords, DeviceRecordHasItsFieldsAtTheirOffsets) {
  UsbipDeviceRecord r;
  r.path = std::string(300, 'p');  // longer than the field: cut to 255 and a zero
  r.busid = "1-17";
  r.devnum = 17;
  r.speed = kSpeedHigh;
  r.vendor_id = 0x046D;
  r.product_id = 0xC52B;
  r.device_class = 3;
  r.device_subclass = 1;
  r.device_protocol = 2;
  const auto w = EncodeDeviceRecord(r);
  ASSERT_EQ(w.size(), 312u);
  EXPECT_EQ(w[254], 'p');
  EXPECT_EQ(w[255], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&w[256])), "1-17");
  EXPECT_EQ(base::ReadBE32(&w[288]), 1u);
  EXPECT_EQ(base::ReadBE32(&w[292]), 17u);
  EXPECT_EQ(base::ReadBE32(&w[296]), 3u);
  EXPECT_EQ(base::ReadBE16(&w[300]), 0x046D);
  EXPECT_EQ(base::ReadBE16(&w[302]), 0xC52B);
  EXPECT_EQ(base::ReadBE16(&w[304]), 0);
  EXPECT_EQ(w[306], 3);
  EXPECT_EQ(w[307], 1);
  EXPECT_EQ(w[308], 2);
  EXPECT_EQ(w[309] | w[310] | w[311], 0);
  const UsbipDeviceRecord back = DecodeDeviceRecord(w);
  EXPECT_EQ(back.path.size(), 255u);
  EXPECT_EQ(back.busid, "1-17");
  EXPECT_EQ(back.vendor_id, 0x046D);
}

TEST(UsbipRecords, FieldOrderTurnsToBigEndianAndBack) {
  uint16_t v16 = 0x1234;
  uint32_t v32 = 0x11223344;
  usbip_order_u16(true, v16);
  usbip_order_u32(true, v32);
  EXPECT_EQ(base::ReadBE16(reinterpret_cast<const uint8_t*>(&v16)), 0x1234);
  EXPECT_EQ(base::ReadBE32(reinterpret_cast<const uint8_t*>(&v32)), 0x11223344u);
  usbip_order_u16(false, v16);
  usbip_order_u32(false, v32);
  EXPECT_EQ(v16, 0x1234);
  EXPECT_EQ(v32, 0x11223344u);

  UsbipDeviceRecord r;
  r.busnum = 1, r.devnum = 7, r.speed = kSpeedSuper;
  r.vendor_id = 0x046D, r.product_id = 0xC52B, r.bcd_device = 0x0102;
  r.device_class = 9;
  usbip_order_usb_device(true, r);
  const auto be32 = [](const uint32_t& f) { return base::ReadBE32(reinterpret_cast<const uint8_t*>(&f)); };
  const auto be16 = [](const uint16_t& f) { return base::ReadBE16(reinterpret_cast<const uint8_t*>(&f)); };
  EXPECT_EQ(be32(r.busnum), 1u);
  EXPECT_EQ(be32(r.devnum), 7u);
  EXPECT_EQ(be32(r.speed), 5u);
  EXPECT_EQ(be16(r.vendor_id), 0x046D);
  EXPECT_EQ(be16(r.product_id), 0xC52B);
  EXPECT_EQ(be16(r.bcd_device), 0x0102);
  EXPECT_EQ(r.device_class, 9);  // single bytes stay as they are
  usbip_order_usb_device(false, r);
  EXPECT_EQ(r.devnum, 7u);
  EXPECT_EQ(r.product_id, 0xC52B);
}

TEST(UsbipRecords, BusIdParsingAcceptsOnlyBusOneAndDevicesOneTo255) {
  zvtest::TempDir dir;
  const std::string log = dir.File("usb.txt");
  DestroyUsbLoggerForTesting();
  CreateUsbLogger(log, false);
  size_t seen = 0;
  // The USB log's lines since the last call.
  auto fresh = [&] {
    GetUsbLogger()->Flush();
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    const std::string all = s.str();
    const std::string out = all.substr(std::min(seen, all.size()));
    seen = all.size();
    return out;
  };
  // The log says which part of the "bus-device" form is wrong, as the host's side reads it: not two
  // numbers, or a bus other than 1. A device part that is not exactly 1 to 255 is refused silently.
  struct Case {
    std::string text;
    uint8_t devnum;
    const char* log;
  } cases[] = {
      {"1-1", 1, nullptr},
      {"1-17", 17, nullptr},
      {"1-255", 255, nullptr},
      {"1-0", 0, nullptr},
      {"1-256", 0, nullptr},
      {"1-257", 0, nullptr},
      {"2-3", 0, "USB :invalid busid2: 2-3"},
      {"11-2", 0, "USB :invalid busid2: 11-2"},
      {"1-abc", 0, "USB :invalid busid 1: 1-abc"},
      {"1-", 0, "USB :invalid busid 1: 1-"},
      {"", 0, "USB :invalid busid 1: "},
      {"abc", 0, "USB :invalid busid 1: abc"},
      {"1-17x", 0, nullptr},
      {"1-017", 0, nullptr},
      {"1--1", 0, nullptr},
      {" 1-2", 0, nullptr},
      {"1-2 ", 0, nullptr},
      {"1-4294967297", 0, nullptr},
  };
  fresh();
  for (const Case& c : cases) {
    EXPECT_EQ(parse_busid(c.text), c.devnum) << c.text;
    const std::string said = fresh();
    if (c.log) EXPECT_NE(said.find(std::string(c.log) + "\r\n"), std::string::npos) << c.text << ": " << said;
    else EXPECT_EQ(said.find("invalid busid"), std::string::npos) << c.text << ": " << said;
  }
  DestroyUsbLoggerForTesting();
  // Within the 32-byte field: bytes after the terminating zero do not count; a field without one is
  // read only to its end.
  std::vector<uint8_t> field(32, 0);
  std::memcpy(field.data(), "1-9\0junk", 8);
  EXPECT_EQ(parse_busid(field), 9);
  std::vector<uint8_t> full(40, '7');
  full[0] = '1';
  full[1] = '-';
  EXPECT_EQ(parse_busid(full), 0);
  const auto encoded = EncodeBusId(200);
  EXPECT_EQ(parse_busid(encoded), 200);
}

std::vector<uint8_t> NetworkHeader(uint32_t command, uint32_t seq, uint32_t dir, uint32_t ep, std::vector<int32_t> part) {
  std::vector<uint8_t> h(48, 0);
  base::WriteBE32(&h[0], command);
  base::WriteBE32(&h[4], seq);
  base::WriteBE32(&h[8], 0x00010002);
  base::WriteBE32(&h[12], dir);
  base::WriteBE32(&h[16], ep);
  for (size_t i = 0; i < part.size(); ++i) base::WriteBE32(&h[20 + 4 * i], static_cast<uint32_t>(part[i]));
  return h;
}

TEST(UsbipRecords, HeaderConversionFollowsTheCommandAndLeavesSetupBytes) {
  auto h = NetworkHeader(USBIP_CMD_SUBMIT, 7, 1, 0, {0x200, 18, 0, 0, 0});
  const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
  std::memcpy(&h[40], setup, 8);
  const auto original = h;
  ASSERT_TRUE(usbip_order_header(std::span<uint8_t, 48>(h.data(), 48), true));
  EXPECT_EQ(base::ReadLE32(&h[0]), 1u);
  EXPECT_EQ(base::ReadLE32(&h[4]), 7u);
  EXPECT_EQ(base::ReadLE32(&h[20]), 0x200u);
  EXPECT_EQ(base::ReadLE32(&h[24]), 18u);
  EXPECT_EQ(0, std::memcmp(&h[40], setup, 8));
  ASSERT_TRUE(usbip_order_header(std::span<uint8_t, 48>(h.data(), 48), false));
  EXPECT_EQ(h, original);

  // An unlink converts only its victim's sequence number; the 24 tail bytes pass as they are.
  auto u = NetworkHeader(USBIP_CMD_UNLINK, 9, 0, 0, {5, 0x11223344});
  ASSERT_TRUE(usbip_order_header(std::span<uint8_t, 48>(u.data(), 48), true));
  EXPECT_EQ(base::ReadLE32(&u[20]), 5u);
  EXPECT_EQ(base::ReadBE32(&u[24]), 0x11223344u);

  // An unknown command: the basic fields turn, the command part does not, and the caller is told.
  auto x = NetworkHeader(7, 1, 0, 0, {0x01020304});
  EXPECT_FALSE(usbip_order_header(std::span<uint8_t, 48>(x.data(), 48), true));
  EXPECT_EQ(base::ReadLE32(&x[0]), 7u);
  EXPECT_EQ(base::ReadBE32(&x[20]), 0x01020304u);
}

std::vector<uint8_t> HostHeader(uint32_t command, uint32_t seq, uint32_t dir, int32_t length, int32_t packets) {
  std::vector<uint8_t> h(48, 0);
  base::WriteLE32(&h[0], command);
  base::WriteLE32(&h[4], seq);
  base::WriteLE32(&h[12], dir);
  base::WriteLE32(&h[24], static_cast<uint32_t>(length));
  base::WriteLE32(&h[32], static_cast<uint32_t>(packets));
  return h;
}

TEST(UsbipRecords, BodyLengthsByCommandDirectionAndPackets) {
  struct Case {
    const char* name;
    bool request_side;
    uint32_t command, dir;
    int32_t length, packets;
    bool ok;
    size_t data, iso;
  } cases[] = {
      {"bulk out submit", true, USBIP_CMD_SUBMIT, 0, 2000, 0, true, 2000, 0},
      {"bulk in submit", true, USBIP_CMD_SUBMIT, 1, 2000, 0, true, 0, 0},
      {"iso out submit, 3 packets", true, USBIP_CMD_SUBMIT, 0, 300, 3, true, 300, 48},
      {"iso in submit, 3 packets", true, USBIP_CMD_SUBMIT, 1, 300, 3, true, 0, 48},
      {"unlink", true, USBIP_CMD_UNLINK, 0, 999, 9, true, 0, 0},
      {"unlink reply", false, USBIP_RET_UNLINK, 1, 999, 9, true, 0, 0},
      {"in reply", false, USBIP_RET_SUBMIT, 1, 18, 0, true, 18, 0},
      {"out reply", false, USBIP_RET_SUBMIT, 0, 2000, 0, true, 0, 0},
      {"negative length", true, USBIP_CMD_SUBMIT, 0, -1, 0, false, 0, 0},
      {"negative packets", true, USBIP_CMD_SUBMIT, 0, 10, -1, false, 0, 0},
      {"past the cap", true, USBIP_CMD_SUBMIT, 0, static_cast<int32_t>(kMaxUrbBody), 1, false, 0, 0},
      {"at the cap", true, USBIP_CMD_SUBMIT, 0, static_cast<int32_t>(kMaxUrbBody), 0, true, kMaxUrbBody, 0},
  };
  for (const Case& c : cases) {
    UrbDirectionTable table;
    auto h = HostHeader(c.command, 100, c.dir, c.length, c.packets);
    const auto l = urb_body_lengths(c.request_side, h.data(), table);
    ASSERT_EQ(l.has_value(), c.ok) << c.name;
    if (!l) continue;
    EXPECT_EQ(l->data, c.data) << c.name;
    EXPECT_EQ(l->iso, c.iso) << c.name;
  }
}

TEST(UsbipRecords, ReplyTakesItsDirectionFromTheSubmitUnlessTheSlotWasReused) {
  UrbDirectionTable table;
  auto submit = HostHeader(USBIP_CMD_SUBMIT, 5, USBIP_DIR_IN, 64, 0);
  ASSERT_TRUE(urb_body_lengths(true, submit.data(), table));
  // The stub's reply says "out"; the table knows the submit went in, so the data follows.
  auto reply = HostHeader(USBIP_RET_SUBMIT, 5, USBIP_DIR_OUT, 64, 0);
  auto l = urb_body_lengths(false, reply.data(), table);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->data, 64u);
  EXPECT_EQ(base::ReadLE32(&reply[12]), USBIP_DIR_IN);
  // A later submit 1024 apart took the slot: the reply goes by its own header.
  auto later = HostHeader(USBIP_CMD_SUBMIT, 5 + 1024, USBIP_DIR_IN, 64, 0);
  ASSERT_TRUE(urb_body_lengths(true, later.data(), table));
  auto stale = HostHeader(USBIP_RET_SUBMIT, 5, USBIP_DIR_OUT, 64, 0);
  l = urb_body_lengths(false, stale.data(), table);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->data, 0u);
  EXPECT_EQ(base::ReadLE32(&stale[12]), USBIP_DIR_OUT);
}

TEST(UsbipRecords, PayloadAndIsoLengthsEachByTheirOwnField) {
  struct Case {
    bool request_side;
    uint32_t command, dir;
    int32_t length, packets;
    long payload, iso;
  } cases[] = {
      {true, USBIP_CMD_SUBMIT, USBIP_DIR_OUT, 300, 3, 300, 48},
      {true, USBIP_CMD_SUBMIT, USBIP_DIR_IN, 300, 3, 0, 48},
      {false, USBIP_RET_SUBMIT, USBIP_DIR_IN, 300, 3, 300, 48},
      {false, USBIP_RET_SUBMIT, USBIP_DIR_OUT, 300, 0, 0, 0},
      {true, USBIP_CMD_SUBMIT, USBIP_DIR_OUT, -5, 2, -1, 32},
      {true, USBIP_CMD_SUBMIT, USBIP_DIR_OUT, 5, -2, 5, -1},
      {true, USBIP_CMD_UNLINK, USBIP_DIR_OUT, 5, 2, 0, 0},
      {false, USBIP_CMD_SUBMIT, USBIP_DIR_IN, 5, 2, 0, 0},
  };
  for (const Case& c : cases) {
    UrbDirectionTable table;
    auto h = HostHeader(c.command, 9, c.dir, c.length, c.packets);
    EXPECT_EQ(urb_payload_length(c.request_side, h.data(), table), c.payload) << c.command << "/" << c.length;
    EXPECT_EQ(urb_iso_length(c.request_side, h.data()), c.iso) << c.command << "/" << c.packets;
  }
}

TEST(UsbipRecords, FetchedDirectionIsTheRecordedOneWhileTheSlotHoldsItsSeqnum) {
  UrbDirectionTable table;
  auto submit = HostHeader(USBIP_CMD_SUBMIT, 2048 + 3, USBIP_DIR_IN, 8, 0);
  urb_record_seqnum(submit.data(), table);
  auto reply = HostHeader(USBIP_RET_SUBMIT, 2048 + 3, USBIP_DIR_OUT, 8, 0);
  EXPECT_EQ(urb_fetch_direction(reply.data(), table), USBIP_DIR_IN);
  EXPECT_EQ(base::ReadLE32(&reply[12]), USBIP_DIR_IN);
  auto other = HostHeader(USBIP_RET_SUBMIT, 3, USBIP_DIR_OUT, 8, 0);  // same slot, another seqnum
  EXPECT_EQ(urb_fetch_direction(other.data(), table), USBIP_DIR_OUT);
  EXPECT_EQ(base::ReadLE32(&other[12]), USBIP_DIR_OUT);
}

TEST(UsbipRecords, IsoDescriptorsTurnFieldByField) {
  std::vector<uint8_t> d(32);
  for (int i = 0; i < 8; ++i) base::WriteBE32(&d[i * 4], static_cast<uint32_t>(i * 1000 + 1));
  usbip_order_iso_descriptors(d, 2, true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(base::ReadLE32(&d[i * 4]), static_cast<uint32_t>(i * 1000 + 1));
}

}  // namespace
}  // namespace usbip
