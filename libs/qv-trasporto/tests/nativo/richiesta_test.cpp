/*
 * These tests pin down the pure parts of a request, with no network: how an address is split and
 * which ones are refused, how helpers extend a request by value, and the exact text of each
 * transport error.
 */
#include "qv/trasporto/nativo/richiesta.hpp"

#include <gtest/gtest.h>

#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::trasporto {
namespace {

// Scheme and host are lower-cased, the query stays in the target and the fragment is dropped.
// Without a port, https gives 443; without a path, the target is "/". The brackets of an IPv6 host
// are removed.
TEST(IndirizzoTest, TheAddressesTheTransportReads) {
  auto a = parse_indirizzo("HTTPS://Chat.Example:8443/v1/keys?x=1#frammento");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->schema, "https");
  EXPECT_EQ(a->host, "chat.example");
  EXPECT_EQ(a->porta, 8443);
  EXPECT_EQ(a->target(), "/v1/keys?x=1");
  auto v6 = parse_indirizzo("https://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->porta, 443);
  EXPECT_EQ(parse_indirizzo("https://a.example")->target(), "/");
  // Among the refused forms are a missing scheme, an empty host, a port above 65535, spaces and an
  // unclosed bracket.
  for (auto t : {"", "a.example/v1", "ftp://a.example/", "https://", "https://a.example:99999/", "https://a b/",
                 "https://a.example/v 1", "https://[::1/"}) {
    EXPECT_FALSE(parse_indirizzo(t)) << t;
  }
}

// The first pair is joined with "?" and the next with "&". Values are form-encoded: a space
// becomes "+", "&" becomes "%26", "~" becomes "%7E" and "*" stays. An address that cannot be
// parsed comes back unchanged.
TEST(IndirizzoTest, HelpersThatBuildARequest) {
  NativeRequest r;
  r.url = "https://a.example/v1/devices";
  r = with_query_pair(std::move(r), "aci", "a b&c");
  EXPECT_EQ(r.url, "https://a.example/v1/devices?aci=a+b%26c");
  r = with_query_pair(std::move(r), "k", "~*");
  EXPECT_EQ(r.url, "https://a.example/v1/devices?aci=a+b%26c&k=%7E*");
  NativeRequest rotta;
  rotta.url = "non un indirizzo";
  EXPECT_EQ(with_query_pair(rotta, "a", "b").url, "non un indirizzo");

  r = with_header(std::move(r), "x-qv-utente", "mario");
  r = with_json_body(std::move(r), "application/json", Bytes{'{', '}'});
  EXPECT_EQ(r.headers, (Intestazioni{{"x-qv-utente", "mario"}, {"content-type", "application/json"}}));
  EXPECT_EQ(r.body, (Bytes{'{', '}'}));
}

TEST(IndirizzoTest, TheTextsOfTransportErrors) {
  EXPECT_EQ(TransportError::failed("x").text(), "x");
  EXPECT_EQ(TransportError::bad_address("wss").text(), "indirizzo non valido: wss");
  EXPECT_EQ(TransportError::closed().text(), "la connessione e chiusa");
  EXPECT_EQ(TransportError::too_large().text(), "il server ha mandato piu byte di quanti ne erano stati chiesti");
  EXPECT_EQ(TransportError::key_not_delegated().text(), "la macchina non ha presentato una chiave delegata");
}

}  // namespace
}  // namespace qv::trasporto
