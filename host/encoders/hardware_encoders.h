#pragma once
// The hardware encoders as the encoding object sees them. The Intel, AMD and NVIDIA encoders proper
// are built elsewhere; until they are, the factories below hand out encoders that report that they
// cannot start, and the encoder choice falls back to software encoding.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class IVideoEncodingCommunicator;

struct EncodedPacket {
  std::vector<uint8_t> data;
  int64_t pts = 0;
};

class IntelEnoderInterface {
 public:
  virtual ~IntelEnoderInterface() = default;
  virtual void StartThreads(IVideoEncodingCommunicator* communicator) = 0;
  virtual void SetEnableSW(bool enable) = 0;
  virtual bool GetEnableSW() const = 0;
  // Opens the encoder session; false when it cannot be created.
  virtual bool InitSession() = 0;
  // 0 on success; any other value is a failure.
  virtual int InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapters_used,
                          bool show_remote_cursor, bool debug_log, int connection_type, bool reinitialise,
                          int offset_x, int offset_y) = 0;
  virtual void ReleaseCapture() = 0;
  virtual void FlushEncoder() = 0;
  virtual void CloseResources() = 0;
  // Starts one encode; the encoder calls NotifyFrameEncoded when it is done. Returns the last status.
  virtual int RunEncode() = 0;
  virtual int GetEncodeStatus() const = 0;
  // The output of the last encode; the caller takes the packets.
  virtual std::vector<EncodedPacket> TakeBitstream() = 0;
  virtual bool IsFrameSkipped() const = 0;
  virtual void ForceKeyFrame() = 0;
};

class NvEncoder {
 public:
  virtual ~NvEncoder() = default;
  virtual void StartThreads(IVideoEncodingCommunicator* communicator) = 0;
  // False when the encode library is missing or too old.
  virtual bool LoadNvEncApi() = 0;
  virtual int InitializeX(int monitor, const std::string& monitor_name, int width, int height, int* adapters_used,
                          bool show_remote_cursor, bool debug_log, int unused, bool reinitialise, int* out_record52,
                          int offset_x, int offset_y) = 0;
  virtual void DestroyEncoder() = 0;
  virtual void ReleaseDevice() = 0;
  virtual int RunEncode() = 0;
  virtual int GetEncodeStatus() const = 0;
  virtual std::vector<EncodedPacket> TakeBitstream() = 0;
  virtual bool IsFrameSkipped() const = 0;
  virtual void RequestKeyFrame() = 0;
  // Held by the encoder's threads while they work, and by callers around DestroyEncoder.
  std::mutex& encoder_mutex() { return encoder_mutex_; }
  // Held around ReleaseDevice.
  std::mutex& device_mutex() { return device_mutex_; }

 private:
  std::mutex encoder_mutex_;
  std::mutex device_mutex_;
};

class AmdEncoder {
 public:
  virtual ~AmdEncoder() = default;
  virtual void Terminate() = 0;
};

// Creates the encoder objects; the encoding object owns what it gets.
class IHardwareEncoderFactory {
 public:
  virtual ~IHardwareEncoderFactory() = default;
  virtual std::unique_ptr<IntelEnoderInterface> CreateIntelEncoder(bool vpp) = 0;
  virtual std::unique_ptr<NvEncoder> CreateNvEncoder() = 0;
  virtual std::unique_ptr<AmdEncoder> CreateAmdEncoder() = 0;
};

// Encoders of a machine without vendor runtimes: every one reports that it cannot start.
std::unique_ptr<IHardwareEncoderFactory> CreateUnavailableEncoderFactory();

}  // namespace host
