#pragma once
// Keeps the GL driver Mesa loads mapped until the process ends. Mesa's driver keeps a few small blocks
// for its whole life and is unloaded when the last EGL display is terminated, before LeakSanitizer's
// check at exit: its blocks then belong to no module and show as leaks of unknown origin. Pinned, its
// globals are still there when the check runs, and whatever it reports names the driver.
namespace zvtest {

// Loads the driver through a surfaceless EGL display and marks every driver module it brought in as
// never unloaded. Returns how many modules were pinned (0 where EGL or the driver is missing).
int PinGlDriver();

}  // namespace zvtest
