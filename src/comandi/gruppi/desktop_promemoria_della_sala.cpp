/*
 * Lists the groups whose waiting room is due a reminder now. One clock reading serves the whole
 * pass, so mutes and days are judged at the same instant. Nothing is recorded, so a second call
 * within the same day gives the same reminders again.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "comandi/guardie_di_gruppo.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/link_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/varco/viste_gruppi.hpp"

namespace qv::desktop::comandi {

namespace {

constexpr std::uint64_t kGiornoDellaSala = 86'400'000;

// The first, third and seventh day after the move, each for one whole day.
// Measured as the time since the move, which cannot overflow; a move stamped ahead is no day.
std::optional<std::uint64_t> reminder_day(std::uint64_t dal_ms, std::uint64_t now_ms) {
  // Must come before the subtraction, which is unsigned and would wrap to a huge span.
  if (dal_ms > now_ms) return std::nullopt;
  const std::uint64_t passato = now_ms - dal_ms;
  for (const std::uint64_t giorno : {1U, 3U, 7U}) {
    const std::uint64_t inizio = giorno * kGiornoDellaSala;
    // The window is half open: 86,400,000 to 172,799,999 ms give day 1, then nothing is due until
    // day 3 starts at 259,200,000.
    if (inizio <= passato && passato < inizio + kGiornoDellaSala) return giorno;
  }
  return std::nullopt;
}

}  // namespace

protocol::json::Value desktop_promemoria_della_sala(const Contesto&, argomenti::desktop_promemoria_della_sala a) {
  return varco::reply_json_sala_reminders(
      run_group_body(a.nucleo, [&](ClientAperto& aperto) -> Esito<std::vector<varco::PromemoriaSalaItem>> {
        const std::uint64_t now = a.nucleo.piattaforma.orologio->unix_ms();
        QV_TRY(const auto gruppi, dal_client(client::groups(aperto.client)));
        std::vector<varco::PromemoriaSalaItem> out;
        for (const auto& g : gruppi) {
          // A mute that ends exactly at now no longer counts.
          if (!g.spostamento || g.sfrattato || (g.muted_until_ms && *g.muted_until_ms > now)) continue;
          // One room that cannot be read fails the whole reply, not just its own entry.
          QV_TRY(const auto sala, dal_client(client::leggi_sala_d_attesa(aperto.client, g.id)));
          if (!sala || !sala->aperta) continue;
          if (const auto giorno = reminder_day(sala->dal_ms, now)) {
            out.push_back({sala->id, regole::clean_visible_text(sala->name), *giorno});
          }
        }
        return out;
      }));
}

}  // namespace qv::desktop::comandi
