#pragma once
// A target's seeds, made by the project's own writers so that fuzzing starts from inputs that
// read. `QV_FUZZ_SEEDS=<dir> fuzz-<name> -runs=0` writes them into <dir>, one file each, and
// stops. Include this header in the target's one source file and define seeds() there. Its
// start also gives the process its folder of temporary files (cartella_del_processo.hpp).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cartella_del_processo.hpp"
#include "qv/crypto/bytes.hpp"

namespace qv::fuzz {

static std::vector<Bytes> seeds();

// A seed for the targets whose first byte chooses what the rest is.
inline Bytes seed_with(std::uint8_t choice, ByteView rest) {
  Bytes seed{choice};
  seed.insert(seed.end(), rest.begin(), rest.end());
  return seed;
}

}  // namespace qv::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::keep_temporary_files_in_a_folder_of_the_process();
  const char* dir = std::getenv("QV_FUZZ_SEEDS");
  if (dir == nullptr) return 0;
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const auto& seed : qv::fuzz::seeds()) {
    std::ofstream out(std::filesystem::path(dir) / ("seed-" + std::to_string(n++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    if (!out) std::exit(1);
  }
  std::exit(0);
}
