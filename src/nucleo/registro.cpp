#include "nucleo/registro.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "qv/store/base/cartella_senza_link.hpp"

namespace qv::desktop {
namespace {
constexpr off_t kLimiteDelRegistro = 65536;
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
  // The log and its predecessor are entries of the data folder: a link planted at either name is
  // neither appended to nor moved over, and the line goes to a real file in its place.
  auto cartella = store::CartellaSenzaLink::open_chosen(file_.parent_path());
  std::error_code errore = cartella ? std::error_code() : cartella.error();
  if (!errore) {
    const auto nome = file_.filename().string();
    const auto info = cartella->status_of(nome);
    if (info && S_ISREG(info->st_mode) && info->st_size >= kLimiteDelRegistro)
      (void)cartella->rename(nome, vecchio_.filename().string());
    errore = cartella->append(nome, fmt::format("{} morvane: {}\n", orologio_->unix_ms() / 1000, riga));
  }
  if (errore) fmt::print(stderr, "morvane: il registro {} non si scrive: {}\n", file_.string(), errore.message());
}

}  // namespace qv::desktop
