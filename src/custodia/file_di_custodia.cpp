/*
 * Reads and writes small files of the data folder, such as the key envelope, the failure count,
 * the detach time and the markers. Writes fill a sibling and rename it over the target, so a
 * reader sees the old contents or the new and no mix. Reads go through read_file_if_present, whose
 * two-layer result keeps a refused file (an error) apart from an absent one (an empty optional),
 * and the callers decide what each means for them.
 */
#include "custodia/file_di_custodia.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "custodia/involucro.hpp"
#include "lib/file_della_cartella.hpp"
#include "qv/store/base/cartella_senza_link.hpp"
#include "sistema/file_privato.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> guasto(const fs::path& path, int numero) {
  return std::unexpected(path_error_text(path, std::error_code(numero, std::generic_category())));
}

// The lead byte gives the length, and the bytes after it must start with the bits 10. 0xC3 0xA8
// passes, as 0xC3 >> 5 is 6, which asks for two bytes, and 0xA8 >> 6 is 2; a lone 0x80 matches no
// length and fails.
bool utf8_valido(std::string_view testo) {
  std::size_t i = 0;
  while (i < testo.size()) {
    auto c = static_cast<unsigned char>(testo[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > testo.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(testo[i + k]) >> 6) != 0x2) return false;
    }
    i += n;
  }
  return true;
}

std::string_view senza_spazi(std::string_view testo) {
  constexpr std::string_view kSpazi = " \t\r\n\f\v";
  auto inizio = testo.find_first_not_of(kSpazi);
  if (inizio == std::string_view::npos) return {};
  return testo.substr(inizio, testo.find_last_not_of(kSpazi) - inizio + 1);
}

// An unsigned decimal with an optional leading "+", nothing else.
template <typename T>
std::optional<T> numero(std::string_view testo) {
  // from_chars skips neither spaces nor a plus sign, so both are removed first. " +7\n" gives 7;
  // "7x" fails because parsing stops before the end, and 4294967296 fails for 32 bits as out of
  // range.
  testo = senza_spazi(testo);
  if (testo.starts_with('+')) testo.remove_prefix(1);
  if (testo.empty() || testo.front() < '0' || testo.front() > '9') return std::nullopt;
  T valore{};
  auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), valore);
  if (errore != std::errc{} || fine != testo.data() + testo.size()) return std::nullopt;
  return valore;
}

// A marker whose existence alone counts: an existing one is left as it is; a link or anything
// else in its place is no marker, and the write replaces it.
std::expected<bool, std::string> segna_se_manca(const fs::path& dati, const store::Voce& voce, std::string_view contenuto) {
  if (mark_present(dati, voce)) return false;
  if (auto scritto = write_file_atomically(dati / path_in_data_folder(voce), as_bytes(contenuto)); !scritto) {
    return std::unexpected(scritto.error());
  }
  return true;
}

}  // namespace

std::string path_error_text(const fs::path& path, const std::error_code& errore) {
  return fmt::format("{}: {}", path.string(), errore.message());
}

// chiave.avvolta gives chiave.nuova. The extension is replaced, not added to, so two files that
// differ only in extension share a sibling and must not be written at the same time.
fs::path sibling_of(const fs::path& path) { return fs::path(path).replace_extension("nuova"); }

// The target changes only at the rename, so a failure before it leaves the old contents whole; a
// sibling left behind is cleared by the next write's unlink.
Fatto write_file_atomically(const fs::path& path, ByteView bytes) {
  auto fratello = sibling_of(path);
  // What lies under the sibling's name, a link planted there included, goes as itself; the new
  // file is made afresh, never opened through a link.
  if (::unlink(fratello.c_str()) != 0 && errno != ENOENT) return guasto(fratello, errno);
  // O_EXCL makes the open fail if something takes the name again after the unlink, and 0600 keeps
  // the file to its owner.
  int fd = ::open(fratello.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return guasto(fratello, errno);
  if (int numero = write_flush_close(fd, bytes); numero != 0) return guasto(fratello, numero);
  if (::rename(fratello.c_str(), path.c_str()) != 0) return guasto(path, errno);
  // The move itself reaches the disk with the folder's entry.
  int cartella = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rename has already taken effect, so a folder that cannot be opened here does not count as
  // a failed write.
  if (cartella >= 0) {
    ::fsync(cartella);
    ::close(cartella);
  }
  return {};
}

Fatto remove_file_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return guasto(path, errno);
  return {};
}

