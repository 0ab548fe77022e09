#pragma once
// The notifications by which the message handler, the websocket channel, the peer-to-peer sessions,
// the USB code and the monitor windows report to the session. Declared in table order; callers hold a
// pointer to this base. Every operation may be called from any session thread.
#include "viewer/ports/render_types.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/protocol/channel.h"
#include "common/protocol/records.h"

struct AVFrame;

namespace ui {
struct HCURSOR__;
}

namespace viewer {

struct DecodeOptions;

// Stream parameters of message 62 in the order the player takes them: p6, p7, p0, p1, p3, p2, p5, p4.
struct StreamParameters {
  int32_t width = 0;
  int32_t height = 0;
  std::array<int32_t, 8> p{};
  bool operator==(const StreamParameters&) const = default;
};

// One audio or video packet for the player: the packet record and the data it owns.
struct MediaPacket {
  protocol::MediaPacketRecord record;
  protocol::Bytes data;
};

// Decoder kinds of IsDecoderEnabled / UpdateDecodeType.
inline constexpr int32_t kDecoderFFmpeg = 0;
inline constexpr int32_t kDecoderIntel = 1;

class IOnScreenUpdate {
 public:
  virtual void SetChannelPairInfo(const std::string& pair_info, int32_t channel) = 0;            // 0
  virtual void OnWebSocketClose(int32_t channel_kind) = 0;                                       // 1
  virtual bool SendViewerPairInfoToHost(int32_t channel) = 0;                                    // 2
  virtual void SendQualityOverP2P(char quality) = 0;                                             // 3
  virtual void OnDraggedPathsReceived() = 0;                                                     // 4
  virtual void UpdateVideoBitmap(const uint8_t* bgra, size_t bytes, int32_t line_size, bool invalidate) = 0;  // 5
  virtual void OnDisconnect() = 0;                                                               // 6
  virtual bool IsContentCopyPasteAllowed() = 0;                                                  // 7
  virtual bool GetClipboardPermission(int32_t kind, bool viewer_to_host) = 0;                    // 8
  virtual void CleanupSoundChannel() = 0;                                                        // 9
  virtual bool RenderFrame(AVFrame* frame, size_t bytes, bool flag) = 0;                         // 10
  // A BGRA picture of the video size through the renderer (the GDI bitmap takes it too).
  virtual bool RenderImageUsingDirectX_2(const uint8_t* bgra, size_t bytes) = 0;                 // 11
  virtual bool IsExtendedFrameHeader() = 0;                                                      // 12
  virtual void GetRemoteScreenSize(int32_t& width, int32_t& height) = 0;                         // 13
  virtual bool GetSizeWhileMinimized(int32_t& width, int32_t& height) = 0;                       // 14
  virtual bool IsHardwareRendering() = 0;                                                        // 15
  virtual bool RenderToAllMonitorWindows(AVFrame* frame) = 0;                                    // 16
  virtual void CreateMultipleWindowThread() = 0;                                                 // 17
  virtual int32_t GetRenderType() = 0;                                                           // 18
  virtual bool IsDecoderEnabled(int32_t decoder) = 0;                                            // 19
  virtual void UpdateDecodeType(int32_t decoder, bool state) = 0;                                // 20
  // 0 decoded, 1 other failure, 2 more data needed, 3 decoder reset, 4 decoder could not start.
  virtual int32_t DecodeWithIntel(const uint8_t* data, size_t size, int32_t& width, int32_t& height) = 0;  // 21
  virtual void ReinitializeDecoders(int32_t width, int32_t height, int32_t profile, bool force) = 0;       // 22
  virtual void InitializeDecoders(int32_t width, int32_t height) = 0;                            // 23
  // Each picture the Intel decoder delivers, with the options it was given for the frame.
  virtual void CopyIntelFrame(const AVFrame* frame, const DecodeOptions& options) = 0;            // 24
  virtual void SignalRenderThread() = 0;                                                         // 25
  virtual bool IsScreenshotRequested() = 0;                                                      // 26
  virtual void SaveScreenshot(int32_t kind) = 0;                                                 // 27
  // Every decoded picture while a recording runs (the writer keeps the newest).
  virtual void CopyDataForRecording(const AVFrame&) {}
  virtual bool IsOriginalView() = 0;                                                             // 28
  virtual void SwitchMonitorIfStarted() = 0;                                                     // 29
  virtual bool IsViewOnlyPolicy() = 0;                                                           // 30
  // The table asks IsHardwareRendering a second time here; the answer is the same.
  virtual bool IsHardwareRenderingActive() = 0;                                                  // 31
  virtual void CloseAllExesAndExit() = 0;                                                        // 32
  virtual void OnMonitorUpdate() = 0;                                                            // 33
  virtual void OnMonitorChanged(int32_t width, int32_t height) = 0;                              // 34
  virtual void OnMonitorChangedForMulti(int32_t width, int32_t height) = 0;                      // 35
  virtual void ClearMonitorSwitchInProgress() = 0;                                               // 36
  virtual void UpdateLegacyMonitorMenu() = 0;                                                    // 37
  virtual void UpdateMonitorResolutionList(int32_t monitor, int32_t count) = 0;                   // 38
  // true: waits at most 10000 ms for the monitor-menu lock (false on time-out); false: releases it.
  virtual bool LockMonitorMenu(bool lock) = 0;                                                   // 39
  virtual int32_t SendQualityMessage(char quality) = 0;                                          // 40
  virtual void StopConnectingAnimation() = 0;                                                    // 41
  virtual void SendIdMessageToPipe(int32_t code, const std::string& text) = 0;                   // 42
  virtual void SendIdMessageToPipeDirect(int32_t code, const std::string& text) = 0;             // 43
  virtual bool IsDropPending() = 0;                                                              // 44
  virtual void SignalHealthDataCloseEvent() = 0;                                                 // 45
  virtual int32_t GetProtocolLevel() = 0;                                                        // 46
  virtual void EnableSwitchMonitorMenu() = 0;                                                    // 47
  virtual void ParseResolutionList(const std::string& text, int32_t monitor_count) = 0;          // 48
  virtual void SetMultiMonitorHost(int32_t monitor_count) = 0;                                   // 49
  virtual bool IsSoundResumed() = 0;                                                             // 50
  virtual bool IsSoundChannelEstablished() = 0;                                                  // 51
  virtual bool IsAudioVideoCodecInitialized() = 0;                                               // 52
  virtual void DeleteMonitorWindowObjects() = 0;                                                 // 53
  virtual int32_t DecrementChannelCount() = 0;                                                   // 54
  virtual void SetRenderType(int32_t type) = 0;                                                  // 55
  virtual void SetMicOption(bool enabled) = 0;                                                   // 56
  virtual void OnVideoFlowing() = 0;                                                             // 57
  virtual void OnHostRecordingStatus(bool recording) = 0;                                        // 58
  virtual int32_t GetHostOSDetailNumber() = 0;                                                   // 59
  virtual bool InitializeAudioCodecSession() = 0;                                                // 60
  virtual void QueueAudioPacket(MediaPacket packet) = 0;                                         // 61
  // valid false returns to the default cursor; the session owns a cursor handed to it.
  virtual void SetRemoteCursorShape(bool valid, ui::HCURSOR__* cursor) = 0;                      // 62
  // Keeps the host's session id (message 131) in the settings file.
  virtual void GetIniPath(const std::string& session_id) = 0;                                    // 63
  virtual bool IsUSBOptionFlag() = 0;                                                            // 64
  virtual void OnBlankHostScreenState(int32_t state) = 0;                                        // 65
  virtual void SetMouseConnected(bool connected) = 0;                                            // 66
  virtual void OnVideoFrameHandled() = 0;                                                        // 67
  virtual std::string FormatResolutionRequest(int32_t width, int32_t height) = 0;                // 68
  virtual void SendSystemLockStatusAndUsernameToSuite(bool locked, bool allow_windows_auth,
                                                      const std::string& user) = 0;             // 69
  virtual void SendLauncherCode2027() = 0;                                                       // 70
  virtual bool IsInstantOrNonDesktopHost() = 0;                                                  // 71
  virtual void UpdateMonitorChangeInfoToIni(int32_t monitor, const std::string& entry) = 0;      // 72
  virtual void SetMonitorNames(const std::vector<std::string>& names) = 0;                       // 73
  virtual void StartFileTransferLaunchThread(int32_t allowed) = 0;                               // 74
  virtual void UpdateAdminPopup(int32_t state) = 0;                                              // 75
  virtual bool IsAdminPopupPending() = 0;                                                        // 76
  virtual void ShowSoundAllowDenyPopup() = 0;                                                    // 77
  virtual void InitializeAudioVideoCodec(const StreamParameters& params) = 0;                    // 78
  virtual void ReinitializeAudioVideoCodec(const StreamParameters& params) = 0;                  // 79
  virtual void QueueVideoPacket(MediaPacket packet) = 0;                                         // 80
  virtual bool IsPlayerInitialized() = 0;                                                        // 81
  virtual void SetPlayerTimestamp(int32_t value) = 0;                                            // 82
  virtual void SetPlayerSyncFlag(bool sync) = 0;                                                 // 83
  virtual bool GetPlayerState() = 0;                                                             // 84
  virtual void SetPlayerState(bool state) = 0;                                                   // 85
  virtual void OnBlockRemoteInputState(bool blocked) = 0;                                        // 86
  virtual void OnBlankHostScreenMenuState(bool blank) = 0;                                       // 87
  virtual void OnLockOnSessionEndState(uint8_t state) = 0;                                       // 88
  virtual void SetRDPMenuItem(std::vector<std::string> entries) = 0;                             // 89
  virtual void OnRDPSessionInactive() = 0;                                                       // 90
  virtual void ClosePopupWindow() = 0;                                                           // 91
  virtual void OnFirstframeReceived() = 0;                                                       // 92
  virtual void ApplyRemoteCursorPolicy() = 0;                                                    // 93
  virtual void SetAdminPopupFlag(bool flag) = 0;                                                 // 94
  virtual void UpdateFrameRate(int32_t frames_per_second) = 0;                                   // 95
  virtual void SentViewerPairInfoIfNotSent() = 0;                                                // 96
  virtual bool IsHEVCProfile() = 0;                                                              // 97
  virtual void SetDecodeProfileType(int32_t profile) = 0;                                        // 98
  virtual void OnVHCEInstallationDone() = 0;                                                     // 99
  virtual int GetUSBSocket() = 0;                                                                // 100
  virtual void SetRedirectUSBOption(bool enabled) = 0;                                           // 101
  virtual void DoUnbindAndBindDevice() = 0;                                                      // 102
  virtual void OnUSBChannelClosed() = 0;                                                         // 103
  virtual void SetConnectionErrorReason(std::string reason, std::string code) = 0;               // 104
  virtual int32_t GetSelectedResolutionWidth() = 0;                                              // 105
  virtual int32_t GetSelectedResolutionHeight() = 0;                                             // 106
  virtual void DeleteAllMonitorWindows() = 0;                                                    // 107
  virtual void ApplyPendingViewChange() = 0;                                                     // 108
  virtual void SelectHostResolution() = 0;                                                       // 109

 protected:
  ~IOnScreenUpdate() = default;
};

// Channel kinds reported to OnWebSocketClose.
inline constexpr int32_t kChannelMain = 0;
inline constexpr int32_t kChannelBroker = 2;
inline constexpr int32_t kChannelSound = 3;
inline constexpr int32_t kChannelUsb = 4;
inline constexpr int32_t kChannelStylus = 5;

}  // namespace viewer
