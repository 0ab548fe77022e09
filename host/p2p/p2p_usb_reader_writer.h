#pragma once
// What the channels' readers and writers use (the listener, the senders, the USB and stylus code).
#include <cstdint>

namespace host {

class IP2PUsbReaderWriter {
 public:
  virtual bool ReadFromChannel(int64_t length, int channel) = 0;                                     // 0
  virtual int32_t WriteToChannel(const uint8_t* data, int64_t length, uint8_t type, int channel) = 0;  // 1
  virtual int32_t WriteByteToChannel(uint8_t byte, int channel) = 0;                                 // 2
  virtual const uint8_t* GetLastReadData(int channel) = 0;                                           // 3
  virtual int64_t GetLastReadLength(int channel) = 0;                                                // 4
  virtual int32_t WriteRawToChannel(const uint8_t* data, int64_t length, int channel) = 0;           // 5

 protected:
  ~IP2PUsbReaderWriter() = default;
};

}  // namespace host
