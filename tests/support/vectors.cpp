/*
 * Loads test data from a shared directory, throwing on an unset variable, unopenable file or
 * malformed hex.
 */
#include "qv/test/vectors.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "qv/crypto/hex.hpp"

namespace qv::test {

std::filesystem::path shared_path(const std::string& relative) {
  const char* root = std::getenv("QV_SHARED_DIR");
  if (root == nullptr) throw std::runtime_error("QV_SHARED_DIR is not set");
  return std::filesystem::path(root) / relative;
}

std::string read_text(const std::filesystem::path& path) {
  // Binary mode prevents newline translation on Windows, so the bytes stay exact.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // An empty file sets failbit on out, but str() still returns "".
  out << in.rdbuf();
  return out.str();
}

nlohmann::json read_json(const std::string& relative) {
  return nlohmann::json::parse(read_text(shared_path(relative)));
}

Bytes hex(const std::string& text) {
  auto bytes = from_hex(text);
  // Including the text identifies which vector failed to decode.
  if (!bytes) throw std::runtime_error("bad hex in vector: " + text);
  return *bytes;
}

}  // namespace qv::test
