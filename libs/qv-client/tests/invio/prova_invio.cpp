/*
 * Runs one client against the fixture's own test service. The constructor registers the account at
 * the service first, then opens the client, whose empty store receives the same identity from
 * `io`, so both sides agree on address and keys. Tests then connect, send, and follow a row's
 * state in the store.
 */
#include "prova_invio.hpp"

#include "sessione/stato_dell_area.hpp"
#include "invio/ingresso.hpp"
#include "qv/client/stato_della_sessione.hpp"

namespace qv::client::test {

// The header declares these three as extern, so each needs its definition here or the tests fail
// to link.
template void InvioColServizio::corri(boost::asio::awaitable<void>);
template std::expected<void, ClientError> InvioColServizio::corri(
    boost::asio::awaitable<std::expected<void, ClientError>>);
template std::expected<std::string, ClientError> InvioColServizio::corri(
    boost::asio::awaitable<std::expected<std::string, ClientError>>);

InvioColServizio::InvioColServizio(std::optional<std::filesystem::path> database) : database_(std::move(database)) {
  io.address = {protocol::RealmId::public_realm(), Uuid::random(rng)};
  std::vector<protocol::DeviceEntry> voci{{io.device, io.public_keys(), "pc", 1000, std::nullopt, 0, 0}};
  // `ConIFratelli` counts from 1 and increments before signing, so its first list carries version
  // 2 and follows this one.
  const auto elenco = protocol::sign_device_list(io.address, 1, std::move(voci), 1001, io.identity.signing_seed);
  EXPECT_TRUE(servizio.stato().crea_account({elenco, io.public_keys().verifying, "anna"}));
  apri_client();
}

InvioColServizio::~InvioColServizio() { chiudi_client(); }

ClientServices services_trusting(const std::string& ca, std::shared_ptr<esecuzione::Orologio> orologio,
                                 std::shared_ptr<PassiFinti> passi) {
  // Holds its own copy of the PEM, because the factories below keep this lambda after the call
  // returns. Both ignore the trust they are handed and use this one.
  const auto fiducia = [ca] { return trasporto::Fiducia{{}, {}, qv::test::der_of_pem(ca)}; };
  ClientServices s;
  s.orologio = orologio;
  s.https = [o = orologio, fiducia](const trasporto::Fiducia&) { return trasporto::new_https_client(fiducia(), o); };
  s.session_loop = session_with_service(
      std::move(passi), [reale = trasporto::connettore_di_prese(orologio), fiducia](
                            const trasporto::Fiducia&, std::string indirizzo, esecuzione::Durata entro) {
        return reale(fiducia(), std::move(indirizzo), entro);
      });
  return s;
}

void InvioColServizio::apri_client() {
  auto config = config_di_prova(database_);
  config.service_base_url = servizio.indirizzo();
  client.emplace(apri(std::move(config), services_trusting(servizio.ca_pem(), orologio, passi)));
  auto st = engine().store.lock();
  // A database reopened with an identity in it keeps what it has.
  if (!*store::identity_exists(*st)) {
    EXPECT_TRUE(store::identity_save(*st, io.address, "anna", SecretKey32(io.identity.signing_seed.view()),
                                     SecretKey32(io.identity.dh_secret.view())));
    EXPECT_TRUE(store::device_id_put(*st, io.device));
    EXPECT_TRUE(store::chiave_account_put(*st, io.public_keys().verifying, std::nullopt));
  }
}

void InvioColServizio::chiudi_client() {
  // An already closed client is skipped, so a test may close it before the destructor does.
  if (client && engine().session_running) {
    end_running_session(engine());
    // The session must have stopped running before the engine under it is destroyed.
    aspetta([&] { return !engine().session_running; });
  }
  client.reset();
}

void InvioColServizio::connetti() {
  ASSERT_TRUE(start_session(*client));
  ASSERT_TRUE(aspetta([&] { return quanti<eventi::Connected>() >= 1 && stato_di(engine().sessione).backlog_done.load(); }));
}

std::expected<std::string, ClientError> InvioColServizio::scrivi(const PariDiProva& p, std::string testo) {
  return corri(send_text(condiviso(), p.nome, std::move(testo), {}, std::nullopt));
}

std::string InvioColServizio::stato_della_riga(std::int64_t riga) {
  auto row = store::get_message(*engine().store.lock(), riga);
  // A failed read and a missing row both give "assente".
  return row && *row ? (*row)->state : "assente";
}

}  // namespace qv::client::test
