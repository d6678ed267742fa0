// A client whose device holds its account's key takes the account back with the recovery sheet,
// and the re-entry rotates the account key: the deposit the service keeps of the new key, fetched
// back as the service hands it out, is opened by Debian's own CBOR and NaCl modules, and holds
// the key the client now signs with for the account, and this device.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

// What the command prints, standard error with it, and whether it ended well.
std::pair<std::string, bool> run(const std::string& command) {
  FILE* out = popen((command + " 2>&1").c_str(), "r");
  if (out == nullptr) return {"popen failed", false};
  std::string said;
  for (char piece[4096]; std::fgets(piece, sizeof piece, out) != nullptr;) said += piece;
  return {said, pclose(out) == 0};
}

TEST(DepositoDelRientro, TheRotatingReEntryLeavesADepositTheOracleOpens) {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  Guidato ilde{servizio, cartella.path / "ilde"};
  const std::string indirizzo = ilde.fai("account-proprio ilde");

  const std::string rientro = " " + ilde.fai("rientra-col-foglio quattro parole del foglio");
  ASSERT_EQ(campo(rientro, "esito"), "Ruotato") << rientro;
  const std::string chiave = campo(rientro, "chiave_account");
  const std::string dispositivo = campo(rientro, "dispositivo");
  const std::string chiave_del_deposito = campo(rientro, "chiave_del_deposito");

  const auto deposito = cartella.path / "deposito.qvx";
  std::ofstream(deposito, std::ios::binary) << servizio.controllo("/prova/deposito?indirizzo=" + indirizzo);
  const auto [detto, riuscito] =
      run(fmt::format("/usr/bin/python3 {} --deposito {} {}", QV_ORACOLO_ARCHIVIO, chiave_del_deposito, deposito.string()));
  ASSERT_TRUE(riuscito) << detto;
  EXPECT_TRUE(detto.starts_with(fmt::format("{}: deposito indirizzo={} dispositivo={} chiave={} riserva=",
                                            deposito.string(), indirizzo, dispositivo, chiave)))
      << detto << rientro;
}

}  // namespace
}  // namespace qv::e2e
