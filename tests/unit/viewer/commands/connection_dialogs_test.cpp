// The texts of the session's small dialogs: durations, titles, routes and the time-out question.
#include <gtest/gtest.h>

#include "viewer/app/language_library.h"
#include "viewer/commands/session_timeout_dlg.h"
#include "viewer/commands/zav_connection_type_dlg.h"

namespace viewer {
namespace {

TEST(ConnectionInfoTexts, DurationFormat) {
  const std::pair<double, const char*> cases[] = {{0, "00:00:00"},         {7, "00:00:07"},
                                                  {59.5, "00:00:59"},      {60.5, "00:01:00"},
                                                  {750, "00:12:30"},       {3599.9, "00:59:59"},
                                                  {3725, "01:02:05"},      {3723.99, "01:02:03"},
                                                  {360000, "100:00:00"},   {443045, "123:04:05"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ZAVConnectionTypeDlg::FormatDuration(seconds), text) << seconds;
}

TEST(ConnectionInfoTexts, TitleTakesOneSubstitutionAndIsCutOnACharacter) {
  const std::string euro = "\xE2\x82\xAC";        // 1 UTF-16 unit, 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";    // 2 UTF-16 units, 4 bytes
  struct Case {
    const char* name;
    std::string text124, title, expect;
  };
  const Case cases[] = {
      {"library text", "%s - Verbindungsdetails", "Office", "Office - Verbindungsdetails"},
      {"missing text: English", "", "Office", "Office - Connection Details"},
      {"two %s: English", "%s %s", "Office", "Office - Connection Details"},
      {"no %s: English", "Details", "Office", "Office - Connection Details"},
      {"a printf directive is only text", "%d %s %n", "A%sB", "%d A%sB %n"},
      {"long title cut at 149 units", "%s", std::string(200, 'x'), std::string(149, 'x')},
      {"never inside a character", "%s", std::string(148, 'x') + euro + euro, std::string(148, 'x') + euro},
      {"nor inside a surrogate pair", "%s", std::string(148, 'x') + clef, std::string(148, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(ZAVConnectionTypeDlg::Title(c.text124, c.title), c.expect) << c.name;
}

TEST(ConnectionInfoTexts, RouteTexts) {
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("UDP CONNECTION"), "UDP Connection");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("TCP CONNECTION"), "TCP Connection");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("LAN CONNECTION"), "LAN Connection");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("RELAY"), "");
  // A language library's texts: each route its own number.
  GetUiTextTable().Set(125, u"UDP-Verbindung");
  GetUiTextTable().Set(112, u"TCP-Verbindung");
  GetUiTextTable().Set(113, u"LAN-Verbindung");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("UDP CONNECTION"), "UDP-Verbindung");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("TCP CONNECTION"), "TCP-Verbindung");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("LAN CONNECTION"), "LAN-Verbindung");
  EXPECT_EQ(ZAVConnectionTypeDlg::RouteText("RELAY"), "");
  GetUiTextTable().Clear();
}

TEST(SessionTimeoutTexts, HostNameIsAValueNotAFormat) {
  EXPECT_EQ(SessionTimeoutDlg::Question("50% box %s"),
            "Remote session to computer '50% box %s' is about to time-out.\n\nWould you like to continue the session?");
  const std::string q = SessionTimeoutDlg::Question(std::string(600, 'h'));
  EXPECT_EQ(q.size(), 511u);
}

}  // namespace
}  // namespace viewer
