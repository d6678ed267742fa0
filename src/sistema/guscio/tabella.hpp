#pragma once
// The interface's files, embedded at build time compressed with Brotli, and the policy
// sources of their scripts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::desktop::guscio {

struct FileIncorporato {
  std::string_view percorso;
  std::string_view mime;
  std::span<const std::uint8_t> brotli;
  std::size_t dimensione;  // once decompressed
};

// Sorted by path.
std::span<const FileIncorporato> embedded_files();
// "'sha256-...'", one per script.
std::span<const std::string_view> script_hashes();

}  // namespace qv::desktop::guscio
