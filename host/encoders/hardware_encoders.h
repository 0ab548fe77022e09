#pragma once
// The hardware encoders as the encoding object sees them. The Intel, AMD and NVIDIA encoders proper
// are built elsewhere; until they are, the factories below hand out encoders that report that they
// cannot start, and the encoder choice falls back to software encoding.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/event.h"
#include "host/capture/duplication_capture.h"

namespace host {

class IVideoEncodingCommunicator;

struct EncodedPacket {
  std::vector<uint8_t> data;
  int64_t pts = 0;
};

// The Intel Quick Sync encoders as the encoding object drives them from its grabber thread. The
// encoder captures by itself on two threads of its own (capture-and-scale, encode) and calls the
// communicator back. Protocol per frame: until IsFirstFrameDone, SetFrameCaptured(false), set
// GetCaptureScaleEvent and wait for OnIntelCaptureDone, then SetFirstFrameDone(true); after a skipped
// frame SetFrameSkipped(false), SetFrameCaptured(false), set GetCaptureScaleEvent; then RunEncode,
// wait for NotifyFrameEncoded and read GetEncodeStatus.
class IntelEnoderInterface {
 public:
  // Encode statuses beyond the Media SDK's own.
  static constexpr int kCaptureFailed = 13;       // capture should be initialised again
  static constexpr int kCaptureRecreated = 14;    // duplication lost and re-created; no frame
  static constexpr int kCaptureBlack = 15;        // ten black frames in a row: capture with BitBlt
  static constexpr int kNoFreeSurface = -4;

  // Wakes and joins both threads before the object goes.
  virtual ~IntelEnoderInterface() = default;
  // 0, -1 (duplication unusable), -2 (the encoder asked for BitBlt capture) or a negative Media SDK
  // status. The viewer size is used only by encoders that scale.
  virtual int InitializeX(int monitor, const std::string& monitor_name, int viewer_width, int viewer_height,
                          int* adapter_count, bool show_remote_cursor, bool debug_log, int connection_type,
                          bool unused, int offset_x, int offset_y) = 0;
  // Hands the cursor to the next capture and starts one encode; answers the previous encode's status.
  virtual int RunEncode(const CursorRecord* cursor) = 0;
  // Stops the threads' work and drains the encoder; MFX_ERR_MORE_DATA counts as 0.
  virtual int FlushEncoder() = 0;
  virtual void CloseResources() = 0;
  // Probes for a usable Media SDK implementation (always true with the software flag).
  virtual bool InitSession() = 0;
  virtual void ForceKeyFrame() = 0;
  // The next capture pass delivers a picture even when nothing on the screen changed.
  virtual void RequestRepeatFrame() {}
  // Message 127 during the session: the next capture draws the cursor into its picture, or stops.
  // An encoder without a capture of its own has no picture to draw into.
  virtual void SetDrawCursor(bool /*draw*/) {}
  // Stores the viewer's quality level (normalised) and asks for a new rate and a key frame.
  virtual void UpdateBitrate(int level) = 0;
  virtual void ReleaseCapture() = 0;
  virtual void StartThreads(IVideoEncodingCommunicator* communicator) = 0;
  // The last encoded frame as packets; the bitstream is empty afterwards.
  virtual std::vector<EncodedPacket> GetBitstream() = 0;
  // The capture of the last InitializeX (null before one); the grabber reads its failure count.
  virtual DuplicationCapture* GetCapture() = 0;
  virtual bool GetEnableSW() const = 0;
  virtual void SetEnableSW(bool enable) = 0;
  // One set starts one capture-and-scale step.
  virtual base::Event& GetCaptureScaleEvent() = 0;
  // One set starts one encode step (RunEncode sets it).
  virtual base::Event& GetEncodeEvent() = 0;
  virtual int GetEncodeStatus() const = 0;
  virtual int GetCaptureStatus() const = 0;
  virtual void SetFrameCaptured(bool captured) = 0;
  virtual bool IsFirstFrameDone() const = 0;
  virtual void SetFirstFrameDone(bool done) = 0;
  virtual bool IsFrameSkipped() const = 0;
  virtual void SetFrameSkipped(bool skipped) = 0;
  virtual uint64_t GetCaptureScaleFrameCount() const = 0;
  virtual uint64_t GetTotalCaptureTime() const = 0;
  virtual uint64_t GetEncodedFrameCount() const = 0;
  virtual uint64_t GetTotalEncodeTime() const = 0;
  virtual uint64_t GetTotalScaleTime() const = 0;
};

// The NVIDIA encoder as the grabber drives it: the same frame protocol as the Intel encoders, with
// the first capture reported through OnNvidiaCaptureDone, a skipped frame through IsFrameSkipped and
// the capture's status (0, 26 recapture, 27 initialise again) through GetEncodeStatus.
class NvEncoder {
 public:
  virtual ~NvEncoder() = default;
  virtual void StartThreads(IVideoEncodingCommunicator* communicator) = 0;
  // False when the encode library is missing or too old.
  virtual bool LoadNvEncApi() = 0;
  // 0; 20 no monitor or capture; 6 the size kept disagreeing (BitBlt requested); 8 the encoder could
  // not be made; 11 an exception while making an H.264 encoder; otherwise the session's status.
  virtual int InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapters_used,
                          bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor,
                          int* out_record, int offset_x, int offset_y) = 0;
  virtual void DestroyEncoder() = 0;
  virtual void ReleaseDevice() = 0;
  // Hands the cursor to the next capture and wakes the encode thread; answers the last capture status.
  virtual int RunEncode(const CursorRecord* cursor) = 0;
  // The status the last frame-done report carried.
  virtual int GetEncodeStatus() const = 0;
  virtual std::vector<EncodedPacket> GetBitstream() = 0;
  virtual bool IsFrameSkipped() const = 0;
  virtual void SetFrameSkipped(bool skipped) = 0;
  virtual bool IsFirstFrameDone() const = 0;
  virtual void SetFirstFrameDone(bool done) = 0;
  virtual void SetFrameReady(bool ready) = 0;
  // Wakes the capture thread for the next picture.
  virtual void SignalCapture() = 0;
  virtual int GetCaptureFailureCount() const = 0;
  virtual void ResetCaptureFailureCount() = 0;
  virtual void RequestKeyFrame() = 0;
  // The next capture pass delivers a picture even when nothing on the screen changed.
  virtual void RequestRepeatFrame() {}
  // The captured monitor changed: the next set-up reads and clears this.
  virtual void SetSwitchMonitor(bool /*changed*/) {}
  // The mode changed: the device is given up before the next set-up, which reads and clears this.
  virtual void SetResolutionChanged(bool /*changed*/) {}
  // The rate is fixed: a quality request only asks for a key frame.
  virtual void UpdateQuality(int level) = 0;
  // Held by the encode thread around one encode, and by DestroyEncoder's tear-down (callers of
  // DestroyEncoder must not hold it: it waits for the encode thread).
  std::mutex& encoder_mutex() { return encoder_mutex_; }
  // Held by the capture thread around one capture, and by callers around ReleaseDevice.
  std::mutex& device_mutex() { return device_mutex_; }

