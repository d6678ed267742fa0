#include "aggiornamento/impostazioni.hpp"

#include <gtest/gtest.h>

#include "qv/protocol/json.hpp"

namespace qv::desktop::test {
namespace {

constexpr std::string_view kPrefisso = "https://aggiornamenti.example/";

std::string check(std::string_view testo) {
  const auto valore = protocol::json::parse_value(testo);
  EXPECT_TRUE(valore) << testo;
  const auto esito = check_updater_config(*valore, kPrefisso);
  return esito ? "ok" : esito.error();
}

TEST(ImpostazioniAggiornamenti, ReasonsInTheirOrder) {
  const std::string buone = R"("pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,)"
                            R"("endpoints":["https://aggiornamenti.example/windows/aggiornamento.json"])";
  struct Caso {
    std::string impostazioni;
    std::string esito;
  } casi[] = {
      {"{" + buone + "}", "ok"},
      {"null", "chiave pubblica non ancora generata"},
      {R"({"pubkey":"  \t "})", "chiave pubblica non ancora generata"},
      {R"({"pubkey":" ","allowDowngrades":true})", "chiave pubblica non ancora generata"},
      {R"({"pubkey":7})", "chiave pubblica non ancora generata"},
      {"{" + buone + R"(,"dangerousInsecureTransportProtocol":true})",
       "dangerousInsecureTransportProtocol non e' ammessa in una build di rilascio"},
      {"{" + buone + R"(,"zeta":1,"allowDowngrades":true})", "allowDowngrades non e' ammessa in una build di rilascio"},
      {"{" + buone + R"(,"Zeta":1,"allowDowngrades":true})", "Zeta non e' ammessa in una build di rilascio"},
      {R"({"pubkey":"abc","windows":{"installMode":"basicUi"}})", "plugins.updater.windows dev'essere solo installMode passive"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive","installerArgs":[]}})",
       "plugins.updater.windows dev'essere solo installMode passive"},
      {R"({"pubkey":"abc","windows":{}})", "plugins.updater.windows dev'essere solo installMode passive"},
      {R"({"pubkey":"abc"})", "plugins.updater.windows dev'essere solo installMode passive"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":"true"})",
       "requireSignedVersion spento in una build di rilascio"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"}})", "requireSignedVersion spento in una build di rilascio"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,"endpoints":[]})",
       "nessun indirizzo per gli aggiornamenti"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,"endpoints":"https://a"})",
       "nessun indirizzo per gli aggiornamenti"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,)"
       R"("endpoints":["https://altro.example/windows/aggiornamento.json"]})",
       "indirizzo fuori dal sito: https://altro.example/windows/aggiornamento.json"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,)"
       R"("endpoints":["http://aggiornamenti.example/windows/aggiornamento.json"]})",
       "indirizzo fuori dal sito: http://aggiornamenti.example/windows/aggiornamento.json"},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,)"
       R"("endpoints":["https://aggiornamenti.example/windows/aggiornamento.json",3]})",
       "indirizzo fuori dal sito: "},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,"endpoints":[3]})",
       "indirizzo fuori dal sito: "},
      {R"({"pubkey":"abc","windows":{"installMode":"passive"},"requireSignedVersion":true,)"
       R"("endpoints":["https://aggiornamenti.example.evil/x.json"]})",
       "indirizzo fuori dal sito: https://aggiornamenti.example.evil/x.json"},
  };
  for (const auto& c : casi) EXPECT_EQ(check(c.impostazioni), c.esito) << c.impostazioni;
}

TEST(ImpostazioniAggiornamenti, ReleaseSettingsPassAndNameTheirParts) {
  const auto impostazioni = updater_settings(" chiave ", "aggiornamenti.example");
  EXPECT_TRUE(check_updater_config(impostazioni, site_prefix("aggiornamenti.example")));
  EXPECT_EQ(check_updater_config(impostazioni, site_prefix("altro.example")).error(),
            "indirizzo fuori dal sito: https://aggiornamenti.example/windows/aggiornamento.json");
  const auto parti = accepted_settings(impostazioni);
  EXPECT_EQ(parti.pubkey, "chiave");
  EXPECT_EQ(parti.manifesto, "https://aggiornamenti.example/windows/aggiornamento.json");
  EXPECT_FALSE(on_site("https://a.example/", "https://a.example/"));
  EXPECT_TRUE(on_site("https://a.example/x.exe", "https://a.example/"));
}

}  // namespace
}  // namespace qv::desktop::test
