// A function whose stub opens a library that does not exist.
extern "C" __attribute__((visibility("default"))) int zv_probe_gone() { return 9; }
