/*
 * Checks what may be sent to a contact whose message request is still pending. The table runs
 * every listed body kind through request_gate twice, first with the request pending and then
 * without it. The second test drives refuse_if_request and checks which of the contact's names the
 * refusal carries.
 */
#include "invio/richieste.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::client {
namespace {

using B = protocol::MessageBody;

B segnale_di_chiamata(protocol::SegnaleChiamata passo) { return B{B::Chiamata{"c1", passo, ""}}; }

TEST(RichiesteInInvio, APendingRequestLetsOnlyACallProposalAndTheGroupKindsThrough) {
  protocol::Contact contact;
  contact.username = "bea";
  contact.richiesta = true;
  // The gate has three outcomes: this error stops the send, true lets it through and accepts the
  // request, false lets it through and leaves the request alone.
  const auto rifiuto = std::expected<bool, ClientError>(std::unexpect, errore<Codice::richiesta_da_accettare>("bea"));
  const struct {
    const char* name;
    B body;
    std::expected<bool, ClientError> atteso;
  } cases[] = {
      {"text", B{B::Text{"ciao", std::nullopt, std::nullopt, {}, std::nullopt}}, rifiuto},
      {"reaction", B{B::Reaction{}}, rifiuto},
      {"edit", B{B::Edit{}}, rifiuto},
      {"deletion", B{B::Elimina{}}, rifiuto},
      {"sticker", B{B::Sticker{}}, rifiuto},
      {"contact card", B{B::Contatto{}}, rifiuto},
      {"timer", B{B::Timer{300}}, rifiuto},
      {"receipt", B{B::Receipt{}}, rifiuto},
      {"typing", B{B::Typing{true}}, rifiuto},
      {"call answer", segnale_di_chiamata(protocol::SegnaleChiamata::Risposta), rifiuto},
      {"call proposal accepts", segnale_di_chiamata(protocol::SegnaleChiamata::Proposta), true},
      {"group request", B{B::RichiestaGruppo{}}, false},
      {"group re-entry", B{B::RichiestaRientro{}}, false},
      {"group that will not open", B{B::NonSiApre{}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request_gate(contact, c.body), c.atteso);
  }
  // With no request pending there is nothing to accept, so even the call proposal now gives false.
  contact.richiesta = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(request_gate(contact, c.body), false);
  }
}

TEST(RichiesteInInvio, TheRefusalNamesTheChatAsTheListShowsIt) {
  const struct {
    const char* name;
    std::optional<std::string> soprannome, nome_mostrato;
    std::string atteso;
  } cases[] = {
      {"the username alone", std::nullopt, std::nullopt, "bea"},
      {"the name shown", std::nullopt, "Bea Rossi", "Bea Rossi"},
      {"the nickname first", "la vicina", "Bea Rossi", "la vicina"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::Contact contact;
    contact.username = "bea";
    contact.soprannome = c.soprannome;
    contact.nome_mostrato = c.nome_mostrato;
    // The same contact passes first, which ties the refusal below to the richiesta flag alone.
    EXPECT_TRUE(refuse_if_request(contact));
    contact.richiesta = true;
    const auto refused = refuse_if_request(contact);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), errore<Codice::richiesta_da_accettare>(c.atteso));
  }
}

}  // namespace
}  // namespace qv::client
