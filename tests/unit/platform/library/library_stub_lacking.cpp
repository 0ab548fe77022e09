// A function whose stub opens the probe library, which lacks it.
extern "C" __attribute__((visibility("default"))) int zv_probe_lacking() { return 7; }
