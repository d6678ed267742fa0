/*
 * Keeps one set of ICE servers fresh: a blocking fetch stores the set under the lock, announces
 * its size and expiry, and arms a thread that sleeps until the renewal is due. A refresh and a
 * renewal first take `in_corso`, so the two never fetch at once, while a reducer's request fetches
 * without it. Each stored set moves `generazione` on, which makes renewals armed for earlier sets
 * end when they wake. The threads are detached and own what they use.
 */
#include "chiamate/deposito_server_ice.hpp"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "chiamate/chiamate.hpp"

namespace qv::desktop::chiamate {

namespace {

// Seconds before the expiry at which a refresh or a renewal fetches a new set; a reducer's
// request takes a set that outlives the next half minute.
constexpr std::uint64_t kAnticipoDelRinnovo_s = 300;
constexpr std::uint64_t kAnticipoDellaRichiesta_s = 30;
// Without this floor, a set that arrives with less than five minutes to live would be renewed at
// once.
constexpr std::uint64_t kRitardoMinimo_s = 60;

chiamata::ServerIceNoti known_of(const ConfigurazioneIce& server) { return {server.urls.size(), server.expires_at_s}; }

// Throws std::system_error when the thread cannot start.
template <class Corpo>
void start_thread(const char* nome, Corpo corpo) {
  // Detached, so nothing joins it: `corpo` must own all it uses, and `nome`, copied as a bare
  // pointer, must be a string literal.
  std::thread([nome, corpo = std::move(corpo)]() mutable {
    pthread_setname_np(pthread_self(), nome);
    corpo();
  }).detach();
}

void arm_renewal(const std::shared_ptr<DepositoServerIce>& deposito, std::uint64_t ritardo_s, std::uint64_t generazione) {
  try {
    start_thread("morvane-rinnovo-ice", [deposito, ritardo_s, generazione] {
      deposito->legami.dormi(std::chrono::seconds(ritardo_s));
      // In this order: a newer set has its own renewal; with no call the set simply expires.
      if (deposito->generazione.load() != generazione) return;
      if (!deposito->legami.chiamata_in_corso()) return;
      // Whoever finds the flag already set leaves the fetch to its holder; taken here, it is given
      // back by prendi_server_ice, called with true.
      if (deposito->in_corso.exchange(true)) return;
      deposito->legami.log_line("chiamata server-ice=rinnovo");
      prendi_server_ice(deposito, true);
    });
  } catch (const std::system_error&) {
    // No renewal: the next request or refresh fetches once the set runs out.
  }
}

// The request's answer, given by the cap or by the fetch, whichever comes first.
struct RispostaUnica {
  std::atomic<bool> risposto{false};
  std::mutex lock;
  std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta;  // under lock

