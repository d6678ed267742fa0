/*
 * Saves an attachment into a folder under an accepted name and, when asked, opens it.
 * save_into_folder writes a randomly named temporary file, has it scanned, makes sure it carries
 * the web mark, and only then moves it to its final name without replacing another file. The
 * opened-files registry hears of the temporary path before the file is created and of the final
 * one after the move. Once the temporary file exists, a failing step removes the file and returns
 * a text.
 */
#include "lib/testo.hpp"
#include "media/salvataggio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "media/scrittura.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/regole/apertura/apertura.hpp"
#include "qv/regole/apertura/nomi.hpp"
#include "sistema/segno_del_web.hpp"
#include "viste/aperti.hpp"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;


// The error_code form does not throw on a failed removal, so the caller still reports the failure
// that led here.
void remove_quietly(const fs::path& file) {
  std::error_code ignorato;
  fs::remove(file, ignorato);
}

// The code points of a UTF-8 text; none when it is not UTF-8.
std::optional<std::u32string> code_points(std::string_view t) {
  std::u32string fuori;
  for (std::size_t i = 0; i < t.size();) {
    const auto b = static_cast<unsigned char>(t[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte in lead
    // position matches nothing, gives 0 and rejects the text.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > t.size()) return std::nullopt;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto s = static_cast<unsigned char>(t[i + k]);
      if ((s >> 6) != 2) return std::nullopt;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
      // 0xE9.
      c = (c << 6) | (s & 0x3F);
    }
    fuori.push_back(c);
    i += n;
  }
  return fuori;
}

// Expects the part of a name before its first dot. Trailing spaces are dropped and ASCII letters
// raised first, so "con " matches CON.
bool is_device_name(std::u32string_view parte) {
  while (!parte.empty() && parte.back() == U' ') parte.remove_suffix(1);
  std::u32string alto;
  for (const auto c : parte) alto.push_back(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
  static const std::array<std::u32string_view, 7> kSemplici{U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$", U"CLOCK$"};
  for (const auto nome : kSemplici) {
    if (alto == nome) return true;
  }
  // Exactly one digit must follow: COM1 is a device, COM10 and COM0 are not. Windows counts the
  // superscripts 1, 2 and 3 as digits here too.
  if (alto.size() != 4 || !(alto.starts_with(U"COM") || alto.starts_with(U"LPT"))) return false;
  const auto ultima = alto[3];
  return (ultima >= U'1' && ultima <= U'9') || ultima == U'\u00B9' || ultima == U'\u00B2' || ultima == U'\u00B3';
}

// The number goes before the last extension: "foto.jpg" with n = 2 gives "foto (2).jpg". A leading
// dot does not start an extension, so ".note" becomes ".note (2)".
fs::path candidate(const fs::path& cartella, const std::string& nome, std::size_t n) {
  if (n == 0) return cartella / nome;
  const auto punto = nome.rfind('.');
  const bool con_estensione = punto != std::string::npos && punto != 0;
  const auto radice = con_estensione ? nome.substr(0, punto) : nome;
  auto numerato = radice + " (" + std::to_string(n) + ")";
  if (con_estensione) numerato += nome.substr(punto);
  return cartella / numerato;
}

}  // namespace

// The initialisers go by position and must follow the order of the fields in PassiDelSistema.
PassiDelSistema real_system_steps() {
  return {write_into_file, has_mark_of_the_web, write_mark_of_the_web, move_file_no_replace};
}

// Only bytes at hand can be judged for opening. With a Scrittore the content does not exist yet,
// so the name is cleaned without it and the file can be saved but not opened.
NomePulito clean_attachment_name(std::string_view nome_allegato, const std::variant<ByteView, Scrittore>& contenuto) {
  if (const auto* byte = std::get_if<ByteView>(&contenuto)) {
    const auto punto = nome_allegato.rfind('.');
    const auto estensione = punto == std::string_view::npos ? std::string_view{} : nome_allegato.substr(punto + 1);
    const auto verdetto = regole::judge_file_opening(estensione, *byte);
    return {regole::windows_safe_file_name(nome_allegato, verdetto), !std::holds_alternative<regole::Rifiuta>(verdetto)};
  }
  return {regole::windows_safe_file_name(nome_allegato, regole::kSenzaContenuto), false};
}

bool is_allowed_file_name(std::string_view nome) {
  // The limit is in bytes, not characters: 128 two-byte letters are already too many.
  if (nome.empty() || nome.size() > 255 || nome == "." || nome == "..") return false;
  // Windows drops trailing spaces and dots, so the file would end up under another name than the
  // one checked.
  if (nome.back() == ' ' || nome.back() == '.') return false;
  const auto punti = code_points(nome);
  if (!punti) return false;
  constexpr std::u32string_view kVietati = U"<>:\"/\\|?*";
  for (const auto c : *punti) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || kVietati.find(c) != std::u32string_view::npos) return false;
    // Invisible and text-direction characters can make a name display differently from what it is,
    // for example hiding its real extension.
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF) {
      return false;
    }
  }
  const std::u32string_view tutto(*punti);
  // Windows reserves device names whatever extension follows: "nul.txt" is tested as "nul".
  return !is_device_name(tutto.substr(0, tutto.find(U'.')));
}

