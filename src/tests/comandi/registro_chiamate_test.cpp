// The call-log commands through the dispatcher, with the core on the test service: a page with
// and without a cursor, the shell's refusals of the arguments, removal, the unseen count and
// its marking, clearing, and the core's stored error while it waits for its passphrase.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comandi/con_servizio.hpp"
#include "comandi/pc_con_passphrase.hpp"
#include "qv/client/engine.hpp"
#include "qv/protocol/chiamate/voce_di_gruppo.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

namespace json = protocol::json;

// Puts group calls straight into the engine's store and reads the log back through the command.
struct RegistroDaiComandi : ConServizio {
  // A local group with its call entries, as the call engine files them.
  void voci_di_gruppo(std::vector<protocol::VoceDiGruppo> voci) {
    protocol::GroupInfo g;
    g.id = "ab";
    g.name = "Amici";
    auto& engine = test_engine(client());
    auto store = engine.store.lock();
    ASSERT_TRUE(store::group_put(*store, g.id, protocol::serialize_group_info(g), 1));
    // Braced initialisers run left to right, so the size is read before the vector is moved away.
    store::VociDiGruppo r{voci.size(), std::move(voci)};
    ASSERT_TRUE(store::call_register_group_save(*store, r));
  }
  // Gives the ids in the order of the page. A reply that is not an array gives an empty list, the
  // same as an empty page.
  std::vector<std::string> ids(std::string_view corpo) {
    std::vector<std::string> fuori;
    const auto lista = ok("qv_client_registro_chiamate", corpo);
    if (const auto* voci = lista.get_if<json::Value::Array>()) {
      for (const auto& v : *voci) fuori.push_back(testo(membro(v, "id")));
    }
    return fuori;
  }
};

using AttesaDellaPassphrase = PcConPassphrase;

