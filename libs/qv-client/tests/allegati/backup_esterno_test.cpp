/*
 * Checks the external backup's record, kept as JSON text under one meta key: how it is read,
 * written and stamped. The tests store a text directly, call the functions, and compare either the
 * parsed value or the whole stored text, which also pins member order and explicit nulls. A stamp
 * rewrites the whole record from what was parsed, so anything the reader does not keep is gone
 * afterwards.
 */
#include "allegati/backup_esterno.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {
namespace {

// The default as the writer puts it out: absent values appear as null, and only the texts' stamp
// is set, because acceso is false.
constexpr std::string_view kPredefinitoTimbrato =
    R"({"acceso":false,"frequenza":"giornaliera","aggiornato_ms":null,"ultimo":null,"ultimo_tentativo_ms":null,)"
    R"("errore":null,"da_applicare":false,"da_riprendere":false,"di_prima":null,"impronta":null,)"
    R"("impronta_dei_frame":null,"generazioni":[],"applicati":[],"tolti":[],"epoca":0,"subito_dal_ms":null,)"
    R"("testi_subito_dal_ms":1700000000000})";

// Every member set, nested records included, in the writer's order.
constexpr std::string_view kAcceso =
    R"({"acceso":true,"frequenza":"mensile","aggiornato_ms":5,"ultimo":{"generazione":3,"fatto_ms":4,"taglia":5,)"
    R"("indice":6,"pacchi":7,"allegati":8,"allegati_non_sul_telefono":9,"contatti":10,"messaggi":11,"gruppi":12,)"
    R"("messaggi_di_gruppo":13},"ultimo_tentativo_ms":14,"errore":"disco pieno","da_applicare":true,)"
    R"("da_riprendere":true,"di_prima":{"id":"c1","nome":"vecchio","generazione":2,"taglia":99,"modificato_ms":15,)"
    R"("dispositivo":"pc","nostro":true},"impronta":"ab","impronta_dei_frame":"cd","generazioni":[{"generazione":3,)"
    R"("nome":"g3","taglia":5,"pacchi":["p1"],"giro":1}],"applicati":[{"dispositivo":"d1","generazione":3,)"
    R"("nostre_dopo":2}],"tolti":["t1"],"epoca":4,"subito_dal_ms":1,"testi_subito_dal_ms":2})";

struct BackupEsterno : ::testing::Test {
  esecuzione::Custodito<store::Store> store{std::move(*store::store_open_in_memory(test::chiave_di_prova()))};

  // Goes past the writer, so a test can store text that the writer would never produce.
  void scrivi(std::string_view testo) { ASSERT_TRUE(store::meta_put(*store.lock(), kBackupEsterno, as_bytes(testo))); }
  // GCC 12 at -O1 takes the copied value's vector for uninitialised (the PCH drops libstdc++'s pragma).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::string testo() {
    auto valore = *store::meta_get(*store.lock(), kBackupEsterno);
    // A missing record becomes a word that no expected text equals, so the comparison fails
    // readably.
    return valore ? std::string(as_text(*valore)) : std::string("assente");
  }
#pragma GCC diagnostic pop
  void timbra(std::uint64_t t) { ASSERT_TRUE(stamp_backup_esterno(*store.lock(), t)); }
};

TEST_F(BackupEsterno, AStampWithoutARecordStoresTheDefaultWithTheTextsStamp) {
  timbra(1'700'000'000'000);
  EXPECT_EQ(testo(), kPredefinitoTimbrato);
}

TEST_F(BackupEsterno, AStampWhileSwitchedOnSetsBothStampsAndKeepsEverythingElse) {
  scrivi(kAcceso);
  timbra(77);
  std::string atteso(kAcceso);
  // Only the closing pair of stamps is exchanged, and the rest must match byte for byte. If the
  // end of kAcceso changes, find gives npos and replace throws, so the two must be edited
  // together.
  atteso.replace(atteso.find(R"("subito_dal_ms":1,"testi_subito_dal_ms":2)"),
                 std::string_view(R"("subito_dal_ms":1,"testi_subito_dal_ms":2)").size(),
                 R"("subito_dal_ms":77,"testi_subito_dal_ms":77)");
  EXPECT_EQ(testo(), atteso);
}

TEST_F(BackupEsterno, AStampWhileSwitchedOffLeavesTheBackupStamp) {
  scrivi(R"({"acceso":false,"subito_dal_ms":9,"epoca":3})");
  timbra(50);
  auto locale = *read_backup_esterno(*store.lock());
  // With acceso false the backup's stamp keeps its 9 while the texts' stamp moves to 50; epoca
  // shows that other members survive the rewrite.
  EXPECT_EQ(locale.subito_dal_ms, 9U);
  EXPECT_EQ(locale.testi_subito_dal_ms, 50U);
  EXPECT_EQ(locale.epoca, 3U);
}

// Missing top-level members take their defaults and an unknown one is accepted, but the next stamp
// drops it because it has no place in the parsed value.
TEST_F(BackupEsterno, MissingAndUnknownMembers) {
  scrivi(R"({"frequenza":"a_mano","tolti":["x"],"sconosciuto":{"a":1}})");
  auto locale = *read_backup_esterno(*store.lock());
  Locale atteso;
  atteso.frequenza = Frequenza::a_mano;
  atteso.tolti = {"x"};
  EXPECT_EQ(locale, atteso);
  timbra(1);
  EXPECT_EQ(testo().find("sconosciuto"), std::string::npos);
  EXPECT_NE(testo().find(R"("frequenza":"a_mano")"), std::string::npos);
}

TEST_F(BackupEsterno, AnUnreadableRecordReadsAsTheDefaultAndTheStampReplacesIt) {
  // Bad syntax, an unknown frequency, a repeated member, a wrong type, a negative number, nested
  // records lacking members, and text after the document. Missing members are allowed at the top
  // level but not inside nested records.
  const std::vector<std::string_view> illeggibili = {
      "non e' json",
      R"({"frequenza":"annuale"})",
      R"({"acceso":true,"acceso":false})",
      R"({"acceso":"si"})",
      R"({"epoca":-1})",
      R"({"ultimo":{"generazione":1}})",
      R"({"di_prima":{"id":"c","nome":"n","generazione":1,"taglia":1,"modificato_ms":1,"dispositivo":"d"}})",
      R"({"generazioni":[{"nome":"g","taglia":1}]})",
      R"({"applicati":[{"generazione":1}]})",
      R"({"acceso":true} resto)",
  };
  for (const auto testo_illeggibile : illeggibili) {
    scrivi(testo_illeggibile);
    // The read succeeds with the default instead of returning an error, and no part is salvaged:
    // the last entry starts with acceso true, yet reads as false.
    EXPECT_EQ(*read_backup_esterno(*store.lock()), Locale{}) << testo_illeggibile;
    timbra(1'700'000'000'000);
    EXPECT_EQ(testo(), kPredefinitoTimbrato) << testo_illeggibile;
  }
}

TEST_F(BackupEsterno, TheRecordReadsBackAsItWasWritten) {
  scrivi(kAcceso);
  auto locale = *read_backup_esterno(*store.lock());
  ASSERT_TRUE(write_backup_esterno(*store.lock(), locale));
  // Comparing the text with its source catches a member lost by either the reader or the writer.
  EXPECT_EQ(testo(), kAcceso);
  EXPECT_EQ(*read_backup_esterno(*store.lock()), locale);
}

}  // namespace
}  // namespace qv::client
