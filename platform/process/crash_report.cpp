#include "platform/process/crash_report.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/logger.h"

namespace platform::process {

namespace {

constexpr size_t kMaxFolder = 3072;
constexpr size_t kMaxAppType = 128;
constexpr size_t kStackSize = 64 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Everything the handler reads is prepared before the crash: it may not allocate or take locks.
char g_folder[kMaxFolder];
char g_app_type[kMaxAppType];
std::atomic<long> g_utc_offset_s{0};
std::atomic<bool> g_in_handler{false};

// A fixed-size text built without allocation.
class Text {
 public:
  void Add(const char* s) {
    while (*s && len_ < sizeof buf_) buf_[len_++] = *s++;
  }
  void AddDec(uint64_t v, int width = 0) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (n < width) tmp[n++] = '0';
    while (n > 0 && len_ < sizeof buf_) buf_[len_++] = tmp[--n];
  }
  void AddHex(uint64_t v) {
    Add("0x");
    for (int shift = 60; shift >= 0; shift -= 4) {
      if (len_ < sizeof buf_) buf_[len_++] = "0123456789abcdef"[(v >> shift) & 15];
    }
  }
  void Flush(int fd) {
    size_t off = 0;
    while (off < len_) {
      ssize_t n = ::write(fd, buf_ + off, len_ - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    len_ = 0;
  }
  const char* c_str() {
    buf_[std::min(len_, sizeof buf_ - 1)] = '\0';
    return buf_;
  }

 private:
  char buf_[kMaxFolder + 256];
  size_t len_ = 0;
};

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yy + (*m <= 2));
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

void AddRegisters(Text& t, const void* context) {
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  static const struct {
    const char* name;
    int index;
  } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
               {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
               {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
               {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  for (const auto& r : kRegs) {
    t.Add(r.name);
    t.Add(" = ");
    t.AddHex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]));
    t.Add("\n");
  }
#elif defined(__aarch64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  t.Add("pc = ");
  t.AddHex(uc->uc_mcontext.pc);
  t.Add("\nsp = ");
  t.AddHex(uc->uc_mcontext.sp);
  t.Add("\n");
  for (int i = 0; i < 31; ++i) {
    t.Add("x");
    t.AddDec(static_cast<uint64_t>(i));
    t.Add(" = ");
    t.AddHex(uc->uc_mcontext.regs[i]);
    t.Add("\n");
  }
#else
  (void)context;
  t.Add("registers: not recorded on this architecture\n");
#endif
}

void WriteCrashDump(int sig, const siginfo_t* info, void* context) {
  {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = static_cast<int64_t>(now.tv_sec) + g_utc_offset_s.load();
    int64_t days = local / 86400, secs = local % 86400;
    if (secs < 0) {
      secs += 86400;
      --days;
    }
    int year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    const uint64_t pid = static_cast<uint64_t>(::getpid());
    const uint64_t tid = static_cast<uint64_t>(::syscall(SYS_gettid));

    ::mkdir(g_folder, 0700);
    Text path;
    path.Add(g_folder);
    path.Add("/");
    path.Add(g_app_type);
    path.Add("-");
    path.AddDec(static_cast<uint64_t>(year), 4);
    path.AddDec(month, 2);
    path.AddDec(day, 2);
    path.Add("-");
    path.AddDec(static_cast<uint64_t>(secs / 3600), 2);
    path.AddDec(static_cast<uint64_t>(secs / 60 % 60), 2);
    path.AddDec(static_cast<uint64_t>(secs % 60), 2);
    path.Add("-");
    path.AddDec(pid);
    path.Add("-");
    path.AddDec(tid);
    path.Add(".dmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      Text t;
      t.Add("CRASH : Initiated MiniDump.\napp type: ");
      t.Add(g_app_type);
      t.Add("\nsignal: ");
      t.AddDec(static_cast<uint64_t>(sig));
      t.Add(" (");
      t.Add(SignalName(sig));
      t.Add(")\ncode: ");
      t.AddDec(static_cast<uint64_t>(static_cast<uint32_t>(info->si_code)));
      t.Add("\nfault address: ");
      t.AddHex(reinterpret_cast<uint64_t>(info->si_addr));
      t.Add("\npid: ");
      t.AddDec(pid);
      t.Add("\nthread: ");
      t.AddDec(tid);
      t.Add("\nregisters:\n");
      AddRegisters(t, context);
      t.Add("backtrace:\n");
      t.Flush(fd);
      void* frames[64];
      int n = ::backtrace(frames, 64);
      ::backtrace_symbols_fd(frames, n, fd);
      ::close(fd);
    }
  }
}

void CrashDumpFilter(int sig, siginfo_t* info, void* context) {
  // One report per process: a second fault while writing must not start another.
  if (!g_in_handler.exchange(true)) WriteCrashDump(sig, info, context);
  // Let the fault take its normal course: with the default action restored, a fault re-runs and ends
  // the process (with a core when allowed); a raised signal is delivered once we return.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  if (info->si_code <= 0) ::raise(sig);  // sent by kill/raise/abort: it will not recur by itself
}

bool CopyInto(char* dst, size_t cap, std::string_view src) {
  if (src.empty() || src.size() >= cap || src.find('\0') != std::string_view::npos) return false;
  std::memcpy(dst, src.data(), src.size());
  dst[src.size()] = '\0';
  return true;
}

}  // namespace

std::string CrashDumpFileName(std::string_view app_type, const std::tm& local, unsigned long pid, unsigned long tid) {
  char tail[96];
  std::snprintf(tail, sizeof tail, "-%04d%02d%02d-%02d%02d%02d-%lu-%lu.dmp", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, pid, tid);
  return std::string(app_type) + tail;
}

bool InstallCrashHandler(const std::string& dump_folder, std::string_view app_type, bool full_dump) {
  // App types name files: one of ours never holds a separator.
  if (app_type.find('/') != std::string_view::npos || !CopyInto(g_folder, kMaxFolder, dump_folder) ||
      !CopyInto(g_app_type, kMaxAppType, app_type)) {
    WriteLog(0, "CRASH : cannot install crash handler for %s in %s", std::string(app_type).c_str(),
             dump_folder.c_str());
    return false;
  }
  time_t now = ::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  g_utc_offset_s = local.tm_gmtoff;

  void* warm[2];
  ::backtrace(warm, 2);  // loads the unwinder now; it may allocate the first time

  static char* alt_stack = nullptr;
  if (!alt_stack) {
    alt_stack = static_cast<char*>(::operator new(kStackSize));  // lives as long as the process
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = kStackSize;
    if (::sigaltstack(&ss, nullptr) != 0) {
      WriteLog(0, "CRASH : sigaltstack failed : %d", errno);
      return false;
    }
  }
  struct sigaction sa{};
  sa.sa_sigaction = CrashDumpFilter;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);

