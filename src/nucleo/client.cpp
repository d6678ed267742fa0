#include "nucleo/client.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/client.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/chiavi_locali.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/discrezione.hpp"
#include "qv/client/facciata/dispositivi_dell_account.hpp"
#include "qv/client/facciata/eventi.hpp"
#include "qv/client/facciata/foto_profilo_stato.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/client/facciata/media_di_gruppo.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/recisi.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/client/facciata/segnali_chiamata.hpp"
#include "qv/export/deposito.hpp"
#include "qv/export/importo_della_cronologia.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::desktop {

namespace {
constexpr std::string_view kSenzaClient = "questo client non ha un motore";
constexpr std::string_view kSenzaGruppi = "i gruppi non ci sono ancora in questo programma";
}  // namespace

namespace {
// A bare std::unexpected converts to a std::expected of any value type, so these two helpers serve
// all the failing defaults below, whatever each would have returned.
std::unexpected<Guaio> without_client() { return std::unexpected(guaio_from_text(std::string(kSenzaClient))); }
std::unexpected<Guaio> without_groups() { return std::unexpected(guaio_from_text(std::string(kSenzaGruppi))); }
}  // namespace

std::expected<std::optional<std::uint64_t>, Guaio> Client::read_staccato() { return without_client(); }
std::expected<std::uint64_t, Guaio> Client::discrezione_new_code_epoch() { return without_client(); }
std::expected<bool, Guaio> Client::chat_hidden_or_locked(std::string_view) { return without_client(); }
std::expected<std::vector<GruppoInElenco>, Guaio> Client::groups_list() { return without_groups(); }
std::expected<std::vector<MessaggioDiGruppo>, Guaio> Client::group_messages_page(std::string_view,
                                                                                 std::optional<CursoreDiGruppo>,
                                                                                 std::uint32_t) {
  return without_groups();
}
// Returns without sleeping, so a loop that ignores the false answer would spin.
bool Client::wait_for_events(std::chrono::nanoseconds, const std::atomic<bool>&) { return false; }
std::expected<qv::client::ExpiredMessages, Guaio> Client::sweep_expired() { return without_client(); }
std::optional<SecretKey32> Client::chat_digest_key() {
  auto* facciata = client();
  if (facciata == nullptr) return std::nullopt;
  return qv::client::local_file_key(*facciata, "scomparsa");
}
std::expected<std::vector<qv::client::ConversationSummary>, Guaio> Client::conversations() { return without_client(); }
std::expected<std::optional<qv::client::ConversationSummary>, Guaio> Client::conversation(std::string_view peer) {
  auto lista = conversations();
  if (!lista) return std::unexpected(std::move(lista).error());
  auto it = std::ranges::find(*lista, peer, &qv::client::ConversationSummary::peer);
  if (it == lista->end()) return std::nullopt;
  // The list is local and ends here, so the record can be moved out instead of copied.
  return std::move(*it);
}
std::expected<std::optional<qv::client::ConversationSummary>, Guaio> Client::conversation_even_hidden(std::string_view) {
  return without_client();
}
std::expected<std::vector<std::string>, Guaio> Client::severed_peers() { return without_client(); }
std::expected<qv::client::PianoNotifica, Guaio> Client::chat_notice_decision(std::string_view, std::uint8_t, std::uint64_t,
                                                                  std::int32_t) {
  return without_client();
}
std::expected<bool, Guaio> Client::missed_call_unseen(std::int64_t) { return without_client(); }
std::expected<Uuid, Guaio> Client::this_device_id() { return without_client(); }
std::expected<std::string, Guaio> Client::own_address() { return without_client(); }
std::expected<std::vector<protocol::DeviceEntry>, Guaio> Client::account_devices() { return without_client(); }
std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, Guaio> Client::group_member_devices(
    std::string_view) {
  return without_groups();
}
std::expected<void, Guaio> Client::send_call_signal(std::string_view, SegnaleInUscita) { return without_client(); }
std::expected<void, Guaio> Client::send_group_call_signal(std::string_view, std::string_view, SegnaleInUscita) {
  return without_groups();
}
std::expected<void, Guaio> Client::announce_group_call(std::string_view, std::string, std::uint8_t, bool, bool) {
  return without_groups();
}
std::expected<void, Guaio> Client::forget_call_proposal() { return without_client(); }
std::expected<void, Guaio> Client::publish_key_packages(std::uint32_t) { return without_groups(); }

