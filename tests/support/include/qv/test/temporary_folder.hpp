#pragma once
// A fresh folder for one test or benchmark run, removed with all it holds when its owner goes,
// so that runs never see each other's files and leave nothing behind.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qv::test {

struct TemporaryFolder {
  TemporaryFolder() : path(fresh()) {}
  // A destructor must not throw; what cannot be removed stays in the system's temporary space.
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path path;

 private:
  static std::filesystem::path fresh() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder from " + pattern);
    return pattern;
  }
};

}  // namespace qv::test