TEST_F(AttesaDellaPassphrase, WhileTheCoreWaitsForItsPassphraseEachCommandAnswersTheStoredError) {
  ASSERT_EQ(campo(imposta("", "una passphrase lunga"), "esito"), "fatto");
  riavvia();
  // Takes the error from a command outside the log as the reference. The log commands must give
  // the very same text, whatever their arguments, such as an id that does not exist.
  const auto non_pronto = chiama("qv_client_chi_puo_chiamarmi");
  ASSERT_EQ(non_pronto, R"(ok {"error":"l'archivio di questo PC aspetta la passphrase"})");
  for (const auto& [comando, corpo] : std::vector<std::pair<std::string, std::string>>{
           {"qv_client_registro_chiamate", R"({"limite":10,"prima_di_ms":0})"},
           {"qv_client_togli_dal_registro", R"({"id":"g0"})"},
           {"qv_client_svuota_registro", "{}"},
           {"qv_client_segna_registro_visto", "{}"},
           {"qv_client_chiamate_perse_non_viste", "{}"}}) {
    SCOPED_TRACE(comando);
    EXPECT_EQ(chiama(comando, corpo), non_pronto);
  }
}

TEST_F(RegistroDaiComandi, TheShellRefusesMissingAndMistypedArguments) {
  ASSERT_FALSE(collega().empty());
  // These arguments fail before the core is asked: the reply starts with "rifiuto", not with an
  // "ok" that holds an error. 4294967296 is one more than 32 unsigned bits can hold. The cursor's
  // id may be left out, but if present it must not be a number.
  for (const auto& [comando, corpo] : std::vector<std::pair<std::string, std::string>>{
           {"qv_client_registro_chiamate", R"({"limite":-1,"prima_di_ms":0})"},
           {"qv_client_registro_chiamate", R"({"limite":1.5,"prima_di_ms":0})"},
           {"qv_client_registro_chiamate", R"({"limite":4294967296,"prima_di_ms":0})"},
           {"qv_client_registro_chiamate", R"({"prima_di_ms":0})"},
           {"qv_client_registro_chiamate", R"({"limite":10})"},
           {"qv_client_registro_chiamate", R"({"limite":10,"prima_di_ms":0.5})"},
           {"qv_client_registro_chiamate", R"({"limite":10,"prima_di_ms":0,"prima_di_id":7})"},
           {"qv_client_togli_dal_registro", R"({"id":5})"},
           {"qv_client_togli_dal_registro", "{}"}}) {
    SCOPED_TRACE(comando + " " + corpo);
    const auto risposta = chiama(comando, corpo);
    EXPECT_TRUE(risposta.starts_with("rifiuto ")) << risposta;
  }
  // An explicit null for the cursor's id counts as leaving it out.
  EXPECT_EQ(chiama("qv_client_registro_chiamate", R"({"limite":10,"prima_di_ms":0,"prima_di_id":null})"), R"(ok {"ok":[]})");
}

TEST_F(RegistroDaiComandi, PagesRemovalTheUnseenMarksAndClearing) {
  ASSERT_FALSE(collega().empty());
  // On an empty log, clearing and marking both succeed and answer zero.
  EXPECT_EQ(chiama("qv_client_svuota_registro"), R"(ok {"ok":0})");
  EXPECT_EQ(chiama("qv_client_segna_registro_visto"), R"(ok {"ok":0})");
  // The leading numbers 0, 1 and 2 come back as the ids g0, g1 and g2. The times fall from 3000 to
  // 1000, so this is also the order of the page, newest first.
  voci_di_gruppo({{0, "ab", "nuova", 3'000, true, 30, true, true, false},
                  {1, "ab", "media", 2'000, false, std::nullopt, false, false, true},
                  {2, "ab", "vecchia", 1'000, false, std::nullopt, false, false, true}});

  const std::vector<std::string> tutte{"g0", "g1", "g2"};
  // A time of zero or below means no cursor even when an id comes with it, and a limit far above
  // the number of rows is accepted.
  for (const auto* corpo : {R"({"limite":10,"prima_di_ms":0,"prima_di_id":"g0"})",
                            R"({"limite":10,"prima_di_ms":-1,"prima_di_id":"g0"})", R"({"limite":600,"prima_di_ms":0})"}) {
    SCOPED_TRACE(corpo);
    EXPECT_EQ(ids(corpo), tutte);
  }
  EXPECT_EQ(ids(R"({"limite":1,"prima_di_ms":0})"), std::vector<std::string>{"g0"});
  // The entry the cursor names is itself left out, so a page can be continued from its last row.
  EXPECT_EQ(ids(R"({"limite":10,"prima_di_ms":3000,"prima_di_id":"g0"})"), (std::vector<std::string>{"g1", "g2"}));
  // Without an id the cursor's time alone bounds the page.
  EXPECT_EQ(ids(R"({"limite":10,"prima_di_ms":2000})"), std::vector<std::string>{"g2"});

  const auto pagina = ok("qv_client_registro_chiamate", R"({"limite":1,"prima_di_ms":0})");
  // A reference into pagina, which has to stay alive for the checks below.
  const auto& prima = pagina.get_if<json::Value::Array>()->at(0);
  EXPECT_EQ(testo(membro(prima, "call_id")), "nuova");
  EXPECT_EQ(testo(membro(prima, "nome_gruppo")), "Amici");
  EXPECT_EQ(testo(membro(prima, "esito")), "parlata");

  // Two of the three entries count as missed and unseen; the newest one, whose outcome is
  // "parlata", does not.
  EXPECT_EQ(chiama("qv_client_chiamate_perse_non_viste"), R"(ok {"ok":2})");
  EXPECT_EQ(chiama("qv_client_togli_dal_registro", R"({"id":"g1"})"), R"(ok {"ok":true})");
  // Removing the same entry again is no error: the answer is false, as for m999, whose form is
  // accepted but which is not in the log. An id with an unknown prefix, x7, is an error instead.
  EXPECT_EQ(chiama("qv_client_togli_dal_registro", R"({"id":"g1"})"), R"(ok {"ok":false})");
  EXPECT_EQ(chiama("qv_client_togli_dal_registro", R"({"id":"m999"})"), R"(ok {"ok":false})");
  const auto sconosciuta = chiama("qv_client_togli_dal_registro", R"({"id":"x7"})");
  EXPECT_EQ(sconosciuta,
            R"(ok {"code":"backup","dettagli":[],"error":"errore di backup: voce del registro sconosciuta: «x7»"})");
  // Removing g1 took it out of the unseen count too. Marking then answers how many entries it
  // changed, here the one left.
  EXPECT_EQ(chiama("qv_client_chiamate_perse_non_viste"), R"(ok {"ok":1})");
  EXPECT_EQ(chiama("qv_client_segna_registro_visto"), R"(ok {"ok":1})");
  EXPECT_EQ(chiama("qv_client_chiamate_perse_non_viste"), R"(ok {"ok":0})");
  // The entries still there are g0 and g2. Marking them as seen did not remove them.
  EXPECT_EQ(chiama("qv_client_svuota_registro"), R"(ok {"ok":2})");
  EXPECT_EQ(ids(R"({"limite":10,"prima_di_ms":0})"), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::desktop::test
