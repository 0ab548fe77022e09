// The process-wide connection-type record: which route the session took, and the host address and
// port the helper programs are given.
#include "viewer/ports/connection_type.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/unit/host/input/log_capture.h"

namespace {

using viewer::CConnection;

TEST(ConnectionTypeRecord, ARouteKeepsARecordOfItsTypeAndReplacesOneOfTheOther) {
  zvtest::LogCapture log;
  CConnection::resetInstance();
  // A reader before any route: a relay record with no host and no port.
  CConnection* first = CConnection::getInstance();
  EXPECT_EQ(first->getConnectionType(), viewer::kConnectionWebSocket);
  EXPECT_EQ(first->getHostAddress(), (std::array<char, viewer::kConnectionTextSize>{}));
  EXPECT_EQ(first->getPort(), 0);
  EXPECT_TRUE(log.Contains("ZAV : getInstance : returned NULL - in"));
  EXPECT_EQ(CConnection::getInstance(), first);

  struct Step {
    bool reset;
    int32_t type;
    bool same_record;  // as the current one before the step
  } steps[] = {
      {false, viewer::kConnectionWebSocket, true},  // a relay record asked for as a relay record
      {false, viewer::kConnectionLan, false},
      {false, viewer::kConnectionLan, true},
      {true, viewer::kConnectionLan, false},  // forgotten: a fresh one even of the same type
      {false, viewer::kConnectionWebSocket, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "reset " << s.reset << " type " << s.type);
    CConnection* before = CConnection::getInstance();
    if (s.reset) CConnection::resetInstance();
    CConnection* got = CConnection::getInstanceForType(s.type);
    EXPECT_EQ(got == before, s.same_record);
    EXPECT_EQ(CConnection::getInstance(), got);
    EXPECT_EQ(got->getConnectionType(), s.type);
  }
}

TEST(ConnectionTypeRecord, TheHostAndPortAreTheCurrentRecordsWhoeverIsAsked) {
  zvtest::LogCapture log;
  CConnection::resetInstance();
  CConnection* lan = CConnection::getInstanceForType(viewer::kConnectionLan);
  lan->setHostAndPort("", 6030);
  EXPECT_EQ(CConnection::getInstance()->getPort(), 6030);
  EXPECT_STREQ(CConnection::getInstance()->getHostAddress().data(), "");
  // Keeping the record says its type twice: the getter's line, then the setter's.
  const size_t before = log.Text().size();
  EXPECT_EQ(CConnection::getInstanceForType(viewer::kConnectionLan), lan);
  const std::string lines = log.Text().substr(before);
  const size_t got = lines.find("m_contype - return::1"), set = lines.find("m_contype:LAN:1");
  ASSERT_NE(got, std::string::npos) << lines;
  ASSERT_NE(set, std::string::npos) << lines;
  EXPECT_LT(got, set);

  CConnection::resetInstance();
  CConnection* relay = CConnection::getInstanceForType(viewer::kConnectionWebSocket);
  relay->setHostAndPort("relay.example", 443);
  // The old record lives on and still says what it was, but its host and port are the current one's.
  EXPECT_EQ(lan->getConnectionType(), viewer::kConnectionLan);
  EXPECT_EQ(lan->getPort(), 443);
  EXPECT_STREQ(lan->getHostAddress().data(), "relay.example");
  // A text longer than its field is cut to 255 characters.
  relay->setHostAndPort(std::string(300, 'h'), 1);
  EXPECT_EQ(std::string(relay->getHostAddress().data()), std::string(255, 'h'));
  CConnection::resetInstance();
}

}  // namespace
