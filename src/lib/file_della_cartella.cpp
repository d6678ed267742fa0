#include "lib/file_della_cartella.hpp"

#include <sys/stat.h>

#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop {
namespace {

std::string failure_at(const store::Voce& voce, std::string_view testo) {
  return voce.cartella.empty() ? std::string(testo) : std::string(voce.cartella) + "/" + std::string(testo);
}

}  // namespace

std::expected<store::CartellaSenzaLink, std::string> folder_of_row(const std::filesystem::path& dati,
                                                                   const store::Voce& voce, bool crea) {
  auto cartella = store::CartellaSenzaLink::open_chosen(dati);
  if (!cartella) return std::unexpected("cartella dei dati " + dati.string() + ": " + cartella.error().message());
  std::string_view resto = voce.cartella;
  std::string percorso;
  while (!resto.empty()) {
    const auto fine = resto.find('/');
    const auto parte = resto.substr(0, fine);
    percorso += percorso.empty() ? std::string(parte) : "/" + std::string(parte);
    auto sotto = crea ? cartella->open_or_make_sub(parte) : cartella->open_sub(parte);
    if (!sotto) return std::unexpected(percorso + ": " + sotto.error().message());
    cartella = std::move(sotto);
    resto = fine == std::string_view::npos ? std::string_view() : resto.substr(fine + 1);
  }
  return std::move(*cartella);
}

std::expected<std::optional<std::string>, std::string> read_row(const std::filesystem::path& dati,
                                                                const store::Voce& voce) {
  auto cartella = folder_of_row(dati, voce, false);
  if (!cartella) {
    std::error_code ec;
    // A folder not made yet holds nothing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(dati / voce.cartella, ec)))
      return std::optional<std::string>{};
    return std::unexpected(cartella.error());
  }
  auto letto = cartella->read_whole(voce.nome, voce.limite);
  if (!letto) return std::unexpected(failure_at(voce, letto.error()));
  return letto;
}

Fatto write_row(const std::filesystem::path& dati, const store::Voce& voce, std::string_view bytes) {
  auto cartella = folder_of_row(dati, voce, true);
  if (!cartella) return std::unexpected(cartella.error());
  if (auto errore = cartella->write_file_atomically(voce.nome, bytes))
    return std::unexpected(path_in_data_folder(voce) + ": " + errore.message());
  return {};
}

Fatto remove_row(const std::filesystem::path& dati, const store::Voce& voce) {
  auto cartella = folder_of_row(dati, voce, false);
  if (!cartella) return {};
  if (auto errore = cartella->remove(voce.nome))
    return std::unexpected(path_in_data_folder(voce) + ": " + errore.message());
  return {};
}

std::expected<bool, std::string> mark_state(const std::filesystem::path& dati, const store::Voce& voce) {
  auto cartella = folder_of_row(dati, voce, false);
  if (!cartella) return false;
  const auto info = cartella->status_of(voce.nome);
  if (!info) return false;
  if (S_ISREG(info->st_mode)) return true;
  return std::unexpected(path_in_data_folder(voce) + (S_ISLNK(info->st_mode)
                                                          ? ": al suo posto c'e' un collegamento, che non si segue"
                                                          : ": al suo posto c'e' qualcosa che non e' un file"));
}

bool mark_present(const std::filesystem::path& dati, const store::Voce& voce) { return mark_state(dati, voce).value_or(false); }

}  // namespace qv::desktop
