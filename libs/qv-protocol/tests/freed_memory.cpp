/*
 * Replaces the global new and delete so that a block is searched for the watched marker just
 * before it goes back to free(). The state is one set of globals, so one watch may be open at a
 * time, and memory given straight to free() is not seen.
 */
#include "freed_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qv::protocol::collaudo {
namespace {

std::atomic<bool> watching{false};
// A copy of its own: the watch must not allocate, nor point into what it watches.
char marker_copy[256];
std::string_view watched;
std::atomic<int> found{0};

void inspect(void* p) noexcept {
  if (!p || !watching.load(std::memory_order_relaxed)) return;
  // The usable size can exceed the size asked for, so the slack at the end is searched too.
  const std::size_t size = malloc_usable_size(p);
  if (size < watched.size()) return;
  if (memmem(p, size, watched.data(), watched.size())) found.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// A marker longer than 256 bytes is watched by its first 256. The flag is raised last, once the
// copy, the view and the count are ready.
FreedMemoryWatch::FreedMemoryWatch(std::string_view marker) {
  const std::size_t n = std::min(marker.size(), sizeof marker_copy);
  std::memcpy(marker_copy, marker.data(), n);
  watched = std::string_view(marker_copy, n);
  found = 0;
  watching = true;
}

FreedMemoryWatch::~FreedMemoryWatch() { watching = false; }

int FreedMemoryWatch::hits() const { return found.load(); }

}  // namespace qv::protocol::collaudo

// The replacements go to malloc and free, so the sanitizers still see matching pairs.
void* operator new(std::size_t n) {
  // malloc(0) may return null, which this form of new must not.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  // Must come before free(), while the contents can still be read.
  qv::protocol::collaudo::inspect(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
