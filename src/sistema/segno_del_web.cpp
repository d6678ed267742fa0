#include "lib/testo.hpp"
#include "sistema/segno_del_web.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <gio/gio.h>

namespace qv::desktop {
namespace {

// Only ASCII can name the key and the zone: anything else stands as a byte that matches nothing.
std::string decoded_stream(ByteView flusso) {
  std::string testo;
  // A leading FF FE means UTF-16 little-endian: 5A 00 becomes 'Z', a unit from 0x80 up becomes the
  // byte 0x80, and an odd last byte is dropped. Without it the bytes are taken as they are.
  if (flusso.size() >= 2 && flusso[0] == 0xFF && flusso[1] == 0xFE) {
    for (std::size_t i = 2; i + 1 < flusso.size(); i += 2) {
      const unsigned unita = flusso[i] | (static_cast<unsigned>(flusso[i + 1]) << 8);
      testo.push_back(unita < 0x80 ? static_cast<char>(unita) : '\x80');
    }
    return testo;
  }
  return std::string(reinterpret_cast<const char*>(flusso.data()), flusso.size());
}


bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto basso = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (basso(a[i]) != basso(b[i])) return false;
  }
  return true;
}


// Guards the pointer only. Callers get a shared_ptr of their own, so checks replaced meanwhile
// live until the last user lets go.
std::mutex mutex_dei_controlli;
std::shared_ptr<ControlloAllegati> controlli_in_uso;

}  // namespace

void set_attachment_checks(std::shared_ptr<ControlloAllegati> controllo) {
  std::lock_guard lock(mutex_dei_controlli);
  controlli_in_uso = std::move(controllo);
}

std::shared_ptr<ControlloAllegati> attachment_checks() {
  std::lock_guard lock(mutex_dei_controlli);
  if (!controlli_in_uso) controlli_in_uso = std::make_shared<ControlloSostituto>();
  return controlli_in_uso;
}

Fatto ControlloSostituto::scan_and_save_attachment(const std::filesystem::path&, std::string_view) {
  std::lock_guard lock(mutex_);
  if (rifiuto_) return std::unexpected(*rifiuto_);
  return {};
}

Fatto ControlloSostituto::check_policy_and_open(const std::filesystem::path& locale, std::string_view) {
  {
    // The lock ends with this block, so starting a program does not hold up refuse_with or another
    // check.
    std::lock_guard lock(mutex_);
    if (rifiuto_) return std::unexpected(*rifiuto_);
  }
  return open_with_default_program(locale);
}

void ControlloSostituto::refuse_with(std::optional<std::string> testo) {
  std::lock_guard lock(mutex_);
  rifiuto_ = std::move(testo);
}

Fatto ControlloSostituto::open_with_default_program(const std::filesystem::path& locale) {
  GError* errore = nullptr;
  auto* file = g_file_new_for_path(locale.c_str());
  char* indirizzo = g_file_get_uri(file);
  g_object_unref(file);
  const bool aperto = g_app_info_launch_default_for_uri(indirizzo, nullptr, &errore) != FALSE;
  g_free(indirizzo);
  if (aperto) return {};
  std::string testo = "il file non si apre: ";
  testo += errore != nullptr ? errore->message : "nessun programma";
  if (errore != nullptr) g_error_free(errore);
  return std::unexpected(testo);
}

std::vector<std::filesystem::path> ControlloCheRegistra::aperti() {
  std::lock_guard lock(mutex_);
  return aperti_;
}

Fatto ControlloCheRegistra::open_with_default_program(const std::filesystem::path& locale) {
  std::lock_guard lock(mutex_);
  aperti_.push_back(locale);
  return {};
}

// With kSegnoDelWeb, "[ZoneTransfer]" has no '=' and is passed over, then "ZoneId=3" gives 3 and
// the answer is true. Another zone or a bad value does not end the search: a later line may still
// match.
bool parse_zone_identifier(ByteView flusso) {
  const auto testo = decoded_stream(flusso);
  std::string_view resto = testo;
  while (!resto.empty()) {
    const auto a_capo = resto.find('\n');
    const auto riga = resto.substr(0, a_capo);
    resto = a_capo == std::string_view::npos ? std::string_view{} : resto.substr(a_capo + 1);
    const auto uguale = riga.find('=');
    if (uguale == std::string_view::npos || !equals_ascii_nocase(trim(riga.substr(0, uguale)), "ZoneId")) continue;
    auto valore = trim(riga.substr(uguale + 1));
    // from_chars takes no plus sign, so "+3" is read as 3 only because of this step.
    if (valore.starts_with('+')) valore.remove_prefix(1);
    std::uint32_t zona = 0;
    const auto [fine, errore] = std::from_chars(valore.data(), valore.data() + valore.size(), zona);
    // The whole value must be the number: "3x" is passed over, as is one too large for 32 bits.
    if (valore.empty() || errore != std::errc{} || fine != valore.data() + valore.size()) continue;
    if (zona == 3 || zona == 4) return true;
  }
  return false;
}

bool has_mark_of_the_web(const std::filesystem::path& file) {
  const std::string nome(kAttributoDelSegno);
  // Size 0 asks only for the length. A missing attribute and a file system without attributes both
  // end as unmarked.
  const auto lunghezza = getxattr(file.c_str(), nome.c_str(), nullptr, 0);
  if (lunghezza < 0) return false;
  Bytes flusso(static_cast<std::size_t>(lunghezza));
  const auto letti = getxattr(file.c_str(), nome.c_str(), flusso.data(), flusso.size());
  if (letti < 0) return false;
  flusso.resize(static_cast<std::size_t>(letti));
  return parse_zone_identifier(flusso);
}

Fatto write_mark_of_the_web(const std::filesystem::path& file) {
  const std::string nome(kAttributoDelSegno);
  if (setxattr(file.c_str(), nome.c_str(), kSegnoDelWeb.data(), kSegnoDelWeb.size(), 0) != 0) {
    return std::unexpected("il segno del web non si scrive: " + system_text(errno));
  }
  return {};
}

std::error_code move_file_no_replace(const std::filesystem::path& da, const std::filesystem::path& a) {
  // The kernel checks and renames in one step, so no file can slip in at the destination between
  // the two; the generic category lets EEXIST compare equal to std::errc::file_exists.
  if (renameat2(AT_FDCWD, da.c_str(), AT_FDCWD, a.c_str(), RENAME_NOREPLACE) != 0) {
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

}  // namespace qv::desktop
