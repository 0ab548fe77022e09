#pragma once
// A controller and a driver store in memory. The controller checks each plug-in record (its size,
// the device descriptor, the configuration descriptor's total length), assigns the lowest free port and
// then plays its script on the device's driver side: each step sends a request in host order and, when
// it expects one, reads the next reply and compares it byte for byte. Unplugging a port closes the
// driver side, as a device that is gone does.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/vhci.h"

namespace platform::usb {

class FakeVhciController final : public VhciController {
 public:
  struct Step {
    std::vector<uint8_t> request;         // a whole PDU in host order
    std::vector<uint8_t> expected_reply;  // empty: no reply is read for this step
  };

  explicit FakeVhciController(int ports = 8) : ports_(ports) {}
  ~FakeVhciController() override;

  void SetPresent(bool present);
  // Played after every plug-in, on that port's driver side.
  void SetScript(std::vector<Step> steps);
  // A script made for each plug-in from its record (it holds the device's devid and descriptors); it
  // takes the place of the fixed script.
  using ScriptMaker = std::function<std::vector<Step>(std::span<const uint8_t> record)>;
  void SetScriptMaker(ScriptMaker maker);
  // Told on the player's thread when a plug-in's script has ended: the port, the record, how many
  // steps there were and the mismatches ("" when every reply matched).
  using ScriptReport =
      std::function<void(int port, const std::vector<uint8_t>& record, size_t steps, const std::string& mismatches)>;
  void SetScriptReport(ScriptReport report);
  // Every port busy: the next plug-in finds none free.
  void FillPorts();

  std::unique_ptr<VhciDevice> Open(std::string& path) override;

  // What tests look at.
  std::vector<std::vector<uint8_t>> records() const;
  std::vector<int> plugged_ports() const;
  int opens() const;
  // Waits until a plug-in has come and its script has been played or has failed (limit in ms); the
  // mismatches found, "" when every reply matched.
  bool WaitScriptEnd(int64_t timeout_ms);
  std::string mismatches() const;

  // The requests of the handles it opens.
  int PlugIn(std::span<uint8_t> record, int& device_fd);
  int Unplug(int port);

 private:
  struct Port {
    int fd = -1;  // the fake's end of the driver side
    std::thread player;
  };
  void Play(int port, int fd, std::shared_ptr<const std::vector<Step>> steps, std::vector<uint8_t> record);
  void ClosePort(Port& p);

  const int ports_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool present_ = true;
  int opens_ = 0;
  ScriptMaker maker_;
  ScriptReport report_;
  std::shared_ptr<const std::vector<Step>> script_ = std::make_shared<std::vector<Step>>();  // shared, not copied, per plug-in
  std::vector<std::vector<uint8_t>> records_;
  std::map<int, Port> plugged_;
  bool script_started_ = false;
  bool script_running_ = false;
  std::string mismatches_;
};

class FakeDriverStore final : public DriverStore {
 public:
  DriverRow Row() const override;
  std::vector<std::string> Files() const override;
  bool DeviceExists(const DriverRow& row) override;
  int CopyPackage(const DriverRow& row, const std::string& inf_path) override;
  int CreateDevice(const DriverRow& row) override;

  // errno values the next copy and creation fail with; 0 succeeds.
  void FailCopy(int error) { copy_error_ = error; }
  void FailCreate(int error) { create_error_ = error; }
  void SetDeviceExists(bool exists) { exists_ = exists; }
  int copies() const { return copies_; }
  int creates() const { return creates_; }
  const std::string& copied_inf() const { return copied_inf_; }

 private:
  bool exists_ = false;
  int copy_error_ = 0, create_error_ = 0;
  int copies_ = 0, creates_ = 0;
  std::string copied_inf_;
};

}  // namespace platform::usb
