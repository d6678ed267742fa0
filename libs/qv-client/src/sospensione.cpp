/*
 * Keeps the account's suspension in a state behind a lock, with a mark in the store for the
 * suspended flag alone. A session error sets that state; from then on the guard answers with an
 * error and connection attempts are thinned out, until the suspension is cleared. Nothing here
 * unsets the superseded flag.
 */
#include "qv/client/sospensione.hpp"

#include <utility>

#include "qv/client/engine.hpp"
#include "annotatore.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

namespace {

// A failed write is only logged, so the state in memory stands whatever the store holds.
void write_mark(Engine& engine, std::uint8_t value, std::string_view failure) {
  const std::uint8_t byte[] = {value};
  auto written = store::meta_put(*engine.store.lock(), kMetaAccountSospeso, byte);
  if (!written) {
    Annotatore{"qv_client::sospensione"}.con_errore(esecuzione::Livello::Avviso, std::string(failure), written.error().text());
  }
}

}  // namespace

std::expected<void, ClientError> suspension_guard(Engine& engine) {
  if (engine.sospensione.lock()->sospeso) return std::unexpected(errore<Codice::account_sospeso>());
  return {};
}

// Test and stamp share one lock, so two callers cannot both take the same slot. With an interval
// of 60000 and a last attempt at 100000, a call at 130000 is refused and one at 160000 passes. A
// clock set back counts as no time passed.
bool connect_allowed(Engine& engine) {
  const std::uint64_t now = engine.orologio->unix_ms();
  auto stato = engine.sospensione.lock();
  if (!stato->sospeso) return true;
  if (stato->ultimo_tentativo) {
    const std::uint64_t passed = now > *stato->ultimo_tentativo ? now - *stato->ultimo_tentativo : 0;
    if (passed < stato->intervallo_ms) return false;
  }
  stato->ultimo_tentativo = now;
  return true;
}

bool is_superseded(Engine& engine) { return engine.sospensione.lock()->superato; }

void clear_suspension(Engine& engine) {
  bool was_suspended = false;
  {
    auto stato = engine.sospensione.lock();
    was_suspended = std::exchange(stato->sospeso, false);
    stato->ultimo_tentativo.reset();
  }
  // Written only on a real change, and after the state's lock is released.
  if (was_suspended) write_mark(engine, 0, "segno della sospensione non tolto");
}

void note_session_error(Engine& engine, const ClientError& e) {
  if (e.codice() == Codice::account_sospeso) {
    const std::uint64_t now = engine.orologio->unix_ms();
    {
      auto stato = engine.sospensione.lock();
      stato->sospeso = true;
      stato->ultimo_tentativo = now;
    }
    write_mark(engine, 1, "segno della sospensione non scritto");
  } else if (e.codice() == Codice::dispositivo_superato) {
    engine.sospensione.lock()->superato = true;
  }
}

}  // namespace qv::client
