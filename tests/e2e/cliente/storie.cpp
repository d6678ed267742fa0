/*
 * Commands that put a story into the client's state, list the stories it holds and block a
 * contact. The stories' state is loaded whole, changed in memory and saved whole under the store's
 * lock, timed by the engine's clock, which a test can move. Publishing also runs one delivery and
 * waits for it, while the two listings only read.
 */
#include "storie.hpp"

#include <fmt/format.h>

#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/stato_conversazione.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/storie.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::e2e {
namespace {

using client::ClientError;
using client::StatoStorie;

// Load, change and save share one lock, so no other holder of it can write in between and be
// overwritten. If loading fails, the change is not run and nothing is saved.
template <class F>
std::expected<void, ClientError> change_stories(client::Client& c, F&& change) {
  auto& engine = test_engine(c);
  auto store = engine.store.lock();
  auto stato = client::load_stories_state(*store, engine.orologio->unix_ms());
  if (!stato) return std::unexpected(stato.error());
  change(*stato);
  return client::save_stories_state(*store, *stato);
}

// The temporary lock lasts until the load has returned; callers then work on their own copy
// without it.
std::expected<StatoStorie, ClientError> read_stories(client::Client& c) {
  auto& engine = test_engine(c);
  return client::load_stories_state(*engine.store.lock(), engine.orologio->unix_ms());
}

std::string or_dash(std::string s) { return s.empty() ? "-" : s; }

// A live story of ours for the contact, owed to each of its devices that take stories; then
// one delivery run. The story's id and how many devices it was owed to.
Esito owe_story(client::Client& c, std::string peer) {
  auto address = client::parse_address(peer);
  if (!address) return std::unexpected(address.error());
  auto& engine = test_engine(c);
  const std::uint64_t now = engine.orologio->unix_ms();
  protocol::StoriaMia s;
  // Sixteen random bytes, 32 hex digits, so repeated calls make distinct stories.
  Bytes id(16);
  system_random().fill(id);
  s.id = to_hex(id);
  // A made-up reference: no picture is sealed or uploaded here, and key and size are filler. It
  // expires together with the story, an hour from now.
  s.allegato.id = "storia-" + s.id;
  s.allegato.key = std::string(64, 'a');
  s.allegato.size = 10;
  s.allegato.mime = "image/jpeg";
  s.allegato.scade_alle_ms = now + 3'600'000;
  s.pubblicata_alle_ms = now;
  s.scade_alle_ms = now + 3'600'000;
  s.pubblico = {peer};
  {
    // The block ends the lock before change_stories takes it again. A contact with no suitable
    // device is no error: the story is saved, owed to 0 devices.
    auto store = engine.store.lock();
    auto contact = store::get_contact(*store, *address);
    if (!contact) return std::unexpected(client::client_error_from_store(contact.error()));
    if (!*contact) return std::unexpected(client::errore<client::Codice::contatto_sconosciuto>(peer));
    for (const auto& d : client::story_capable_devices(*store, *address, (*contact)->identity)) {
      s.da_consegnare.emplace_back(peer, d.text());
    }
  }
  const auto owed = s.da_consegnare.size();
  if (auto ok = change_stories(c, [&](StatoStorie& st) { st.mie.push_back(s); }); !ok) return std::unexpected(ok.error());
  // Waits for the run to finish. The count in the answer was taken before it, so it tells what was
  // owed, not what arrived; storie-mie shows the latter.
  esecuzione::block_on(c.runtime(), client::stories_sync(engine));
  return fmt::format("{} {}", s.id, owed);
}

Esito received_stories(client::Client& c, std::string) {
  auto stato = read_stories(c);
  if (!stato) return std::unexpected(stato.error());
  std::string out;
  for (const auto& s : stato->ricevute) out += (out.empty() ? "" : ",") + s.id;
  return or_dash(std::move(out));
}

// Each story of ours as its id, the size of its audience, how many withdrawals it still owes and
// how many devices received it.
Esito own_stories(client::Client& c, std::string) {
  auto stato = read_stories(c);
  if (!stato) return std::unexpected(stato.error());
  std::string out;
  for (const auto& s : stato->mie) {
    // One contact in the audience, no withdrawal owed and two devices reached reads <id>:1:0:2.
    out += fmt::format("{}{}:{}:{}:{}", out.empty() ? "" : ",", s.id, s.pubblico.size(), s.ritiri_da_consegnare.size(),
                       s.consegnate.size());
  }
  return or_dash(std::move(out));
}

// Sets only the blocked field of the patch. A successful call may still answer false, reported as
// "nessuno" and not as an error.
Esito block(client::Client& c, std::string peer) {
  client::ConversationStatePatch patch;
  patch.blocked = true;
  auto done = client::set_conversation_state(c, peer, patch);
  if (!done) return std::unexpected(done.error());
  return *done ? "bloccato" : "nessuno";
}

}  // namespace

void add_stories_commands(std::map<std::string, Azione, std::less<>>& tabella) {
  tabella.emplace("storia-dovuta", owe_story);
  tabella.emplace("storie", received_stories);
  tabella.emplace("storie-mie", own_stories);
  tabella.emplace("blocca", block);
}

}  // namespace qv::e2e
