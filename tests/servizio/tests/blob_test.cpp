// Blobs whole and in pieces.
#include "servizio_di_prova.hpp"

namespace qv::servizio {
namespace {

// A blob opened by bruno, signed as the client signs it.
std::string apertura(const AccountDiProva& a, const std::string& id, std::uint64_t dichiarato) {
  // The declared size is part of the signed text, so it cannot be changed without a new signature.
  const Bytes testo = protocol::blob_apertura_transcript(id, a.indirizzo, dichiarato, std::nullopt);
  // Doubled braces are fmt's way to print one brace. The address goes in without quotes because
  // to_json already yields a JSON value.
  return fmt::format(R"({{"id":"{}","address":{},"dichiarato":{},"proof":"{}"}})", id, json::to_json(a.indirizzo),
                     dichiarato, to_hex(crypto::ed25519_sign(a.dispositivi[0].firma, testo)));
}

TEST_F(ServizioTest, BlobsTravelInPiecesAndAPieceBeyondWhatIsHeldIsRefused) {
  // Ten bytes are declared, exactly the length of abcdefghij, so the pieces below can both reach
  // the limit and pass it.
  const Risposta aperta = cliente.chiedi("POST", "/v1/blobs/apertura", apertura(bruno, "allegato-1", 10));
  ASSERT_EQ(aperta.stato, 200u) << aperta.corpo;
  const auto gettone = json::from_json<protocol::ApriBlobResponse>(aperta.corpo);
  ASSERT_TRUE(gettone);
  EXPECT_EQ(gettone->ricevuto, 0u);
  const prova::Intestazioni con_gettone{{"x-qv-gettone", gettone->gettone},
                                        {"content-type", "application/octet-stream"}};
  struct Pezzo {
    std::uint64_t offset;
    std::string dati;
    unsigned stato;
    // The whole body for a 200, the error code alone for any other status.
    std::string atteso;
  };
  // The rows depend on their order. After abcd 4 bytes are held, so offset 6 would leave a gap.
  // Offset 2 with 4 bytes ends at 6. Five bytes from 6 would make 11, over the declared 10, and
  // nothing of them is kept: the next row starts again at 6 and ends at 10.
  const Pezzo pezzi[] = {
      {0, "abcd", 200, R"({"ricevuto":4})"},
      {6, "ghij", 409, "pezzo_fuori_posto"},
      {2, "cdef", 200, R"({"ricevuto":6})"},  // a resent piece starts inside what is held
      {6, "ghijk", 413, "oltre_il_dichiarato"},
      {6, "ghij", 200, R"({"ricevuto":10})"},
  };
  for (const auto& p : pezzi) {
    const Risposta r = cliente.chiedi("PUT", fmt::format("/v1/blobs/allegato-1/pezzo?offset={}", p.offset), p.dati,
                                      con_gettone);
    EXPECT_EQ(r.stato, p.stato) << p.offset << " " << r.corpo;
    EXPECT_EQ(r.stato == 200 ? r.corpo : codice(r), p.atteso) << p.offset;
  }
  // Offset 0 lies inside what is held, so only the wrong token can be the reason for the refusal.
  // The download below still begins with a, which shows that x was not written.
  const Risposta altrui = cliente.chiedi("PUT", "/v1/blobs/allegato-1/pezzo?offset=0", "x",
                                         {{"x-qv-gettone", "sbagliato"}});
  EXPECT_EQ(altrui.stato, 401u);
  // All ten bytes have arrived by now, yet the blob stays hidden until fine is called with the
  // token.
  EXPECT_EQ(cliente.chiedi("GET", "/v1/blobs/allegato-1").stato, 404u) << "not served before it is closed";
  const std::string chiusura = fmt::format(R"({{"gettone":"{}"}})", gettone->gettone);
  EXPECT_EQ(cliente.chiedi("POST", "/v1/blobs/allegato-1/fine", chiusura).stato, 200u);
  const Risposta scaricato = cliente.chiedi("GET", "/v1/blobs/allegato-1");
  EXPECT_EQ(scaricato.corpo, fmt::format(R"({{"ciphertext_hex":"{}"}})", to_hex(as_bytes("abcdefghij"))));

  // Deleting takes a fresh signature by the owner over id and address; the upload token plays no
  // part.
  const std::string cancella = fmt::format(
      R"({{"address":{},"proof":"{}"}})", json::to_json(bruno.indirizzo),
      to_hex(crypto::ed25519_sign(bruno.dispositivi[0].firma,
                                  protocol::blob_cancella_transcript("allegato-1", bruno.indirizzo))));
  EXPECT_EQ(cliente.chiedi("POST", "/v1/blobs/allegato-1/cancella", cancella).stato, 200u);
  EXPECT_EQ(cliente.chiedi("GET", "/v1/blobs/allegato-1").stato, 404u);
}

TEST_F(ServizioTest, AWholeBlobNeedsTheOwnersSignature) {
  const Bytes dati = {0x00, 0xff};
  const auto testo = protocol::upload_blob_transcript("foto", bruno.indirizzo, dati);
  ASSERT_TRUE(testo);
  // The two requests differ only in the signing key. Both sign the text that names bruno, so
  // alice's signature fails although it is well formed.
  const auto corpo = [&](const SecretKey32& chiave) {
    return fmt::format(R"({{"id":"foto","address":{},"ciphertext_hex":"00ff","proof":"{}"}})",
                       json::to_json(bruno.indirizzo), to_hex(crypto::ed25519_sign(chiave, *testo)));
  };
  const Risposta falsa = cliente.chiedi("POST", "/v1/blobs", corpo(alice.dispositivi[0].firma));
  EXPECT_EQ(falsa.stato, 401u);
  EXPECT_EQ(codice(falsa), "firma_non_valida");
  // The refused attempt did not take the id, or this request would get the 409 seen below.
  const Risposta buona = cliente.chiedi("POST", "/v1/blobs", corpo(bruno.dispositivi[0].firma));
  EXPECT_EQ(buona.stato, 200u);
  // used_bytes is 2 for the two bytes of dati, and the quota is 256 * 1024 * 1024 = 268435456
  // bytes.
  EXPECT_EQ(buona.corpo, R"({"id":"foto","used_bytes":2,"quota_bytes":268435456,"scade_alle_ms":null})");
  // Even an identical, correctly signed upload is refused once the id is taken.
  EXPECT_EQ(cliente.chiedi("POST", "/v1/blobs", corpo(bruno.dispositivi[0].firma)).stato, 409u);
}

}  // namespace
}  // namespace qv::servizio
