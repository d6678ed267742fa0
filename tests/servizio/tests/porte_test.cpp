// Doors and permissions: bodies written as the client writes them, signed by the device the
// body names, and refused when any signed value differs.
#include "qv/protocol/uno_a_uno/richieste_primo_contatto.hpp"
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

namespace pc = protocol::primo_contatto;

// Sends door and permission requests whose JSON is written out by hand, with a proof made over the
// matching protocol statement. The body and the statement are built separately, so a field changed
// in one must be changed in the other or the service answers 401. Tests use that on purpose by
// signing one value and sending another, or by signing with a device other than the one named.
struct PorteTest : ServizioTest {
  // The index picks which of alice's devices signs. It is independent of the device named in the
  // body, so a test can make the two disagree.
  std::string firma(const Bytes& testo, std::size_t dispositivo = 0) const {
    return to_hex(crypto::ed25519_sign(alice.dispositivi[dispositivo].firma, testo));
  }
  const Uuid& device(std::size_t i = 0) const { return alice.dispositivi[i].id; }

  Risposta emetti(const std::string& digest, std::optional<std::uint32_t> usi, std::uint64_t at_ms = 5) {
    // The two empty optionals and the false correspond to scade_ms, ritmo_ora and scelta_apposta
    // in the body below. A missing usi is sent as null, not left out.
    const protocol::Porta p{to_bytes(digest), protocol::TipoPorta::Persona, usi, std::nullopt, std::nullopt, false};
    const auto testo = protocol::door_statement(alice.indirizzo, device().bytes, p, at_ms);
    return cliente.chiedi(
        "POST", "/v1/porte",
        fmt::format(R"({{"address":{},"device":"{}","digest":"{}","specie":"persona","usi_massimi":{},)"
                    R"("scade_ms":null,"ritmo_ora":null,"scelta_apposta":false,"at_ms":5,"proof":"{}"}})",
                    json::to_json(alice.indirizzo), device().text(), digest, usi ? std::to_string(*usi) : "null",
                    firma(testo)));
  }

  // A knock carries no signature: whoever has the door's key can use it.
  Risposta bussa(const Key32& chiave) {
    return cliente.chiedi("POST", "/v1/porta/usa",
                          fmt::format(R"({{"to":{},"chiave_porta":"{}","richiesta":"ciao"}})",
                                      json::to_json(alice.indirizzo), to_hex(chiave)));
  }
};

TEST_F(PorteTest, ADoorTakesAsManyKnocksAsItAllowsAndThenIsWithdrawn) {
  Key32 chiave{};
  chiave.fill(1);
  // The door is issued under the hash of its key, while a knock presents the key itself, so the
  // service has to hash what it receives to find the door.
  const std::string digest = to_hex(crypto::sha256(chiave));
  ASSERT_EQ(emetti(digest, 1).stato, 200u);
  EXPECT_EQ(leggi_record<pc::UsaPortaResponse>(bussa(chiave)).esito, (pc::Esito{pc::esito::Ammesso{0}}));
  // The door was issued for one use and the first knock took it, so the same key is now turned
  // away as used up.
  EXPECT_EQ(leggi_record<pc::UsaPortaResponse>(bussa(chiave)).esito, (pc::Esito{pc::esito::Esaurito{1}}));

  const std::vector<std::string> digests{digest};
  // Device 0 issued the door and device 1 withdraws it. That is accepted because the body names
  // device 1 and device 1 signs.
  const auto testo = protocol::withdraw_doors_statement(alice.indirizzo, device(1).bytes, digests, true, 9);
  const Risposta ritirate = cliente.chiedi(
      "POST", "/v1/porte/ritira",
      fmt::format(R"({{"address":{},"device":"{}","digests":["{}"],"con_le_richieste":true,"at_ms":9,"proof":"{}"}})",
                  json::to_json(alice.indirizzo), device(1).text(), digest, firma(testo, 1)));
  // Two knocks were made but only one request is removed, since the knock on the used-up door left
  // none behind.
  EXPECT_EQ(ritirate.corpo, R"({"ritirate":1,"richieste_tolte":1})");
  // Withdrawal takes precedence over exhaustion: the same key that was answered Esaurito before is
  // now answered Reciso.
  EXPECT_EQ(leggi_record<pc::UsaPortaResponse>(bussa(chiave)).esito, (pc::Esito{pc::esito::Reciso{}}));
}

TEST_F(PorteTest, ASignedValueThatDiffersIsRefused) {
  // Signed for five uses, sent with one.
  const protocol::Porta firmata{to_bytes("d"), protocol::TipoPorta::Persona, 5, std::nullopt, std::nullopt, false};
  const Risposta falsa = cliente.chiedi(
      "POST", "/v1/porte",
      fmt::format(R"({{"address":{},"device":"{}","digest":"d","specie":"persona","usi_massimi":1,)"
                  R"("scade_ms":null,"ritmo_ora":null,"scelta_apposta":false,"at_ms":5,"proof":"{}"}})",
                  json::to_json(alice.indirizzo), device().text(),
                  firma(protocol::door_statement(alice.indirizzo, device().bytes, firmata, 5))));
  EXPECT_EQ(falsa.stato, 401u);

  // Signed by alice's second device, naming the first.
  const auto testo = protocol::solo_con_permesso_statement(alice.indirizzo, device().bytes, true, 5);
  const Risposta altro = cliente.chiedi(
      "POST", "/v1/account/solo-con-permesso",
      fmt::format(R"({{"address":{},"device":"{}","acceso":true,"at_ms":5,"proof":"{}"}})",
                  json::to_json(alice.indirizzo), device().text(), firma(testo, 1)));
  EXPECT_EQ(altro.stato, 401u);
  // Still unset, not false: the refused request left no trace on the account.
  EXPECT_EQ(servizio.stato().solo_con_permesso(alice.indirizzo), std::nullopt);
}

TEST_F(PorteTest, OnlyTheListedPermissionsOfTheAccountAreRemoved) {
  servizio.stato().concedi_permessi(alice.indirizzo, {"p1", "p2"});
  servizio.stato().concedi_permessi(bruno.indirizzo, {"p3"});
  // p1 is alice's, p3 is bruno's, and alice's p2 is not listed. Only p1 is both listed and hers,
  // hence one removal in the reply. The list is signed in the same order as it is written in the
  // body.
  const std::vector<std::string> digests{"p1", "p3"};
  const auto testo = protocol::revoke_permissions_statement(alice.indirizzo, device().bytes, digests, std::nullopt, 5);
  const Risposta tolti = cliente.chiedi(
      "POST", "/v1/permessi/togli",
      fmt::format(R"({{"address":{},"device":"{}","digests":["p1","p3"],"at_ms":5,"proof":"{}"}})",
                  json::to_json(alice.indirizzo), device().text(), firma(testo)));
  EXPECT_EQ(tolti.corpo, R"({"tolti":1,"versione":1})");
}

}  // namespace
}  // namespace qv::servizio
