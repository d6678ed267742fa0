#include "qv/client/guasti/coda.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "qv/client/guasti/filtro.hpp"

namespace qv::client::guasti {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::size_t, 3> kTaglieDelleBuste = {8192, 16384, 32768};

// At most `limite` bytes; none when the file cannot be read.
std::optional<std::string> read_at_most(const fs::path& path, std::size_t limite) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string testo(limite, '\0');
  in.read(testo.data(), static_cast<std::streamsize>(limite));
  if (in.bad()) return std::nullopt;
  testo.resize(static_cast<std::size_t>(in.gcount()));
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

bool is_hex_name(std::string_view firma) {
  return firma.size() == 32 && std::all_of(firma.begin(), firma.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

fs::path queue_file(const fs::path& cartella, std::string_view firma) {
  return cartella / kCoda / (std::string(firma) + ".json");
}

std::uint64_t unix_seconds_of(fs::file_time_type quando) {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(quando).time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string io_text(std::string_view cosa, const std::error_code& ec) {
  return std::string(cosa) + ": " + ec.message();
}

}  // namespace

bool is_envelope_size(std::size_t n) {
  return std::find(kTaglieDelleBuste.begin(), kTaglieDelleBuste.end(), n) != kTaglieDelleBuste.end();
}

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
    std::error_code ec_tempo;
    const auto quando = fs::last_write_time(it->path(), ec_tempo);
    if (ec_tempo) continue;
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
  return {};
}

void clear_queue(const fs::path& cartella) {
  // The envelopes sealed earlier go too: without consent nothing is to leave.
  for (auto nome : {kCoda, kSegnalazioni}) {
    std::error_code ec;
    fs::directory_iterator it(cartella / nome, ec);
    if (ec) continue;
    std::vector<fs::path> voci;
    for (const fs::directory_iterator fine; it != fine; it.increment(ec)) {
      if (ec) break;
      voci.push_back(it->path());
    }
    for (const auto& voce : voci) delete_entry(voce);
  }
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

std::size_t count_sealed_envelopes(const fs::path& cartella) {
  return list_files_by_extension(cartella / kSegnalazioni, "age").size();
}

std::vector<BustaPronta> list_fresh_envelopes(const fs::path& cartella, std::uint64_t adesso_unix_s) {
  std::vector<BustaPronta> buste;
  for (const auto& file : list_files_by_extension(cartella / kSegnalazioni, "age")) {
    auto bytes = read_at_most(file.path, kTaglieDelleBuste.back() + 1);
    const auto modificato = unix_seconds_of(file.modificato);
    const bool vecchia = adesso_unix_s >= modificato && adesso_unix_s - modificato > kEtaMassimaBusta_s;
    if (!bytes || !is_envelope_size(bytes->size()) || vecchia) {
      delete_entry(file.path);
      continue;
    }
    buste.push_back({file.path, Bytes(bytes->begin(), bytes->end())});
  }
  return buste;
}

void remove_sent_envelope(const fs::path& cartella, const fs::path& path) {
  if (path.parent_path() != cartella / kSegnalazioni) return;
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace qv::client::guasti
