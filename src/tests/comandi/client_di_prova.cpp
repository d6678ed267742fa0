/*
 * Builds the fixture that command tests run on, and the helpers that seed and read it. The
 * constructor ties service, account, core, opened-files registry and shell together. Contacts,
 * discretion and message rows are then written straight to the store, while groups go through the
 * shell's command. Replies are searched as plain text, not parsed as JSON.
 */
#include "comandi/client_di_prova.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "comandi/stati_dei_messaggi.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/nucleo_sul_servizio.hpp"
#include "qv/client/client.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/servizio/controlli.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {

// Order matters: ada is registered before the core is built on her account, and the core and
// registry must exist before the shell's states receive them.
ConClient::ConClient() {
  ada.registra(servizio.stato());
  nucleo = nucleo_sul_servizio(servizio, ada, cartella.path() / "dati", orologio);
  const auto percorsi = Percorsi::data_folder_layout(cartella.path() / "dati");
  guscio.stati.gestisci(nucleo);
  aperti = RegistroAperti::create(percorsi.aperti, percorsi.aperti_json);
  aperti->set_store_key(SecretKey32(Key32{7}));
  EXPECT_TRUE(aperti->prepare_aperti_folder());
  manage_message_states(guscio.stati, nucleo, aperti);
}

// Members go in reverse order of declaration, so guscio is destroyed first and servizio last.
ConClient::~ConClient() = default;

qv::client::Client& ConClient::client() { return client_di(*nucleo); }

protocol::Contact ConClient::contatto(std::string username, std::uint8_t chiave, bool richiesta) {
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = std::move(username);
  c.identity.verifying.fill(chiave);
  // The two keys differ by one: chiave 7 fills verifying with 7 and dh with 8, while 255 wraps to
  // 0 in dh.
  c.identity.dh.fill(static_cast<std::uint8_t>(chiave + 1));
  c.richiesta = richiesta;
  salva_contatto(*nucleo, c, static_cast<std::int64_t>(orologio->unix_ms()));
  return c;
}

void ConClient::discrezione(const protocol::Contact& c, bool nascosta, bool bloccata) {
  protocol::Discrezione d;
  d.nascosta = nascosta;
  d.chat_bloccata = bloccata;
  // Held in a local so that it lasts through the write below.
  auto store = test_engine(client()).store.lock();
  EXPECT_TRUE(store::discrezione_set(*store, c.address, d));
}

void ConClient::voice_row(const protocol::Contact& c, std::string uid, bool uscente, std::string stato, ByteView audio,
                          std::uint64_t at_ms) {
  store::NewMessage m;
  m.peer = c.address;
  m.outgoing = uscente;
  m.at_ms = at_ms;
  m.state = std::move(stato);
  m.uid = std::move(uid);
  protocol::AttachmentRef allegato;
  allegato.mime = "audio/mp4";
  // Only the digest of the audio enters the row; the bytes themselves are not stored here.
  allegato.plaintext_digest = crypto::sha256(audio);
  m.attachment = allegato;
  auto store = test_engine(client()).store.lock();
  EXPECT_TRUE(store::store_message(*store, m, {}, at_ms));
}

std::string ConClient::testo(const protocol::Contact& c) { return protocol::address_to_text(c.address); }

// nome is pasted into the JSON unescaped, so it must hold no quote or backslash.
std::string ConClient::nuovo_gruppo(std::string_view nome) {
  const auto risposta = chiama("qv_client_create_group", fmt::format(R"({{"name":"{}"}})", nome));
  const auto da = risposta.find(R"("id":")");
  EXPECT_NE(da, std::string::npos) << risposta;
  // EXPECT_NE lets the function go on, and npos + 6 would wrap to 5, so a reply without an id
  // returns empty here.
  if (da == std::string::npos) return {};
  // The marker is 6 characters long: in {"id":"ab12"} da is 1, the value starts at 7, its closing
  // quote is at 11, and 11 - 1 - 6 gives 4 characters.
  return risposta.substr(da + 6, risposta.find('"', da + 6) - da - 6);
}

std::vector<std::string> uids_in_order(const std::string& risposta) {
  std::vector<std::string> tutti;
  // The marker's opening quote keeps longer keys that merely end in uid from matching. A reply
  // without uids gives an empty vector.
  for (auto at = risposta.find(R"("uid":")"); at != std::string::npos; at = risposta.find(R"("uid":")", at + 1)) {
    const auto da = at + 7;
    tutti.push_back(risposta.substr(da, risposta.find('"', da) - da));
  }
  return tutti;
}

protocol::AttachmentRef foto_di_prova(std::uint64_t size, bool protetta) {
  protocol::AttachmentRef a;
  a.id = "foto1";
  a.key = std::string(64, 'a');
  a.size = size;
  a.mime = "image/png";
  a.filename = "foto.png";
  a.protetto = protetta;
  return a;
}

std::size_t ConClient::viste(std::string_view richiesta) {
  const auto tutte = servizio.stato().controlli().viste();
  // The whole string must match, and repeated requests count each time.
  return static_cast<std::size_t>(std::ranges::count(tutte, std::string(richiesta)));
}

}  // namespace qv::desktop::test