  void give(std::optional<chiamata::ServerIceNoti> server) {
    if (risposto.exchange(true)) return;
    std::function<void(std::optional<chiamata::ServerIceNoti>)> presa;
    {
      std::lock_guard guardia(lock);
      // Taken out under the lock and called outside it; what the answer captured is freed with
      // `presa`, although the cap thread may hold this object until its delay ends.
      presa = std::exchange(risposta, nullptr);
    }
    if (presa) presa(server);
  }
};

}  // namespace

std::uint64_t renewal_delay_s(std::uint64_t scadenza_s, std::uint64_t ora_s) {
  // Both subtractions run only when the result is positive, since unsigned values would wrap. At
  // 1000, an expiry of 4000 gives 3700 - 1000 = 2700 seconds; an expiry of 1200 gives 900, already
  // past, so 0 and then the minimum, 60.
  std::uint64_t ritardo = scadenza_s > kAnticipoDelRinnovo_s ? scadenza_s - kAnticipoDelRinnovo_s : 0;
  ritardo = ritardo > ora_s ? ritardo - ora_s : 0;
  return ritardo <= kRitardoMinimo_s ? kRitardoMinimo_s : ritardo;
}

std::optional<ConfigurazioneIce> usable_set_after(DepositoServerIce& deposito, std::uint64_t oltre_s) {
  std::lock_guard guardia(deposito.lock);
  if (!deposito.server || deposito.server->urls.empty() || deposito.server->expires_at_s <= oltre_s) return std::nullopt;
  return deposito.server;
}

std::optional<ConfigurazioneIce> prendi_server_ice(const std::shared_ptr<DepositoServerIce>& deposito, bool libera_in_corso) {
  auto arrivati = deposito->legami.prendi();
  // Released before the result is looked at, so a failed fetch does not block later ones; the
  // stored set, if there is one, then stays in use until it expires.
  if (libera_in_corso) deposito->in_corso.store(false);
  if (!arrivati) {
    deposito->legami.log_line("chiamata server-ice=non-arrivati");
    return std::nullopt;
  }
  {
    std::lock_guard guardia(deposito->lock);
    deposito->server = *arrivati;
  }
  deposito->legami.annuncia(known_of(*arrivati));
  // fetch_add returns the old value, so the first set gets 1, the number its renewal compares on
  // waking.
  const std::uint64_t generazione = deposito->generazione.fetch_add(1) + 1;
  arm_renewal(deposito, renewal_delay_s(arrivati->expires_at_s, deposito->legami.ora_s()), generazione);
  return arrivati;
}

std::optional<ConfigurazioneIce> server_ice_per_connessione(Chiamate& chiamate, std::uint64_t conn, std::uint64_t ora_s) {
  // A copy, so narrowing its URLs leaves the cache whole; the cache's lock is released before the
  // table's is taken.
  auto server = usable_set_after(*chiamate.server_ice, ora_s);
  if (!server) return std::nullopt;
  std::lock_guard guardia(chiamate.tabella->lock);
  server->urls = chiamate.tabella->connessioni.filtra_server_ice(conn, server->urls);
  return server;
}

void avvia_presa_server_ice(const std::shared_ptr<DepositoServerIce>& deposito, bool libera_in_corso,
                            std::function<void(std::optional<ConfigurazioneIce>)> fatto) {
  try {
    start_thread("morvane-server-ice", [deposito, libera_in_corso, fatto = std::move(fatto)] {
      auto server = prendi_server_ice(deposito, libera_in_corso);
      if (fatto) fatto(std::move(server));
    });
  } catch (const std::system_error&) {
    if (libera_in_corso) deposito->in_corso.store(false);
  }
}

void rinfresca_server_ice(const std::shared_ptr<DepositoServerIce>& deposito) {
  if (usable_set_after(*deposito, deposito->legami.ora_s() + kAnticipoDelRinnovo_s)) return;
  if (deposito->in_corso.exchange(true)) return;
  avvia_presa_server_ice(deposito, true, nullptr);
}

void server_ice_per_chiamata(const std::shared_ptr<DepositoServerIce>& deposito, std::uint64_t tetto_ms,
                             std::function<void(std::optional<chiamata::ServerIceNoti>)> risposta) {
  if (auto server = usable_set_after(*deposito, deposito->legami.ora_s() + kAnticipoDellaRichiesta_s)) {
    try {
      start_thread("morvane-server-ice", [risposta = std::move(risposta), noti = known_of(*server)] { risposta(noti); });
    } catch (const std::system_error&) {
      // An answer whose thread does not start is never given.
    }
    return;
  }
  auto unica = std::make_shared<RispostaUnica>();
  unica->risposta = std::move(risposta);
  try {
    start_thread("morvane-tetto-ice", [deposito, unica, tetto_ms] {
      deposito->legami.dormi(std::chrono::milliseconds(tetto_ms));
      unica->give(std::nullopt);
    });
  } catch (const std::system_error&) {
    // The fetch alone answers.
  }
  // A fetch slower than the cap still stores and announces its set; only its answer is dropped.
  avvia_presa_server_ice(deposito, false, [unica](std::optional<ConfigurazioneIce> server) {
    unica->give(server ? std::optional(known_of(*server)) : std::nullopt);
  });
}

}  // namespace qv::desktop::chiamate
