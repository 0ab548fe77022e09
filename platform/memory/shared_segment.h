#pragma once
// Attaching System V shared memory (the XShm images of the windows and of the capture).
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define ZV_SHARED_SEGMENT_FRESH_MAPPING 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_SHARED_SEGMENT_FRESH_MAPPING 1
#endif
#endif

namespace platform::memory {

// shmat(id, at, 0): the segment's address, or nullptr when it cannot be attached.
//
// ThreadSanitizer sees neither shmat nor shmdt: memory an earlier segment or library had at the same
// address keeps the record of who wrote it last, and the first paint of the new segment is reported as
// a race with an owner long gone. Under that tool the address is first taken by an ordinary mapping,
// which it does see and records as this thread's, and the segment is put over it.
inline void* AttachSharedSegment(int id, void* at = nullptr) {
#ifdef ZV_SHARED_SEGMENT_FRESH_MAPPING
  shmid_ds info{};
  if (shmctl(id, IPC_STAT, &info) != 0 || info.shm_segsz == 0) return nullptr;
  const size_t bytes = info.shm_segsz;
  void* room = mmap(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | (at ? MAP_FIXED_NOREPLACE : 0), -1, 0);
  if (room == MAP_FAILED) return nullptr;
  if (at && room != at) {
    munmap(room, bytes);
    return nullptr;
  }
  void* attached = shmat(id, room, SHM_REMAP);
  if (attached == reinterpret_cast<void*>(-1)) {
    munmap(room, bytes);
    return nullptr;
  }
  return attached;
#else
  void* attached = shmat(id, at, 0);
  return attached == reinterpret_cast<void*>(-1) ? nullptr : attached;
#endif
}

}  // namespace platform::memory