 private:
  std::mutex encoder_mutex_;
  std::mutex device_mutex_;
};

// The AMD encoder: no threads of its own; RunEncode captures, encodes and waits on the caller's
// thread, then reports frame done through the communicator it was made with.
class AmdEncoder {
 public:
  virtual ~AmdEncoder() = default;
  virtual bool InitAmfRuntime() = 0;
  // 0, or -1 when duplication or the encoder cannot be set up.
  virtual int InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapter_count,
                          bool show_remote_cursor, bool debug_log, int connection_type, bool switch_monitor,
                          int offset_x, int offset_y) = 0;
  // The frame's AMF result, or 1 when no picture could be captured; also kept as GetEncodeStatus.
  virtual int RunEncode(const CursorRecord* cursor) = 0;
  virtual int GetEncodeStatus() const = 0;
  virtual std::vector<EncodedPacket> GetBitstream() = 0;
  virtual void RequestKeyFrame() = 0;
  // The next capture delivers a picture even when nothing on the screen changed.
  virtual void RequestRepeatFrame() {}
  // Message 127 during the session: the next capture draws the cursor into its picture, or stops.
  virtual void SetDrawCursor(bool /*draw*/) {}
  virtual void UpdateQuality(int level) = 0;
  virtual int GetCaptureFailureCount() const = 0;
  virtual void ReleaseCapture() = 0;
  virtual void Terminate() = 0;
};

// Creates the encoder objects; the encoding object owns what it gets.
class IHardwareEncoderFactory {
 public:
  virtual ~IHardwareEncoderFactory() = default;
  virtual std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool vpp) = 0;
  virtual std::unique_ptr<NvEncoder> CreateNvEncoder() = 0;
  // The AMD encoder reports frame done to `communicator`.
  virtual std::unique_ptr<AmdEncoder> CreateAmdEncoder(IVideoEncodingCommunicator* communicator) = 0;
};

// Encoders of a machine without vendor runtimes: every one reports that it cannot start.
std::unique_ptr<IHardwareEncoderFactory> CreateUnavailableEncoderFactory();

}  // namespace host
