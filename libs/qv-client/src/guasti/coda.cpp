#include "qv/client/guasti/coda.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>

#include "qv/client/guasti/filtro.hpp"

namespace qv::client::guasti {
namespace fs = std::filesystem;
namespace {

// At most `limite` bytes of the open file, when it is a regular one.
std::optional<std::string> read_regular(int fd, std::size_t limite) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string testo(limite, '\0');
  std::size_t letti = 0;
  while (letti < limite) {
    const auto n = ::read(fd, testo.data() + letti, limite - letti);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    letti += static_cast<std::size_t>(n);
  }
  testo.resize(letti);
  return testo;
}

// None when the file cannot be read. A link is never followed: what it points at is no file of
// this program's.
std::optional<std::string> read_at_most(const fs::path& path, std::size_t limite) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto testo = read_regular(fd, limite);
  ::close(fd);
  return testo;
}

std::optional<std::string> choice_of(const fs::path& cartella) {
  auto scelta = read_at_most(cartella / kScelta, kConsentito.size() + 1);
  if (scelta && (*scelta == kConsentito || *scelta == kRifiutato)) return scelta;
  return std::nullopt;
}

void delete_entry(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void empty_folder(const fs::path& cartella) {
  std::error_code ec;
  fs::directory_iterator it(cartella, ec);
  if (ec) return;
  std::vector<fs::path> voci;
  for (const fs::directory_iterator fine; it != fine; it.increment(ec)) {
    if (ec) break;
    voci.push_back(it->path());
  }
  for (const auto& voce : voci) delete_entry(voce);
}

bool is_hex_name(std::string_view firma) {
  return firma.size() == 32 && std::all_of(firma.begin(), firma.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

fs::path queue_file(const fs::path& cartella, std::string_view firma) {
  return cartella / kCoda / (std::string(firma) + ".json");
}

std::string io_text(std::string_view cosa, const std::error_code& ec) {
  return std::string(cosa) + ": " + ec.message();
}

}  // namespace

bool reporting_switched_on(const fs::path& cartella) {
  std::error_code ec;
  const auto stato = fs::symlink_status(cartella / kSpento, ec);
  return ec || !fs::exists(stato);
}

bool notice_pending(const fs::path& cartella) { return !choice_of(cartella).has_value(); }

bool reports_allowed(const fs::path& cartella) {
  return reporting_switched_on(cartella) && choice_of(cartella) == kConsentito;
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes) {
  auto temporaneo = path;
  temporaneo.replace_extension("tmp" + std::to_string(::getpid()));
  const int fd = ::open(temporaneo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(io_text(temporaneo.string(), std::error_code(errno, std::system_category())));
  std::size_t scritti = 0;
  while (scritti < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + scritti, bytes.size() - scritti);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::error_code ec(errno, std::system_category());
      ::close(fd);
      delete_entry(temporaneo);
      return std::unexpected(io_text(temporaneo.string(), ec));
    }
    scritti += static_cast<std::size_t>(n);
  }
  // The rename must not land before the bytes: a crash between them would leave an empty file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::error_code ec(errno, std::system_category());
    delete_entry(temporaneo);
    return std::unexpected(io_text(temporaneo.string(), ec));
  }
  std::error_code ec;
  fs::rename(temporaneo, path, ec);
  if (ec) {
    std::error_code ignorato;
    fs::remove(temporaneo, ignorato);
    return std::unexpected(io_text(path.string(), ec));
  }
  return {};
}

std::vector<FileElencato> list_files_by_extension(const fs::path& cartella, std::string_view estensione) {
  std::vector<FileElencato> elenco;
  std::error_code ec;
  fs::directory_iterator it(cartella, ec);
  if (ec) return elenco;
  for (const fs::directory_iterator fine; it != fine; it.increment(ec)) {
    if (ec) break;
    const auto nome = it->path().filename().string();
    const auto punto = nome.rfind('.');
    if (punto == std::string::npos || punto == 0 || nome == "..") continue;
    if (std::string_view(nome).substr(punto + 1) != estensione) continue;
    // The entry's own time: a link is listed, so that its reader refuses it and it goes.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    const auto quando = std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec))));
    elenco.push_back({it->path(), quando});
  }
  std::sort(elenco.begin(), elenco.end(), [](const FileElencato& a, const FileElencato& b) {
    return a.modificato != b.modificato ? a.modificato < b.modificato : a.path < b.path;
  });
  return elenco;
}

std::expected<void, std::string> create_report_folders(const fs::path& cartella) {
  for (auto nome : {kCoda, kSegnalazioni}) {
    std::error_code ec;
    fs::create_directories(cartella / nome, ec);
    if (ec) return std::unexpected(io_text((cartella / nome).string(), ec));
  }
  if (!reports_allowed(cartella)) clear_queue(cartella);
  remove_stray_envelopes(cartella);
  return {};
}

void clear_queue(const fs::path& cartella) {
  empty_folder(cartella / kCoda);
  remove_stray_envelopes(cartella);
}

std::expected<bool, std::string> enqueue_report(const fs::path& cartella, const protocol::Rapporto& rapporto) {
  if (!reports_allowed(cartella)) return false;
  if (!is_clean_report(rapporto)) return false;
  const auto destinazione = queue_file(cartella, rapporto.firma);
  auto da_scrivere = rapporto;
  if (auto salvato = read_report_file(destinazione)) {
    const std::uint64_t somma = std::uint64_t{salvato->volte} + std::max<std::uint32_t>(rapporto.volte, 1);
    salvato->volte = static_cast<std::uint32_t>(std::min<std::uint64_t>(somma, std::numeric_limits<std::uint32_t>::max()));
    da_scrivere = std::move(*salvato);
  }
  auto json = protocol::serialize_rapporto_checked(da_scrivere);
  if (!json) return std::unexpected("rapporto non scritto: " + json.error().text());
  if (json->size() > kRapportoMassimo) return false;
  if (auto scritto = write_file_atomically(destinazione, *json); !scritto) return std::unexpected(scritto.error());
  auto elenco = list_files_by_extension(cartella / kCoda, "json");
  for (std::size_t i = 0; i + kRapportiInCoda < elenco.size(); ++i) delete_entry(elenco[i].path);
  return true;
}

std::optional<protocol::Rapporto> read_report_file(const fs::path& path) {
  auto testo = read_at_most(path, kRapportoMassimo + 1);
  if (!testo || testo->size() > kRapportoMassimo) return std::nullopt;
  auto rapporto = protocol::read_rapporto(*testo);
  if (!rapporto || !is_clean_report(*rapporto)) return std::nullopt;
  // Removal goes by the fingerprint's file name: a report under any other name would never leave.
  if (path.filename() != rapporto->firma + ".json") return std::nullopt;
  return std::move(*rapporto);
}

std::vector<protocol::Rapporto> list_queued_reports(const fs::path& cartella) {
  std::vector<protocol::Rapporto> rapporti;
  if (!reports_allowed(cartella)) return rapporti;
  for (const auto& file : list_files_by_extension(cartella / kCoda, "json")) {
    if (auto r = read_report_file(file.path)) {
      rapporti.push_back(std::move(*r));
    } else {
      delete_entry(file.path);
    }
  }
  return rapporti;
}

void remove_queued_report(const fs::path& cartella, std::string_view firma) {
  if (!is_hex_name(firma)) return;
  std::error_code ec;
  fs::remove(queue_file(cartella, firma), ec);
}

void remove_stray_envelopes(const fs::path& cartella) { empty_folder(cartella / kSegnalazioni); }

}  // namespace qv::client::guasti
