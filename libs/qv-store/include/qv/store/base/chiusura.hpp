#pragma once
// What a clean close leaves beside the store file: the file's identity, size and times once its
// last connection had closed. A start that finds the file as that close left it needs no walk of
// every page to know the file is whole; any other start makes that walk before writing. Damage
// met in a run leaves a mark of its own, so that a file whose pages read whole after it (a log cut
// under the run falls back to an older state) is still refused until another file takes its place.
// Both marks are read and written without following a link.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::store {

// The mark's file, beside the store's.
std::string clean_close_mark_path(std::string_view store_path);

// True when the store file is still as the clean close that wrote the mark left it. The mark
// stays: any write after it leaves a journal beside the file or moves the file's change time.
[[nodiscard]] bool closed_cleanly(std::string_view store_path);

// Removes the mark: the file is no longer known to be as a clean close left it.
void forget_clean_close(std::string_view store_path);

// The damage mark's file, beside the store's.
std::string damage_mark_path(std::string_view store_path);
// Removes the clean-close mark and marks the file, as it is now, as one a run found damaged.
void remember_damage(std::string_view store_path);
// True when the file is still the one a run found damaged; a mark of another file is removed.
[[nodiscard]] bool damage_remembered(std::string_view store_path);

// Held by an open store: once the store's connection has closed, writes the mark if the file has
// no journal beside it, that is when the close folded every commit into the file.
class ChiusuraPulita {
 public:
  ChiusuraPulita() = default;
  ChiusuraPulita(ChiusuraPulita&& other) noexcept : store_path_(std::exchange(other.store_path_, std::nullopt)) {}
  ChiusuraPulita& operator=(ChiusuraPulita&&) = delete;
  ~ChiusuraPulita();

  void arm(std::string store_path) { store_path_ = std::move(store_path); }
  void disarm() { store_path_.reset(); }
  bool armed() const { return store_path_.has_value(); }

 private:
  std::optional<std::string> store_path_;
};

}  // namespace qv::store
