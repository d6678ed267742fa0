/*
 * Checks the guard that decides whether this device may sign, from a count of re-entries running
 * in memory and two marks in the store. The first test goes through a table of combinations, and
 * the second checks that the count falls back when the re-entries end. A mark that cannot be read
 * blocks just like one that is present, and the pending record is reported ahead of the wipe mark.
 */
#include "dispositivi/guardia.hpp"

#include "con_servizio.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// The third value is kept apart from the first because the guard must not take a mark it fails to
// read for one that is missing.
enum class Valore { Assente, Presente, Illeggibile };

struct CasoDellaGuardia {
  const char* nome;
  bool rientro_in_corso;
  Valore in_sospeso;
  Valore da_svuotare;
  Ambito ambito;
  // Empty when signing is allowed.
  std::optional<Codice> atteso;
};

TEST(CheckMaySign, TheTable) {
  const CasoDellaGuardia casi[] = {
      {"nothing pending", false, Valore::Assente, Valore::Assente, Ambito::Altro, std::nullopt},
      {"a re-entry running, before its record", true, Valore::Assente, Valore::Assente, Ambito::Altro,
       Codice::rientro_da_concludere},
      {"a pending record", false, Valore::Presente, Valore::Assente, Ambito::Altro, Codice::rientro_da_concludere},
      {"an unreadable pending record", false, Valore::Illeggibile, Valore::Assente, Ambito::Altro,
       Codice::rientro_da_concludere},
      {"the wipe mark", false, Valore::Assente, Valore::Presente, Ambito::Altro, Codice::svuotamento_non_riuscito},
      {"an unreadable wipe mark", false, Valore::Assente, Valore::Illeggibile, Ambito::Altro,
       Codice::svuotamento_non_riuscito},
      {"record and mark: the record first", false, Valore::Presente, Valore::Presente, Ambito::Altro,
       Codice::rientro_da_concludere},
      {"the re-entry's own work", true, Valore::Presente, Valore::Presente, Ambito::Rientro, std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // A new client for each case, so no mark or count carries over from the previous row.
    Client client = apri(config_di_prova());
    auto scrivi = [&](std::string_view chiave, Valore v) {
      if (v == Valore::Presente) write_meta(client, chiave, "1");
      if (v == Valore::Illeggibile) write_unreadable(client, chiave);
    };
    scrivi(store::kRientroInSospeso, c.in_sospeso);
    scrivi(store::kProfiloDaSvuotare, c.da_svuotare);
    // The object counts as a running re-entry for as long as it lives, so it is held in this scope
    // until after the check. It is built just for the rows that ask for it.
    std::optional<RientroInCorso> contato;
    if (c.rientro_in_corso) contato.emplace(test_engine(client));
    auto esito = check_may_sign(test_engine(client), c.ambito);
    if (!c.atteso) {
      EXPECT_TRUE(esito) << error_text(esito.error());
      // A successful result has no error to read, so the checks below must be skipped.
      continue;
    }
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), *c.atteso);
    if (*c.atteso == Codice::svuotamento_non_riuscito) {
      EXPECT_EQ(error_text(esito.error()),
                "Questo dispositivo non e riuscito a cancellare i dati del rientro non riuscito, e per sicurezza resta "
                "scollegato (svuotamento non ancora riuscito: questo dispositivo ha ancora i dati di un rientro non "
                "riuscito, e non firma niente finche' non si svuota)");
    }
  }
}

// Two re-entries may overlap, so this is a count and not a flag: it reads 2 inside the braces, and
// signing is allowed again once both objects are gone.
TEST(CheckMaySign, TheCounterFallsWhenTheReEntryEnds) {
  Client client = apri(config_di_prova());
  {
    RientroInCorso primo(test_engine(client));
    RientroInCorso secondo(test_engine(client));
    EXPECT_EQ(stato_di(test_engine(client).dispositivi).rientri.load(), 2u);
  }
  EXPECT_TRUE(check_may_sign(test_engine(client)));
}

}  // namespace
}  // namespace qv::client::test