namespace {

class ClientDellaFacciata final : public Client {
 public:
  explicit ClientDellaFacciata(qv::client::Client client) : client_(std::move(client)) {}

  std::expected<std::optional<std::uint64_t>, Guaio> read_staccato() override {
    auto valore = qv::client::read_staccato(client_);
    if (!valore) return std::unexpected(guaio_from_client_error(valore.error()));
    // Two levels of answer: an empty optional is a successful read that found no detachment, and
    // only a failed read becomes a Guaio.
    return *valore;
  }

  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override {
    auto epoca = qv::client::code_epoch_renew(client_);
    if (!epoca) return std::unexpected(guaio_from_client_error(epoca.error()));
    return *epoca;
  }

  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    auto discrezione = qv::client::chat_discrezione(client_, peer);
    // A failed read stays a failure and is not answered as false, which a caller would take for a
    // chat that is neither hidden nor locked.
    if (!discrezione) return std::unexpected(guaio_from_client_error(discrezione.error()));
    return discrezione->nascosta || discrezione->chat_bloccata;
  }

  std::expected<std::vector<GruppoInElenco>, Guaio> groups_list() override {
    auto gruppi = qv::client::groups(client_);
    if (!gruppi) return std::unexpected(guaio_from_client_error(gruppi.error()));
    std::vector<GruppoInElenco> fuori;
    for (auto& g : *gruppi) {
      std::vector<MembroDelGruppo> membri;
      // The group list is a local result, so labels, ids and names are moved out of it; the
      // address has to be converted to text.
      for (auto& m : g.members) membri.push_back(MembroDelGruppo{protocol::address_to_text(m.address), std::move(m.label)});
      // Only the presence of richiesta_da is kept, as a flag; who sent the invitation is not
      // carried over.
      fuori.push_back(GruppoInElenco{std::move(g.id), g.richiesta_da.has_value(), std::move(g.name), g.muted_until_ms,
                                     std::move(membri)});
    }
    return fuori;
  }

  std::expected<std::vector<MessaggioDiGruppo>, Guaio> group_messages_page(std::string_view group_id,
                                                                            std::optional<CursoreDiGruppo> cursore,
                                                                            std::uint32_t limite) override {
    std::optional<store::GroupCursor> prima;
    if (cursore) {
      // The cursor's time is unsigned here but signed in the store, so it is capped before the
      // cast. Without the cap 18446744073709551615 would become -1, a moment before 1970; with it
      // the cursor stands at the latest time the store can express, and the page starts from the
      // newest messages.
      constexpr auto kMassimo = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      prima = store::GroupCursor{static_cast<std::int64_t>(std::min(cursore->at_ms, kMassimo)), cursore->id};
    }
    auto pagina = qv::client::group_messages_page(client_, group_id, prima, limite);
    if (!pagina) return std::unexpected(guaio_from_client_error(pagina.error()));
    std::vector<MessaggioDiGruppo> fuori;
    for (auto& r : *pagina) {
      // No row is dropped here: a deleted message still comes through, with its flag set, and
      // callers have to look at that flag. The uid and the poll are moved out of the local page.
      fuori.push_back(MessaggioDiGruppo{r.row.id, std::move(r.record.uid), static_cast<std::uint64_t>(r.row.at_ms),
                                        r.row.outgoing, r.record.deleted, std::move(r.record.sondaggio)});
    }
    return fuori;
  }

  std::vector<client::ClientEvent> drain_events() override { return qv::client::drain_events(client_); }
  bool wait_for_events(std::chrono::nanoseconds quanto, const std::atomic<bool>& fermo) override {
    qv::client::wait_for_events(client_, quanto, fermo);
    // True means there is an engine to wait on, not that an event arrived: a timeout or a wake
    // gives the same answer, so the caller learns what happened by draining the queue.
    return true;
  }
  void wake_event_waiters() override { qv::client::wake_event_waiters(client_); }

  std::expected<qv::client::ExpiredMessages, Guaio> sweep_expired() override {
    auto eliminati = qv::client::sweep_expired(client_);
    if (!eliminati) return std::unexpected(guaio_from_client_error(eliminati.error()));
    return std::move(*eliminati);
  }

