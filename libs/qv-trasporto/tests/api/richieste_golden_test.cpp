// Expected values come from richieste_di_riferimento.py beside this file.
#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/trasporto/api/blob.hpp"

namespace qv::trasporto {
namespace {

using prova::header_of;
using prova::rispondi;

// The transcripts below embed this address, so changing it invalidates their fixed hex strings.
const protocol::IdentityAddress kIndirizzo{protocol::RealmId::public_realm(),
                                           *Uuid::parse("0f5e3c2a-1b4d-4e6f-8a9b-0c1d2e3f4a5b")};

Uuid dispositivo() {
  Uuid out;
  // Sixteen different byte values, so a byte swapped or dropped in the transcript changes the hex.
  for (std::uint8_t i = 0; i < 16; ++i) out.bytes[i] = i;
  return out;
}

TEST(RichiesteGoldenTest, PieceAndClosingKeysTravelInTheirHeader) {
  prova::ClientDiProva p({rispondi(200, R"({"ricevuto":1})"), rispondi(200, R"({"ricevuto":2})"),
                          rispondi(200, R"({"ricevuto":1})"), rispondi(200, "{}")});
  EXPECT_EQ(p.corri(upload_blob_piece(*p.client, "b1", "g", 0, {1})), 1u);
  EXPECT_EQ(p.corri(upload_blob_piece(*p.client, "b1", "g", 65536, {2})), 2u);
  // Same blob, token and offset as the first call, so the key must repeat as well: a piece sent
  // again after a lost reply is then recognisable as the same request. Offset 65536 and the
  // closing give keys of their own.
  EXPECT_EQ(p.corri(upload_blob_piece(*p.client, "b1", "g", 0, {1})), 1u);
  EXPECT_TRUE(p.corri(finish_blob_upload(*p.client, "b1", "g")));
  const auto& inviate = p.finto->inviate;
  EXPECT_EQ(*header_of(inviate[0].richiesta, "x-qv-idempotenza"), "f90e553fbb3d72cf7f43f2fc3e22d0be");
  EXPECT_EQ(*header_of(inviate[1].richiesta, "x-qv-idempotenza"), "0665687ec8331c07462e5d4bb61f1740");
  EXPECT_EQ(*header_of(inviate[2].richiesta, "x-qv-idempotenza"), "f90e553fbb3d72cf7f43f2fc3e22d0be");
  EXPECT_EQ(*header_of(inviate[3].richiesta, "x-qv-idempotenza"), "c6acd41649aeb360f035a16eea83f6cc");
  EXPECT_EQ(inviate[1].richiesta.url, "https://a.example/v1/blobs/b1/pezzo?offset=65536");
  // A piece is sent with 120 s, unlike the keyed POST to /v1/sealed in richiesta_api_test.cpp,
  // whose first attempt gets 20 s.
  EXPECT_EQ(inviate[0].richiesta.timeout, std::chrono::seconds(120));
  EXPECT_EQ(inviate[3].richiesta.url, "https://a.example/v1/blobs/b1/fine");
  EXPECT_EQ(as_text(*inviate[3].richiesta.body), R"({"gettone":"g"})");
}

TEST(RichiesteGoldenTest, TheSignedTranscripts) {
  const std::string indirizzo = "7265616c6d3a5055424c49432f6163693a30663565336332612d316234642d346536662d386139622d306331643265336634613562";
  // A signature covers exact bytes, so a change of field order, width or separator would break it.
  // Here 100 and 0 close the transcript as eight-byte big-endian integers: 0000000000000064, then
  // eight zero bytes.
  EXPECT_EQ(to_hex(protocol::upload_keys_transcript(kIndirizzo, dispositivo(), 100, 0)),
            "6d6f7276616e652f76312f75706c6f61642d6b65797300" + indirizzo +
                "00000102030405060708090a0b0c0d0e0f0000000000000000640000000000000000");
  EXPECT_EQ(to_hex(*protocol::upload_blob_transcript("b1", kIndirizzo, Bytes{0x00, 0xff})),
            "6d6f7276616e652f76312f75706c6f61642d626c6f6200623100" + indirizzo +
                "0006eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
  // This layout puts a length before each variable field: b1 is preceded by 2 in eight bytes. The
  // two transcripts above put a zero byte between their fields instead, so the two styles must not
  // be mixed.
  EXPECT_EQ(to_hex(protocol::blob_cancella_transcript("b1", kIndirizzo)),
            "71762d626c6f622d63616e63656c6c612d7631000000000000000262310000000000000035" + indirizzo);
  const std::string apertura =
      "71762d626c6f622d61706572747572612d7631000000000000000262310000000000000035" + indirizzo + "0000000000000005";
  // Without a duration nothing is appended; with one, the same bytes gain a suffix. A request that
  // names no duration thus keeps the shorter form.
  EXPECT_EQ(to_hex(protocol::blob_apertura_transcript("b1", kIndirizzo, 5, std::nullopt)), apertura);
  EXPECT_EQ(to_hex(protocol::blob_apertura_transcript("b1", kIndirizzo, 5, protocol::DurataBlob::SetteGiorni)),
            apertura + "006475726174610073657474655f67696f726e69");
}

}  // namespace
}  // namespace qv::trasporto
