/*
 * Carries requests to the service over a rotating set of base names and keeps that set, the signed
 * name list and the HTTPS clients up to date. A request whose URL starts with a known name is
 * tried on one or more names, and each outcome feeds back into the rotation. An accepted name list
 * may change the names and, when trust changes, replace the whole set of clients. Rotation, name
 * list, transports, sign guard and fetch times each have their own mutex, and the request path
 * holds none of them while it awaits the network.
 */
#include "qv/trasporto/api/net_client.hpp"

#include <algorithm>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/trasporto/api/richiesta_api.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;
using esecuzione::Livello;
using esecuzione::registra;

namespace {

constexpr std::string_view kAreaGiro = "qv_client::net::giro";
constexpr std::uint64_t kCinqueSecondiMs = 5000;
constexpr std::uint64_t kQuindiciMinutiMs = 900'000;
constexpr std::uint64_t kSeiOreMs = 21'600'000;
constexpr std::uint64_t kGiornoDelNetClient = 86'400'000;
constexpr std::uint64_t kLimiteDellElenco = 71'680;

// Elapsed time that never wraps: with now 1000 and then 4000 the result is 0, where a plain
// unsigned subtraction would give a huge number. After the clock steps back, a stamp therefore
// looks fresh and not long expired.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace

// Builds a complete set or none: the first client that fails ends the call with a network error.
// The trust is moved into the set only after the loop, since the factory reads it for each client.
std::expected<std::shared_ptr<const HttpsTransports>, ErroreApi> new_https_transports(
    const CostruttoreDiClienti& costruttore, Fiducia fiducia, std::uint64_t generazione) {
  auto out = std::make_shared<HttpsTransports>();
  for (auto& cliente : out->clienti) {
    auto fatto = costruttore(fiducia);
    if (!fatto) return std::unexpected(ErroreApi::rete(fatto.error()));
    cliente = std::move(*fatto);
  }
  out->fiducia = std::move(fiducia);
  out->generazione = generazione;
  return out;
}

std::expected<std::unique_ptr<NetClient>, ErroreApi> NetClient::create(ImpostazioniDelClient impostazioni) {
  // The clock default must be settled before the factory default, whose lambda captures the clock.
  if (!impostazioni.orologio) impostazioni.orologio = esecuzione::orologio_di_sistema();
  if (!impostazioni.costruttore) {
    impostazioni.costruttore = [orologio = impostazioni.orologio](const Fiducia& fiducia) {
      return new_https_client(fiducia, orologio);
    };
  }
  // The trust is read from the registry before the constructor call moves the settings away. The
  // first set has generation 0.
  auto transports =
      new_https_transports(impostazioni.costruttore, trust_from_name_list(impostazioni.registro), 0);
  if (!transports) return std::unexpected(transports.error());
  return std::unique_ptr<NetClient>(new NetClient(std::move(impostazioni), std::move(*transports)));
}

NetClient::NetClient(ImpostazioniDelClient impostazioni, std::shared_ptr<const HttpsTransports> transports)
    : orologio_(std::move(impostazioni.orologio)),
      list_signing_keys_(std::move(impostazioni.list_signing_keys)),
      static_list_address_(std::move(impostazioni.static_list_address)),
      announce_list_version_(impostazioni.announce_list_version),
      costruttore_(std::move(impostazioni.costruttore)),
      rotation_(std::move(impostazioni.rotazione)),
      registro_(std::move(impostazioni.registro)),
      transports_(std::move(transports)) {}

std::string NetClient::base_url() const {
  std::lock_guard lock(rotation_mutex_);
  return rotation_.current;
}

NameRotation NetClient::rotation() const {
  std::lock_guard lock(rotation_mutex_);
  return rotation_;
}

void NetClient::set_sign_guard(GuardiaDellaFirma guardia) {
  std::lock_guard lock(guard_mutex_);
  // The first guard set stays; later calls change nothing.
  if (!sign_guard_) sign_guard_ = std::move(guardia);
}

std::expected<void, ErroreApi> NetClient::check_may_sign() {
  GuardiaDellaFirma guardia;
  {
    std::lock_guard lock(guard_mutex_);
    // The guard is copied out and run without the lock, so a slow guard does not block others and
    // one that calls back into this object does not deadlock. With no guard set, signing is
    // allowed.
    guardia = sign_guard_;
  }
  if (!guardia) return {};
  return guardia();
}

// Callers get shared ownership of an immutable set, so a set they hold stays alive when
// apply_name_list swaps in a new one.
std::shared_ptr<const HttpsTransports> NetClient::transports() const {
  std::shared_lock lock(transports_mutex_);
  return transports_;
}

void NetClient::record_name_outcome(std::string_view name, NameOutcome outcome) {
  auto now = orologio_->unix_ms();
  bool answered_changed;
  {
    std::lock_guard lock(rotation_mutex_);
    answered_changed = apply_name_outcome(rotation_, name, outcome, now);
  }
  if (answered_changed) answered_name_dirty = true;
  if (outcome.kind == NameOutcome::Kind::Guasto) {
    registra({Livello::Info, std::string(kAreaGiro), "un nome del servizio non risponde: si passa al successivo",
              {{"guasto", std::string(guasto_name(outcome.guasto))}}});
  }
}

// The outer error means no attempt was made, as when the guard refuses; the inner result is the
// reply or transport error of the attempt that ended the loop.
asio::awaitable<std::expected<EsitoDiTrasporto, ErroreApi>> NetClient::request_via_rotation(NativeRequest request,
                                                                                           int transport_choice,
                                                                                           bool skip_sign_guard) {
  if (passaggio_) co_return std::unexpected(ErroreApi{ErroreApi::Kind::PassaggioInCorso});
  if (!skip_sign_guard) {
    QV_CO_TRY_VOID(check_may_sign());
  }
  // Only 1 selects the second client; any other value falls back to index 0, which keeps the index
  // in range.
  const auto scelta = static_cast<std::size_t>(transport_choice == 1 ? 1 : 0);

  std::optional<std::pair<std::string, std::string>> coperto;
  std::vector<std::string> candidati;
  {
    std::lock_guard lock(rotation_mutex_);
    coperto = split_by_service_name(rotation_, request.url);
    // The name in the URL goes first. Only GET gets the others, since a failed POST may already
    // have been carried out and repeating it could do so twice. If candidate_names gives A, B, C
    // and the URL is on B, a GET tries B, A, C and a POST only B.
    if (coperto) {
      candidati.push_back(coperto->first);
      if (request.method == HttpMethod::Get) {
        for (auto& nome : candidate_names(rotation_)) {
          if (nome != coperto->first) candidati.push_back(std::move(nome));
        }
      }
    }
  }
  // An address outside the rotation is sent once as it stands, and its outcome is not recorded
  // against any name.
  if (!coperto) {
    auto cliente = transports()->clienti[scelta];
    co_return co_await cliente->native_request(std::move(request));
  }

  std::string versione;
  {
    std::lock_guard lock(name_list_mutex_);
    versione = std::to_string(registro_.corrente().versione);
  }

  std::optional<EsitoDiTrasporto> ultimo;
  for (std::size_t k = 0; k < candidati.size(); ++k) {
    const bool last = k + 1 == candidati.size();
    // Earlier attempts copy the request because a later one still needs it; the last may take it
    // over. Changes to the URL, timeout and headers below thus never pile up between attempts.
    NativeRequest tentativo = last ? std::move(request) : request;
    tentativo.url = candidati[k] + coperto->second;
    // A dead name costs at most five seconds before the next one is tried.
    if (!last) {
      auto cinque = std::chrono::milliseconds(kCinqueSecondiMs);
      // A caller's shorter limit is kept: 3 seconds stays 3, while 30 seconds or no limit becomes
      // 5. The last name keeps the caller's own setting.
      tentativo.timeout = tentativo.timeout ? std::min<Durata>(*tentativo.timeout, cinque) : cinque;
    }
    if (announce_list_version_) tentativo.headers.emplace_back("x-qv-elenco", versione);
    // The set is read again for each attempt, so clients replaced during the previous await are
    // used from here on.
    auto cliente = transports()->clienti[scelta];
    auto esito = co_await cliente->native_request(std::move(tentativo));
    // A request its caller gave up on tells nothing of the name, and no other name is tried.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return esito;
    auto outcome = esito ? classify_reply(esito->status, esito->body) : classify_transport_error(esito.error());
    record_name_outcome(candidati[k], outcome);
    // Anything not classed as a fault of the name goes back to the caller, even an error reply.
    // After a fault the result is kept, so if all names fail the caller sees the last one.
    if (outcome.kind != NameOutcome::Kind::Guasto) co_return esito;
    ultimo = std::move(esito);
  }
  if (!ultimo) co_return std::unexpected(ErroreApi::rete("nessun nome del servizio"));
  co_return std::move(*ultimo);
}

// Flattens the two layers of result into one: a transport error becomes a network ErroreApi.
asio::awaitable<EsitoApi> NetClient::request_once_via_rotation(NativeRequest request, int transport_choice,
                                                               bool skip_sign_guard) {
  auto esito = co_await request_via_rotation(std::move(request), transport_choice, skip_sign_guard);
  if (!esito) co_return std::unexpected(std::move(esito).error());
  if (!*esito) co_return std::unexpected(ErroreApi::rete(esito->error().text()));
  co_return std::move(**esito);
}

// The new state is copied out under the name list lock, then applied to the rotation and the
// transports under their own locks, one after another and never two at once.
std::expected<protocol::Accolto, protocol::RifiutoDellElenco> NetClient::apply_name_list(ByteView bytes) {
  protocol::Accolto accolto;
  protocol::ElencoDeiNomi lista;
  Fiducia fiducia;
  {
    std::lock_guard lock(name_list_mutex_);
    auto esito = protocol::accept_signed_name_list(registro_, bytes, list_signing_keys_);
    if (!esito) return esito;
    accolto = *esito;
    lista = registro_.corrente();
    fiducia = trust_from_name_list(registro_);
  }
  {
    std::lock_guard lock(rotation_mutex_);
    if (rotation_.follows_name_list) {
      auto names = service_base_urls(lista.nomi_di_servizio, lista.nomi_delle_macchine);
      // An empty set of names leaves the rotation as it was, and keeps front() below from being
      // called on an empty vector.
      if (!names.empty()) {
        rotation_.names = std::move(names);
        auto in_names = [&](const std::string& n) {
          return std::find(rotation_.names.begin(), rotation_.names.end(), n) != rotation_.names.end();
        };
        // A remembered or current name must be one of the new names. With A, B replaced by A, C
        // and B current, B is forgotten as last answered and A becomes current.
        if (rotation_.last_answered && !in_names(*rotation_.last_answered)) rotation_.last_answered.reset();
        if (!in_names(rotation_.current)) rotation_.current = rotation_.names.front();
      }
    }
  }
  name_list_dirty = true;
  answered_name_dirty = true;
  // Comparing the trust as well as the two flags means the clients are also rebuilt when the set
  // in use was made with different trust.
  if (!accolto.revoche_nuove && !accolto.impronte_cambiate && transports()->fiducia == fiducia) return accolto;

  {
    std::unique_lock lock(transports_mutex_);
    // The generation is read and raised under the exclusive lock, so two updates cannot produce
    // the same number. The factory runs under this lock too and must not call transports().
    auto nuovi = new_https_transports(costruttore_, fiducia, transports_->generazione + 1);
    if (!nuovi) {
      registra({Livello::Errore, std::string(kAreaGiro), "i clienti con la fiducia nuova non si costruiscono",
                {{"errore", nuovi.error().testo}}});
      return accolto;
    }
    transports_ = std::move(*nuovi);
    transports_generation = transports_->generazione;
  }
  // Notified after the lock is released, so a woken waiter can call transports() without blocking
  // on this thread.
  transports_changed_.notifica();
  return accolto;
}

// Does not set the fetch times: refresh_due keeps reporting the list as due until the caller
// stamps them with the setters. A list that is not newer counts as unchanged and is not logged as
// rejected.
asio::awaitable<RinnovoDellElenco> NetClient::refresh_name_list(std::string address) {
  ApiRequest richiesta;
  richiesta.richiesta.method = HttpMethod::Get;
  richiesta.richiesta.url = std::move(address);
  richiesta.richiesta.max_body = kLimiteDellElenco;
  richiesta.skip_sign_guard = true;
  auto esito = co_await api_request(*this, std::move(richiesta));
  if (!esito || esito->status < 200 || esito->status > 299) co_return RinnovoDellElenco{};
  auto accolto = apply_name_list(esito->body);
  if (accolto) co_return RinnovoDellElenco{EsitoDelRinnovo::Accolto, *accolto};
  if (accolto.error().kind == protocol::RifiutoDellElenco::Kind::NonPiuAlta)
    co_return RinnovoDellElenco{EsitoDelRinnovo::Invariato};
  registra({Livello::Avviso, std::string(kAreaGiro), "un elenco dei nomi rifiutato", {{"errore", accolto.error().text()}}});
  co_return RinnovoDellElenco{};
}

// Version and signed bytes are read under one lock, so they belong to the same list.
std::pair<std::uint64_t, std::optional<Bytes>> NetClient::held_name_list() const {
  std::lock_guard lock(name_list_mutex_);
  return {registro_.corrente().versione, registro_.firmati()};
}

// Signatures are checked before the body is parsed, and the held list is not touched. An
// unreadable frame, a failed signature check and an unreadable body all give nullopt.
std::optional<std::uint64_t> NetClient::signed_list_version(ByteView bytes) const {
  auto frame = protocol::read_signed_frame(bytes);
  if (!frame || !protocol::verify_name_list_signatures(*frame, list_signing_keys_)) return std::nullopt;
  auto body = protocol::read_name_list_body(frame->corpo);
  if (!body) return std::nullopt;
  return body->versione;
}

protocol::SaluteDellElenco NetClient::name_list_status() const {
  auto now_s = orologio_->unix_ms() / 1000;
  std::lock_guard lock(name_list_mutex_);
  return protocol::name_list_health(registro_, now_s);
}

// A list never fetched is due at once. The service copy is due from exactly six hours on, the
// static page from one day on or at once while the held list is frozen, and only if a static
// address is configured.
RinnoviDovuti NetClient::refresh_due() const {
  auto now = orologio_->unix_ms();
  RinnoviDovuti out;
  std::optional<std::uint64_t> statico, servizio;
  {
    std::lock_guard lock(fetched_mutex_);
    statico = static_list_fetched_ms_;
    servizio = service_list_fetched_ms_;
  }
  if (static_list_address_) {
    out.pagina_statica = name_list_status().congelato || !statico || since(now, *statico) >= kGiornoDelNetClient;
  }
  out.servizio = !servizio || since(now, *servizio) >= kSeiOreMs;
  return out;
}

// Due only while another name is current. After a switch 20 minutes ago, a probe 5 minutes ago
// still says no, and one 15 minutes ago says yes.
bool NetClient::first_name_probe_due(bool enabled) const {
  if (!enabled) return false;
  auto now = orologio_->unix_ms();
  std::lock_guard lock(rotation_mutex_);
  if (rotation_.current == first_name(rotation_)) return false;
  if (rotation_.since_ms && since(now, *rotation_.since_ms) < kQuindiciMinutiMs) return false;
  return !rotation_.first_probed_ms || since(now, *rotation_.first_probed_ms) >= kQuindiciMinutiMs;
}

// The stamp is compared with orologio_, so it must be Unix milliseconds, as must those of the two
// setters below.
void NetClient::set_first_probed_ms(std::uint64_t ms) {
  std::lock_guard lock(rotation_mutex_);
  rotation_.first_probed_ms = ms;
}

void NetClient::set_service_list_fetched_ms(std::uint64_t ms) {
  std::lock_guard lock(fetched_mutex_);
  service_list_fetched_ms_ = ms;
}

void NetClient::set_static_list_fetched_ms(std::uint64_t ms) {
  std::lock_guard lock(fetched_mutex_);
  static_list_fetched_ms_ = ms;
}

}  // namespace qv::trasporto
