#pragma once
// Another local user account for tests of what one user of the machine can do to another's session:
// made with useradd under a name of the test's own (no home, no login) and removed with userdel when
// the object goes. Needs root; `available()` is false otherwise, and the test skips.
#include <sys/types.h>

#include <functional>
#include <string>

namespace zvtest {

class OtherUser {
 public:
  OtherUser();
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  bool available() const { return uid_ != static_cast<uid_t>(-1); }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs `body` in a forked child that has become this user; its exit code (`body`'s result), or -1
  // when the child could not change user or did not end normally.
  int RunAs(const std::function<int()>& body) const;

 private:
  std::string name_;
  uid_t uid_ = static_cast<uid_t>(-1);
  gid_t gid_ = static_cast<gid_t>(-1);
};

}  // namespace zvtest
