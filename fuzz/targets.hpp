#pragma once
// The fuzz targets the replay program holds, each with libFuzzer's entry points under names of
// its own (fuzz/CMakeLists.txt writes the table).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::fuzz {

struct Target {
  std::string_view name;
  int (*test_one_input)(const std::uint8_t* data, std::size_t size);
  // Null where the target defines none.
  int (*initialize)(int* argc, char*** argv);
  std::size_t (*custom_mutator)(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned int seed);
};

std::span<const Target> targets();

}  // namespace qv::fuzz
