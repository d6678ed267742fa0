/*
 * Exercises the blob calls in two ways. The fixture sends them to a running service with a
 * registered account, to check signatures, pieces, size limits and refused ids from end to end.
 * The BlobRisposteTest cases use scripted replies instead, to check how answers are parsed and
 * what the request bodies contain. Scripted replies are used up in order, one for each request
 * sent.
 */
#include "qv/trasporto/api/blob.hpp"

#include <gtest/gtest.h>

#include "client_di_prova.hpp"
#include "qv/protocol/messaggi/attachment_sealing.hpp"
#include "servizio_vero.hpp"

namespace qv::trasporto {
namespace {

using prova::rispondi;
using servizio::prova::AccountDiProva;

// The account is registered in the constructor's body, when both s and ada exist; a test can
// therefore sign with firma() from its first line.
struct BlobSulServizio : ::testing::Test {
  BlobSulServizio() : ada("ada") { ada.registra(s.servizio.stato()); }
  const SecretKey32& firma() const { return ada.dispositivi[0].firma; }
  prova::ServizioVero s;
  AccountDiProva ada;
};

TEST_F(BlobSulServizio, AWholeBlobAndOneInPiecesGoAndComeBack) {
  const Bytes intero{0x00, 0xff, 0x10};
  auto caricato = s.corri(upload_blob(*s.client, "intero", ada.indirizzo, firma(), intero));
  ASSERT_TRUE(caricato) << caricato.error().text();
  EXPECT_EQ(caricato->used_bytes, 3u);
  // No duration was asked for, so the reply carries no expiry.
  EXPECT_FALSE(caricato->scade_alle_ms);
  EXPECT_EQ(s.corri(download_blob(*s.client, "intero", 3)), intero);

  // The total of 4 bytes is declared on opening; the token in the reply is what the pieces and the
  // finish present instead of a signature.
  auto aperto = s.corri(open_blob_upload(*s.client, "pezzi", ada.indirizzo, 4, protocol::DurataBlob::UnGiorno, firma()));
  ASSERT_TRUE(aperto) << aperto.error().text();
  EXPECT_EQ(aperto->ricevuto, 0u);
  // The number returned is the total received so far, not the size of the piece: 2 after the
  // first, 4 after the one at offset 2.
  EXPECT_EQ(s.corri(upload_blob_piece(*s.client, "pezzi", aperto->gettone, 0, {1, 2})), 2u);
  // The same piece again, under the same key: the service answers as the first time.
  EXPECT_EQ(s.corri(upload_blob_piece(*s.client, "pezzi", aperto->gettone, 0, {1, 2})), 2u);
  EXPECT_EQ(s.corri(upload_blob_piece(*s.client, "pezzi", aperto->gettone, 2, {3, 4})), 4u);
  ASSERT_TRUE(s.corri(finish_blob_upload(*s.client, "pezzi", aperto->gettone)));
  EXPECT_EQ(s.corri(download_blob(*s.client, "pezzi", 4)), (Bytes{1, 2, 3, 4}));

  ASSERT_TRUE(s.corri(delete_blob(*s.client, "pezzi", ada.indirizzo, firma())));
  // Deletion shows in the next download, which gets a 404 from the service.
  auto sparito = s.corri(download_blob(*s.client, "pezzi", 4));
  ASSERT_FALSE(sparito);
  EXPECT_EQ(sparito.error().status, 404);
}

TEST_F(BlobSulServizio, AWrongSignatureIsRefusedByTheService) {
  // A fresh random seed signs in place of the account's device key, while the address stays ada's.
  auto r = s.corri(upload_blob(*s.client, "x", ada.indirizzo, servizio::prova::seme_casuale(), Bytes{1}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 401);
}

TEST_F(BlobSulServizio, AReplyLargerThanTheReferenceSaysIsCutOff) {
  ASSERT_TRUE(s.corri(upload_blob(*s.client, "grande", ada.indirizzo, firma(), Bytes(10000, 7))));
  // The last argument is the size the reference declares. 10000 bytes against 10 go past what the
  // client agrees to read, and the error is a network one, with no status from the service. The
  // same blob with its true size passes below, so the limit alone caused the failure.
  auto r = s.corri(download_blob(*s.client, "grande", 10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codice(), "rete");
  EXPECT_TRUE(s.corri(download_blob(*s.client, "grande", 10000)));
}

// Sealed whole, a blob is padded well past the size its reference declares.
TEST_F(BlobSulServizio, ABlobSealedWholeComesBackForTheSizeItsReferenceDeclares) {
  const std::uint64_t dichiarato = 70'000;
  // The upload is longer than the 70000 declared, by the padding and 16 bytes more. The download
  // is still given 70000, so the client's limit has to allow for both.
  const Bytes sigillato(protocol::attachment_padded_size(dichiarato) + 16, 7);
  ASSERT_TRUE(s.corri(upload_blob(*s.client, "sigillato", ada.indirizzo, firma(), sigillato)));
  EXPECT_EQ(s.corri(download_blob(*s.client, "sigillato", dichiarato)), sigillato);
}

TEST_F(BlobSulServizio, IdsThatAreNotPlainNamesNeverReachTheService) {
  // Clears what the service has recorded so far, registration included, so that the empty list
  // checked at the end speaks for these calls alone.
  s.servizio.stato().controlli().azzera();
  // The last id is built with its length, 3; without it the string would stop at the zero byte and
  // become "a", a valid id.
  for (const std::string& id : std::vector<std::string>{"a/b", "..", "a%2f", "a?b", "", std::string(129, 'a'),
                                                        std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    std::vector<std::expected<void, ErroreApi>> esiti;
    // Drops the value of a successful result, so that calls returning different types fit in one
    // vector. Those that return no value are pushed as they are.
    const auto vuoto = [](auto r) -> std::expected<void, ErroreApi> {
      if (!r) return std::unexpected(r.error());
      return {};
    };
    esiti.push_back(vuoto(s.corri(upload_blob(*s.client, id, ada.indirizzo, firma(), Bytes{1}))));
    esiti.push_back(vuoto(s.corri(open_blob_upload(*s.client, id, ada.indirizzo, 1, std::nullopt, firma()))));
    esiti.push_back(vuoto(s.corri(upload_blob_piece(*s.client, id, "g", 0, {1}))));
    esiti.push_back(s.corri(finish_blob_upload(*s.client, id, "g")));
    esiti.push_back(s.corri(cancel_blob_upload(*s.client, id, "g")));
    esiti.push_back(s.corri(delete_blob(*s.client, id, ada.indirizzo, firma())));
    esiti.push_back(vuoto(s.corri(download_blob(*s.client, id, 1))));
    for (const auto& e : esiti) {
      ASSERT_FALSE(e);
      EXPECT_EQ(e.error().codice(), "protocollo");
      EXPECT_EQ(e.error().text(), "allegato non corrispondente al riferimento");
    }
  }
  EXPECT_TRUE(s.servizio.stato().controlli().viste().empty());
  // The longest accepted id has 128 characters; the 129 in the list above is the first length
  // refused.
  EXPECT_TRUE(checked_blob_id(std::string(128, 'a')));
}

TEST(BlobRisposteTest, RepliesAreReadStrictly) {
  struct Caso {
    std::string corpo;
    bool buono;
  };
  // A null expiry counts as absent, and the fields may also come as an array in order. A missing
  // quota_bytes makes the reply unreadable.
  for (const auto& c : {Caso{R"({"id":"b1","used_bytes":10,"quota_bytes":100})", true},
                        Caso{R"({"id":"b1","used_bytes":10,"quota_bytes":100,"scade_alle_ms":null})", true},
                        Caso{R"(["b1",10,100,5])", true}, Caso{R"({"id":"b1","used_bytes":10})", false}}) {
    SCOPED_TRACE(c.corpo);
    prova::ClientDiProva p({rispondi(200, c.corpo)});
    auto r = p.corri(upload_blob(*p.client, "b1", {}, SecretKey32{}, Bytes{0x00, 0xff}));
    EXPECT_EQ(r.has_value(), c.buono);
    if (!c.buono) {
      EXPECT_TRUE(r.error().testo.starts_with("risposta illeggibile: "));
    }
    // Two digits per byte, in lower case: 0x00 keeps both its zeros.
    EXPECT_NE(as_text(*p.finto->inviate[0].richiesta.body).find(R"("ciphertext_hex":"00ff")"), std::string::npos);
  }
  // The count must be a whole number, not negative. It is not compared with what was sent: 3 is
  // accepted after a piece of one byte.
  for (const auto& [corpo, buono] : std::vector<std::pair<std::string, bool>>{
           {R"({"ricevuto":-1})", false}, {R"({"ricevuto":1.5})", false}, {R"({"ricevuto":3})", true}}) {
    prova::ClientDiProva p({rispondi(200, corpo)});
    EXPECT_EQ(p.corri(upload_blob_piece(*p.client, "b1", "g", 0, {1})).has_value(), buono) << corpo;
  }
  // The service's own code reaches the caller unchanged, so it can tell a full quota from other
  // 409 replies.
  prova::ClientDiProva quota({rispondi(409, R"({"error":"x","codice":"quota_allegati_esaurita"})")});
  EXPECT_EQ(quota.corri(upload_blob_piece(*quota.client, "b1", "g", 0, {1})).error().codice(), "quota_allegati_esaurita");
  for (const auto& [corpo, buono] : std::vector<std::pair<std::string, bool>>{{"", false}, {"{}", true}, {"[]", true}}) {
    prova::ClientDiProva p({rispondi(200, corpo)});
    EXPECT_EQ(p.corri(finish_blob_upload(*p.client, "b1", "g")).has_value(), buono) << corpo;
  }
  // "abc" has an odd number of digits and cannot be bytes. The empty expected text stands for
  // success: a blob shorter than the declared 2 bytes is not refused here.
  for (const auto& [corpo, atteso] : std::vector<std::pair<std::string, std::string>>{
           {R"({"ciphertext_hex":"abc"})", "blob non esadecimale"}, {R"({"ciphertext_hex":""})", ""}}) {
    prova::ClientDiProva p({rispondi(200, corpo)});
    auto r = p.corri(download_blob(*p.client, "b1", 2));
    EXPECT_EQ(r ? std::string() : r.error().testo, atteso);
  }
  prova::ClientDiProva cancella({rispondi(200, "{}")});
  ASSERT_TRUE(cancella.corri(delete_blob(*cancella.client, "b1", {}, SecretKey32{})));
  EXPECT_TRUE(as_text(*cancella.finto->inviate[0].richiesta.body).starts_with(R"({"address":)"));
}

TEST(BlobRisposteTest, AnOpeningIsSentOnceAndNamesItsDurationOnlyWhenGiven) {
  // The second reply is there to catch a retry: had the client repeated the opening after the 502,
  // it would have taken the 200 and r would hold a token.
  prova::ClientDiProva p({rispondi(502, "giu"), rispondi(200, R"({"gettone":"g","ricevuto":0})")});
  auto r = p.corri(open_blob_upload(*p.client, "b1", {}, 5, std::nullopt, SecretKey32{}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 502);
  EXPECT_EQ(p.finto->inviate.size(), 1u);
  EXPECT_EQ(as_text(*p.finto->inviate[0].richiesta.body).find("durata"), std::string::npos);
  ASSERT_TRUE(p.corri(open_blob_upload(*p.client, "b1", {}, 5, protocol::DurataBlob::SetteGiorni, SecretKey32{})));
  // The second call is the second request sent, hence index 1; the duration travels as a name, not
  // as a number.
  EXPECT_NE(as_text(*p.finto->inviate[1].richiesta.body).find(R"("durata":"sette_giorni")"), std::string::npos);
}

}  // namespace
}  // namespace qv::trasporto
