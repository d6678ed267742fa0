/*
 * Plays bruno, the other side of a group, so that tests can hand ada's device the envelopes he
 * would send. Bruno is a service account, an MLS participant and one group handle in memory; ada's
 * side is a full client with a store. A test starts with invito, or with dentro which wraps it:
 * that creates the handle and group_id, which messaggio, scrive and ricevi rely on. The effects
 * are read back from ada's stored rows and the captured log lines.
 */
#include "prova_buste.hpp"

#include <algorithm>

#include "qv/client/engine.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/mls/corpo.hpp"
#include "gruppi/mls/legame.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {

std::unique_ptr<mls::Participant> legato(protocol::MemberRef m, const SecretKey32& firma) {
  auto signer = mls::Signer::generate();
  // The signature ties this member record to this very signer's key, so it is made before both are
  // moved into the participant.
  m.legame = to_hex(crypto::ed25519_sign(firma, mls::legame_foglia_transcript(m, signer.public_key)));
  return std::make_unique<mls::Participant>(std::move(m), std::move(signer));
}

protocol::MemberRef membro_di(const servizio::prova::AccountDiProva& a) {
  protocol::MemberRef m;
  m.address = a.indirizzo;
  m.device = a.dispositivi[0].id;
  m.label = protocol::placeholder_username_for_address(a.indirizzo);
  m.identity = a.dispositivi[0].identita;
  return m;
}

GruppoDiBruno::GruppoDiBruno() {
  bruno.registra(s.servizio.stato());
  controllo("/prova/esito-confronto?confronto=token&esito=corrisponde");
  controllo("/prova/esito-confronto?confronto=commit&esito=corrisponde");
  // The sink holds this fixture's address, which is why the destructor swaps it for an empty one.
  // Writing and reading righe both go through righe_mutex.
  esecuzione::imposta_scarico([this](const esecuzione::RigaDiRegistro& r) {
    std::lock_guard lock(righe_mutex);
    righe.push_back(r.messaggio);
  });
}

GruppoDiBruno::~GruppoDiBruno() { esecuzione::imposta_scarico({}); }

void GruppoDiBruno::controllo(const std::string& destinazione) {
  servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
  ASSERT_EQ(http.chiedi("POST", destinazione).stato, 200U);
}

void GruppoDiBruno::chiunque_mi_aggiunge(Client& p) {
  const std::uint8_t chiunque = 2;
  auto store = test_engine(p).store.lock();
  ASSERT_TRUE(store::meta_put(*store, "chi_puo_aggiungermi_ai_gruppi", ByteView(&chiunque, 1)));
}

qv::mls::KeyPackage GruppoDiBruno::pacchetto(Client& p) {
  // This participant is a copy opened from the store, so the new package is saved back: otherwise
  // its private keys would go away with the copy and the Welcome could not be opened.
  auto io = partecipante(p);
  auto kp = mls::new_key_package(io->participant());
  EXPECT_TRUE(kp && save_mls_state_locked(test_engine(p), *io, false));
  return *kp;
}

Bytes GruppoDiBruno::invito(Client& p, std::vector<qv::mls::KeyPackage> altri, bool solo_amministratori) {
  altri.insert(altri.begin(), pacchetto(p));
  auto made = mls::create_mls_group(*di_bruno, solo_amministratori);
  EXPECT_TRUE(made);
  // A second call replaces bruno's handle and, below, group_id, so messages for the earlier group
  // can no longer be made here.
  gruppo.emplace(std::move(*made));
  auto added = mls::commit_add_members(*gruppo, *di_bruno, altri);
  EXPECT_TRUE(added);
  group_id = to_hex(gruppo->group.group_id());
  return added->welcome;
}

std::expected<void, ClientError> GruppoDiBruno::ricevi(Client& p, protocol::GroupMessageKind kind,
                                                        const Bytes& payload) {
  return corri(p, take_group_envelope(test_engine(p), protocol::Gruppo{group_id, kind, to_hex(payload), {}}));
}

Bytes GruppoDiBruno::messaggio(std::string testo, std::string uid) {
  auto m = mls::encrypt_group_body(*gruppo, *di_bruno, testo, std::nullopt, uid, std::nullopt, std::nullopt);
  EXPECT_TRUE(m);
  return *m;
}

Bytes GruppoDiBruno::scrive(bool attiva, std::uint64_t quando_ms) {
  mls::GroupBody body;
  // The body carries nothing but the scrittura, so it is serialized here instead of going through
  // encrypt_group_body, which is given a text.
  body.scrittura = mls::Scrittura{attiva, quando_ms};
  auto m = mls::create_application_message(*gruppo, *di_bruno, mls::serialize_group_body(body));
  EXPECT_TRUE(m);
  return *m;
}

namespace {

std::vector<store::GroupMessageRecord<CodiceDelMessaggioDiGruppo::Record>> stored_rows(Client& p,
                                                                                       const std::string& group_id) {
  auto store = test_engine(p).store.lock();
  auto rows = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, group_id, 50);
  EXPECT_TRUE(rows);
  // A failed read has already marked the test; the empty list lets the callers' loops run over
  // nothing.
  if (!rows) return {};
  return std::move(*rows);
}

}  // namespace

std::vector<std::string> GruppoDiBruno::testi_salvati(Client& p) {
  std::vector<std::string> out;
  for (const auto& r : stored_rows(p, group_id)) out.push_back(r.record.body);
  return out;
}

std::vector<std::int64_t> GruppoDiBruno::righe_salvate(Client& p) {
  std::vector<std::int64_t> out;
  for (const auto& r : stored_rows(p, group_id)) out.push_back(r.row.id);
  return out;
}

bool GruppoDiBruno::registrato(std::string_view inizio) {
  std::lock_guard lock(righe_mutex);
  // Matches the start of a line only; text further in does not count.
  return std::ranges::any_of(righe, [&](const auto& r) { return r.starts_with(inizio); });
}

std::unique_ptr<Client> GruppoDiBruno::dentro() {
  auto p = processo();
  // The permission is stored before the Welcome arrives, and invito runs before ricevi because it
  // saves the key package and sets group_id.
  chiunque_mi_aggiunge(*p);
  const auto welcome = invito(*p);
  EXPECT_TRUE(ricevi(*p, protocol::GroupMessageKind::Welcome, welcome));
  // Bruno is no contact: the user accepts the group, as the interface would.
  EXPECT_TRUE(corri(*p, accept_pending_group(test_engine(*p), group_id)));
  (void)drain_events(test_engine(*p));
  return p;
}

}  // namespace qv::client::gruppi::test