std::string temp_part_name() { return ".morvane-" + to_hex(system_random().bytes(8)) + ".parte"; }

// There is no O_CREAT, so the file must exist already; its old content is cut off at opening. The
// fsync makes a late write error show up here.
Fatto write_into_file(const fs::path& file, ByteView byte) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return std::unexpected("il file non si apre: " + system_text(errno));
  if (const int codice = write_all(fd, byte); codice != 0) {
    ::close(fd);
    return std::unexpected("il file non si scrive: " + system_text(codice));
  }
  if (::fsync(fd) != 0) {
    // Kept before close, which may overwrite errno.
    const int codice = errno;
    ::close(fd);
    return std::unexpected("il file non si scrive: " + system_text(codice));
  }
  ::close(fd);
  return {};
}

std::expected<Salvato, std::string> save_into_folder(const DaSalvare& s, RegistroAperti& aperti,
                                                     ControlloAllegati& controllo, const PassiDelSistema& passi) {
  const auto pulito = clean_attachment_name(s.nome_allegato, s.contenuto);
  const auto nome = s.nome_scelto.value_or(pulito.nome);
  if (s.apertura && !pulito.apribile) return std::unexpected(std::string("questo file si puo' solo salvare"));
  // A name chosen by the caller bypasses the cleaning, so the check is on whichever name is used.
  if (!is_allowed_file_name(nome)) return std::unexpected(std::string("il nome del file non e' ammesso"));

  // In the destination folder itself, so that the later move is a rename within one folder.
  const auto temporaneo = s.cartella / temp_part_name();
  auto guardia = aperti.begin_apertura(temporaneo);
  if (!guardia) return std::unexpected(guardia.error());
  // O_EXCL refuses a path that already exists, even a symbolic link, and 0600 keeps the unchecked
  // content to its owner. The descriptor is closed because the writers open the file by path.
  const int fd = ::open(temporaneo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("la cartella non accetta il file: " + system_text(errno));
  ::close(fd);
  guardia->set_creato();
  auto fallisci = [&](std::string testo) -> std::expected<Salvato, std::string> {
    remove_quietly(temporaneo);
    return std::unexpected(std::move(testo));
  };

  const auto scritto = std::holds_alternative<ByteView>(s.contenuto)
                           ? passi.write_into_file(temporaneo, std::get<ByteView>(s.contenuto))
                           : std::get<Scrittore>(s.contenuto)(temporaneo);
  if (!scritto) return fallisci(scritto.error());
  // Writing can take a while, and the message may have been deleted or have expired meanwhile.
  if (!s.still_registered()) return fallisci(std::string(kMessaggioSparito));
  if (auto visto = controllo.scan_and_save_attachment(temporaneo, nome); !visto) return fallisci(visto.error());
  if (!passi.has_mark_of_the_web(temporaneo)) {
    (void)passi.write_mark_of_the_web(temporaneo);
    // The mark is read back instead of relying on the write's result: a folder that does not keep
    // it makes the save fail.
    if (!passi.has_mark_of_the_web(temporaneo)) {
      return fallisci(std::string("la cartella scelta non conserva il segno di sicurezza"));
    }
  }

  std::optional<fs::path> finale;
  // Tries the plain name, then (1) to (99). The move itself detects a taken name, so no other file
  // can slip in between a check and the move; any other error ends the search.
  for (std::size_t n = 0; n < 100 && !finale; ++n) {
    const auto prova = candidate(s.cartella, nome, n);
    const auto errore = passi.move_file_no_replace(temporaneo, prova);
    if (!errore) {
      finale = prova;
    } else if (errore != std::errc::file_exists) {
      return fallisci("il file non prende il suo nome: " + errore.message());
    }
  }
  if (!finale) return fallisci(std::string("troppi file con lo stesso nome nella cartella"));
  aperti.apertura_completed(*guardia, *finale);
  Salvato salvato{finale->filename().string(), false};
  if (!s.apertura) return salvato;

  const auto& a = *s.apertura;
  // After the move the temporary path is gone, so a failure from here on removes the final file.
  auto togli = [&](std::string testo) -> std::expected<Salvato, std::string> {
    remove_quietly(*finale);
    return std::unexpected(std::move(testo));
  };
  if (auto fatto = aperti.register_aperto(*finale, a.conversazione, a.gruppo, a.messaggio, a.scade_ms, a.protetta); !fatto) {
    return togli(fatto.error());
  }
  // Asked again, since a message that went before register_aperto could not take this copy along
  // with it.
  if (!s.still_registered()) return togli(std::string(kMessaggioSparito));
  if (auto aperto = controllo.check_policy_and_open(*finale, salvato.nome); !aperto) return togli(aperto.error());
  salvato.aperto = true;
  return salvato;
}

}  // namespace qv::desktop
