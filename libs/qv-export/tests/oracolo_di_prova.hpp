#pragma once
// The independent reader as the tests run it: Debian's interpreter with cbor2, argon2 and nacl
// over archive files, each named with the purpose it must show and whether it is sealed.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace qv::esportazione::prova {

// Every "FILE:PURPOSE:SEALED" argument opened; what the reader printed, its exit status apart.
inline std::pair<int, std::string> run_oracle(std::string_view passphrase, const std::string& args) {
  const std::string command = std::string(QV_PYTHON) + " " + QV_EXPORT_TESTS + "/oracolo.py '" +
                              std::string(passphrase) + "'" + args + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen"};
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  return {::pclose(pipe), output};
}

}  // namespace qv::esportazione::prova
