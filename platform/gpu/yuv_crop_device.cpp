#include "platform/gpu/yuv_crop_device.h"

#include <mutex>

namespace gpu {
namespace {
std::mutex g_mu;
YuvCropDeviceFactory g_factory;
}  // namespace

void InstallYuvCropDeviceFactory(YuvCropDeviceFactory factory) {
  std::lock_guard lock(g_mu);
  g_factory = std::move(factory);
}

YuvCropDeviceFactory InstalledYuvCropDeviceFactory() {
  std::lock_guard lock(g_mu);
  return g_factory;
}

}  // namespace gpu
