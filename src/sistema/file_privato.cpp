/*
 * Creates, lists and reads the key files in the folder of a data-folder row, turning failures into
 * text. Creation goes through private_folder(), which makes and restricts the folder, while
 * listing and reading take a missing folder as nothing there. write_flush_close() stands apart and
 * works on a descriptor its caller has opened.
 */
#include "sistema/file_privato.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/file_della_cartella.hpp"
#include "lib/nomi_della_cartella.hpp"

namespace qv::desktop {
namespace {

std::expected<store::CartellaSenzaLink, std::string> private_folder(const std::filesystem::path& dati,
                                                                    const store::Voce& voce) {
  auto cartella = folder_of_row(dati, voce, true);
  if (!cartella) return cartella;
  // Done at each call, so a folder that already existed with wider rights is narrowed before a key
  // goes in.
  if (auto errore = cartella->restrict_to_owner()) return std::unexpected(std::string(voce.cartella) + ": " + errore.message());
  return cartella;
}

}  // namespace

// Takes over `fd`, which is closed on every path: the caller must not use or close it afterwards.
int write_flush_close(int fd, ByteView contenuto) {
  std::size_t scritti = 0;
  int numero = 0;
  while (scritti < contenuto.size() && numero == 0) {
    auto n = ::write(fd, contenuto.data() + scritti, contenuto.size() - scritti);
    if (n > 0) {
      scritti += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      numero = n == 0 ? EIO : errno;
    }
  }
  if (numero == 0 && ::fsync(fd) != 0) numero = errno;
  // Closes even after a failure, but its own error counts only when there was none before.
  if (::close(fd) != 0 && numero == 0) numero = errno;
  return numero;
}

std::expected<void, std::string> crea_cartella_privata(const std::filesystem::path& dati, const store::Voce& voce) {
  auto cartella = private_folder(dati, voce);
  if (!cartella) return std::unexpected(cartella.error());
  return {};
}

std::expected<void, std::string> crea_file_privato(const std::filesystem::path& dati, const store::Voce& voce,
                                                   std::string_view nome, ByteView contenuto) {
  auto cartella = private_folder(dati, voce);
  if (!cartella) return std::unexpected(cartella.error());
  if (auto errore = cartella->create_file(nome, as_text(contenuto)))
    return std::unexpected(path_in_row(voce, nome) + ": " + errore.message());
  return {};
}

std::expected<std::vector<std::string>, std::string> key_names(const std::filesystem::path& dati, const store::Voce& voce,
                                                               std::string_view estensione) {
  auto cartella = existing_folder_of_row(dati, voce);
  if (!cartella) return std::unexpected(cartella.error());
  std::vector<std::string> nomi;
  if (!*cartella) return nomi;
  for (const auto& nome : (*cartella)->names()) {
    const std::filesystem::path file(nome);
    // `estensione` must include the dot, as extension() does: with ".key", "a.key" gives "a" and
    // other files are passed over.
    if (file.extension() == estensione) nomi.push_back(file.stem().string());
  }
  std::sort(nomi.begin(), nomi.end());
  return nomi;
}

std::expected<std::optional<SecretBytes>, std::string> leggi_file_privato(const std::filesystem::path& dati,
                                                                       const store::Voce& voce, std::string_view nome) {
  auto letto = read_in_row(dati, voce, nome);
  if (!letto) return std::unexpected(letto.error());
  // A missing file is an empty optional, not an error, so that callers can tell it from a refused
  // one.
  if (!*letto) return std::optional<SecretBytes>{};
  SecretBytes out = secret_bytes_of(as_bytes(**letto));
  // The text read still holds the secret after the copy, so it is wiped here.
  secure_wipe((*letto)->data(), (*letto)->size());
  return out;
}

}  // namespace qv::desktop
