#pragma once
// The process-wide fault-report service: the reports folder, the device context and the
// service's address; the user's consent; the panic hook that turns a broken invariant or an
// uncaught exception into a queued report; and the threads and passes that send them.
//
// Locks, in the order they may be taken: the pass lock (held for a whole sending pass), then the
// service lock (around the state and the consent files). The panic hook only ever tries the
// service lock, and a thread-local mark tells it when its own thread already holds it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "qv/client/guasti/invio.hpp"
#include "qv/crypto/invariant.hpp"

namespace qv::client::guasti {

// The recipient built in: a placeholder, so that a program not given the maker's key collects
// reports and sends none.
inline constexpr std::string_view kDestinatarioSegnaposto = "age1-destinatario-del-produttore-non-impostato";

// What the start needs of the program beside the folder, the context and the address.
struct ImpiantoDeiGuasti {
  // The maker's age recipient; a text that does not parse sends nothing.
  std::string destinatario{kDestinatarioSegnaposto};
  Spedizione spedizione;
};

struct AvvioDeiGuasti {
  // "spento", "chiave_segnaposto", "in_attesa_avviso" or "programmato".
  std::string stato;
  std::size_t in_coda = 0;
  bool acceso = false;
  bool avviso = false;
};

struct StatoDellInterruttore {
  bool acceso = false;
  bool avviso = false;
};

struct StatoDelGiro {
  std::size_t in_coda = 0;
  // Seconds, from 64,860 to 86,400.
  std::uint64_t ritardo_s = 0;
};

struct EsitoDellaPassata {
  // "fatto", "in_corso", "niente" or "chiave_segnaposto".
  std::string esito;
  std::uint32_t inviati = 0;
  std::uint32_t scartati = 0;
  std::size_t in_attesa = 0;
  std::uint64_t prossimo_s = 0;
  bool fermato = false;
};

// A later start replaces the state; threads already started keep what they were given.
[[nodiscard]] std::expected<AvvioDeiGuasti, std::string> start_fault_reports(const std::filesystem::path& cartella,
                                                                             std::string_view contesto,
                                                                             std::string indirizzo_di_base,
                                                                             ImpiantoDeiGuasti impianto);
[[nodiscard]] std::expected<StatoDellInterruttore, std::string> fault_reports_status();
[[nodiscard]] std::expected<void, std::string> set_fault_reports_switch(bool acceso);
[[nodiscard]] std::expected<void, std::string> mark_fault_notice_seen();
[[nodiscard]] std::expected<StatoDelGiro, std::string> sending_pass_status();
// On the calling thread, on a runtime of its own.
[[nodiscard]] std::expected<EsitoDellaPassata, std::string> run_sending_pass();

// Queues a report of the panic when the user consents; never waits and never fails. The hooks
// that the start installs call it, then the hook they replaced.
void fault_panic_hook(const Panico& panico);

// The delay of the thread "guasti" (60 to 21,600 s) and of the next pass (64,860 to 86,400 s).
std::uint64_t sending_thread_delay_s(std::uint64_t casuale);
std::uint64_t next_pass_delay_s(std::uint64_t casuale);

}  // namespace qv::client::guasti
