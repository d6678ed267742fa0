/*
 * Exercises dictated codes without a service, from the digits to the opened invite. A drawn code
 * gives a point and, through the offer's secret scalar, the key that seals the invite; the typing
 * side blinds the point, has it evaluated, unblinds the result and tries the rows. The table of
 * offers is checked on its own for attempts, expiry and removal. Time is passed in as a plain
 * number, so no test has to wait.
 */
#include "contatti/dettati.hpp"

#include <gtest/gtest.h>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"

namespace qv::client {
namespace {

// The Damm check digit of 57249813 is 9.
constexpr std::string_view kCifre = "572498139";

TEST(DictatedDigits, DammCheckDigitAndDrawing) {
  EXPECT_TRUE(damm_nine_digits_ok("572498139"));
  EXPECT_FALSE(damm_nine_digits_ok("572498137"));
  EXPECT_FALSE(damm_nine_digits_ok("752498136"));  // adjacent swap
  EXPECT_FALSE(damm_nine_digits_ok("57249813"));
  EXPECT_FALSE(damm_nine_digits_ok("57249813a"));
  // The codes are random, so several are drawn: one with a careless last digit would still pass
  // about once in ten.
  for (int i = 0; i < 50; ++i) {
    const std::string d = new_dictated_digits();
    ASSERT_EQ(d.size(), 9U);
    EXPECT_TRUE(damm_nine_digits_ok(d)) << d;
  }
}

TEST(DictatedDigits, ClassifiesTypedCodes) {
  struct Caso {
    std::string testo;
    CodiceDigitato atteso;
  };
  // Spaces and hyphens between digits are ignored and digits of other scripts count, but eight or
  // ten digits are no code. Three words may carry accents and punctuation, while "1 2 3" is three
  // pieces without being three words.
  const Caso casi[] = {
      {"572 498 139", CodiceDigitato::NoveCifre},
      {"572-498-13", CodiceDigitato::Nessuno},
      {"5724981390", CodiceDigitato::Nessuno},
      {"\u0665\u0667\u0662 \u0664\u0669\u0668-\u0661\u0663\u0669", CodiceDigitato::NoveCifre},
      {"Mela PERA l'uva", CodiceDigitato::TreParole},
      {"città, blu...  verde", CodiceDigitato::TreParole},
      {"1 2 3", CodiceDigitato::Nessuno},
  };
  for (const auto& c : casi) EXPECT_EQ(classify_dictated_code(c.testo), c.atteso) << c.testo;
}

TEST(DictatedDigits, AssociatedDataIsLabelThenId) {
  const std::string id(32, 'a');
  const Bytes aad = invito_dettato_aad(id);
  // 25 bytes of label and 32 of id, with nothing between them.
  EXPECT_EQ(aad.size(), 57U);
  EXPECT_EQ(std::string(as_text(aad)), "morvane/v1/invito-dettato" + id);
}

// Both sides seal and open under the first 32 bytes of SHA-512 over the finalize label, the
// digits, and the element preceded by its index as four big-endian bytes.
TEST(DictatedDigits, SealKeyFormulaIsPinned) {
  Key32 n{};
  n.fill(0x42);
  // Four bytes of index and 32 of element, here with index 0. Index, order and label all enter the
  // key, so a change on one side alone would make envelopes sealed by the other impossible to
  // open.
  const Bytes indice_e_elemento = ByteWriter{}.u32_be(0).bytes(n).finish();
  const Digest64 h = crypto::sha512_of_parts(
      {as_bytes(std::string_view("morvane/v1/oprf/finalize")), as_bytes(kCifre), indice_e_elemento});
  const SecretKey32 key = dictated_seal_key(kCifre, n);
  EXPECT_TRUE(std::equal(key.expose().begin(), key.expose().end(), h.begin()));

  // The point is the element of SHA-512 over the hash-to-group label and the digits.
  const Key32 p = dictated_point(kCifre);
  EXPECT_EQ(p, crypto::ristretto_from_uniform(crypto::sha512_of_parts(
                   {as_bytes(std::string_view("morvane/v1/oprf/hash-to-group")), as_bytes(kCifre)})));
  EXPECT_TRUE(crypto::ristretto_is_valid(p));
}

// Seals with the row's own id as associated data, so a row built here opens under `key` unless the
// test alters one of its parts.
protocol::RigaDettata riga(std::string id, const Key32& n, const SecretKey32& key, std::string_view invito) {
  return {to_hex(seal_dictated_invite(key, id, invito)), id, to_hex(n)};
}

TEST(DictatedDigits, BlindEvaluateUnblindOpens) {
  OfferteDettate offerte;
  auto nuovo = new_dictation(offerte, "digest", "qv1:invito", 1000);
  ASSERT_TRUE(nuovo);
  // The start at 1000 plus five minutes, 300,000 ms.
  EXPECT_EQ(nuovo->scade_ms, 301000U);
  auto accecato = blind_dictated_digits(nuovo->cifre);
  ASSERT_TRUE(accecato);
  const auto valutato = offerte.evaluate_dictation_attempt(nuovo->id, accecato->punto, 2000);
  ASSERT_TRUE(valutato);
  // The same `r` that blinded the point must be used here; it turns the evaluated point into the
  // element from which the seal key is derived.
  auto righe = unblind_dictated_rows(accecato->r, {{nuovo->busta, nuovo->id, to_hex(*valutato)}});
  ASSERT_EQ(righe.size(), 1U);
  const auto aperto = open_dictated_rows(nuovo->cifre, righe);
  ASSERT_TRUE(std::holds_alternative<std::string>(aperto));
  EXPECT_EQ(std::get<std::string>(aperto), "qv1:invito");

  // Another code with a valid check digit opens nothing.
  const std::string altre = nuovo->cifre == "572498139" ? "000000000" : "572498139";
  EXPECT_EQ(std::get<CifreNonAprono>(open_dictated_rows(altre, righe)), CifreNonAprono::NessunaRiga);
}

TEST(DictatedDigits, OpeningSkipsBadRowsAndReportsWhy) {
  Key32 n{};
  n.fill(7);
  const SecretKey32 key = dictated_seal_key(kCifre, n);
  const std::string id(32, 'b');
  const auto buona = riga(id, n, key, "qv1:secondo");
  // The good row is last, so each bad one has to be passed over without ending the search. A row
  // accepted under the wrong key would show up as "qv1:primo".
  std::vector<protocol::RigaDettata> righe{
      {"zz", id, to_hex(n)},                       // envelope not hex
      {buona.busta, id, "abcd"},                   // element of two bytes
      riga(id, n, SecretKey32(n), "qv1:primo"),    // sealed under another key
      {buona.busta, std::string(32, 'c'), to_hex(n)},  // another id in the associated data
      {to_hex(seal_dictated_invite(key, id, std::string("\xff\xfe", 2))), id, to_hex(n)},  // not UTF-8
      buona,
  };
  EXPECT_EQ(std::get<std::string>(open_dictated_rows("572 498 139", righe)), "qv1:secondo");
  EXPECT_EQ(std::get<std::string>(open_dictated_rows("\u0665\u0667\u0662-\u0664\u0669\u0668-\u0661\u0663\u0669", righe)),
            "qv1:secondo");
  // The same rows, good one included, are given to all three calls below: what was typed is judged
  // first, and each kind of mistake has its own answer.
  EXPECT_EQ(std::get<CifreNonAprono>(open_dictated_rows("572498137", righe)), CifreNonAprono::CifraNonTorna);
  EXPECT_EQ(std::get<CifreNonAprono>(open_dictated_rows("5724981390", righe)), CifreNonAprono::NonSonoNove);
  EXPECT_EQ(std::get<CifreNonAprono>(open_dictated_rows("mela pera uva", righe)), CifreNonAprono::VersionePrecedente);
}

OffertaDettata offerta(std::string id, std::uint64_t scade_ms, std::string cifre = std::string(kCifre)) {
  // Braced initialisers are evaluated left to right, so the digest is built from `cifre` before
  // the next element moves it away. Swapping the two would leave the digest without its digits.
  return {std::move(id), "d-" + cifre, std::move(cifre), crypto::ristretto_scalar_random(), scade_ms, 0};
}

TEST(OfferteDettate, TenAttemptsThenNothing) {
  OfferteDettate offerte;
  offerte.add(offerta("o", 300000));
  EXPECT_EQ(offerte.dictation_attempts_left(0), 10U);
  const Key32 p = dictated_point(kCifre);
  // Nine valid points, and the malformed one below makes ten. The count reaching zero is what
  // shows that a point which cannot be decoded is charged as well.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(offerte.evaluate_dictation_attempt("o", p, 1));
  Key32 invalido{};
  invalido.fill(0xff);
  // Not an encoding: no answer, and the attempt counts.
  EXPECT_FALSE(offerte.evaluate_dictation_attempt("o", invalido, 1));
  EXPECT_EQ(offerte.dictation_attempts_left(1), 0U);
  EXPECT_FALSE(offerte.evaluate_dictation_attempt("o", p, 1));
  EXPECT_FALSE(offerte.evaluate_dictation_attempt("sconosciuta", p, 1));
}

TEST(OfferteDettate, TheOfferLivesFiveMinutes) {
  OfferteDettate offerte;
  offerte.add(offerta("a", 100000));
  offerte.add(offerta("b", 129999, "000000000"));
  // At 99,999 both offers are alive, and the one given is `b`, added last and expiring last.
  EXPECT_EQ(offerte.current_dictation(100000 - 1, 0), (CifreInCorso{"000000000", 129999}));
  // 29,999 ms left is too little to be shown with 30 s asked, enough with 0.
  EXPECT_EQ(offerte.current_dictation(100000, 30000), std::nullopt);
  EXPECT_EQ(offerte.current_dictation(100000, 0), (CifreInCorso{"000000000", 129999}));
  // Dead at its expiry exactly.
  EXPECT_FALSE(offerte.evaluate_dictation_attempt("a", dictated_point(kCifre), 100000));
  EXPECT_FALSE(offerte.evaluate_dictation_attempt("b", dictated_point("000000000"), 129999));
  EXPECT_EQ(offerte.dictation_attempts_left(129999), std::nullopt);

  offerte.add(offerta("c", 500000));
  offerte.remove_by_digest("d-572498139");
  // Time 0 lies before the expiry of `b`, whose digest is not the one removed. Nothing comes back
  // because an offer found expired is dropped for good, and an earlier time does not revive it.
  EXPECT_EQ(offerte.dictation_attempts_left(0), std::nullopt);
}

TEST(OfferteDettate, TheFrameAnswerCarriesTheRequest) {
  OfferteDettate offerte;
  offerte.add(offerta("o", 300000));
  const auto risposta = answer_dictated_evaluation(offerte, {"r1", "o", to_hex(dictated_point(kCifre))}, 0);
  EXPECT_EQ(risposta.richiesta, "r1");
  EXPECT_EQ(risposta.id, "o");
  ASSERT_TRUE(risposta.punto);
  // 32 bytes written as hex. In the two calls below, a point of one byte and an unknown id get an
  // answer without a point.
  EXPECT_EQ(risposta.punto->size(), 64U);
  EXPECT_EQ(answer_dictated_evaluation(offerte, {"r2", "o", "12"}, 0).punto, std::nullopt);
  EXPECT_EQ(answer_dictated_evaluation(offerte, {"r3", "x", to_hex(dictated_point(kCifre))}, 0).punto, std::nullopt);
}

TEST(OfferteDettate, ALongInviteIsRefusedAndLeavesNoOffer) {
  OfferteDettate offerte;
  auto nuovo = new_dictation(offerte, "d", std::string(2000, 'x'), 0);
  ASSERT_FALSE(nuovo);
  EXPECT_EQ(nuovo.error().codice(), Codice::invito_dettato_troppo_lungo);
  // The refusal must come without a trace in the table, or the device would hold an offer whose
  // digits nobody was given.
  EXPECT_EQ(offerte.dictation_attempts_left(0), std::nullopt);
}

}  // namespace
}  // namespace qv::client
