#pragma once
// A maker's key made by the minisign tool, and installers signed by it.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "qv/crypto/base64.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {

enum class FormaDellaFirma { Prehash, Legacy };

class ChiaveDelProduttore {
 public:
  ChiaveDelProduttore() {
    esegui(fmt::format("minisign -G -W -p '{}' -s '{}'", pub().string(), sec().string()));
  }

  // The setting: the base64 of the whole public-key file.
  std::string pubkey() const { return base64_encode(read_file(pub()), {Base64Alphabet::Standard, true}); }

  // The base64 of the whole signature file, as a manifest carries it.
  std::string firma(ByteView installatore, const std::string& commento_fidato,
                    FormaDellaFirma forma = FormaDellaFirma::Prehash) {
    const auto file = cartella_.path() / fmt::format("installatore-{}", ++firmati_);
    write_file(file, installatore);
    const auto sig = cartella_.path() / fmt::format("firma-{}", firmati_);
    esegui(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}' -t '{}'", forma == FormaDellaFirma::Legacy ? "-l" : "",
                       sec().string(), file.string(), sig.string(), commento_fidato));
    return base64_encode(read_file(sig), {Base64Alphabet::Standard, true});
  }

 private:
  std::filesystem::path pub() const { return cartella_.path() / "chiave.pub"; }
  std::filesystem::path sec() const { return cartella_.path() / "chiave.sec"; }
  static void esegui(const std::string& comando) {
    if (std::system((comando + " </dev/null >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("minisign: " + comando);
  }

  Cartella cartella_;
  int firmati_ = 0;
};

inline constexpr std::string_view kNome = "Morvane_1.2.3_x64-setup.exe";

}  // namespace qv::desktop::test
