/*
 * Probes the first service name, refreshes the signed list of names from a static page and from
 * the service, and saves what was learnt. The network object holds the shared state: due times,
 * dirty flags and the running flag. Both coroutines finish in `store_name_list`, which writes only
 * if the answered-name flag was raised, so they may call it even when nothing changed.
 */
#include "sessione/nomi.hpp"

#include "qv/client/engine.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/risposte.hpp"
#include "qv/trasporto/giro/rotazione.hpp"
#include "annotatore.hpp"

namespace qv::client {

namespace {

using esecuzione::Livello;

constexpr std::string_view kPercorsoDellElenco = "/v1/identita/elenco";
// A failed fetch is due again five minutes later: its interval less these.
constexpr std::uint64_t kRitardoStatico = 86'100'000;
// 21,300,000 ms is 5 h 55 min, which makes the service's interval six hours; the static page's 23
// h 55 min makes one day.
constexpr std::uint64_t kRitardoServizio = 21'300'000;

// Stops at 0, because the unsigned subtraction would otherwise wrap to a time far in the future
// when the clock reads less than the delay.
std::uint64_t meno(std::uint64_t now, std::uint64_t ritardo) { return now > ritardo ? now - ritardo : 0; }

// Every trailing slash goes, since the path appended next begins with one.
std::string senza_barre(std::string_view testo) {
  while (testo.ends_with('/')) testo.remove_suffix(1);
  return std::string(testo);
}

std::expected<void, store::StoreError> write_names(Engine& engine, store::Store& store) {
  auto& net = *engine.net;
  const auto last_answered = net.rotation().last_answered;
  std::optional<Bytes> raw;
  // Reading the flag also clears it, so a list that changes after this point raises it again for a
  // later call.
  if (net.name_list_dirty.exchange(false)) raw = net.held_name_list().second;
  if (last_answered) {
    if (auto put = store::meta_put(store, kMetaUltimoNomeValido, as_bytes(*last_answered)); !put) return put;
  }
  if (!raw) return {};
  const auto nuova = net.signed_list_version(*raw);
  auto stored = store::meta_get(store, kMetaElencoDiRiserva);
  if (!stored) return std::unexpected(stored.error());
  if (*stored) {
    const auto vecchia = net.signed_list_version(ByteView(**stored));
    // Held version 7 against a stored 7 or 8 writes nothing, while 9 replaces them. When either
    // side yields no version there is nothing to compare, and the held list is written.
    if (nuova && vecchia && *vecchia >= *nuova) {
      sessione::annota(Livello::Info, "l'elenco dei nomi nel magazzino e gia uguale o piu nuovo: non si riscrive",
               {{"nuova", std::to_string(*nuova)}, {"conservata", std::to_string(*vecchia)}});
      return {};
    }
  }
  return store::meta_put(store, kMetaElencoDiRiserva, *raw);
}

}  // namespace

void store_name_list(Engine& engine) {
  auto store = engine.store.lock();
  // The flag falls before the write, so after a failure the next attempt waits until it is raised
  // again.
  if (!engine.net->answered_name_dirty.exchange(false)) return;
  if (auto written = write_names(engine, *store); !written) {
    sessione::annota(Livello::Avviso, "i nomi del servizio non si conservano: si riprova al prossimo cambio",
             {{"errore", written.error().text()}});
  }
}

boost::asio::awaitable<void> probe_service_names(Engine& engine) {
  auto& net = *engine.net;
  // Noted before the request leaves, so a probe that gets no answer still counts as made.
  net.set_first_probed_ms(net.orologio().unix_ms());
  const std::string first = trasporto::first_name(net.rotation());
  trasporto::NativeRequest request{trasporto::HttpMethod::Get, first + "/v1/health", {}, std::nullopt,
                                   std::chrono::seconds(5), std::nullopt, std::nullopt, std::nullopt};
  if (net.announces_list_version()) request.headers.emplace_back("x-qv-elenco", std::to_string(net.held_name_list().first));
  auto reply = co_await net.transports()->clienti[0]->native_request(std::move(request));
  // A reply alone is not enough: it must be classed as answered and its body must say the service
  // is active. Otherwise no outcome is recorded for the first name.
  if (reply && trasporto::classify_reply(reply->status, reply->body).kind == trasporto::NameOutcome::Kind::Risposto &&
      trasporto::probe_says_attivo(as_text(reply->body))) {
    net.record_name_outcome(first, trasporto::NameOutcome::risposto());
    sessione::annota(Livello::Info, "il primo nome del servizio risponde di nuovo: si torna li");
  }
  store_name_list(engine);
}

boost::asio::awaitable<void> refresh_name_list_task(Engine& engine) {
  auto& net = *engine.net;
  const auto due = net.refresh_due();
  // The exchange comes last so that the running flag is raised only by a call that has something
  // due. A second call that finds it raised skips the fetches and goes straight to storing.
  if ((due.pagina_statica || due.servizio) && !net.refresh_running.exchange(true)) {
    const std::uint64_t now = net.orologio().unix_ms();
    net.last_refresh_ms = now == 0 ? 1 : now;
    // Read before the fetch, so the log line below tells the state in which the attempt began.
    const bool congelato = net.name_list_status().congelato;
    bool accolto = false;
    if (due.pagina_statica && net.static_list_address()) {
      std::string indirizzo = senza_barre(*net.static_list_address()) + std::string(kPercorsoDellElenco);
      const auto esito = co_await net.refresh_name_list(std::move(indirizzo));
      const bool preso = esito.esito != trasporto::EsitoDelRinnovo::Fallito;
      // With the clock at 100,000,000 a failed fetch is dated 13,900,000; the day's interval then
      // ends at 100,300,000, five minutes from now.
      net.set_static_list_fetched_ms(preso ? now : meno(now, kRitardoStatico));
      if (!preso) {
        sessione::annota(Livello::Avviso, "la pagina statica dell'elenco dei nomi non risponde",
                 {{"congelato", congelato ? "true" : "false"}});
      }
      accolto = esito.esito == trasporto::EsitoDelRinnovo::Accolto;
    }
    if (due.servizio) {
      std::string indirizzo = net.base_url() + std::string(kPercorsoDellElenco);
      const auto esito = co_await net.refresh_name_list(std::move(indirizzo));
      net.set_service_list_fetched_ms(esito.esito != trasporto::EsitoDelRinnovo::Fallito ? now : meno(now, kRitardoServizio));
      // One accepted list from either address is enough for the closing log line.
      accolto = accolto || esito.esito == trasporto::EsitoDelRinnovo::Accolto;
    }
    net.refresh_running = false;
    if (accolto) sessione::annota(Livello::Info, "elenco dei nomi aggiornato", {{"versione", std::to_string(net.held_name_list().first)}});
  }
  store_name_list(engine);
}

}  // namespace qv::client
