#pragma once
// The host's screen resolutions as the session keeps them: the table from the host's screen
// description or a later resolution list, the older hosts' per-screen list, the toolbar's resolution
// lists made from them, the host's facts and what they allow, and the "enc" text that newer Windows
// hosts get in resolution requests.
//
// Threads: the route set-ups and the handler's listener thread set the tables; the frame's, the
// toolbar's and the monitor windows' threads read them and rebuild the lists. tables_mu_ guards both
// tables; the enc text is under ctx.text_mu with the
// session's other texts; the lists keep their own lock. The session object owns the part and forwards
// its resolution calls; its commands, menus and monitor windows read the facts and capabilities.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/commands/host_capabilities.h"
#include "viewer/commands/resolution_menu.h"

namespace viewer {

class ZAVClientConnection;
struct SessionContext;

class SessionHostResolutions {
 public:
  // `ctx` and `session` outlive the part.
  SessionHostResolutions(SessionContext& ctx, ZAVClientConnection& session) : ctx_(ctx), session_(session) {}
  SessionHostResolutions(const SessionHostResolutions&) = delete;
  SessionHostResolutions& operator=(const SessionHostResolutions&) = delete;

  // The host facts of this connection and what they allow.
  HostFacts GetHostFacts() const;
  HostCapabilities GetHostCapabilities() const;
  // The menu set-up's answer for this connection.
  // Whether the host has sent a resolution table yet.
  bool HasHostResolutionTable();

  void SetHostResolutionTable(std::vector<HostResolution> table);
  void SetPerScreenResolutionList(std::vector<HostResolution> list);
  std::vector<HostResolution> PerScreenResolutionList();
  // The host's resolution list text; the monitor count goes to the session first.
  void ParseResolutionList(const std::string& text, int32_t monitor_count);

  // The toolbar's lists: rebuilt for the current monitor, or emptied and rebuilt on a monitor change.
  void UpdateResolutionMenu();
  void UpdateMonitorResolutionList(int32_t monitor, int32_t count);
  std::vector<std::string> GetResolutionList() { return lists_.short_list(); }
  std::string GetCurrentResolution() { return lists_.current(); }
  std::vector<std::string> GetLongResolutionList() { return lists_.long_list(); }
  int32_t GetSelectedMonitor() { return lists_.selected_monitor(); }

  // The size the decode path crops to: the remote screen's, rounded down to even numbers.
  int32_t GetSelectedResolutionWidth() const;
  int32_t GetSelectedResolutionHeight() const;
  static std::string FormatResolutionRequest(int32_t width, int32_t height);
  void SelectHostResolution();

  void SetEncText(const std::string& enc);
  std::string EncText();

 private:
  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionResolutionLists lists_;
  std::mutex tables_mu_;
  std::vector<HostResolution> host_resolutions_;
  std::vector<HostResolution> per_screen_resolutions_;  // under tables_mu_
  std::string enc_text_;  // under ctx_.text_mu
};

}  // namespace viewer
