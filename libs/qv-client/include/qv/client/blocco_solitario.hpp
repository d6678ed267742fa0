#pragma once
// An exclusive lock on a file of its own, for work that one process of this user at a time
// may do; the file goes with the lock.

#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "qv/store/base/error.hpp"

namespace qv::client {

class BloccoSolitario {
 public:
  BloccoSolitario(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~BloccoSolitario();
  BloccoSolitario(BloccoSolitario&& o) noexcept : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)) {}
  BloccoSolitario& operator=(BloccoSolitario&&) = delete;

 private:
  std::filesystem::path path_;
  int fd_;
};

// Without waiting; none while another holder, in this process or another, has the file.
[[nodiscard]] std::expected<std::optional<BloccoSolitario>, store::StoreError> try_lock_alone(
    const std::filesystem::path& path);

}  // namespace qv::client
