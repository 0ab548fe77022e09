// Libraries the stub tests link through generated stubs: functions whose arguments travel in every
// way the calling convention has (integer and vector registers, the stack, a varargs count).
#include <cstdarg>

extern "C" {

__attribute__((visibility("default"))) int zv_probe_add(int a, int b) { return a + b; }

__attribute__((visibility("default"))) double zv_probe_mix(double x, int n, float y) { return x * n + y; }

// Doubles after the count: the caller says in %al how many vector registers it used.
__attribute__((visibility("default"))) double zv_probe_sum(int n, ...) {
  va_list args;
  va_start(args, n);
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += va_arg(args, double);
  va_end(args);
  return sum;
}

// The seventh and eighth arguments come on the stack.
__attribute__((visibility("default"))) long zv_probe_weigh(long a, long b, long c, long d, long e, long f, long g,
                                                           long h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

}  // extern "C"
