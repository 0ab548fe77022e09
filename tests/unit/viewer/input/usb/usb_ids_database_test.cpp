#include "viewer/input/usb/usb_ids_database.h"

#include <gtest/gtest.h>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"

namespace viewer::usb {
namespace {

constexpr const char* kSystemIds = "/usr/share/misc/usb.ids";

TEST(UsbIdsDatabase, BucketsFollowTheBitFoldingRule) {
  EXPECT_EQ(UsbIdsDatabase::VendorBucket(0x046D), 3u);
  EXPECT_EQ(UsbIdsDatabase::VendorBucket(0x8087), 13u);
  EXPECT_EQ(UsbIdsDatabase::ClassBucket(3), 3u);
  EXPECT_EQ(UsbIdsDatabase::ProductBucket(0x046D, 0xC52B), 3u);
}

TEST(UsbIdsDatabase, DebianListLoadsWhole) {
  if (!zvtest::HaveProgram("python3")) GTEST_SKIP();
  zvtest::TempDir dir;
  UsbLogCapture log(dir.File("usb.txt"));
  UsbIdsDatabase db;
  if (db.LoadUsbIds(kSystemIds) != 0) GTEST_SKIP() << "usb.ids is not installed";
  // Counted apart from the parser: vendor lines and the product lines under them, up to the first
  // section that is not a vendor list.
  const auto counted = zvtest::RunCommand({"python3", "-c", R"(
import re
vendors = set(); products = set(); vendor = None
for raw in open('/usr/share/misc/usb.ids', encoding='latin-1'):
    line = raw.rstrip('\r\n')
    m = re.match(r'^([0-9a-fA-F]{4})\s+\S', line)
    if m:
        vendor = int(m.group(1), 16); vendors.add(vendor); continue
    m = re.match(r'^\t([0-9a-fA-F]{4})\s+\S', line)
    if m and vendor is not None:
        products.add((vendor, int(m.group(1), 16))); continue
    if line and not line.startswith('\t') and not line.startswith('#'):
        vendor = None
print(len(vendors), len(products))
)"});
  ASSERT_EQ(counted.exit_code, 0);
  EXPECT_EQ(counted.out, std::to_string(db.vendor_count()) + " " + std::to_string(db.product_count()) + "\n");
  EXPECT_EQ(db.FindVendorName(0x046D).value_or(""), "Logitech, Inc.");
  EXPECT_EQ(db.FindProductName(0x046D, 0xC52B).value_or(""), "Unifying Receiver");
  EXPECT_EQ(db.FindVendorName(0x8087).value_or(""), "Intel Corp.");
  EXPECT_EQ(db.FindClassName(3).value_or(""), "Human Interface Device");
  EXPECT_EQ(db.FindSubclassName(3, 1).value_or(""), "Boot Interface Subclass");
  EXPECT_EQ(db.FindProtocolName(3, 1, 2).value_or(""), "Mouse");
  EXPECT_FALSE(db.FindProductName(0x046D, 0xFFFE));
}

TEST(UsbIdsDatabase, MalformedLinesAndReloadLogAsExpected) {
  zvtest::TempDir dir;
  UsbLogCapture log(dir.File("usb.txt"));
  UsbIdsDatabase db;
  const std::string cases = std::string(ZV_USB_FIXTURES) + "/usb_ids_cases.ids";
  ASSERT_EQ(db.LoadUsbIds(cases), 0);
  const std::string first = log.Text();
  for (const char* line : {
           "USB : err: Protocol spec without prior Class and Subclass spec at line 5\r\n",
           "USB : Invalid vendor spec at line 6\r\n",
           "USB : Invalid product/subclass spec at line 7\r\n",
           "USB : err: Unknown line at line 18\r\n",
       })
    EXPECT_NE(first.find(line), std::string::npos) << line << "in\n" << first;
  // Tab lines inside the usage-table and language sections are skipped without a word.
  EXPECT_EQ(first.find("line 12"), std::string::npos) << first;
  EXPECT_EQ(first.find("line 14"), std::string::npos) << first;
  // Terminal and controller lines are skipped whatever blank follows their word.
  EXPECT_EQ(first.find("line 19"), std::string::npos) << first;
  EXPECT_EQ(first.find("line 20"), std::string::npos) << first;
  EXPECT_EQ(db.FindProductName(0x046D, 0xC52B).value_or(""), "Unifying Receiver");
  EXPECT_EQ(db.FindProtocolName(9, 0, 1).value_or(""), "Single TT");  // CR LF lines read the same
  EXPECT_EQ(db.FindSubclassName(1, 2), std::nullopt);

  const size_t vendors = db.vendor_count(), products = db.product_count();
  ASSERT_EQ(db.LoadUsbIds(cases), 0);
  EXPECT_EQ(db.vendor_count(), vendors);
  EXPECT_EQ(db.product_count(), products);
  const std::string both = log.Text();
  const std::string second = both.substr(first.size());
  for (const char* line : {
           "USB : Duplicate class spec at line 8 class 0003 Human Interface Device\r\n",
           "USB : err: Duplicate subclass spec at line 9 class 03:01 Boot Interface Subclass\r\n",
           "USB : Duplicate protocol spec at line 10 class 03:01:02 Mouse\r\n",
           "USB : Duplicate class spec at line 15 class 0009 Hub\r\n",
           "USB : err: Duplicate subclass spec at line 16 class 09:00 Unused\r\n",
           "USB : Duplicate protocol spec at line 17 class 09:00:01 Single TT\r\n",
       })
    EXPECT_NE(second.find(line), std::string::npos) << line << "in\n" << second;
  EXPECT_EQ(log.Count("Duplicate"), 6u) << "vendors and products are not logged as duplicates";

  ASSERT_EQ(db.LoadUsbIds(std::string(ZV_USB_FIXTURES) + "/usb_ids_orphan.ids"), 0);
  EXPECT_NE(log.Text().find("USB : err: Product/Subclass spec without prior Vendor/Class spec at line 1\r\n"),
            std::string::npos);
  EXPECT_NE(db.LoadUsbIds(dir.File("missing.ids")), 0);
}

}  // namespace
}  // namespace viewer::usb
