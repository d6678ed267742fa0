/*
 * Keeps failure reports on disk, in a folder with one subfolder for the queue and one for
 * envelopes. create_report_folders has to run first, since the other functions open folders but do
 * not make them. enqueue_report merges and writes, list_queued_reports reads back, and
 * remove_queued_report deletes one report by its fingerprint. The files are the only state:
 * consent is read anew by each step that depends on it.
 */
#include "qv/client/guasti/coda.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <system_error>
#include <tuple>

#include "qv/client/guasti/filtro.hpp"

namespace qv::client::guasti {
namespace fs = std::filesystem;
namespace {

std::optional<store::CartellaSenzaLink> reports_folder(const fs::path& cartella) {
  auto aperta = store::CartellaSenzaLink::open(cartella);
  if (!aperta) return std::nullopt;
  return std::move(*aperta);
}

// `coda` or `segnalazioni`, reached through the reports folder's own descriptor.
std::optional<store::CartellaSenzaLink> reports_subfolder(const fs::path& cartella, std::string_view nome) {
  auto sopra = reports_folder(cartella);
  if (!sopra) return std::nullopt;
  auto aperta = sopra->open_sub(nome);
  if (!aperta) return std::nullopt;
  return std::move(*aperta);
}

std::optional<std::string> choice_of(const fs::path& cartella) {
  auto sopra = reports_folder(cartella);
  if (!sopra) return std::nullopt;
  // One byte more than the consent word, so that the word with something after it does not pass
  // for consent. Any text but the two exact answers is no choice at all.
  auto scelta = sopra->read_file(kScelta, kConsentito.size() + 1);
  if (scelta && (*scelta == kConsentito || *scelta == kRifiutato)) return scelta;
  return std::nullopt;
}

void empty_subfolder(const fs::path& cartella, std::string_view nome) {
  if (auto sotto = reports_subfolder(cartella, nome)) (void)sotto->empty();
}

// Checked before a fingerprint from a caller becomes a file name: 32 hex digits leave no room for
// a slash or a dot.
bool is_hex_name(std::string_view firma) {
  return firma.size() == 32 && std::all_of(firma.begin(), firma.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string queue_file_name(std::string_view firma) { return std::string(firma) + ".json"; }

std::string io_text(std::string_view cosa, const std::error_code& ec) {
  return std::string(cosa) + ": " + ec.message();
}

struct FileInCoda {
  std::string nome;
  // Seconds, then nanoseconds, so that the pair compares as time: (10, 900) comes before (11, 5).
  std::tuple<std::int64_t, std::int64_t> modificato;
};

// Oldest first, equal times by name, links by their own time, so that their reader refuses them
// and they go.
std::vector<FileInCoda> list_queue_files(const store::CartellaSenzaLink& coda) {
  std::vector<FileInCoda> elenco;
  for (auto& nome : coda.names()) {
    const auto punto = nome.rfind('.');
    // Something must stand before the last dot: `.json` alone is skipped, and `a.json.tmp` fails
    // the next test.
    if (punto == std::string::npos || punto == 0) continue;
    if (std::string_view(nome).substr(punto + 1) != "json") continue;
    const auto info = coda.status_of(nome);
    if (!info) continue;
    elenco.push_back({std::move(nome), {info->st_mtim.tv_sec, info->st_mtim.tv_nsec}});
  }
  std::sort(elenco.begin(), elenco.end(), [](const FileInCoda& a, const FileInCoda& b) {
    return a.modificato != b.modificato ? a.modificato < b.modificato : a.nome < b.nome;
  });
  return elenco;
}

}  // namespace

// The mere presence of `kSpento` switches reporting off, whatever it holds. A folder that cannot
// be opened counts as switched on, yet reports_allowed still refuses, since no choice can be read
// from it.
bool reporting_switched_on(const fs::path& cartella) {
  auto sopra = reports_folder(cartella);
  return !sopra || !sopra->status_of(kSpento);
}

bool notice_pending(const fs::path& cartella) { return !choice_of(cartella).has_value(); }

bool reports_allowed(const fs::path& cartella) {
  return reporting_switched_on(cartella) && choice_of(cartella) == kConsentito;
}

std::expected<void, std::string> write_in_report_folder(const fs::path& cartella, std::string_view nome,
                                                        std::string_view bytes) {
  auto sopra = store::CartellaSenzaLink::open(cartella);
  if (!sopra) return std::unexpected(io_text(cartella.string(), sopra.error()));
  if (auto ec = sopra->write_file_atomically(nome, bytes)) return std::unexpected(io_text((cartella / nome).string(), ec));
  return {};
}

std::expected<void, std::string> remove_from_report_folder(const fs::path& cartella, std::string_view nome) {
  auto sopra = store::CartellaSenzaLink::open(cartella);
  if (!sopra) return std::unexpected(io_text(cartella.string(), sopra.error()));
  if (auto ec = sopra->remove(nome)) return std::unexpected(io_text((cartella / nome).string(), ec));
  return {};
}

std::expected<void, std::string> create_report_folders(const fs::path& cartella) {
  std::error_code ec;
  fs::create_directories(cartella.parent_path(), ec);
  if (ec) return std::unexpected(io_text(cartella.parent_path().string(), ec));
  auto sopra = store::CartellaSenzaLink::open_or_make(cartella);
  if (!sopra) return std::unexpected(io_text(cartella.string(), sopra.error()));
  // A run killed in an atomic write leaves its sibling, which no later write names.
  sopra->remove_temporaries();
  for (auto nome : {kCoda, kSegnalazioni}) {
    auto sotto = sopra->open_or_make_sub(nome);
    if (!sotto) return std::unexpected(io_text((cartella / nome).string(), sotto.error()));
    sotto->remove_temporaries();
  }
  // Reports queued under an earlier consent do not survive a start without it.
  if (!reports_allowed(cartella)) clear_queue(cartella);
  remove_stray_envelopes(cartella);
  return {};
}

void clear_queue(const fs::path& cartella) {
  empty_subfolder(cartella, kCoda);
  remove_stray_envelopes(cartella);
}

// False means the report was left out by rule: no consent, not clean or too large. An error means
// that the queue could not be opened or the report not written.
std::expected<bool, std::string> enqueue_report(const fs::path& cartella, const protocol::Rapporto& rapporto) {
  if (!reports_allowed(cartella)) return false;
  if (!is_clean_report(rapporto)) return false;
  auto coda = reports_subfolder(cartella, kCoda);
  if (!coda) return std::unexpected(io_text((cartella / kCoda).string(), std::make_error_code(std::errc::not_a_directory)));
  const auto nome = queue_file_name(rapporto.firma);
  auto da_scrivere = rapporto;
  // A report with the same fingerprint shares the file. The stored one keeps its content and only
  // its count grows, by at least 1: 3 stored plus a new 0 gives 4. A stored file that
  // read_report_file refuses is replaced.
  if (auto salvato = read_report_file(*coda, nome)) {
    // Added in 64 bits and then capped: 4294967295 plus 2 stays 4294967295.
    const std::uint64_t somma = std::uint64_t{salvato->volte} + std::max<std::uint32_t>(rapporto.volte, 1);
    salvato->volte = static_cast<std::uint32_t>(std::min<std::uint64_t>(somma, std::numeric_limits<std::uint32_t>::max()));
    da_scrivere = std::move(*salvato);
  }
  auto json = protocol::serialize_rapporto_checked(da_scrivere);
  if (!json) return std::unexpected("rapporto non scritto: " + json.error().text());
  // read_report_file would refuse a larger file, so none is written and a stored one stays as it
  // was.
  if (json->size() > kRapportoMassimo) return false;
  if (auto ec = coda->write_file_atomically(nome, *json)) return std::unexpected(io_text((cartella / kCoda / nome).string(), ec));
  auto elenco = list_queue_files(*coda);
  // Trimmed after the write, so the new file counts too. Subtracting the limit from the size would
  // wrap in a short queue, hence the sum. With a limit of 10 and 12 files, i is 0 and 1, and the
  // two oldest go.
  for (std::size_t i = 0; i + kRapportiInCoda < elenco.size(); ++i) (void)coda->remove(elenco[i].nome);
  return true;
}

std::optional<protocol::Rapporto> read_report_file(const store::CartellaSenzaLink& coda, std::string_view nome) {
  // One byte past the limit tells an oversized file from one that just fits.
  auto testo = coda.read_file(nome, kRapportoMassimo + 1);
  if (!testo || testo->size() > kRapportoMassimo) return std::nullopt;
  auto rapporto = protocol::read_rapporto(*testo);
  if (!rapporto || !is_clean_report(*rapporto)) return std::nullopt;
  // Removal goes by the fingerprint's file name: a report under any other name would never leave.
  if (nome != queue_file_name(rapporto->firma)) return std::nullopt;
  return std::move(*rapporto);
}

// Not a pure read: a file that read_report_file refuses is removed on the way. Without consent the
// result is empty and no file is touched.
std::vector<protocol::Rapporto> list_queued_reports(const fs::path& cartella) {
  std::vector<protocol::Rapporto> rapporti;
  if (!reports_allowed(cartella)) return rapporti;
  auto coda = reports_subfolder(cartella, kCoda);
  if (!coda) return rapporti;
  for (const auto& file : list_queue_files(*coda)) {
    if (auto r = read_report_file(*coda, file.nome)) {
      rapporti.push_back(std::move(*r));
    } else {
      (void)coda->remove(file.nome);
    }
  }
  return rapporti;
}

void remove_queued_report(const fs::path& cartella, std::string_view firma) {
  if (!is_hex_name(firma)) return;
  auto coda = reports_subfolder(cartella, kCoda);
  if (!coda) return;
  (void)coda->remove(queue_file_name(firma));
}

// Empties the folder without looking at age or name, so no envelope in it may still be needed.
void remove_stray_envelopes(const fs::path& cartella) { empty_subfolder(cartella, kSegnalazioni); }

}  // namespace qv::client::guasti
