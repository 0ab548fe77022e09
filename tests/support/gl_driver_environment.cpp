// A source of each test program that runs GL: under AddressSanitizer, Mesa's driver stays loaded until
// the leak check at exit (see gl_driver_pin.h), so the rest of the program is leak-checked too.
#include <gtest/gtest.h>

#include "tests/support/gl_driver_pin.h"

#ifdef __SANITIZE_ADDRESS__
namespace {

class GlDriverPinEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { zvtest::PinGlDriver(); }
};

[[maybe_unused]] ::testing::Environment* const kPin = ::testing::AddGlobalTestEnvironment(new GlDriverPinEnvironment);

}  // namespace
#endif
