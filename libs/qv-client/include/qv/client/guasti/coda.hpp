#pragma once
// The reports folder: the off marker `spento`, the recorded choice `scelta-rapporti-v2`, the queue
// `coda` of scrubbed reports (one file per fault, named after its fingerprint, at most ten) and
// `segnalazioni`, where the program seals no envelope: a file found there came from elsewhere
// and is removed unsent, since consent covers the scrubbed reports the program queued, not
// opaque files. Each folder is opened without following a link and its entries reached through
// it: a link where a folder belongs is removed at the start and a real folder made, a link where
// a file belongs is removed unread. No lock is taken here: the service says which of its locks is
// held around each call.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/store/base/cartella_senza_link.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/protocol/servizio/rapporto.hpp"

namespace qv::client::guasti {

inline constexpr std::string_view kSpento = "spento";
inline constexpr std::string_view kScelta = "scelta-rapporti-v2";
inline constexpr std::string_view kCoda = "coda";
inline constexpr std::string_view kSegnalazioni = "segnalazioni";
inline constexpr std::string_view kConsentito = "consentito";
inline constexpr std::string_view kRifiutato = "rifiutato";
inline constexpr std::size_t kRapportiInCoda = 10;

bool reporting_switched_on(const std::filesystem::path& cartella);
bool notice_pending(const std::filesystem::path& cartella);
bool reports_allowed(const std::filesystem::path& cartella);

// The off marker and the choice, `nome` in the reports folder: written whole, or removed.
[[nodiscard]] std::expected<void, std::string> write_in_report_folder(const std::filesystem::path& cartella,
                                                                      std::string_view nome, std::string_view bytes);
[[nodiscard]] std::expected<void, std::string> remove_from_report_folder(const std::filesystem::path& cartella,
                                                                         std::string_view nome);

[[nodiscard]] std::expected<void, std::string> create_report_folders(const std::filesystem::path& cartella);
// Empties `coda` and `segnalazioni`.
void clear_queue(const std::filesystem::path& cartella);
// False when reports are not allowed, the report is not clean or its JSON is too large.
[[nodiscard]] std::expected<bool, std::string> enqueue_report(const std::filesystem::path& cartella,
                                                              const protocol::Rapporto& rapporto);
// None unless the file `nome` holds a clean report of at most 31,744 bytes named after its
// fingerprint.
std::optional<protocol::Rapporto> read_report_file(const store::CartellaSenzaLink& coda, std::string_view nome);
// Oldest first; the files that do not read back are deleted on the way. Empty unless allowed.
std::vector<protocol::Rapporto> list_queued_reports(const std::filesystem::path& cartella);
void remove_queued_report(const std::filesystem::path& cartella, std::string_view firma);

// Empties `segnalazioni`.
void remove_stray_envelopes(const std::filesystem::path& cartella);

}  // namespace qv::client::guasti
