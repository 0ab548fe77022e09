#pragma once
// Vendor, product, class, subclass and protocol names from a "usb.ids" file (the USB ID Repository's
// format), in five 16-bucket hash tables. The process has one database, filled by every USB/IP server
// that is created; a later load adds nothing new and logs each class, subclass and protocol again as a
// duplicate.
#include <array>
#include <cstdint>
#include <cstdio>
#include <forward_list>
#include <mutex>
#include <optional>
#include <string>

namespace viewer::usb {

// Bucket of a 32-bit hash input: for each bit k from 31 down to 4 that is set, the bit three places lower
// is flipped; the low four bits are the bucket.
unsigned UsbIdsHash(uint32_t v);

class UsbIdsDatabase {
 public:
  static constexpr size_t kBuckets = 16;

  // 0 on success, else the open error (errno).
  int LoadUsbIds(const std::string& path);
  void ParseUsbIds(std::FILE* file);

  std::optional<std::string> FindVendorName(uint16_t vendor) const;
  std::optional<std::string> FindProductName(uint16_t vendor, uint16_t product) const;
  std::optional<std::string> FindClassName(uint8_t cls) const;
  std::optional<std::string> FindSubclassName(uint8_t cls, uint8_t subclass) const;
  std::optional<std::string> FindProtocolName(uint8_t cls, uint8_t subclass, uint8_t protocol) const;

  // 0 when added; -1, with nothing stored, when the key exists.
  int AddVendor(const std::string& name, uint16_t vendor);
  int AddProduct(const std::string& name, uint16_t vendor, uint16_t product);
  int AddClass(const std::string& name, uint8_t cls);
  int AddSubclass(const std::string& name, uint8_t cls, uint8_t subclass);
  int AddProtocol(const std::string& name, uint8_t cls, uint8_t subclass, uint8_t protocol);

  size_t vendor_count() const;
  size_t product_count() const;
  // Which bucket holds a key (for the bucket rule's tests): hash input as the tables use it.
  static unsigned VendorBucket(uint16_t v) { return UsbIdsHash(v); }
  static unsigned ProductBucket(uint16_t v, uint16_t p) { return UsbIdsHash(uint32_t{v} << 16 | p); }
  static unsigned ClassBucket(uint8_t c) { return UsbIdsHash(c); }

  // The process's database.
  static UsbIdsDatabase& Instance();

 private:
  struct Node {
    uint32_t key;  // all key fields packed, as hashed
    std::string name;
  };
  using Table = std::array<std::forward_list<Node>, kBuckets>;
  int Add(Table& t, uint32_t key, const std::string& name);
  std::optional<std::string> Find(const Table& t, uint32_t key) const;

  mutable std::mutex mu_;
  Table vendors_, products_, classes_, subclasses_, protocols_;
  size_t vendor_count_ = 0, product_count_ = 0;
};

}  // namespace viewer::usb
