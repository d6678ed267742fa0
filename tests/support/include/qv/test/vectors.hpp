#pragma once
// Reading the shared test vectors (QV_SHARED_DIR, set by CTest).

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "qv/crypto/bytes.hpp"

namespace qv::test {

std::filesystem::path shared_path(const std::string& relative);
std::string read_text(const std::filesystem::path& path);
nlohmann::json read_json(const std::string& relative);
// Hex from a vector file; fails the running test on bad input.
Bytes hex(const std::string& text);

}  // namespace qv::test
