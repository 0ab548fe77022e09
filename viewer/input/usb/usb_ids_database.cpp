#include "viewer/input/usb/usb_ids_database.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/usbip/usb_log.h"

namespace viewer::usb {
namespace {

using usbip::WriteUsbLog;

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "<hex id><blanks><name>": the id and a non-empty name, or nothing.
bool ParseIdAndName(const char* p, unsigned long& id, std::string& name) {
  if (!IsHex(*p)) return false;
  char* end = nullptr;
  id = std::strtoul(p, &end, 16);
  if (end == p || !IsBlank(*end)) return false;
  while (IsBlank(*end)) ++end;
  if (!*end) return false;
  name = end;
  return true;
}

bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

unsigned UsbIdsHash(uint32_t v) {
  for (int k = 31; k >= 4; --k)
    if (v & (uint32_t{1} << k)) v ^= uint32_t{1} << (k - 3);
  return v & 15;
}

UsbIdsDatabase& UsbIdsDatabase::Instance() {
  static UsbIdsDatabase* db = new UsbIdsDatabase;  // lives as long as the process, as lookups may
  return *db;
}

int UsbIdsDatabase::Add(Table& t, uint32_t key, const std::string& name) {
  std::lock_guard<std::mutex> g(mu_);
  auto& bucket = t[UsbIdsHash(key)];
  for (const Node& n : bucket)
    if (n.key == key) return -1;
  bucket.push_front(Node{key, name});
  if (&t == &vendors_) ++vendor_count_;
  if (&t == &products_) ++product_count_;
  return 0;
}

std::optional<std::string> UsbIdsDatabase::Find(const Table& t, uint32_t key) const {
  std::lock_guard<std::mutex> g(mu_);
  for (const Node& n : t[UsbIdsHash(key)])
    if (n.key == key) return n.name;
  return std::nullopt;
}

int UsbIdsDatabase::AddVendor(const std::string& name, uint16_t v) { return Add(vendors_, v, name); }
int UsbIdsDatabase::AddProduct(const std::string& name, uint16_t v, uint16_t p) {
  return Add(products_, uint32_t{v} << 16 | p, name);
}
int UsbIdsDatabase::AddClass(const std::string& name, uint8_t c) { return Add(classes_, c, name); }
int UsbIdsDatabase::AddSubclass(const std::string& name, uint8_t c, uint8_t s) {
  return Add(subclasses_, uint32_t{c} << 8 | s, name);
}
int UsbIdsDatabase::AddProtocol(const std::string& name, uint8_t c, uint8_t s, uint8_t p) {
  return Add(protocols_, uint32_t{c} << 16 | uint32_t{s} << 8 | p, name);
}

std::optional<std::string> UsbIdsDatabase::FindVendorName(uint16_t v) const { return Find(vendors_, v); }
std::optional<std::string> UsbIdsDatabase::FindProductName(uint16_t v, uint16_t p) const {
  return Find(products_, uint32_t{v} << 16 | p);
}
std::optional<std::string> UsbIdsDatabase::FindClassName(uint8_t c) const { return Find(classes_, c); }
std::optional<std::string> UsbIdsDatabase::FindSubclassName(uint8_t c, uint8_t s) const {
  return Find(subclasses_, uint32_t{c} << 8 | s);
}
std::optional<std::string> UsbIdsDatabase::FindProtocolName(uint8_t c, uint8_t s, uint8_t p) const {
  return Find(protocols_, uint32_t{c} << 16 | uint32_t{s} << 8 | p);
}

size_t UsbIdsDatabase::vendor_count() const {
  std::lock_guard<std::mutex> g(mu_);
  return vendor_count_;
}
size_t UsbIdsDatabase::product_count() const {
  std::lock_guard<std::mutex> g(mu_);
  return product_count_;
}

int UsbIdsDatabase::LoadUsbIds(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return errno ? errno : ENOENT;
  ParseUsbIds(f);
  std::fclose(f);
  return 0;
}

void UsbIdsDatabase::ParseUsbIds(std::FILE* f) {
  char buf[512];
  unsigned line_no = 0;
  long vendor = -1, cls = -1, subclass = -1;
  bool language = false, usage_table = false;
  while (std::fgets(buf, sizeof buf, f)) {
    ++line_no;
    buf[std::strcspn(buf, "\r")] = 0;
    buf[std::strcspn(buf, "\n")] = 0;
    const char* line = buf;
    unsigned long id = 0;
    std::string name;
    if (line[0] == '#' || line[0] == 0) continue;
    if (StartsWith(line, "PHYSDES ") || StartsWith(line, "PHY ") || StartsWith(line, "BIAS ")) continue;
    if (StartsWith(line, "L ")) {
      vendor = cls = subclass = -1;
      usage_table = false;
      language = true;
      continue;
    }
    if (StartsWith(line, "C ")) {
      const char* p = line + 2;
      while (IsBlank(*p)) ++p;
      if (!ParseIdAndName(p, id, name)) {
        WriteUsbLog(1, "USB : Invalid class spec at line %u", line_no);
        continue;
      }
      if (AddClass(name, static_cast<uint8_t>(id)) != 0)
        WriteUsbLog(1, "USB : Duplicate class spec at line %u class %04x %s", line_no, static_cast<unsigned>(id & 0xff), name.c_str());
      vendor = subclass = -1;
      language = usage_table = false;
      cls = static_cast<long>(id & 0xff);
      continue;
    }
    if ((StartsWith(line, "AT") && IsBlank(line[2])) || (StartsWith(line, "HCC") && IsBlank(line[3]))) continue;
    if (IsHex(line[0])) {
      if (!ParseIdAndName(line, id, name)) {
        WriteUsbLog(1, "USB : Invalid vendor spec at line %u", line_no);
        continue;
      }
      AddVendor(name, static_cast<uint16_t>(id));
      vendor = static_cast<long>(id & 0xffff);
      cls = subclass = -1;
      language = usage_table = false;
      continue;
    }
    if (line[0] == '\t' && IsHex(line[1])) {
      if (!ParseIdAndName(line + 1, id, name)) {
        WriteUsbLog(1, "USB : Invalid product/subclass spec at line %u", line_no);
        continue;
      }
      if (vendor != -1) {
        AddProduct(name, static_cast<uint16_t>(vendor), static_cast<uint16_t>(id));
      } else if (cls != -1) {
        if (AddSubclass(name, static_cast<uint8_t>(cls), static_cast<uint8_t>(id)) != 0)
          WriteUsbLog(1, "USB : err: Duplicate subclass spec at line %u class %02x:%02x %s", line_no,
                      static_cast<unsigned>(cls), static_cast<unsigned>(id & 0xff), name.c_str());
        subclass = static_cast<long>(id & 0xff);
      } else if (!language && !usage_table) {
        WriteUsbLog(1, "USB : err: Product/Subclass spec without prior Vendor/Class spec at line %u", line_no);
      }
      continue;
    }
    if (line[0] == '\t' && line[1] == '\t' && IsHex(line[2])) {
      if (!ParseIdAndName(line + 2, id, name)) {
        WriteUsbLog(1, "USB : Invalid protocol spec at line %u", line_no);
        continue;
      }
      if (cls != -1 && subclass != -1) {
        if (AddProtocol(name, static_cast<uint8_t>(cls), static_cast<uint8_t>(subclass), static_cast<uint8_t>(id)) != 0)
          WriteUsbLog(1, "USB : Duplicate protocol spec at line %u class %02x:%02x:%02x %s", line_no,
                      static_cast<unsigned>(cls), static_cast<unsigned>(subclass), static_cast<unsigned>(id & 0xff),
                      name.c_str());
      } else {
        WriteUsbLog(1, "USB : err: Protocol spec without prior Class and Subclass spec at line %u", line_no);
      }
      continue;
    }
    if (StartsWith(line, "HID ")) continue;
    if (StartsWith(line, "HUT ")) {
      vendor = cls = subclass = -1;
      language = false;
      usage_table = true;
      continue;
    }
    if (StartsWith(line, "R ") || StartsWith(line, "VT")) continue;
    WriteUsbLog(1, "USB : err: Unknown line at line %u", line_no);
  }
}

}  // namespace viewer::usb