  std::expected<std::vector<qv::client::ConversationSummary>, Guaio> conversations() override {
    auto lista = qv::client::conversations(client_);
    if (!lista) return std::unexpected(guaio_from_client_error(lista.error()));
    return std::move(*lista);
  }

  // Replaces the base class's search through the list with a facade call for this one chat.
  std::expected<std::optional<qv::client::ConversationSummary>, Guaio> conversation(std::string_view peer) override {
    auto chat = qv::client::conversation(client_, peer);
    if (!chat) return std::unexpected(guaio_from_client_error(chat.error()));
    return std::move(*chat);
  }

  std::expected<std::optional<qv::client::ConversationSummary>, Guaio> conversation_even_hidden(
      std::string_view peer) override {
    auto chat = qv::client::conversation_even_hidden(client_, peer);
    if (!chat) return std::unexpected(guaio_from_client_error(chat.error()));
    return std::move(*chat);
  }

  std::expected<qv::client::PianoNotifica, Guaio> chat_notice_decision(std::string_view peer, std::uint8_t anteprima,
                                                                       std::uint64_t adesso_ms,
                                                                       std::int32_t fuso_min) override {
    // The moment and the zone offset are the caller's; no clock is read here.
    auto piano = qv::client::notification_plan(client_, peer, anteprima, adesso_ms, fuso_min);
    if (!piano) return std::unexpected(guaio_from_client_error(piano.error()));
    return *piano;
  }

  std::expected<bool, Guaio> missed_call_unseen(std::int64_t riga) override {
    auto unseen = qv::client::call_log_row_unseen(client_, riga);
    if (!unseen) return std::unexpected(guaio_from_client_error(unseen.error()));
    return *unseen;
  }

  std::expected<Uuid, Guaio> this_device_id() override {
    auto id = qv::client::this_device_id(client_);
    if (!id) return std::unexpected(guaio_from_client_error(id.error()));
    return *id;
  }

  std::expected<std::string, Guaio> own_address() override {
    auto identita = qv::client::load_own_identity(client_);
    if (!identita) return std::unexpected(guaio_from_client_error(identita.error()));
    // Uses the same conversion as the members in groups_list, so our own address can be compared
    // with theirs as text.
    return protocol::address_to_text(identita->address);
  }

  std::expected<std::vector<protocol::DeviceEntry>, Guaio> account_devices() override {
    auto elenco = qv::client::account_devices(client_);
    if (!elenco) return std::unexpected(guaio_from_client_error(elenco.error()));
    return std::move(*elenco);
  }

  std::expected<void, Guaio> send_call_signal(std::string_view peer, SegnaleInUscita s) override {
    // The last two arguments are read together: the same device is the only target when tranne is
    // false and the only one left out when it is true.
    auto inviato = qv::client::send_call_signal(client_, peer, std::move(s.call_id), s.passo, std::move(s.dati),
                                                s.dispositivo, s.tranne);
    if (!inviato) return std::unexpected(guaio_from_client_error(inviato.error()));
    return {};
  }

  std::expected<void, Guaio> forget_call_proposal() override {
    auto tolta = qv::client::dimentica_proposta_di_chiamata(client_);
    if (!tolta) return std::unexpected(guaio_from_client_error(tolta.error()));
    return {};
  }

  // The group call's roster: only the devices that may take part.
  std::expected<std::vector<std::pair<std::string, std::vector<std::string>>>, Guaio> group_member_devices(
      std::string_view group_id) override {
    auto roster = qv::client::group_call_roster(client_, group_id);
    if (!roster) return std::unexpected(guaio_from_client_error(roster.error()));
    // Flattens the roster's container into pairs of account and devices, in the order the
    // container yields them.
    return std::vector<std::pair<std::string, std::vector<std::string>>>(roster->devices_by_account.begin(),
                                                                         roster->devices_by_account.end());
  }

  std::expected<void, Guaio> send_group_call_signal(std::string_view group_id, std::string_view membro,
                                                    SegnaleInUscita s) override {
    // This facade call has no counterpart for tranne, so only dispositivo narrows who receives the
    // signal.
    auto inviato = qv::client::send_group_member_call_signal(client_, std::string(group_id), std::string(membro),
                                                             std::move(s.call_id), s.passo, std::move(s.dati),
                                                             s.dispositivo);
    if (!inviato) return std::unexpected(guaio_from_client_error(inviato.error()));
    return {};
  }

