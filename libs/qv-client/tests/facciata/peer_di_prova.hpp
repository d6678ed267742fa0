#pragma once
// The independent peers the facade's tests compare with: a script or a node program, fed on
// standard input, read back from standard output.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "prova_client.hpp"

namespace qv::client::test {

inline std::string peer_answer(const std::string& command, const std::string& input) {
  TemporaryFolder tmp;
  const auto file = tmp.path / "input";
  {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "w"), std::fclose);
    if (!out) return {};
    std::fwrite(input.data(), 1, input.size(), out.get());
  }
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " < '" + file.string() + "'").c_str(), "r"), pclose);
  std::string answer;
  if (!pipe) return answer;
  char buffer[4096];
  while (auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) answer.append(buffer, n);
  return answer;
}

inline bool peer_exists(const std::string& path) { return !path.empty() && std::filesystem::exists(path); }

}  // namespace qv::client::test
