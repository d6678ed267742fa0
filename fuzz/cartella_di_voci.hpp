#pragma once
// A folder whose entries a fuzz input makes, beside files outside it that nothing done in the
// folder may change. Each entry is a kind byte, a size byte and a name up to a zero byte; a file's
// content is its name repeated to 37 bytes a unit of size, and a folder holds one such file, `x`.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "qv/crypto/bytes.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::fuzz {

enum TipoDiVoce : std::uint8_t { kFile, kLinkAFile, kLinkACartella, kCartella, kFifo, kLinkAllaCartella, kTipiDiVoce };
inline constexpr std::size_t kVociMassime = 16;
// No name holds a zero byte, so no file of the folder holds this.
inline constexpr std::string_view kSegreto{"fuori\0dalla cartella", 20};

// The files outside, under the process's own temporary folder, and the folder of one run beside them.
struct Fuori {
  test::TemporaryFolder cartella;
  std::filesystem::path file = cartella.path / "fuori" / "segreto";
  std::filesystem::path sotto = cartella.path / "fuori" / "sotto";
  std::filesystem::path giro = cartella.path / "giro";
  Fuori() {
    std::filesystem::create_directories(sotto);
    std::ofstream(file, std::ios::binary) << kSegreto;
    std::ofstream(sotto / "x", std::ios::binary) << kSegreto;
  }
  bool intact() const {
    std::ifstream a(file, std::ios::binary), b(sotto / "x", std::ios::binary);
    const std::string da_a((std::istreambuf_iterator<char>(a)), {}), da_b((std::istreambuf_iterator<char>(b)), {});
    return da_a == kSegreto && da_b == kSegreto;
  }
};

inline std::string content(std::string_view nome, std::size_t size) {
  std::string out;
  while (out.size() < size) out += nome;
  out.resize(size);
  return out;
}

struct Voce {
  TipoDiVoce tipo;
  std::size_t size;
};

// Empties the run's folder and makes in it the entries `data` names, of the first `tipi` kinds; a
// name the folder helper refuses, or one already made, makes nothing. A link to the folder
// points to it by ".", so that paths may go round through it.
inline std::map<std::string, Voce> make_entries(const Fuori& fuori, ByteView data, std::size_t tipi) {
  namespace fs = std::filesystem;
  std::error_code e;
  fs::remove_all(fuori.giro, e);
  fs::create_directory(fuori.giro);
  std::map<std::string, Voce> voci;
  for (std::size_t i = 0; i + 2 <= data.size() && voci.size() < kVociMassime;) {
    const auto tipo = static_cast<TipoDiVoce>(data[i] % tipi);
    const std::size_t size = std::size_t{data[i + 1]} * 37;
    i += 2;
    std::string nome;
    while (i < data.size() && data[i] != 0) nome += static_cast<char>(data[i++]);
    ++i;
    if (!store::CartellaSenzaLink::is_entry_name(nome) || voci.contains(nome)) continue;
    const fs::path dove = fuori.giro / nome;
    switch (tipo) {
      case kFile: std::ofstream(dove, std::ios::binary) << content(nome, size); break;
      case kLinkAFile: fs::create_symlink(fuori.file, dove, e); break;
      case kLinkACartella: fs::create_directory_symlink(fuori.sotto, dove, e); break;
      case kCartella:
        fs::create_directory(dove, e);
        std::ofstream(dove / "x", std::ios::binary) << content(nome, size);
        break;
      case kLinkAllaCartella: fs::create_directory_symlink(".", dove, e); break;
      default:
        if (::mkfifo(dove.c_str(), 0600) != 0) continue;
        break;
    }
    // A name the system refuses (too long, say) makes nothing.
    if (!fs::exists(fs::symlink_status(dove, e))) continue;
    voci[nome] = {tipo, size};
  }
  return voci;
}

inline Bytes entries_seed(std::initializer_list<std::tuple<TipoDiVoce, std::uint8_t, std::string_view>> voci) {
  Bytes out;
  for (const auto& [tipo, size, nome] : voci) {
    out.push_back(tipo);
    out.push_back(size);
    out.insert(out.end(), nome.begin(), nome.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace qv::fuzz
