#include "sincronie.hpp"

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> syncs{0};

using SyncCall = int (*)(int);

int forward(const char* name, int fd) {
  ++syncs;
  auto* real = reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name));
  return real(fd);
}

}  // namespace

// Defined in the program, so they stand in front of the C library's for every library loaded.
extern "C" int fsync(int fd) { return forward("fsync", fd); }
extern "C" int fdatasync(int fd) { return forward("fdatasync", fd); }

namespace qv::bench {

std::uint64_t syncs_so_far() { return syncs.load(); }

}  // namespace qv::bench
