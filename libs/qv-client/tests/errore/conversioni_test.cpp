/*
 * Checks how store, API and protocol errors turn into the client's own errors. Each test builds a
 * source error, passes it through a mapping function and compares the result's code, parameters or
 * text. Store and API errors can carry a protocol error inside them, and the tests require it to
 * come out the same as when it is mapped directly. Errors without a specific code fall back to a
 * general one that keeps the source's text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/client/errore/conversioni.hpp"

namespace qv::client {
namespace {

TEST(ClientErrorFromStore, MapsTheKindsThatHaveCodes) {
  using store::StoreError;
  EXPECT_EQ(client_error_from_store(StoreError::cannot_open()), errore<Codice::magazzino_non_si_apre>());
  // The two version numbers given to the source are not carried over: the expected error is built
  // with no arguments.
  EXPECT_EQ(client_error_from_store(StoreError::schema_too_new(9, 3)), errore<Codice::magazzino_piu_nuovo>());
  // Compared by code alone, so the free text handed to damaged() plays no part here.
  EXPECT_EQ(error_code(client_error_from_store(StoreError::damaged("x.qvdb e' guasto"))), "magazzino_guasto");

  auto lunghezza = client_error_from_store(StoreError(protocol::ProtocolError::invalid_username(protocol::UsernameRule::Lunghezza)));
  EXPECT_EQ(error_code(lunghezza), "username_lunghezza");
  // The rule passed in holds no numbers, so the mapping itself supplies the bounds, as decimal
  // strings with the lower one first.
  EXPECT_EQ(error_params(lunghezza), (std::vector<std::string>{"3", "32"}));

  struct Caso {
    protocol::ProtocolError errore;
    std::string_view codice;
  };
  // The last two rows have no code of their own and end up as "protocollo": an invite refused for
  // some other reason, and a protocol kind unrelated to names or invites.
  const Caso casi[] = {
      {protocol::ProtocolError::invalid_username(protocol::UsernameRule::Caratteri), "username_caratteri"},
      {protocol::ProtocolError::invalid_username(protocol::UsernameRule::PrimaLettera), "username_prima_lettera"},
      {protocol::ProtocolError::invalid_username(protocol::UsernameRule::Punti), "username_punti"},
      {protocol::ProtocolError::invalid_invite(protocol::InviteDecodeError::piu_nuovo()), "link_invito_piu_nuovo"},
      {protocol::ProtocolError::invalid_invite(protocol::InviteDecodeError::incompleto()), "link_invito_incompleto"},
      {protocol::ProtocolError::invalid_invite(protocol::InviteDecodeError::rovinato("corpo non esadecimale")),
       "link_invito_rovinato"},
      {protocol::ProtocolError::invalid_invite(protocol::InviteDecodeError::altro("prefisso mancante")), "protocollo"},
      {protocol::ProtocolError(protocol::ProtocolError::Kind::CorruptState), "protocollo"},
  };
  for (const auto& c : casi) {
    // Each error goes in twice, wrapped in a StoreError and bare, so the two mappings cannot drift
    // apart.
    EXPECT_EQ(error_code(client_error_from_store(StoreError(c.errore))), c.codice) << c.errore.text();
    EXPECT_EQ(error_code(client_error_from_protocol(c.errore)), c.codice) << c.errore.text();
  }

  auto io = StoreError::io("disco pieno");
  auto magazzino = client_error_from_store(io);
  EXPECT_EQ(error_code(magazzino), "magazzino");
  // The general store code adds no parameters, so the text is where the cause survives.
  EXPECT_EQ(error_text(magazzino), io.text());
  EXPECT_TRUE(error_params(magazzino).empty());
}

TEST(ClientErrorFromApi, KeepsTheCodeAndItsText) {
  using trasporto::ErroreApi;
  EXPECT_EQ(client_error_from_api(ErroreApi::rete("nessuna strada")), errore<Codice::rete>("nessuna strada"));
  EXPECT_EQ(client_error_from_api(ErroreApi::server(426, "aggiorna")), errore<Codice::server>(std::uint16_t{426}, "aggiorna"));
  EXPECT_EQ(client_error_from_api(ErroreApi{ErroreApi::Kind::DispositivoSuperato, "", 0}), errore<Codice::dispositivo_superato>());
  EXPECT_EQ(client_error_from_api(ErroreApi{ErroreApi::Kind::SvuotamentoNonRiuscito, "disco", 0}),
            errore<Codice::svuotamento_non_riuscito>("disco"));
}

// An attachment id that the requests refuse is a fault of the attachment, not of the line: it
// must not read as "rete", which the uploads retry.
TEST(ClientErrorFromApi, AProtocolRefusalIsTheProtocolErrorItCarries) {
  using trasporto::ErroreApi;
  // This value is both wrapped and mapped directly, so one source error feeds both comparisons.
  const protocol::ProtocolError mismatch(protocol::ProtocolError::Kind::AttachmentMismatch);
  const auto mapped = client_error_from_api(ErroreApi::protocollo(mismatch));
  EXPECT_EQ(mapped, errore<Codice::protocollo>(mismatch));
  EXPECT_EQ(error_text(mapped), error_text(client_error_from_protocol(mismatch)));
  EXPECT_EQ(ErroreApi::protocollo(mismatch).text(), "allegato non corrispondente al riferimento");
}

TEST(ClientErrorFromApi, AlarmsKeepTheirNumbersAndReadAsTheTransportSaysThem) {
  using trasporto::ErroreApi;
  // Expected codes and texts come from each ErroreApi itself, so a wording changed on one side
  // only fails here.
  for (const auto& e : {ErroreApi::registro_ripartito(12, 40), ErroreApi::orologio_indietro(3),
                        ErroreApi::key_transparency("radice diversa"), ErroreApi::elenco_dispositivi("firma"),
                        ErroreApi{ErroreApi::Kind::PassaggioInCorso}}) {
    const auto mapped = client_error_from_api(e);
    EXPECT_EQ(error_code(mapped), e.codice()) << e.text();
    EXPECT_EQ(error_text(mapped), e.text());
  }
  // The order matters: 12 and 40 stay in the order registro_ripartito took them.
  EXPECT_EQ(error_params(client_error_from_api(ErroreApi::registro_ripartito(12, 40))),
            (std::vector<std::string>{"12", "40"}));
}

}  // namespace
}  // namespace qv::client
