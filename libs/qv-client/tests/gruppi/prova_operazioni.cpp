/*
 * Runs a real client, the second device of ada's account, against the test service, and plays
 * bruno's devices at the MLS level to read what it sends. A test calls gruppo_nuovo, then
 * entra_bruno, then reads with letto, segue and legge. Two taps feed this: consegne keeps the
 * payloads handed to delivery, and a spy on the service's requests copies stored transitions into
 * transizioni_viste. The client's connections run on s.ctx, which moves only while it is turned,
 * so background work is awaited with aspetta or fino_a_che.
 */
#include "prova_operazioni.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "qv/client/engine.hpp"
#include "gruppi/aggiunta.hpp"
#include "gruppi/creazione.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/mls/ricezione.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "gruppi/transizioni.hpp"
#include "invio/stato_dell_area.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/gruppi/pubblicazione.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"

namespace qv::client::test {

namespace mls = gruppi::mls;

boost::asio::awaitable<std::expected<DeliveryCounts, ClientError>> ConsegnaRegistrata::deliver_group_payload(
    Engine& engine, std::string group_id, Bytes payload, std::vector<protocol::MemberRef> members,
    std::optional<std::string> uid, protocol::GroupMessageKind kind, bool wake) {
  payloads.push_back(payload);
  co_return co_await deliver_to_members(engine, std::move(group_id), std::move(payload), std::move(members),
                                        std::move(uid), kind, wake);
}

OperazioniDiGruppo::OperazioniDiGruppo(std::optional<std::filesystem::path> database) {
  ada.registra(s.servizio.stato());
  bruno.registra(s.servizio.stato());
  ClientServices services;
  services.orologio = orologio;
  client.emplace(apri(config_di_prova(std::move(database)), std::move(services)));
  {
    auto store = engine().store.lock();
    // The signing key is that of the account's first device, while the id saved next is the
    // second's, which this client is.
    EXPECT_TRUE(store::identity_save(*store, ada.indirizzo, "ada", ada.dispositivi[0].firma, SecretKey32(Key32{4})));
    EXPECT_TRUE(store::device_id_put(*store, ada.dispositivi[1].id));
  }
  engine().net = trasporto::prova::client_per(s.servizio.indirizzo(), s.servizio.ca_pem());
  engine().gruppi.consegna = consegne;


  // Copies transitions only at a /v1/sealed request, thus while envelopes are going out. It takes
  // the store's lock while holding viste_mutex, so code that holds the store must not then take
  // viste_mutex.
  s.servizio.stato().controlli().spia([this](const servizio::Richiesta& r, bool gestita) {
    if (gestita || r.percorso != "/v1/sealed") return;
    std::lock_guard lock(viste_mutex);
    if (gruppo_spiato.empty()) return;
    auto store = engine().store.lock();
    auto epochs = store::transizioni_of_group(*store, gruppo_spiato);
    if (!epochs) return;
    for (const auto epoch : *epochs) {
      auto text = store::transizione_get(*store, gruppo_spiato, epoch);
      // Compared with the last copy only. One stored transition A seen by three requests is kept
      // once; with A and B stored, two requests leave A, B, A, B. Either way the back of the list
      // is the last one read, which ultima_transizione returns.
      if (text && *text && (transizioni_viste.empty() || transizioni_viste.back() != **text)) {
        transizioni_viste.push_back(**text);
      }
    }
  });
}

OperazioniDiGruppo::~OperazioniDiGruppo() {
  // A send worker a test woke may still be on its way to the service, whose requests must not
  // outlive the client's runtime.
  auto& invio = stato_di(engine().invio);
  // Five quiet looks in a row are needed, and a busy one starts the count again: quiet, quiet,
  // busy, quiet gives 1, 2, 0, 1.
  int quiete = 0;
  aspetta([&] {
    const bool busy = invio.worker_running || invio.attachment_row_slot.lock()->has_value();
    quiete = busy ? 0 : quiete + 1;
    return quiete >= 5;
  });
  // So may a pass one of the runtime's timers started: its frame holds the runtime's executor and
  // waits on the test's side of a connection. With the runtime stopped nothing new starts, and what
  // waits here completes into the runtime's queue, which the client empties when it goes.
  client->runtime().stop();
  // The turns above may have left the context stopped, which would end the loop below before it
  // ran anything. The loop itself does not restart it, so it ends when the work runs out, or after
  // 1000 turns.
  s.ctx.restart();
  for (int giri = 0; giri < 1000 && !s.ctx.stopped(); ++giri) s.ctx.run_for(std::chrono::milliseconds(10));
  // The spy holds this fixture's address and reads the client's store, so it is taken off before
  // either goes.
  s.servizio.stato().controlli().spia(nullptr);
}

unsigned chiedi_al_servizio(trasporto::prova::ServizioVero& s, const std::string& destinazione,
                            const std::string& corpo) {
  servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
  return http.chiedi("POST", destinazione, corpo).stato;
}

Key32 pubblica_chiave_di_accesso(trasporto::prova::ServizioVero& s, const servizio::prova::AccountDiProva& account) {
  Key32 chiave{};
  system_random().fill(chiave);
  const auto digest = to_hex(crypto::sha256(chiave));
  // The signed transcript and the publication below carry the same address, digest and number, or
  // the signature would not match. The key itself is not published: it goes back to the caller.
  const auto testo = protocol::access_digest_transcript(account.indirizzo, digest, std::nullopt, 1);
  const protocol::AccessPublication pubblicazione{account.indirizzo, digest, std::nullopt, 1,
                                                  crypto::ed25519_sign(account.dispositivi.front().firma, *testo)};
  EXPECT_EQ(chiedi_al_servizio(s, "/v1/access", protocol::json::to_json(pubblicazione)), 200U);
  return chiave;
}

void OperazioniDiGruppo::turn_while(std::function<void()> entry) {
  // launch::async is required: a deferred task would never report ready, and the loop below would
  // not end.
  auto done = std::async(std::launch::async, std::move(entry));
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // A context that ran out of work stays stopped until restarted. The 5 ms limit lets the loop
    // notice that entry has ended even when nothing arrives.
    s.ctx.restart();
    s.ctx.run_one_for(std::chrono::milliseconds(5));
  }
  done.get();
}

