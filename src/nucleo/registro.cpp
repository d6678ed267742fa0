#include "nucleo/registro.hpp"

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

namespace qv::desktop {
namespace {
constexpr std::uintmax_t kLimiteDelRegistro = 65536;
}

Registro::Registro(std::filesystem::path file, std::filesystem::path vecchio, const esecuzione::Orologio& orologio)
    : file_(std::move(file)), vecchio_(std::move(vecchio)), orologio_(&orologio) {}

void Registro::scrivi(std::string_view messaggio) {
  fmt::print(stderr, "morvane: {}\n", messaggio);
  std::string riga(messaggio);
  for (auto& c : riga) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::lock_guard lock(mutex_);
  std::error_code ec;
  if (std::filesystem::file_size(file_, ec) >= kLimiteDelRegistro && !ec) std::filesystem::rename(file_, vecchio_, ec);
  std::ofstream(file_, std::ios::app) << fmt::format("{} morvane: {}\n", orologio_->unix_ms() / 1000, riga);
}

}  // namespace qv::desktop
