#pragma once
// The syncs to disk this process has asked for (fsync and fdatasync, which SQLite's commits
// make): a program that links sincronie.cpp counts every one, the store's included.

#include <cstdint>

namespace qv::bench {

std::uint64_t syncs_so_far();

}  // namespace qv::bench
