/*
 * Estimates how far the local clock runs ahead by keeping the lowest samples, since a delay in
 * delivery only makes a sample larger. A sample within range updates a stored window: its current
 * minimum, the previous window's minimum and perhaps a sharp drop awaiting confirmation. Readers
 * get the lower of the two minimums, or 0 when no window can be had.
 */
#include "chiavi/orologio.hpp"

#include <algorithm>
#include <limits>

#include "chiavi/registro_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

using store::FinestraDelloScarto;

std::optional<std::int64_t> campione(std::uint64_t server_ms, std::uint64_t local_ms) {
  const bool avanti = local_ms >= server_ms;
  const std::uint64_t distanza = avanti ? local_ms - server_ms : server_ms - local_ms;
  // Compared while unsigned, so a huge distance is refused before the cast could overflow. Local
  // 7000 against server 10000 gives -3000.
  if (distanza > static_cast<std::uint64_t>(kScartoMassimoMs)) return std::nullopt;
  const auto s = static_cast<std::int64_t>(distanza);
  return avanti ? s : -s;
}

std::int64_t meno_satura(std::int64_t a, std::int64_t b) {
  // Needs b not to be negative, as the constant passed here is; otherwise the sum in the test
  // could itself overflow.
  return a < std::numeric_limits<std::int64_t>::min() + b ? std::numeric_limits<std::int64_t>::min() : a - b;
}

}  // namespace

std::int64_t offset_of(const std::optional<FinestraDelloScarto>& window) {
  if (!window) return 0;
  if (window->precedente_ms && *window->precedente_ms <= window->corrente_ms) return *window->precedente_ms;
  return window->corrente_ms;
}

std::optional<FinestraDelloScarto> window_after_sample(const std::optional<FinestraDelloScarto>& window,
                                                       std::uint64_t server_ms, std::uint64_t local_ms) {
  auto s = campione(server_ms, local_ms);
  if (!s) return window;
  // Also taken when the local clock was set back to before the window began; past this line the
  // subtraction for eta cannot wrap.
  if (!window || local_ms < window->inizio_ms) return FinestraDelloScarto{local_ms, *s, std::nullopt, std::nullopt};
  // With an offset of 5000 the limit is -55000: a first sample of -70000 is only held as
  // candidate, and a following -69000 is accepted as the higher of the two. A sample in between
  // that is not below the limit clears the candidate.
  if (*s < meno_satura(offset_of(window), kCadutaBruscaMs)) {
    if (!window->candidato_ms) {
      FinestraDelloScarto in_attesa = *window;
      in_attesa.candidato_ms = *s;
      return in_attesa;
    }
    s = std::max(*s, *window->candidato_ms);
  }
  const std::uint64_t eta = local_ms - window->inizio_ms;
  // From one hour on, the window hands its minimum over as the previous one; from two hours on,
  // that minimum is dropped as too old.
  if (eta >= kFinestraScadutaMs) return FinestraDelloScarto{local_ms, *s, std::nullopt, std::nullopt};
  if (eta < kDurataDellaFinestraMs) {
    return FinestraDelloScarto{window->inizio_ms, std::min(*s, window->corrente_ms), window->precedente_ms,
                               std::nullopt};
  }
  return FinestraDelloScarto{local_ms, *s, window->corrente_ms, std::nullopt};
}

std::int64_t clock_offset(Engine& engine) {
  auto store = engine.store.lock();
  auto window = store::load_scarto_dell_orologio(*store);
  return window ? offset_of(*window) : 0;
}

void take_clock_sample(Engine& engine, std::uint64_t server_ms, std::uint64_t local_ms) {
  if (!engine.clock_sampling.load()) return;
  auto store = engine.store.lock();
  auto letta = store::load_scarto_dell_orologio(*store);
  // A window that cannot be read counts as none, so this sample starts a new one.
  const auto window = letta ? std::move(*letta) : std::nullopt;
  const auto nuova = window_after_sample(window, server_ms, local_ms);
  if (!nuova || nuova == window) return;
  // A sample a power cut takes away is taken again from the frames that follow.
  auto saved = store::in_write_transaction_unsynced(
      *store, [&](store::Store& s) { return store::save_scarto_dell_orologio(s, *nuova); });
  if (!saved) {
    chiavi::annota(esecuzione::Livello::Avviso, "scarto dell'orologio non salvato: " + saved.error().text());
  }
}

}  // namespace qv::client