// Up to about ten seconds. What the client's runtime does meanwhile on its own threads is no work
// of this context, so a turn with nothing to run here still lets its time pass: counting turns
// alone, a fast build gave up before the runtime was done.
bool OperazioniDiGruppo::aspetta(const std::function<bool()>& fatto) {
  for (int giri = 0; giri < 1000 && !fatto(); ++giri) {
    s.ctx.restart();
    if (s.ctx.run_for(std::chrono::milliseconds(10)) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // fatto is asked once more here, even when the loop ended because it held, so it must stay true
  // and bear the extra call.
  return fatto();
}

bool OperazioniDiGruppo::fino_a_che(const std::function<bool()>& fatto) {
  for (int giri = 0; giri < 500; ++giri) {
    if (aspetta(fatto)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

unsigned OperazioniDiGruppo::chiedi(const std::string& destinazione, const std::string& corpo) {
  return chiedi_al_servizio(s, destinazione, corpo);
}

namespace {

std::unique_ptr<mls::Participant> dispositivo_di(trasporto::prova::ServizioVero& s,
                                                 const servizio::prova::AccountDiProva& account,
                                                 std::optional<Key32>& chiave, std::size_t i, std::string label) {
  protocol::MemberRef m;
  m.address = account.indirizzo;
  m.device = account.dispositivi[i].id;
  m.identity = account.dispositivi[i].identita;
  // One key per account: the first device made publishes it and later ones reuse it, so their
  // member records agree on access_key.
  if (!chiave) chiave = pubblica_chiave_di_accesso(s, account);
  m.access_key = to_hex(*chiave);
  m.label = std::move(label);
  auto signer = mls::Signer::generate();
  m.legame = to_hex(crypto::ed25519_sign(account.dispositivi[i].firma, mls::legame_foglia_transcript(m, signer.public_key)));
  return std::make_unique<mls::Participant>(std::move(m), std::move(signer));
}

void pubblica_per(trasporto::prova::ServizioVero& s, const servizio::prova::AccountDiProva& account, std::size_t i,
                  const std::string& kp) {
  protocol::PublishKeyPackagesRequest r{account.indirizzo, {kp}, account.dispositivi[i].id, {}, {}};
  // The proof is signed with the first device's key, whichever device the package belongs to.
  r.proof = crypto::ed25519_sign(account.dispositivi[0].firma,
                                 protocol::publish_keypackages_transcript(account.indirizzo, 1));
  ASSERT_TRUE(s.corri(trasporto::publish_key_packages(*s.client, r)));
}

}  // namespace

std::unique_ptr<mls::Participant> OperazioniDiGruppo::dispositivo_di_bruno(std::size_t i, std::string label) {
  return dispositivo_di(s, bruno, chiave_di_bruno, i, std::move(label));
}

std::unique_ptr<mls::Participant> OperazioniDiGruppo::dispositivo_di_ada(std::size_t i) {
  return dispositivo_di(s, ada, chiave_di_ada, i, "ada");
}

std::string OperazioniDiGruppo::pacchetto(mls::Participant& p) { return to_hex(mls::new_key_package_message(p).value()); }

void OperazioniDiGruppo::pubblica(std::size_t i, const std::string& kp) { pubblica_per(s, bruno, i, kp); }

void OperazioniDiGruppo::pubblica_di_ada(std::size_t i, const std::string& kp) { pubblica_per(s, ada, i, kp); }

std::string OperazioniDiGruppo::gruppo_nuovo(std::string nome) {
  // The name is a parameter and so lives in the coroutine's frame; held keeps the operations lock
  // until create_group is done.
  auto made = s.corri([](Engine& engine, std::string name) -> boost::asio::awaitable<std::expected<protocol::GroupInfo, ClientError>> {
    auto held = co_await engine.gruppi.group_ops_lock.prendi();
    co_return co_await create_group(engine, std::move(name), false);
  }(engine(), std::move(nome)));
  EXPECT_TRUE(made) << (made ? "" : error_text(made.error()));
  std::lock_guard lock(viste_mutex);
  // The spy watches the group only from here on, so it copies nothing during the creation. After a
  // failure the id is empty and the spy does nothing; a second group takes the first one's place.
  gruppo_spiato = made ? made->id : "";
  return gruppo_spiato;
}

void OperazioniDiGruppo::entra_bruno(const std::string& group_id, const std::vector<std::size_t>& quali) {
  for (const auto i : quali) {
    di_bruno[i] = dispositivo_di_bruno(i);
    pubblica(i, pacchetto(*di_bruno[i]));
  }
  auto added = s.corri(gruppi::add_group_devices_logged(engine(), group_id, {"bruno"}));
  ASSERT_TRUE(added) << error_text(added.error());
  // The Welcome comes from the spy's copy of the transition, not from the result of the add, and
  // the same one serves all the devices in quali.
  auto t = ultima_transizione();
  ASSERT_TRUE(t && t->welcome);
  for (const auto i : quali) {
    auto joined = mls::join_group_from_welcome(*di_bruno[i], *from_hex(*t->welcome), false, [](ByteView) { return true; });
    ASSERT_TRUE(joined) << joined.error().text();
    gruppi_di_bruno.insert_or_assign(i, std::move(joined->handle));
  }
}

std::optional<gruppi::mls::GroupBody> OperazioniDiGruppo::letto() {
  if (consegne->payloads.empty()) return std::nullopt;
  // Only device 0 reads here, so unless entra_bruno let it in the result is none, whatever was
  // delivered.
  auto plain = legge(0, consegne->payloads.back());
  if (!plain) return std::nullopt;
  auto body = gruppi::mls::parse_group_body(*plain);
  if (!body) return std::nullopt;
  return std::move(*body);
}

std::optional<protocol::Transizione> OperazioniDiGruppo::ultima_transizione() const {
  std::lock_guard lock(viste_mutex);
  if (transizioni_viste.empty()) return std::nullopt;
  auto t = gruppi::parse_transizione(transizioni_viste.back());
  if (!t) return std::nullopt;
  return std::move(*t);
}

bool OperazioniDiGruppo::segue(std::size_t i, const std::string& commit_hex) {
  auto found = gruppi_di_bruno.find(i);
  // Checking the handle first also keeps di_bruno[i] below from adding an empty participant for a
  // device that never joined. A commit belongs to one epoch, so a device has to be given the
  // commits in order.
  if (found == gruppi_di_bruno.end()) return false;
  return mls::process_mls_message(found->second, *di_bruno[i], *from_hex(commit_hex)).has_value();
}

std::optional<Bytes> OperazioniDiGruppo::legge(std::size_t i, ByteView message) {
  auto found = gruppi_di_bruno.find(i);
  if (found == gruppi_di_bruno.end()) return std::nullopt;
  auto opened = mls::process_mls_message(found->second, *di_bruno[i], message);
  if (!opened || !*opened) return std::nullopt;
  return (*opened)->plaintext;
}

std::size_t OperazioniDiGruppo::ricevute(std::size_t i) {
  return s.servizio.stato().casella_di(bruno.indirizzo, bruno.dispositivi[i].id).size();
}

std::uint64_t OperazioniDiGruppo::epoca_qui(const std::string& group_id) {
  auto participant = gruppi::participant_state_open(engine());
  // 0 also means a state that cannot be opened or a missing group. A new MLS group starts at epoch
  // 0 too, so 0 alone does not tell these apart.
  if (!participant) return 0;
  auto group = mls::mls_group_load((*participant)->participant(), *from_hex(group_id));
  if (!group || !*group) return 0;
  return (**group).group.epoch();
}

void OperazioniDiGruppo::bruno_in_rubrica() {
  protocol::Contact c;
  c.address = bruno.indirizzo;
  c.username = "bruno";
  c.identity = bruno.dispositivi[0].identita;
  auto store = engine().store.lock();
  EXPECT_TRUE(store::put_contact(*store, c, 1));
}

protocol::GroupInfo OperazioniDiGruppo::scheda(const std::string& group_id) {
  return gruppi::load_group_info_locked(engine(), group_id).value();
}

void OperazioniDiGruppo::salva_scheda(const protocol::GroupInfo& record) {
  EXPECT_TRUE(gruppi::save_group_info_locked(engine(), record));
}

RigheScritte::RigheScritte() {
  esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) {
    std::lock_guard lock(mutex_);
    righe_.push_back(r.messaggio);
  });
}

// Leaves an empty sink and does not put an earlier one back, so two of these should not live at
// once.
RigheScritte::~RigheScritte() { esecuzione::imposta_scarico({}); }

bool RigheScritte::contiene(std::string_view testo) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(righe_, [&](const std::string& r) { return r.find(testo) != std::string::npos; });
}

}  // namespace qv::client::test