Fatto recreate_folder(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return std::unexpected(path_error_text(path, ec));
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(path_error_text(path, ec));
  return {};
}

// symlink_status does not follow links, so a link to a folder gives false, as does a missing path.
bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

Fatto empty_folder(const fs::path& path) {
  auto cartella = store::CartellaSenzaLink::open(path);
  if (!cartella) {
    if (cartella.error() == std::errc::no_such_file_or_directory) return {};
    // A link where the folder belongs goes as a link: what it points to is not ours to empty.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) return remove_file_if_present(path);
    return std::unexpected(path_error_text(path, cartella.error()));
  }
  for (const auto& nome : cartella->names()) {
    const auto stato = cartella->status_of(nome);
    std::error_code errore;
    if (stato && S_ISDIR(stato->st_mode)) {
      auto sotto = cartella->open_sub(nome);
      errore = sotto ? sotto->empty() : sotto.error();
    } else {
      errore = cartella->remove(nome);
    }
    if (errore) return std::unexpected(path_error_text(path / nome, errore));
  }
  return {};
}

std::expected<std::optional<SecretBytes>, std::string> read_file_if_present(const fs::path& dati, const store::Voce& voce) {
  return leggi_file_privato(dati, voce, voce.nome);
}

// An absent file counts as 0; one that is refused, not UTF-8 or not a number counts as 5. "3\n"
// gives 3, while "abc" gives 5, and so does a count too large for 32 bits.
std::uint32_t read_passphrase_failures(const Percorsi& percorsi, const std::function<void(std::string_view)>& log) {
  constexpr std::uint32_t kGuasto = 5;  // the first count with a wait: damage never shortens it
  // Deleting the file resets the count; the wait is a courtesy throttle, Argon2id's cost
  // is what bounds guessing.
  auto letto = read_file_if_present(percorsi.cartella, kPassphraseTentativi);
  if (!letto) {
    if (log) log("tentativi della passphrase: " + letto.error() + ": contano come " + std::to_string(kGuasto));
    return kGuasto;
  }
  if (!*letto) return 0;
  auto testo = as_text(**letto);
  if (!utf8_valido(testo)) return kGuasto;
  return numero<std::uint32_t>(testo).value_or(kGuasto);
}

Fatto write_passphrase_failures(const Percorsi& percorsi, std::uint32_t conto) {
  return write_file_atomically(percorsi.passphrase_tentativi, as_bytes(fmt::format("{}", conto)));
}

Fatto write_staccato_time(const Percorsi& percorsi, std::uint64_t ms) {
  return write_file_atomically(percorsi.staccato, as_bytes(fmt::format("{}", ms)));
}

// An absent file, a refused one and one without a number all give none; of these only the refusal
// is logged.
std::optional<std::uint64_t> read_staccato_time(const Percorsi& percorsi, const std::function<void(std::string_view)>& log) {
  auto letto = read_file_if_present(percorsi.cartella, kStaccato);
  if (!letto && log) log("ora del distacco: " + letto.error() + ": vale quella del magazzino");
  if (!letto || !*letto) return std::nullopt;
  return numero<std::uint64_t>(as_text(**letto));
}

std::expected<bool, std::string> mark_key_renewal_due(const Percorsi& percorsi) {
  return segna_se_manca(percorsi.cartella, kChiaveDaRifare, "in corso\n");
}

Fatto mark_senza_tpm_seen(const Percorsi& percorsi) {
  auto fatto = segna_se_manca(percorsi.cartella, kSenzaTpmVista, "vista\n");
  if (!fatto) return std::unexpected(fatto.error());
  return {};
}

// A file that is absent, refused or not an envelope gives false, so false does not prove a key
// without a passphrase; remake_store_key tests for damage separately.
bool store_key_has_passphrase(const Percorsi& percorsi) {
  auto letto = read_file_if_present(percorsi.cartella, kChiaveAvvolta);
  if (!letto || !*letto) return false;
  auto involucro = parse_involucro(**letto);
  return involucro && std::holds_alternative<InvolucroPassphrase>(*involucro);
}

}  // namespace qv::desktop
