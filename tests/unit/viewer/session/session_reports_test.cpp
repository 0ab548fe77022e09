// The loss report of the session's reports part on its own: what reaches the web service, the marks
// a failed report leaves for the next start, and the reason kept afterwards.
#include "viewer/session/session_reports.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/ini.h"
#include "tests/support/temp_dir.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/session_context.h"
#include "viewer/windows/session_window_host.h"

namespace {

class AnsweringWeb final : public viewer::IWebService {
 public:
  explicit AnsweringWeb(bool answer) : answer_(answer) {}
  bool ReportAppError(const std::string&, const viewer::AppErrorReport& report) override {
    std::lock_guard<std::mutex> lock(mu_);
    reports_.push_back(report);
    return answer_;
  }
  std::vector<viewer::AppErrorReport> reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }

 private:
  const bool answer_;
  std::mutex mu_;
  std::vector<viewer::AppErrorReport> reports_;
};

TEST(SessionReportsTest, TheLossReportFollowsThePendingCountTheVideoAndTheAnswer) {
  struct Case {
    const char* name;
    bool in_session;
    int pending;
    const char* code;
    const char* reason;
    bool answer;
    const char* description;  // nullptr: nothing sent
    const char* failed_flag;  // [RegSettings] DBEntryFailed afterwards
    const char* failed_message;
    const char* code_after;
  } cases[] = {
      {"in session, code 15", true, 5, "15", "DEFAULT_UNKNOWN_REASON_15", true, "Reconnection: In-session time", "0", "",
       "15"},
      {"in session, code 11", true, 2, "11", "HOST_DISCONNECTED_11", true, "Reconnection: In-session time", "0", "", "11"},
      {"in session, code 9", true, 5, "9", "VIEWER_WEBSOCKET_CLOSED_9", true, "VIEWER_WEBSOCKET_CLOSED_9", "0", "", "9"},
      {"not in session, code 15", false, 5, "15", "DEFAULT_UNKNOWN_REASON_15", true, "DEFAULT_UNKNOWN_REASON_15", "0", "",
       "15"},
      {"in session, undelivered", true, 5, "15", "DEFAULT_UNKNOWN_REASON_15", false, "Reconnection: In-session time", "1",
       "VIEWER_NETWORK_ISSUE_14", "14"},
      {"not in session, undelivered", false, 5, "12", "HOST_DATA_RECEIVE_TIMEOUT_20SEC_12", false,
       "HOST_DATA_RECEIVE_TIMEOUT_20SEC_12", "1", "HOST_DATA_RECEIVE_TIMEOUT_20SEC_12", "12"},
      {"nothing pending", true, 0, "9", "VIEWER_WEBSOCKET_CLOSED_9", true, nullptr, "<none>", "<none>", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    auto web = std::make_shared<AnsweringWeb>(c.answer);
    viewer::SessionEnvironment env;
    env.services.web = web;
    viewer::ToolBar bar;
    viewer::SessionWindowState state;
    viewer::SessionContext ctx(env, bar, state);
    ctx.facts.settings_path = dir.File("ZAVSettings.ini");
    ctx.facts.host_desc = "Office PC";
    ctx.reason_code = c.code;
    ctx.reason_text = c.reason;
    viewer::SessionReports reports(ctx);
    reports.SetReportPendingCount(c.pending);
    reports.SetInSession(c.in_session);

    reports.UpdateErrorCodeIntoDB();

    const auto sent = web->reports();
    if (!c.description) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(reports.report_pending_count(), c.pending);
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].description, c.description);
      EXPECT_EQ(sent[0].error_code, c.code);
      EXPECT_EQ(sent[0].host_id, "Office PC");
      EXPECT_EQ(sent[0].port, 443);
      EXPECT_EQ(reports.report_pending_count(), c.answer ? 0 : c.pending);
    }
    EXPECT_EQ(base::ReadIniString(ctx.facts.settings_path, "RegSettings", "DBEntryFailed", "<none>", 64), c.failed_flag);
    EXPECT_EQ(base::ReadIniString(ctx.facts.settings_path, "RegSettings", "DBEntryFailedMsg", "<none>", 64),
              c.failed_message);
    EXPECT_EQ(reports.reason_code(), c.code_after);

    // A report sent once the video flowed spends the in-session mark: the next one gives its reason.
    if (c.description) {
      reports.SetReportPendingCount(1);
      reports.UpdateErrorCodeIntoDB();
      const auto again = web->reports();
      ASSERT_EQ(again.size(), 2u);
      EXPECT_EQ(again[1].description, reports.reason_text());
    }
  }
}

}  // namespace
