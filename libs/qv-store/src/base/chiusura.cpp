#include "qv/store/base/chiusura.hpp"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

namespace qv::store {

namespace {

constexpr std::string_view kMarkSuffix = "-chiuso";
// The file's change time comes from the kernel's coarse clock, a few milliseconds a tick; a file
// system that keeps times in whole seconds would hold the close that long, and gets no mark.
constexpr auto kTickWaitLimit = std::chrono::milliseconds(50);
constexpr auto kTickPause = std::chrono::milliseconds(1);

std::optional<struct stat> stat_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Every change made to the file through the file system moves its change time, which no one can
// set back; a copy or a restore over it is another file.
std::string file_fingerprint(const struct stat& st) {
  return fmt::format("{} {} {} {}.{:09} {}.{:09}\n", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec,
                     st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

// A journal beside the file holds commits the file does not, or the undoing of one it half holds.
bool journal_beside(const std::string& store_path) {
  for (auto suffix : {"-wal", "-journal"}) {
    auto journal = stat_of(store_path + suffix);
    if (journal && journal->st_size > 0) return true;
  }
  return false;
}

bool tick_passed(const timespec& at) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec > at.tv_nsec);
}

}  // namespace

std::string clean_close_mark_path(std::string_view store_path) { return fmt::format("{}{}", store_path, kMarkSuffix); }

bool closed_cleanly(std::string_view store_path) {
  const std::string path(store_path);
  std::ifstream in(clean_close_mark_path(store_path), std::ios::binary);
  if (!in) return false;
  const std::string written(std::istreambuf_iterator<char>(in), {});
  if (journal_beside(path)) return false;
  auto st = stat_of(path);
  return st && file_fingerprint(*st) == written;
}

void forget_clean_close(std::string_view store_path) {
  std::error_code ec;
  std::filesystem::remove(clean_close_mark_path(store_path), ec);
}

// The close itself changed the file a moment ago: the mark is written once the clock has left
// that tick, so that any later change gives the file a change time the mark does not hold.
ChiusuraPulita::~ChiusuraPulita() {
  if (!store_path_ || journal_beside(*store_path_)) return;
  const auto deadline = std::chrono::steady_clock::now() + kTickWaitLimit;
  while (true) {
    auto st = stat_of(*store_path_);
    if (!st) return;
    if (tick_passed(st->st_ctim)) {
      std::ofstream(clean_close_mark_path(*store_path_), std::ios::binary | std::ios::trunc) << file_fingerprint(*st);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kTickPause);
  }
}

}  // namespace qv::store
