#pragma once
// Running the independent tools the tests compare with, and a scratch folder for their files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::regole::test {

// Standard output of a shell command.
inline std::string run_command(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

inline bool tool_exists(const std::string& path) { return !path.empty() && std::filesystem::exists(path); }

// The tools' inputs and outputs, as files in a temporary folder.
class ScratchFolder {
 public:
  const std::filesystem::path& path() const { return folder_.path; }
  std::filesystem::path write(const std::string& name, ByteView bytes) const {
    auto file = folder_.path / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  Bytes read(const std::string& name) const {
    std::ifstream in(folder_.path / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

 private:
  qv::test::TemporaryFolder folder_;
};

}  // namespace qv::regole::test
