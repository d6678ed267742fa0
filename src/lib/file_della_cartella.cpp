/*
 * Reads, writes, removes and checks entries of the data folder through a folder handle rather than
 * a full path. Each operation first has folder_of_row walk to the row's folder, then acts on a
 * name inside the handle it gets. Only a write asks for missing folders to be made. A folder that
 * does not open means different things: a write reports it, a read reports it unless the folder is
 * absent, and removal and the presence checks take it as nothing there.
 */
#include "lib/file_della_cartella.hpp"

#include <sys/stat.h>

#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop {

std::expected<store::CartellaSenzaLink, std::string> folder_of_row(const std::filesystem::path& dati,
                                                                   const store::Voce& voce, bool crea) {
  auto cartella = store::CartellaSenzaLink::open_chosen(dati);
  if (!cartella) return std::unexpected("cartella dei dati " + dati.string() + ": " + cartella.error().message());
  std::string_view resto = voce.cartella;
  std::string percorso;
  // One component is opened per turn, each from the handle of the one before. For "a/b" the first
  // turn opens "a" and the second "b", while `percorso` grows from "a" to "a/b" so that a failure
  // names the step that stopped. An empty `voce.cartella` skips the loop and gives the data folder
  // itself.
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

std::expected<std::optional<store::CartellaSenzaLink>, std::string> existing_folder_of_row(const std::filesystem::path& dati,
                                                                                          const store::Voce& voce) {
  auto cartella = folder_of_row(dati, voce, false);
  if (cartella) return std::optional<store::CartellaSenzaLink>(std::move(*cartella));
  std::error_code ec;
  // symlink_status looks at the last component itself and not at its target, so a dangling link
  // there still counts as present and the error from the walk is passed on instead of "not made
  // yet".
  if (!std::filesystem::exists(std::filesystem::symlink_status(dati / voce.cartella, ec)))
    return std::optional<store::CartellaSenzaLink>{};
  return std::unexpected(cartella.error());
}

std::expected<std::optional<std::string>, std::string> read_row(const std::filesystem::path& dati,
                                                                const store::Voce& voce) {
  return read_in_row(dati, voce, voce.nome);
}

std::expected<std::optional<std::string>, std::string> read_in_row(const std::filesystem::path& dati,
                                                                   const store::Voce& voce, std::string_view nome) {
  auto cartella = existing_folder_of_row(dati, voce);
  if (!cartella) return std::unexpected(cartella.error());
  // A folder not made yet holds nothing.
  if (!*cartella) return std::optional<std::string>{};
  auto letto = (*cartella)->read_whole(nome, voce.limite);
  if (!letto) return std::unexpected(path_in_row(voce, letto.error()));
  return letto;
}

Fatto write_row(const std::filesystem::path& dati, const store::Voce& voce, std::string_view bytes) {
  auto cartella = folder_of_row(dati, voce, true);
  if (!cartella) return std::unexpected(cartella.error());
  // The call gives an error code, so a true value here is the failure.
  if (auto errore = cartella->write_file_atomically(voce.nome, bytes))
    return std::unexpected(path_in_data_folder(voce) + ": " + errore.message());
  return {};
}

Fatto remove_row(const std::filesystem::path& dati, const store::Voce& voce) { return remove_in_row(dati, voce, voce.nome); }

Fatto remove_in_row(const std::filesystem::path& dati, const store::Voce& voce, std::string_view nome) {
  auto cartella = folder_of_row(dati, voce, false);
  if (!cartella) return {};
  if (auto errore = cartella->remove(nome)) return std::unexpected(path_in_row(voce, nome) + ": " + errore.message());
  return {};
}

bool has_entry(const std::filesystem::path& dati, const store::Voce& voce, std::string_view nome) {
  auto cartella = folder_of_row(dati, voce, false);
  return cartella && cartella->status_of(nome).has_value();
}

std::expected<bool, std::string> mark_state(const std::filesystem::path& dati, const store::Voce& voce) {
  auto cartella = folder_of_row(dati, voce, false);
  if (!cartella) return false;
  const auto info = cartella->status_of(voce.nome);
  if (!info) return false;
  // Only a regular file is a mark. The two cases below differ just in the words of the error,
  // which mark_present then turns into false.
  if (store::CartellaSenzaLink::is_plain_file(*info)) return true;
  return std::unexpected(path_in_data_folder(voce) + (store::CartellaSenzaLink::is_link(*info)
                                                          ? ": al suo posto c'e' un collegamento, che non si segue"
                                                          : ": al suo posto c'e' qualcosa che non e' un file"));
}

bool mark_present(const std::filesystem::path& dati, const store::Voce& voce) { return mark_state(dati, voce).value_or(false); }

}  // namespace qv::desktop
