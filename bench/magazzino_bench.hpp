#pragma once
// What the store benchmarks share: a temporary folder per run, a fixed root key, and results
// that must hold.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qv/store/base/store.hpp"

namespace qv::store::bench {

struct Folder {
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

inline SecretKey32 bench_key() {
  Key32 k;
  k.fill(7);
  return SecretKey32(k);
}

template <typename T>
T must(Result<T> r) {
  if (!r) std::abort();
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace qv::store::bench
