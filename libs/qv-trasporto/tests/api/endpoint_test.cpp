// What each endpoint puts on the wire and how it reads the answer, on scripted replies.
#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "qv/trasporto/api/gruppi.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/trasporto/api/messaggi.hpp"
#include "qv/trasporto/trasparenza/registro.hpp"

namespace qv::trasporto {
namespace {

using prova::header_of;
using prova::rispondi;

// Body of a sent request as text; a request without one gives an empty string, so a comparison
// fails instead of dereferencing nothing.
std::string corpo(const prova::Inviata& i) { return i.richiesta.body ? std::string(as_text(*i.richiesta.body)) : ""; }

TEST(EndpointTest, TheSealedPost) {
  // The replies are handed out in this order, one per call below. The unknown field "extra" in the
  // first must not disturb the parsing.
  prova::ClientDiProva p({rispondi(200, R"({"message_id":"m1","extra":1})"), rispondi(200, "{}"),
                          rispondi(403, R"({"codice":"destinatario_sospeso"})"), rispondi(403, ""),
                          rispondi(502, "giu")});
  EXPECT_EQ(p.corri(post_sealed(*p.client, {}, "chiave")), "m1");
  // The key given by the caller is sent as it is, so a caller that repeats a post can use the same
  // one.
  EXPECT_EQ(*header_of(p.finto->inviate[0].richiesta, "x-qv-idempotenza"), "chiave");
  // A 200 is not enough: without message_id the post counts as failed.
  EXPECT_TRUE(p.corri(post_sealed(*p.client, {}, std::nullopt)).error().testo.starts_with("risposta illeggibile: "));
  EXPECT_EQ(p.corri(post_sealed(*p.client, {}, std::nullopt)).error().codice(), "destinatario_sospeso");
  // An empty 403 still keeps its status, with no text made up in its place.
  auto vuoto = p.corri(post_sealed(*p.client, {}, std::nullopt));
  EXPECT_EQ(vuoto.error().status, 403);
  EXPECT_EQ(vuoto.error().testo, "");
  // Never repeated here, even on an uncertain outcome.
  EXPECT_FALSE(p.corri(post_sealed(*p.client, {}, std::nullopt)));
  // Five calls, five requests: the 502 was not followed by a second attempt.
  EXPECT_EQ(p.finto->inviate.size(), 5u);
}

TEST(EndpointTest, BodiesAndPaths) {
  prova::ClientDiProva p({rispondi(200, R"({"digest":"d"})"), rispondi(200, R"({"righe":[],"mute":0,"esaurite":0})"),
                          rispondi(200, R"({"righe":[],"mute":-1,"esaurite":0})"),
                          rispondi(200, R"({"proof":{"old_size":10,"new_size":12,"path":[]},"root":"00"})"),
                          rispondi(200, R"({"address":{"realm":{"kind":"public"},"aci":"0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b"},"key_packages":["k"]})"),
                          rispondi(200, R"({"urls":["turn:x"],"expires_at_s":5})")});
  EXPECT_EQ(p.corri(register_group_token(*p.client, "g", 3, "t")), "d");
  EXPECT_TRUE(p.corri(evaluate_dictated_point(*p.client, "12")));
  // The same call as above, but the reply has a negative mute count, which is refused.
  EXPECT_FALSE(p.corri(evaluate_dictated_point(*p.client, "12")));
  EXPECT_TRUE(p.corri(fetch_consistency_proof(*p.client, 10, 12)));
  Key32 accesso{};
  accesso.fill(0xab);
  // The address is passed on as text, without being parsed first: "x y" is no identifier, yet the
  // request leaves.
  auto pacchetti = p.corri(claim_key_packages(*p.client, "realm:PUBLIC/aci:x y", accesso));
  EXPECT_TRUE(pacchetti) << pacchetti.error().text();
  auto ice = p.corri(fetch_ice_configuration(*p.client, std::nullopt));
  ASSERT_TRUE(ice);
  EXPECT_EQ(ice->urls, std::vector<std::string>{"turn:x"});

  // Requests are kept in the order of the calls, so v[2] is the second evaluation and v[3] the
  // consistency proof.
  const auto& v = p.finto->inviate;
  EXPECT_EQ(v[0].richiesta.url, "https://a.example/v1/groups/token");
  EXPECT_EQ(corpo(v[0]), R"({"group_id":"g","epoch":3,"token":"t"})");
  EXPECT_EQ(corpo(v[1]), R"({"punto":"12"})");
  EXPECT_EQ(v[3].richiesta.url, "https://a.example/v1/kt/consistency?old_size=10&new_size=12");
  // In the query ':' becomes %3A, '/' becomes %2F and the space becomes '+', so the address cannot
  // be read as further path or parameters.
  EXPECT_EQ(v[4].richiesta.url, "https://a.example/v1/groups/keypackages/-/tutti?aci=realm%3APUBLIC%2Faci%3Ax+y");
  // Each 0xab byte of the access key is written as two digits, 64 in all.
  std::string ab;
  for (int i = 0; i < 32; ++i) ab += "ab";
  EXPECT_EQ(*header_of(v[4].richiesta, "x-qv-accesso"), ab);
  // Without a token the header is left out altogether, not sent empty.
  EXPECT_EQ(header_of(v[5].richiesta, "x-qv-ice"), nullptr);
}

TEST(EndpointTest, TheIceTokenHeader) {
  prova::ClientDiProva p({rispondi(200, R"({"urls":[],"expires_at_s":5})")});
  GettoneIce gettone;
  // Makes every byte of the signature different and lets the sum wrap: index 19 gives 95 + 160 =
  // 255, ff, and index 20 gives 260, cut to 04. That also covers a byte whose first digit is zero.
  for (std::size_t i = 0; i < gettone.firma.size(); ++i) gettone.firma[i] = static_cast<std::uint8_t>(i * 5 + 0xa0);
  gettone.aci = *Uuid::parse("0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b");
  gettone.device = *Uuid::parse("00000000-0000-4000-8000-00000000000d");
  gettone.unix_seconds = 1'700'000'005;
  ASSERT_TRUE(p.corri(fetch_ice_configuration(*p.client, gettone)));
  const auto& r = p.finto->inviate.at(0).richiesta;
  EXPECT_EQ(r.url, "https://a.example/v1/ice");
  // Four fields joined by dots: account, device, seconds in decimal, then the signature in
  // hexadecimal.
  EXPECT_EQ(*header_of(r, "x-qv-ice"),
            "0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b.00000000-0000-4000-8000-00000000000d.1700000005."
            "a0a5aaafb4b9bec3c8cdd2d7dce1e6ebf0f5faff04090e13181d22272c31363b"
            "40454a4f54595e63686d72777c81868b90959a9fa4a9aeb3b8bdc2c7ccd1d6db");
}

TEST(EndpointTest, SignedInvitationRequests) {
  // The kind arrives as an object whose key is its name, {"parole":null}, and is read as the plain
  // enum value. A null usi_massimi becomes an absent limit.
  prova::ClientDiProva p({rispondi(200, "{}"),
                          rispondi(200, R"({"esiste":true,"usi":1,"usi_massimi":null,"specie":{"parole":null}})"),
                          rispondi(200, "{}"), rispondi(200, ""), rispondi(409, R"({"error":"contatore in vigore: 4"})")});
  const protocol::IdentityAddress a{protocol::RealmId::public_realm(), Uuid{}};
  ASSERT_TRUE(p.corri(register_access_invite(*p.client, {"d", std::nullopt, std::nullopt, protocol::InvitoSpecie::Contatto, std::nullopt}, a, SecretKey32{})));
  auto stato = p.corri(invite_access_status(*p.client, "d", a, SecretKey32{}));
  ASSERT_TRUE(stato) << stato.error().text();
  EXPECT_EQ(stato->specie, protocol::InvitoSpecie::Parole);
  EXPECT_FALSE(stato->usi_massimi);
  ASSERT_TRUE(p.corri(post_dictated_invite(*p.client, "id", "busta", a, SecretKey32{}, 300000)));
  // The revocation's 200 has no body, and the client wants one it can read, so the call fails.
  auto revoca = p.corri(revoke_access_invite(*p.client, "d", a, SecretKey32{}));
  ASSERT_FALSE(revoca);
  EXPECT_TRUE(revoca.error().testo.starts_with("risposta illeggibile: "));
  auto pubblica = p.corri(publish_access(*p.client, {a, "d", std::nullopt, 5, {}}));
  EXPECT_EQ(pubblica.error().status, 409);

  const auto& v = p.finto->inviate;
  const std::string indirizzo = R"({"realm":{"kind":"public"},"aci":"00000000-0000-0000-0000-000000000000"})";
  // Fixes the order of the fields and shows that unset ones are left out, not written as null:
  // digest is followed at once by specie, and specie by proof. The comparison stops where the
  // signature's value begins.
  EXPECT_TRUE(corpo(v[0]).starts_with(R"({"address":)" + indirizzo + R"(,"digest":"d","specie":"contatto","proof":")"))
      << corpo(v[0]);
  EXPECT_EQ(v[1].richiesta.url, "https://a.example/v1/access/invito/stato");
  // Reading the status changes nothing and carries no idempotency key, whereas posting the
  // invitation does.
  EXPECT_EQ(header_of(v[1].richiesta, "x-qv-idempotenza"), nullptr);
  EXPECT_NE(header_of(v[2].richiesta, "x-qv-idempotenza"), nullptr);
  EXPECT_TRUE(corpo(v[4]).starts_with(R"({"address":)" + indirizzo + R"(,"digest":"d","epoch":5,"proof":")")) << corpo(v[4]);
}

TEST(EndpointTest, DeviceListRequests) {
  prova::ClientDiProva p({rispondi(200, "{}"), rispondi(200, "")});
  protocol::SignedDeviceList elenco;
  ASSERT_TRUE(p.corri(publish_device_list(*p.client, elenco, std::nullopt)));
  // This call fails on its empty reply, but its request was sent all the same and can be inspected
  // below.
  EXPECT_FALSE(p.corri(publish_device_list(*p.client, elenco, protocol::Cofirma{})));
  EXPECT_TRUE(corpo(p.finto->inviate[0]).starts_with(R"({"device_list":{)"));
  EXPECT_EQ(corpo(p.finto->inviate[0]).find("cofirma"), std::string::npos);
  // The countersignature stands beside the list, after its closing brace, and its key appears only
  // when one is given.
  EXPECT_NE(corpo(p.finto->inviate[1]).find(R"(},"cofirma":{)"), std::string::npos);
}

}  // namespace
}  // namespace qv::trasporto
