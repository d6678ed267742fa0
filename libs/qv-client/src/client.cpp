#include "qv/client/client.hpp"

#include <algorithm>
#include <system_error>

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/prontezza.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/diretto/impostazioni.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/esportazioni_interrotte.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/anteprime_link.hpp"
#include "qv/client/diretto/su_richiesta.hpp"
#include "qv/client/facciata/dintorni_del_blocco.hpp"
#include "qv/client/gruppi.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/messaggi/annunci.hpp"
#include "qv/client/sessione.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/client/storie.hpp"
#include "annotatore.hpp"
#include "diretto/in_servizio.hpp"
#include "qv/protocol/comune/utf8.hpp"
#include "qv/protocol/fiducia/custodi.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/store/account/passaggio.hpp"
#include "qv/store/account/staccato.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/giro/rotazione.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/trasporto/nativo/presa.hpp"
#include "errore/esiti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/comune.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// Where the signed list of service names is published when no service name answers.
constexpr std::string_view kPaginaDellElenco = "https://elenco.morvane.invalid/elenco-dei-nomi";
constexpr std::size_t kCustodiRichiesti = 3;

void log_warning(std::string message, std::string errore) {
  kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, std::move(message), std::move(errore));
}

// The start-up pass, only when this process is alone on the database; then the shared lock
// for as long as the client lives.
std::expected<std::unique_ptr<BloccoDiFile>, ClientError> take_clients_lock(const std::filesystem::path& database,
                                                                           store::Store& store, StartupPass& pass) {
  auto as_magazzino = [](const store::StoreError& e) { return std::unexpected(errore<Codice::magazzino>(e)); };
  auto file = open_lock_file(database);
  // A link at the lock's name is told as one at the store's other names.
  if (!file && file.error().kind == store::StoreError::Kind::Damaged) return from_store(file.error());
  if (!file) return as_magazzino(file.error());
  auto attempt = (*file)->try_exclusive();
  if (!attempt) return as_magazzino(attempt.error());
  if (*attempt == BloccoDiFile::Tentativo::Preso) {
    auto passed = store::in_write_transaction(store, [&pass](store::Store& s) { return pass.run(s); });
    if (!passed) return from_store(passed.error());
    if (auto unlocked = (*file)->unlock(); !unlocked) return as_magazzino(unlocked.error());
  }
  if (auto shared = (*file)->shared(); !shared) return as_magazzino(shared.error());
  return std::move(*file);
}

// Detached: the revocation time is stored and nothing else is left on the device.
bool detached(store::Store& store) {
  auto staccato = store::staccato_get(store);
  if (!staccato || !*staccato) return false;
  auto blank = store::store_is_blank(store);
  return blank && *blank;
}

protocol::RegistroDeiNomi name_registry(store::Store& store, std::span<const protocol::RadiceDellElenco> roots) {
  auto registry = protocol::registry_from_list(protocol::builtin_name_list());
  auto kept = store::meta_get(store, kMetaElencoDiRiserva);
  if (kept && *kept) {
    const ByteView bytes(**kept);
    auto accepted = protocol::accept_signed_name_list(registry, bytes, roots);
    if (!accepted) log_warning("l'elenco dei nomi conservato non vale: si usa il compilato", accepted.error().text());
  }
  return registry;
}

