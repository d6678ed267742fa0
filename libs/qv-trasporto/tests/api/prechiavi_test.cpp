/*
 * Follows a prekey upload from the signed record to the service's answer. The first test checks
 * the proof by itself, the second the JSON written and the counts read on scripted replies, and
 * the third what a running service refuses. build_key_upload makes the record and its proof
 * together, and upload_prekeys sends it.
 */
#include "qv/trasporto/api/prechiavi.hpp"

#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "servizio_vero.hpp"

namespace qv::trasporto {
namespace {

using prova::header_of;
using prova::rispondi;
using servizio::prova::AccountDiProva;

TEST(PrechiaviTest, TheRefillSignsOnlyTheCounts) {
  const auto seme = servizio::prova::seme_casuale();
  const protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random()};
  const Uuid device = Uuid::random();
  std::vector<protocol::OneTimePreKey> cento;
  for (std::uint32_t i = 0; i < 100; ++i) cento.push_back({i, Key32{}});
  const auto r = build_key_upload(seme, indirizzo, device, cento, {});
  EXPECT_FALSE(r.signed_prekey);
  EXPECT_FALSE(r.kem_last_resort);
  EXPECT_EQ(r.one_time_prekeys.size(), 100u);
  // The transcript is rebuilt from the address, the device and the two counts, 100 and 0, without
  // the keys themselves. It verifies, so the proof says how many keys were sent, not which.
  EXPECT_TRUE(crypto::verify_signature(crypto::ed25519_public_from_seed(seme),
                                       protocol::upload_keys_transcript(indirizzo, device, 100, 0), r.proof));
}

TEST(PrechiaviTest, TheRecordIsWrittenWithNullsAndEmptyBatches) {
  prova::ClientDiProva p({rispondi(200, R"({"one_time_prekeys":100,"kem_one_time":100,"x":1})"),
                          rispondi(200, R"({"one_time_prekeys":100})")});
  const auto r = build_key_upload(SecretKey32{}, {}, Uuid{}, {}, {});
  auto contati = p.corri(upload_prekeys(*p.client, r));
  ASSERT_TRUE(contati);
  EXPECT_EQ(*contati, (protocol::KeyCountResponse{100, 100}));
  // Here kem_one_time is missing from the reply: it is refused, not read as zero.
  auto manca = p.corri(upload_prekeys(*p.client, r));
  ASSERT_FALSE(manca);
  EXPECT_TRUE(manca.error().testo.starts_with("risposta illeggibile: "));

  const auto corpo = std::string(as_text(*p.finto->inviate[0].richiesta.body));
  // A refill that brings no signed prekey says so with null, and empty batches are written as [],
  // so no field is dropped.
  EXPECT_NE(corpo.find(R"("device":"00000000-0000-0000-0000-000000000000","signed_prekey":null,"kem_last_resort":null,"one_time_prekeys":[],"kem_one_time":[],"proof":")"),
            std::string::npos)
      << corpo;
  // The same record sent twice gets two different keys, so the second upload is not taken for a
  // repeat of the first.
  EXPECT_NE(*header_of(p.finto->inviate[0].richiesta, "x-qv-idempotenza"),
            *header_of(p.finto->inviate[1].richiesta, "x-qv-idempotenza"));
}

TEST(PrechiaviTest, TheServiceRefusesASubstitutedKemPrekeyThatTheProofDoesNotCover) {
  prova::ServizioVero s;
  AccountDiProva ada("ada");
  ada.registra(s.servizio.stato());
  const auto& d = ada.dispositivi[0];
  ASSERT_TRUE(s.pubblica(*s.client, ada, 0));

  // Starts from a prekey the device really signed, then flips one bit of its public key. The count
  // of 1 stays true, so the refusal is the 400 about the prekey's own signature, not the 401 of a
  // bad proof.
  auto kem = protocol::make_kem_prekey(system_random(), 9, ada.indirizzo, d.id, d.firma).prekey;
  kem.last_resort = false;
  kem.public_key[0] ^= 1;
  auto r = s.corri(upload_prekeys(*s.client, build_key_upload(d.firma, ada.indirizzo, d.id, {}, {kem})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 400);
  EXPECT_EQ(r.error().testo, "una prechiave KEM non porta la firma del dispositivo");

  // The opposite case: no keys to object to, but a proof made with a key that is not the device's.
  auto altra = s.corri(upload_prekeys(*s.client, build_key_upload(servizio::prova::seme_casuale(), ada.indirizzo, d.id, {}, {})));
  ASSERT_FALSE(altra);
  EXPECT_EQ(altra.error().status, 401);
}

}  // namespace
}  // namespace qv::trasporto
