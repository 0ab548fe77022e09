#pragma once
// The process-wide record of how the viewer reached its host (1 direct LAN, 2 websocket relay), with
// the host address and port that the helper programs are given. Records are replaced by each route
// that succeeds but never destroyed: threads that fetched one earlier may still read it.
#include <array>
#include <cstdint>
#include <string>

namespace viewer {

inline constexpr int32_t kConnectionLan = 1;
inline constexpr int32_t kConnectionWebSocket = 2;
inline constexpr size_t kConnectionTextSize = 256;

class CConnection {
 public:
  virtual ~CConnection() = default;
  virtual int setConnectionType(int32_t type) = 0;
  virtual int32_t getConnectionType() = 0;
  // Two operations of the record's interface that no route uses; every record answers -1.
  virtual int32_t reservedOperationA() = 0;
  virtual int32_t reservedOperationB() = 0;

  // The current record; a relay record is made when there is none.
  static CConnection* getInstance();
  // The current record when it has this type, else a fresh record of the type.
  static CConnection* getInstanceForType(int32_t type);
  static int resetInstance();

  int setHostAndPort(const std::string& host, int32_t port);
  int setBestProxy(const std::string& proxy);
  // Both read the current record, whatever record they are called on.
  std::array<char, kConnectionTextSize> getHostAddress() const;
  int32_t getPort() const;
  std::string best_proxy() const;

 protected:
  CConnection() = default;

 private:
  std::array<char, kConnectionTextSize> host_{};
  std::array<char, kConnectionTextSize> best_proxy_{};
  int32_t port_ = 0;
};

class CWebSocketConnection final : public CConnection {
 public:
  int setConnectionType(int32_t type) override;
  int32_t getConnectionType() override;
  int32_t reservedOperationA() override { return -1; }
  int32_t reservedOperationB() override { return -1; }

 private:
  int32_t type_ = 0;
};

class ClanConnection final : public CConnection {
 public:
  int setConnectionType(int32_t type) override;
  int32_t getConnectionType() override;
  int32_t reservedOperationA() override { return -1; }
  int32_t reservedOperationB() override { return -1; }

 private:
  int32_t type_ = 0;
};

}  // namespace viewer