std::optional<std::string> last_valid_name(store::Store& store) {
  auto value = store::meta_get(store, kMetaUltimoNomeValido);
  if (!value || !*value) return std::nullopt;
  const ByteView bytes(**value);
  if (!protocol::is_utf8(bytes)) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

struct StartOfNames {
  trasporto::NameRotation rotation;
  std::optional<std::string> static_page;
};

StartOfNames start_of_names(std::string_view configured, const protocol::RegistroDeiNomi& registry,
                            const std::optional<std::string>& last_valid) {
  std::string trimmed = protocol::trim_custodian_address(configured);
  const std::string lowered = regole::ascii_lower(trimmed);
  auto names = trasporto::service_base_urls(registry.corrente().nomi_di_servizio, registry.corrente().nomi_delle_macchine);
  StartOfNames out;
  if (std::find(names.begin(), names.end(), lowered) == names.end()) {
    out.rotation.names = {trimmed};
    out.rotation.current = trimmed;
    out.rotation.follows_name_list = false;
    return out;
  }
  const bool last_in_list = last_valid && std::find(names.begin(), names.end(), *last_valid) != names.end();
  out.rotation.current = last_in_list ? *last_valid : names.front();
  if (last_in_list) out.rotation.last_answered = last_valid;
  out.rotation.names = std::move(names);
  out.static_page = std::string(kPaginaDellElenco);
  return out;
}

std::expected<std::vector<std::unique_ptr<trasporto::NetClient>>, ClientError> custodian_clients(
    const std::vector<std::string>& addresses, const ClientServices& services) {
  using Custode = std::unique_ptr<trasporto::NetClient>;
  if (!addresses.empty() && addresses.size() != kCustodiRichiesti) {
    return std::unexpected(errore<Codice::backup>(fmt::format(
        "i custodi configurati sono {}, ma ne servono {}: un elenco incompleto lascerebbe gli altri sul server di base "
        "senza dirlo",
        addresses.size(), kCustodiRichiesti)));
  }
  std::optional<ClientError> failure;
  protocol::CustodianClientIter<Custode, ClientError> iter{
      addresses, failure, [&services](protocol::NetClientArgs args) -> std::expected<Custode, ClientError> {
        trasporto::NameRotation rotation;
        rotation.names = std::move(args.addresses.base_urls);
        rotation.current = std::move(args.addresses.current);
        rotation.follows_name_list = false;
        auto client = trasporto::NetClient::create({std::move(rotation), std::move(args.registry),
                                                    std::move(args.list_signing_keys), std::move(args.static_list_address),
                                                    args.announce_list_version, services.orologio, services.https});
        if (!client) return std::unexpected(client_error_from_api(client.error()));
        return std::move(*client);
      },
      0};
  std::vector<Custode> out;
  while (auto client = protocol::next_custodian_client(iter)) out.push_back(std::move(*client));
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

std::optional<std::filesystem::path> media_folder(const ClientConfig& config) {
  if (config.media_path) return config.media_path;
  if (config.database_path) return config.database_path->parent_path() / "media";
  return std::nullopt;
}

}  // namespace

std::pair<std::filesystem::path, bool> temp_folder(const ClientConfig& config) {
  return {config.temp_path ? *config.temp_path : std::filesystem::temp_directory_path(), config.temp_flag};
}

struct Engine::Aree {
  explicit Aree(const esecuzione::Orologio& orologio) : allegati{orologio} {}
  esecuzione::Custodito<StatoSospensione> sospensione;
  Allegati allegati;
  Contatti contatti;
  Dispositivi dispositivi;
  Chiavi chiavi;
  LineaDellaSessione linea;
  Sessione sessione;
  Ricezione ricezione;
  Invio invio{gruppi::group_row_resend()};
  // Its own mutex, taken with no other held.
  esecuzione::Custodito<ImpostazioniDirette> impostazioni_dirette;
  // Its own mutex, taken with no other held.
  esecuzione::Custodito<StatoDiretto> diretto;
  // Its own mutex, taken with no other held.
  esecuzione::Custodito<StatisticheFileDiretti> statistiche_dirette;
  VisteDirette viste_dirette;
  std::unique_ptr<StatoDeiGruppi, void (*)(StatoDeiGruppi*)> gruppi = group_state();
  SlotDelleAnteprime anteprime;
  Storie storie;
};

Engine::Engine(ClientConfig configurazione, std::unique_ptr<BloccoDiFile> lock_file, store::Store aperto,
               std::shared_ptr<esecuzione::Orologio> orologio_condiviso)
    : config(std::move(configurazione)),
      clients_lock(std::move(lock_file)),
      store(std::move(aperto)),
      orologio(std::move(orologio_condiviso)),
      aree_(new Aree(*orologio), [](Aree* aree) { delete aree; }),
      sospensione(aree_->sospensione),
      allegati(aree_->allegati),
      contatti(aree_->contatti),
      dispositivi(aree_->dispositivi),
      chiavi(aree_->chiavi),
      own_devices(own_devices_path()),
      conferma_chiavi(key_directory_confirmation()),
      account_devices(verified_account_devices()),
      elenchi_verificati(verified_lists_for_direct_delivery()),
      porta_di_invio(sending_path()),
      dintorni_del_blocco(around_blocking()),
      membri_dei_gruppi(gruppi::group_members_of_this_device()),
      servizio_storie(stories_of_this_device(orologio)),
      profilo_ai_contatti(profile_to_contacts()),
      caricamento_su_richiesta(upload_on_request_path()),
      ricezione_diretta(direct_receiving()),
      attesa_del_servizio(rows_awaiting_service_path()),
      storie(aree_->storie),
      linea(aree_->linea),
      sessione(aree_->sessione),
      ricezione(aree_->ricezione),
      invio(aree_->invio),
      impostazioni_dirette(aree_->impostazioni_dirette),
      diretto(aree_->diretto),
      ultime_offerte(std::make_shared<UltimeOfferte>()),
      in_servizio(std::make_shared<RegistroInServizio>()),
      statistiche_dirette(aree_->statistiche_dirette),
      viste_dirette(aree_->viste_dirette),
      gruppi(*aree_->gruppi),
      anteprime(aree_->anteprime) {}

Engine::~Engine() = default;

ClientServices services_trusting_only(std::vector<Bytes> autorita) {
  ClientServices s;
  const trasporto::Fiducia fiducia{{}, {}, std::move(autorita)};
  s.https = [o = s.orologio, fiducia](const trasporto::Fiducia&) { return trasporto::new_https_client(fiducia, o); };
  s.session_loop = session_with_service(
      session_steps(), [reale = trasporto::connettore_di_prese(s.orologio), fiducia](
                           const trasporto::Fiducia&, std::string indirizzo, esecuzione::Durata entro) {
        return reale(fiducia, std::move(indirizzo), entro);
      });
  return s;
}

std::expected<Client, ClientError> open_client(ClientConfig config, SecretKey32 store_key, ClientServices services) {
  std::unique_ptr<esecuzione::Runtime> runtime;
  try {
    runtime = esecuzione::client_runtime(services.orologio);
  } catch (const std::system_error& e) {
    return std::unexpected(errore<Codice::rete>(e.what()));
  }

  auto opened = config.database_path ? store::store_open(config.database_path->string(), std::move(store_key))
                                     : store::store_open_in_memory(std::move(store_key));
  if (!opened) return from_store(opened.error());
  store::Store& store = *opened;

  std::unique_ptr<BloccoDiFile> lock_file;
  if (config.database_path) {
    auto taken = take_clients_lock(*config.database_path, store, *services.startup_pass);
    if (!taken) return std::unexpected(std::move(taken.error()));
    lock_file = std::move(*taken);
  } else if (auto passed = services.startup_pass->run(store); !passed) {
    return from_store(passed.error());
  }

  auto sospeso = store::meta_get(store, kMetaAccountSospeso);
  if (!sospeso) return from_store(sospeso.error());
  const bool suspended = *sospeso && !(*sospeso)->empty() && (**sospeso)[0] == 1;
  const bool is_detached = detached(store);
  std::vector<protocol::RadiceDellElenco> roots;
  for (const Key32& key : config.name_list_keys) roots.push_back({key, false});
  auto registry = name_registry(store, roots);
  auto names = start_of_names(config.service_base_url, registry, last_valid_name(store));

  auto net = trasporto::NetClient::create({std::move(names.rotation), std::move(registry), std::move(roots), std::move(names.static_page),
                                           true, services.orologio, services.https});
  if (!net) return std::unexpected(client_error_from_api(net.error()));
  auto custodians = custodian_clients(config.custodian_urls, services);
  if (!custodians) return std::unexpected(std::move(custodians.error()));
  auto media = media_store_new(media_folder(config));
  const std::uint64_t first_upload = first_upload_id(store.random());

  auto engine = std::make_shared<Engine>(std::move(config), std::move(lock_file), std::move(*opened), services.orologio);
  engine->self = engine;
  engine->net = std::move(*net);
  engine->net->set_sign_guard([raw = engine.get()]() -> std::expected<void, trasporto::ErroreApi> {
    auto may = check_may_sign(*raw);
    if (may) return {};
    if (may.error().codice() == Codice::rientro_da_concludere) return std::unexpected(trasporto::ErroreApi{trasporto::ErroreApi::Kind::RientroDaConcludere});
    return std::unexpected(trasporto::ErroreApi{trasporto::ErroreApi::Kind::SvuotamentoNonRiuscito, std::string(kDaSvuotareNonFirma)});
  });
  engine->anteprime.opzioni = std::move(services.anteprime);
  if (services.esportazione) engine->dispositivi.use_export_writer(std::move(services.esportazione));
  if (services.importo) engine->ricezione.use_archive_import(std::move(services.importo));
  engine->custodians = std::move(*custodians);
  engine->media = std::move(media);
  engine->allegati.open(first_upload);
  settle_backup_journal(*engine);
  if (auto diario = partial_exports_journal(engine->config)) remove_partial_exports(*diario);
  engine->sessione.open(services.session_loop ? std::move(services.session_loop)
                                              : session_with_service(session_steps(),
                                                                     trasporto::connettore_di_prese(services.orologio)));
  {
    auto sospensione = engine->sospensione.lock();
    sospensione->sospeso = suspended;
  }

  if (is_detached) {
    if (auto reset = reset_media_folder(engine->media); !reset) {
      log_warning("i media del dispositivo staccato non si tolgono", error_text(reset.error()));
    }
  }

  auto scaduti = services.severed_expiry->scadi_recisi(*engine);
  if (scaduti) {
    engine->contatti.count_destroyed_severed(*scaduti);
  } else {
    log_warning("la scadenza dei recisi si riprova alla prossima", error_text(scaduti.error()));
  }

  tell_damaged_discretion(*engine);
  announce_interrupted_arrivals(*engine);

  {
    auto passaggio = store::stato_passaggio_get(*engine->store.lock());
    if (!passaggio) return from_store(passaggio.error());
    engine->net->set_passaggio(passaggio->in_corso());
  }
  *engine->runtime.lock() = runtime->executor();
  // The hook lives in the engine's own store; damage the open's reads met calls it at once.
  engine->store.lock()->connection().on_damage(
      [raw = engine.get()](const store::StoreError& danno) { stop_for_damaged_store(*raw, danno); });
  drop_stale_rientro_in_attesa(*engine->store.lock(), engine->orologio->unix_ms());
  return Client(std::move(engine), std::move(runtime));
}

Client::Client(std::shared_ptr<Engine> engine, std::unique_ptr<esecuzione::Runtime> runtime)
    : engine_(std::move(engine)), runtime_(std::move(runtime)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Client::~Client() {
  if (!runtime_) return;
  stop_direct_transfers(*engine_);
  // The pooled connections of the HTTPS clients are bound to the runtime's context: they go
  // once no thread runs and before the context does.
  runtime_->stop();
  // With no thread left to announce more.
  clear_announced_marks(*engine_);
  engine_->net.reset();
  engine_->custodians.clear();
}

std::expected<void, ClientError> start_session(Client& client) {
  Engine& engine = engine_of(client);
  if (auto danno = engine.store.lock()->damage()) return std::unexpected(client_error_from_store(*danno));
  if (auto identity = load_own_identity(client); !identity) return std::unexpected(identity.error());
  if (!connect_allowed(engine)) {
    push_event(engine, disconnected_event(errore<Codice::account_sospeso>()));
    return {};
  }
  if (is_superseded(engine)) {
    push_event(engine, disconnected_event(errore<Codice::dispositivo_superato>()));
    return {};
  }
  bool idle = false;
  if (!engine.session_running.compare_exchange_strong(idle, true)) return {};
  const std::uint64_t generation = engine.session_generation.fetch_add(1) + 1;
  esecuzione::spawn_task(client.runtime().executor(), engine.sessione.run(shared_engine_of(client), generation));
  return {};
}

void probe_session(Client& client) { request_call_probe(engine_of(client)); }

std::expected<store::Identity, ClientError> load_own_identity(Client& client) { return load_own_identity(engine_of(client)); }

std::expected<Uuid, ClientError> this_device_id(Client& client) {
  auto id = store_entry(engine_of(client), [](store::Store& s) { return store::device_id_get(s); });
  if (!id) return from_store(id.error());
  return *id;
}

bool has_own_identity(Client& client) {
  auto exists = store_entry(engine_of(client), [](store::Store& s) { return store::identity_exists(s); });
  if (exists) return *exists;
  // A store that cannot be read must not send the user back to linking this device.
  log_warning("identita non letta: la si tiene per registrata", exists.error().text());
  return true;
}

std::expected<std::optional<std::uint64_t>, ClientError> read_staccato(Client& client) {
  auto value = store_entry(engine_of(client), [](store::Store& s) { return store::staccato_get(s); });
  if (!value) return from_store(value.error());
  return *value;
}

std::expected<void, ClientError> delete_meta_key(Client& client, std::string_view key) {
  return client_result(store_entry(engine_of(client), [key](store::Store& s) { return store::meta_delete(s, key); }));
}

std::uint64_t now_ms(Client& client) { return engine_of(client).orologio->unix_ms(); }


}  // namespace qv::client
