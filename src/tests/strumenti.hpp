/*
 * Gives a test a folder of its own under the system's temporary directory and helpers that read
 * and write whole files as bytes or text. A folder lives as long as its object, so that object
 * must outlive whatever still uses the files.
 */
#pragma once
// A scratch folder for one test's files, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qv/crypto/bytes.hpp"

namespace qv::desktop::test {

class Cartella {
 public:
  Cartella() {
    std::string modello = (std::filesystem::temp_directory_path() / "morvane-desktop-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the template has to be a writable string.
    path_ = mkdtemp(modello.data());
  }
  ~Cartella() { std::filesystem::remove_all(path_); }
  Cartella(const Cartella&) = delete;
  Cartella& operator=(const Cartella&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, ByteView bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_text(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  return std::string(as_text(bytes));
}

}  // namespace qv::desktop::test