  rlimit core{};
  if (::getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = full_dump ? core.rlim_max : 0;
    ::setrlimit(RLIMIT_CORE, &core);
  }
  if (full_dump) ::prctl(PR_SET_DUMPABLE, 1);
  return true;
}

void SetCrashHandlerAppType(std::string_view app_type) {
  if (app_type.find('/') == std::string_view::npos) CopyInto(g_app_type, kMaxAppType, app_type);
}

std::vector<std::string> SelectDumpsToDelete(std::vector<DumpFileEntry> entries, std::string_view app_type,
                                             size_t keep) {
  std::vector<DumpFileEntry> dumps;
  for (auto& e : entries) {
    std::string_view name = e.path;
    if (size_t slash = name.find_last_of('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (!e.is_directory && name.find(app_type) != std::string_view::npos) dumps.push_back(std::move(e));
  }
  std::sort(dumps.begin(), dumps.end(), [](const DumpFileEntry& a, const DumpFileEntry& b) {
    return a.time_ns != b.time_ns ? a.time_ns < b.time_ns : a.path < b.path;
  });
  std::vector<std::string> doomed;
  for (size_t i = 0; i + keep < dumps.size(); ++i) doomed.push_back(dumps[i].path);
  return doomed;
}

void PruneCrashReports(const std::string& dump_folder, std::string_view app_type, size_t keep) {
  ::mkdir(dump_folder.c_str(), 0700);
  DIR* dir = ::opendir(dump_folder.c_str());
  if (!dir) return;
  std::vector<DumpFileEntry> entries;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DumpFileEntry entry;
    entry.path = dump_folder + "/" + e->d_name;
    struct stat st{};
    if (::lstat(entry.path.c_str(), &st) != 0) continue;
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.time_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  for (const auto& path : SelectDumpsToDelete(std::move(entries), app_type, keep)) ::unlink(path.c_str());
}

}  // namespace platform::process
