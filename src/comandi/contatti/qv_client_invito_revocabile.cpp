/*
 * Creates an invite that can be revoked, with an optional label, lifetime and cap on uses, and
 * replies through link_quadretto. The limits are checked before the client body, so a request out
 * of range creates nothing.
 */
#include "comandi/corpo.hpp"
#include "comandi/quadretto_del_link.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop::comandi {
namespace {

// 30 days: 30 × 86,400,000 ms.
constexpr std::uint64_t kDurataMassimaMs = 2'592'000'000;
constexpr std::uint32_t kTettoMassimo = 1'000;

}  // namespace

// The text carries the lifetime the service records; 0 is a day at both ends, and no cap.
protocol::json::Value qv_client_invito_revocabile(const Contesto&, argomenti::qv_client_invito_revocabile a) {
  // Both limits are inclusive: 1000 uses pass and 1001 are refused.
  if (a.durata_ms > kDurataMassimaMs || a.usi_massimi > kTettoMassimo) {
    return error_reply("durata o tetto fuori da quelli offerti");
  }
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto nome = profile_name(client);
    if (!nome) return std::move(nome).error();
    // Zeros are turned into nullopt here, so the client never receives 0 as a real lifetime or
    // cap.
    auto invito = qv::client::invito_revocabile(
        client, *nome, regole::clean_visible_text(a.etichetta),
        a.durata_ms == 0 ? std::nullopt : std::optional(a.durata_ms),
        a.usi_massimi == 0 ? std::nullopt : std::optional(a.usi_massimi), a.nucleo.piattaforma.orologio->unix_ms());
    if (!invito) return guaio_reply(guaio_from_client_error(invito.error()));
    return link_quadretto(*invito, false);
  });
}

}  // namespace qv::desktop::comandi
