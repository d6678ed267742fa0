// The draft commands' bodies as the page sends them, on a core whose engine holds an account and
// three contacts: the first byte chooses a chat's draft or a group's, the rest is the JSON body.
// Every call answers once in the form the page reads; a draft saved is listed with its text,
// and once cleared is listed no more, so that the store stays as small as it started.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broken.hpp"
#include "programma_desktop.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::desktop;
namespace json = qv::protocol::json;

constexpr std::array<std::string_view, 3> kContatti = {"bea", "carlo", "dario"};

// The literal lacks the last digit of its UUID, so n must stay within 0 to 9: a second digit would
// make the text too long to parse, and the result is dereferenced unchecked. Here 0 is the account
// itself and 1 to 3 are the contacts.
std::string address_of(std::uint8_t n) {
  return protocol::address_to_text({protocol::RealmId::public_realm(), *Uuid::parse("5f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6" + std::to_string(n))});
}

// A member's text, if it is one.
std::optional<std::string> text_member(const json::Value& corpo, std::string_view chiave) {
  const auto* membri = corpo.get_if<json::Value::Object>();
  if (!membri) return std::nullopt;
  for (const auto& m : *membri) {
    if (m.key == chiave) {
      // A match that is not a string does not end the search, so of two members with the same key,
      // a number and then a string, the string is returned.
      if (const auto* s = m.value.get_if<std::string>()) return *s;
    }
  }
  return std::nullopt;
}

struct ConAccount {
  fuzz::Programma p;

  // Setup writes the account and contacts straight into the engine's store. A failure here aborts
  // instead of calling broken, since it says nothing about the input.
  ConAccount() {
    auto client = p.nucleo->nucleo_client();
    if (!client || !(*client)->client()) std::abort();
    auto store = client::test_engine(*(*client)->client()).store.lock();
    Key32 seme{};
    seme.fill(1);
    if (!store::identity_save(*store, *protocol::parse_address(address_of(0)), "ada", SecretKey32(seme), SecretKey32(seme)) ||
        !store::device_id_put(*store, Uuid::random())) {
      std::abort();
    }
    for (std::uint8_t i = 0; i < kContatti.size(); ++i) {
      protocol::Contact c;
      c.address = *protocol::parse_address(address_of(static_cast<std::uint8_t>(i + 1)));
      c.username = std::string(kContatti[i]);
      // The fill bytes follow the index, so no two contacts share a verifying key: the first gets
      // 2 and 3, the second 3 and 4, the third 4 and 5.
      c.identity.verifying.fill(static_cast<std::uint8_t>(i + 2));
      c.identity.dh.fill(static_cast<std::uint8_t>(i + 3));
      if (!store::put_contact(*store, c, 1'700'000'000'000)) std::abort();
    }
  }

  // Runs one command and returns the value under "ok". No reply, or more than one, is a failure; a
  // refusal gives nullopt, which the caller must judge, because refusing a malformed body is a
  // valid outcome.
  std::optional<json::Value> ok_of(std::string comando, std::string corpo) {
    std::vector<Risposta> risposte;
    if (!p.chiama(std::move(comando), corpo_from_json_text(std::move(corpo)), "principale", risposte) ||
        risposte.size() != 1) {
      fuzz::broken("a draft command did not answer once");
    }
    if (!risposte[0]) return std::nullopt;
    auto letta = json::parse_value(*risposte[0]);
    const auto* membri = letta ? letta->get_if<json::Value::Object>() : nullptr;
    if (!membri || membri->size() != 1 || membri->front().key != "ok") return std::nullopt;
    return membri->front().value;
  }

  // The ids of the listed drafts of this kind whose text is `testo`.
  std::vector<std::string> listed(std::string_view kind, std::string_view testo) {
    const auto elenco = ok_of("qv_client_drafts", "{}");
    const auto* voci = elenco ? elenco->get_if<json::Value::Array>() : nullptr;
    if (!voci) fuzz::broken("the drafts are not listed");
    std::vector<std::string> ids;
    for (const auto& voce : *voci) {
      const auto k = text_member(voce, "kind");
      const auto id = text_member(voce, "id");
      if (!k || !id) fuzz::broken("a listed draft without its kind or id");
      // The text must match exactly, and an entry without a text member never matches, since an
      // empty optional differs from any string.
      if (*k == kind && text_member(voce, "text") == testo) ids.push_back(*id);
    }
    return ids;
  }
};

// Built at the first call and kept for the whole process, so drafts outlive a single input; each
// run must clear what it saved or later runs would find it.
ConAccount& programma() {
  static ConAccount p;
  return p;
}

// Building the body as a JSON value lets the writer escape quotes and control characters in the id
// and text.
std::string body(std::string_view chiave, std::string_view id, std::string_view testo) {
  json::Value::Object membri{{std::string(chiave), json::Value{std::string(id)}}, {"text", json::Value{std::string(testo)}}};
  return json::to_json(json::Value{std::move(membri)});
}

}  // namespace

// Besides plain saves, the seeds cover an empty text, an address after a space, a name in place of
// an address, a lone surrogate, an empty group id, an extra member and an empty object.
std::vector<Bytes> qv::fuzz::seeds() {
  const auto seed = [](std::uint8_t scelta, const std::string& corpo) { return seed_with(scelta, as_bytes(corpo)); };
  return {seed(0, body("peer", address_of(1), "a domani")),
          seed(0, body("peer", address_of(2), "")),
          seed(0, body("peer", " " + address_of(3), "riga\nriga \xc3\xa8")),
          seed(0, body("peer", "bea", "per nome")),
          seed(0, R"({"peer":"realm:PUBLIC/aci:5f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e69","text":"\ud800"})"),
          seed(1, body("group_id", "g1", "al gruppo")),
          seed(1, body("group_id", "", "senza gruppo")),
          seed(1, R"({"group_id":"g1","text":"x","altro":1})"),
          seed(1, "{}")};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool di_gruppo = data[0] % 2 == 1;
  const std::string corpo(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto& p = programma();
  const std::string_view chiave = di_gruppo ? "group_id" : "peer";
  const auto salvato = p.ok_of(di_gruppo ? "qv_client_set_group_draft" : "qv_client_set_draft", corpo);
  if (!salvato) return 0;
  const auto letto = json::parse_value(corpo);
  const auto testo = letto ? text_member(*letto, "text") : std::nullopt;
  // An empty text is how a draft is cleared, as the loop below does, so there is nothing to look
  // for in the list.
  if (!testo || testo->empty()) return 0;
  const std::string_view kind = di_gruppo ? "group" : "peer";
  // The search goes by kind and text, not by the id sent, so it does not depend on how the input
  // spelled the id. The ids the list returns are then the ones used for clearing.
  const auto ids = p.listed(kind, *testo);
  if (ids.empty()) fuzz::broken("a draft saved is not listed with its text");
  for (const auto& id : ids) {
    if (!p.ok_of(di_gruppo ? "qv_client_set_group_draft" : "qv_client_set_draft", body(chiave, id, ""))) {
      fuzz::broken("a listed draft cannot be cleared");
    }
  }
  if (!p.listed(kind, *testo).empty()) fuzz::broken("a cleared draft is still listed");
  return 0;
}
