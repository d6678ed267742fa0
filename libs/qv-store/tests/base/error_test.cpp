/*
 * Pins the wording of StoreError as literal strings. A table of errors, built by factory calls or
 * straight from a Kind, is compared text by text, and a wrapped protocol error must keep the text
 * it had before wrapping.
 */
#include <gtest/gtest.h>

#include "qv/store/base/error.hpp"

namespace qv::store {
namespace {

TEST(StoreErrorText, EachVariantShowsItsFixedText) {
  struct Case {
    StoreError error;
    std::string text;
  };
  // The numbers pin argument order and range: schema_too_new(27, 26) prints 27 as the schema found
  // and 26 as the newest known, and 18446744073709551615 is 2^64 - 1, so a size passed through a
  // signed or narrower type would print wrongly.
  const Case cases[] = {
      {StoreError::io("file mancante"), "errore di accesso al magazzino locale: file mancante"},
      {StoreError::database(5, "database is locked"), "errore di database locale: database is locked"},
      {StoreError::serialization("EOF while parsing at line 1 column 0"),
       "errore di serializzazione: EOF while parsing at line 1 column 0"},
      {StoreError::cannot_open(), "impossibile aprire il magazzino: chiave errata o dati alterati"},
      {StoreError(StoreError::Kind::TooManyViewSignals), "troppi segnali di visione in attesa del messaggio"},
      {StoreError(StoreError::Kind::NoIdentity), "nessuna identita nel magazzino"},
      {StoreError(StoreError::Kind::PrekeyIdsExhausted), "identificatori di prekey esauriti: serve una nuova identita"},
      {StoreError::schema_too_new(27, 26),
       "questo magazzino e stato scritto da una versione piu recente (schema 27, questa versione conosce fino a "
       "26): aggiorna il programma invece di aprirlo con lo schema vecchio"},
      {StoreError::value_too_large(18446744073709551615u), "voce locale oltre la misura fissa (18446744073709551615 byte)"},
      {StoreError(StoreError::Kind::InvalidValue), "voce locale non valida"},
      {StoreError(StoreError::Kind::DeviceMoveInProgress), "passaggio a un telefono nuovo in corso"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(StoreErrorText, ProtocolErrorPassesThroughUnchanged) {
  // The wrapped text is compared with inner.text(), not a literal, so rewording the protocol's
  // message does not break this test.
  protocol::ProtocolError inner(crypto::CryptoError::invalid_length(32, 31));
  StoreError e(inner);
  EXPECT_EQ(e.kind, StoreError::Kind::Protocol);
  EXPECT_EQ(e.text(), inner.text());
  // Without this, two empty texts would count as equal.
  EXPECT_FALSE(e.text().empty());
}

}  // namespace
}  // namespace qv::store
