#pragma once
// The session's side of the Android caption bar: what the bar reads of the session (protocol level,
// view-only mode, menu states, texts) and the keys it sends, and the bar itself, made for an Android
// host when the frame is created.
//
// Threads: made, used and destroyed on the frame's thread; it reads the session's shared facts and
// permissions (atomics) and asks the session object for the rest. Only the session object calls it.
#include <memory>

#include "viewer/windows/android_caption_bar.h"

namespace viewer {

class SessionPermissions;
class ZAVClientConnection;
struct SessionContext;

// The bar's height for this computer: 64 when a mode of the primary local monitor is wider than 1920
// or taller than 1080, else 32. Without a display system, 32.
int LocalCaptionBarHeight();

class SessionCaptionBar final : public ICaptionBarHost {
 public:
  // `ctx` and `permissions` are the session's and outlive the bar.
  SessionCaptionBar(ZAVClientConnection& session, const SessionContext& ctx, const SessionPermissions& permissions,
                    int height);
  AndroidCaptionBar& bar() { return *bar_; }

  // ICaptionBarHost
  int MinorVersion() override;
  int NegotiatedOs() override;
  bool IsInViewOnlyMode() override;
  void SendNavigationKey(uint32_t keysym, bool down) override;
  std::string LanguageText(int number) override;
  CaptionMenuFacts MenuFacts() override;

 private:
  ZAVClientConnection& s_;
  const SessionContext& ctx_;
  const SessionPermissions& permissions_;
  std::unique_ptr<AndroidCaptionBar> bar_;
};

}  // namespace viewer
