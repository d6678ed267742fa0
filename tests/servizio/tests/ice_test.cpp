// The ICE servers: anyone gets the STUN address, only a listed device that signed the current
// time gets TURN credentials, and a token that does not prove that is refused.
#include <chrono>
#include <cstdio>

#include "qv/servizio/turn.hpp"
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

std::uint64_t adesso_s() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Builds the x-qv-ice token: account, device, seconds and signature, joined by dots. Neither UUIDs
// nor hex contain a dot, so the four parts split cleanly. Account, device and time are all signed,
// and none can be swapped afterwards.
std::string gettone(const Uuid& aci, const Uuid& device, std::uint64_t secondi, const SecretKey32& chiave) {
  const auto firma = crypto::ed25519_sign(chiave, protocol::ice_transcript(aci, device, secondi));
  return fmt::format("{}.{}.{}.{}", aci.text(), device.text(), secondi, to_hex(firma));
}

using ServizioIce = ServizioTest;

TEST_F(ServizioIce, TurnCredentialsOnlyForADeviceThatSignedTheCurrentTime) {
  const auto& a = alice.dispositivi[0];
  const Uuid aci = alice.indirizzo.aci;
  const std::uint64_t ora = adesso_s();
  const std::string buono = gettone(aci, a.id, ora, a.firma);
  std::string firma_alterata = buono;
  // Turns a final 0 into 1 and any other digit into 0. The result always differs and is still hex,
  // so the token is refused for its signature and not for its form.
  firma_alterata.back() = firma_alterata.back() == '0' ? '1' : '0';

  // Each refused row breaks one thing. The two tokens ten minutes off carry valid signatures, so
  // only the time can be at fault. Cutting at the last dot removes the signature and leaves three
  // parts. A missing header (nullopt) means STUN only, while an empty header is a malformed token.
  const struct {
    std::string_view caso;
    std::optional<std::string> intestazione;
    unsigned stato;
    std::string codice;
  } casi[] = {
      {"no token: STUN only", std::nullopt, 200, ""},
      {"token of a listed device", buono, 200, ""},
      {"signature altered", firma_alterata, 401, "firma_non_valida"},
      {"signed by another account's device", gettone(aci, a.id, ora, bruno.dispositivi[0].firma), 401,
       "firma_non_valida"},
      {"a device of another account", gettone(aci, bruno.dispositivi[0].id, ora, bruno.dispositivi[0].firma), 401,
       "firma_non_valida"},
      {"an account the service does not know", gettone(Uuid::parse("00000000-0000-4000-8000-000000000001").value(),
                                                       a.id, ora, a.firma),
       404, "account_sconosciuto"},
      {"signed ten minutes ago", gettone(aci, a.id, ora - 600, a.firma), 401, "gettone_scaduto"},
      {"signed ten minutes ahead", gettone(aci, a.id, ora + 600, a.firma), 401, "gettone_scaduto"},
      {"three parts", buono.substr(0, buono.rfind('.')), 400, "richiesta_illeggibile"},
      {"empty", std::string(), 400, "richiesta_illeggibile"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    std::vector<std::pair<std::string, std::string>> intestazioni;
    if (c.intestazione) intestazioni.emplace_back("x-qv-ice", *c.intestazione);
    const Risposta r = cliente.chiedi("GET", "/v1/ice", "", intestazioni);
    ASSERT_EQ(r.stato, c.stato) << r.corpo;
    if (c.stato != 200) {
      EXPECT_EQ(codice(r), c.codice);
      continue;
    }
    const auto ice = leggi_record<protocol::ConfigurazioneIce>(r);
    // Among the rows answered with 200, the header alone decides: without it there is one URL and
    // no credentials, with it two URLs and both credential fields.
    const bool turn = c.intestazione.has_value();
    EXPECT_EQ(ice.urls.size(), turn ? 2u : 1u);
    EXPECT_EQ(ice.username.has_value(), turn);
    EXPECT_EQ(ice.credential.has_value(), turn);
  }
}

// The TURN REST password as Python's own HMAC makes it.
std::string turn_password(const std::string& segreto, const std::string& utente) {
  // Computed outside the service's own code, so an error there cannot hide in the expected value.
  // Secret and user name are passed in single quotes and must not contain one.
  const std::string comando = fmt::format(
      "/usr/bin/python3 -c 'import base64,hashlib,hmac,sys; "
      "print(base64.b64encode(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha1).digest()).decode())'"
      " '{}' '{}'",
      segreto, utente);
  std::FILE* p = ::popen(comando.c_str(), "r");
  if (p == nullptr) return {};
  // The base64 of a 20-byte SHA-1 HMAC is 28 characters, so one read takes the whole line. The
  // newline that print adds is removed below.
  std::array<char, 128> riga{};
  std::string out = std::fgets(riga.data(), riga.size(), p) ? riga.data() : "";
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct ServizioConTurn : ::testing::Test {
  // Runs once both members are built, so the service is up when alice is registered. Without that,
  // her tokens would be answered as coming from an unknown account.
  ServizioConTurn() { alice.registra(servizio.stato()); }

  // Signs a new token with the present time on every call, so a slow test does not run into an
  // expired one.
  protocol::ConfigurazioneIce chiedi_ice() {
    const auto& d = alice.dispositivi[0];
    Cliente http(servizio.ca_pem(), servizio.porta());
    const Risposta r = http.chiedi("GET", "/v1/ice", "", {{"x-qv-ice", gettone(alice.indirizzo.aci, d.id, adesso_s(), d.firma)}});
    EXPECT_EQ(r.stato, 200u) << r.corpo;
    return leggi_record<protocol::ConfigurazioneIce>(r);
  }

  // Calls one of the service's test controls. A failed ASSERT ends only this helper, so the
  // calling test carries on with the failure recorded.
  void controllo(const std::string& percorso) {
    Cliente http(servizio.ca_pem(), servizio.porta());
    ASSERT_EQ(http.chiedi("POST", percorso).stato, 200u) << percorso;
  }

  // The options are filled in by a lambda because turn must be set before the service is
  // constructed.
  Servizio servizio{[] {
    OpzioniServizio o;
    o.turn = true;
    return o;
  }()};
  AccountDiProva alice{"alice"};
};

TEST_F(ServizioConTurn, TheAnswerNamesItsTurnServerWithRestCredentials) {
  const ServerTurn* turn = servizio.turn();
  ASSERT_NE(turn, nullptr);
  EXPECT_TRUE(risponde_a_stun(turn->porta()));
  // The expiry is taken from the service's clock somewhere between this reading and the one after
  // the answer. With a reading of 1000 before and 1001 after, it must lie between 87400 and 87401.
  const std::uint64_t prima = adesso_s();
  const auto ice = chiedi_ice();
  const std::string porta = std::to_string(turn->porta());
  // STUN and TURN are offered on the same port, the one that has just answered the STUN probe.
  EXPECT_EQ(ice.urls, (std::vector<std::string>{"stun:127.0.0.1:" + porta, "turn:127.0.0.1:" + porta + "?transport=udp"}));
  EXPECT_GE(ice.expires_at_s, prima + 86400);
  EXPECT_LE(ice.expires_at_s, adesso_s() + 86400);
  ASSERT_TRUE(ice.username);
  // The user name carries the expiry in front of the account, for example 87400:<aci>, so the
  // password computed over it covers both.
  EXPECT_EQ(*ice.username, fmt::format("{}:{}", ice.expires_at_s, alice.indirizzo.aci.text()));
  ASSERT_TRUE(ice.credential);
  EXPECT_EQ(*ice.credential, turn_password(turn->segreto(), *ice.username));
}

TEST_F(ServizioConTurn, TheTestControlsSetTheLifetimeAndSpoilTheCredential) {
  const std::string segreto = servizio.turn()->segreto();
  // The controls stay in force from row to row. The third row names no seconds and so returns to a
  // day, which is why the spoiled and mended rows expect 86400. The last row leaves five seconds
  // set for the reset after the loop.
  const struct {
    std::string_view caso;
    std::string controllo;
    std::uint64_t durata_s;
    bool valida;
  } casi[] = {
      {"a minute", "/prova/ice-durata?secondi=60", 60, true},
      {"already over", "/prova/ice-durata?secondi=0", 0, true},
      {"a day again", "/prova/ice-durata", 86400, true},
      {"spoiled", "/prova/ice-guasta?attiva=1", 86400, false},
      {"mended", "/prova/ice-guasta?attiva=0", 86400, true},
      {"both, then reset", "/prova/ice-durata?secondi=5", 5, true},
  };
  // Clears all controls first, so the table starts from the defaults.
  controllo("/prova/azzera");
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    controllo(c.controllo);
    const std::uint64_t prima = adesso_s();
    const auto ice = chiedi_ice();
    // With a lifetime of zero the expiry is simply the time of the answer, and the credential must
    // still match its user name.
    EXPECT_GE(ice.expires_at_s, prima + c.durata_s);
    EXPECT_LE(ice.expires_at_s, adesso_s() + c.durata_s);
    ASSERT_TRUE(ice.username && ice.credential);
    EXPECT_TRUE(ice.username->starts_with(std::to_string(ice.expires_at_s) + ":"));
    // Spoiling touches the credential alone: the user name keeps its form, and only the comparison
    // with the recomputed password tells the two apart.
    EXPECT_EQ(*ice.credential == turn_password(segreto, *ice.username), c.valida);
  }
  // Adds spoiling to the five-second lifetime still in force, so the reset has to clear a control
  // that is really set.
  controllo("/prova/ice-guasta?attiva=1");
  controllo("/prova/azzera");
  const auto ice = chiedi_ice();
  EXPECT_EQ(*ice.credential, turn_password(segreto, *ice.username));
  EXPECT_TRUE(ice.username->starts_with(std::to_string(ice.expires_at_s) + ":"));
}

TEST(ServerTurnDelServizio, StopsWithTheService) {
  // Kept outside the block because the port is probed again after the service has been destroyed.
  std::uint16_t porta = 0;
  {
    OpzioniServizio o;
    o.turn = true;
    Servizio servizio(std::move(o));
    porta = servizio.turn()->porta();
    // The probe must succeed first; otherwise its failure after the block would prove nothing.
    ASSERT_TRUE(risponde_a_stun(porta));
  }
  EXPECT_FALSE(risponde_a_stun(porta));
  // With default options no TURN server is started, and turn() returns null.
  EXPECT_EQ(Servizio().turn(), nullptr);
}

}  // namespace
}  // namespace qv::servizio