  std::expected<void, Guaio> announce_group_call(std::string_view group_id, std::string call_id, std::uint8_t passo,
                                                 bool video, bool schermo) override {
    auto annunciata =
        qv::client::announce_group_call(client_, std::string(group_id), std::move(call_id), passo, video, schermo);
    if (!annunciata) return std::unexpected(guaio_from_client_error(annunciata.error()));
    return {};
  }

  std::expected<void, Guaio> publish_key_packages(std::uint32_t conto) override {
    auto pubblicati = qv::client::publish_group_key_packages(client_, conto);
    if (!pubblicati) return std::unexpected(guaio_from_client_error(pubblicati.error()));
    return {};
  }

  // Which devices of a group may join its call waits for the call roster: the base class's
  // answer stands.

  std::expected<std::vector<std::string>, Guaio> severed_peers() override {
    auto lista = qv::client::contatti_recisi(client_);
    if (!lista) return std::unexpected(guaio_from_client_error(lista.error()));
    std::vector<std::string> peers;
    // Keeps the facade's order and only the peer text of each record.
    for (auto& r : *lista) peers.push_back(std::move(r.peer));
    return peers;
  }

  // The pointer is borrowed: it leads into this object and is valid only as long as the adapter
  // lives, so whoever uses it must hold the shared pointer meanwhile.
  qv::client::Client* client() override { return &client_; }

 private:
  qv::client::Client client_;
};

// Copies from a const reference, leaving the caller's configuration whole. The store key is not
// part of the result; open_with hands it over separately.
qv::client::ClientConfig client_config(const ConfigurazioneClient& c) {
  qv::client::ClientConfig config;
  config.service_base_url = c.servizio;
  config.custodian_urls = c.custodi;
  config.auditor_keys = c.chiavi_auditor;
  config.name_list_keys = c.chiavi_elenco;
  config.database_path = c.database;
  config.media_path = c.media;
  config.temp_path = c.tmp;
  config.one_time_prekeys = c.limite_piccolo;
  config.consegna_diretta_accesa = c.consegna_diretta;
  config.file_diretti_accesi = c.file_diretti;
  // One switch of ours sets two of the engine's: direct fetching, and holding our own uploads back
  // until they are asked for.
  config.carica_su_richiesta_acceso = c.file_diretti;
  // Assigned only when given, so that otherwise the engine's default interval remains.
  if (c.intervallo_offerte) config.file_diretti.intervallo_offerte = *c.intervallo_offerte;
  return config;
}

std::expected<std::shared_ptr<Client>, Guaio> open_with(ConfigurazioneClient configurazione,
                                                        qv::client::ClientServices servizi) {
  // The configuration is built before the key is moved away. The key then passes straight into the
  // engine without being copied here.
  auto config = client_config(configurazione);
  // Export and import are set here, after the caller's services arrive, so both openers get the
  // same two; a value already in either field is replaced.
  servizi.esportazione = qv::esportazione::export_writer();
  servizi.importo = qv::esportazione::history_import();
  auto aperto = qv::client::open_client(std::move(config), std::move(configurazione.chiave_del_magazzino),
                                        std::move(servizi));
  if (!aperto) return std::unexpected(guaio_from_client_error(aperto.error()));
  // The adapter is made only once the engine has opened, so a Client returned from here has a
  // working facade client behind it from the start.
  return std::make_shared<ClientDellaFacciata>(std::move(*aperto));
}

}  // namespace

std::expected<std::shared_ptr<Client>, Guaio> open_client(ConfigurazioneClient configurazione) {
  // Empty braces leave every service at its default, apart from the two that open_with fills in.
  return open_with(std::move(configurazione), {});
}

// The opener owns its copy of the authority, so it can outlive this call and be used repeatedly:
// each use copies the bytes into a new list and leaves the captured ones intact.
ApriClient client_opener_trusting(Bytes autorita_di_prova) {
  return [autorita = std::move(autorita_di_prova)](ConfigurazioneClient configurazione) {
    return open_with(std::move(configurazione), qv::client::services_trusting_only({autorita}));
  };
}

}  // namespace qv::desktop
