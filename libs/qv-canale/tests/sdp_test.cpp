/*
 * Checks parse_sdp in both directions: on the answer of another stack, and on the text a
 * DescrizioneSdp writes of itself. kRisposta is the common starting point: one test reads it as it
 * stands, and the next changes one thing at a time in a copy, so a refusal there can be put down
 * to that change only while the first test passes. The last test fills a description, sends it
 * through text() and parse_sdp, and compares the two ends.
 */
#include "qv/canale/sdp.hpp"

#include <gtest/gtest.h>

namespace qv::canale {
namespace {

// As a browser-grade stack answers: session-level lines, candidates of every kind.
constexpr std::string_view kRisposta =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=candidate:1 1 udp 2122260223 192.168.1.20 54321 typ host generation 0\r\n"
    "a=candidate:2 1 udp 1686052607 203.0.113.9 61000 typ srflx raddr 192.168.1.20 rport 54321\r\n"
    "a=candidate:3 1 tcp 1518280447 192.168.1.20 9 typ host tcptype active\r\n"
    "a=candidate:4 1 udp 2122260223 1f6d3c1e-5a4b-4c2d-9e8f-000000000000.local 50000 typ host\r\n"
    "a=candidate:5 2 udp 2122260222 192.168.1.20 54322 typ host\r\n"
    "a=ice-ufrag:Ab12\r\n"
    "a=ice-pwd:aaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 ab:cd:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\r\n"
    "a=setup:active\r\n"
    "a=mid:0\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n";

TEST(Sdp, AnswerOfAnotherStackReads) {
  auto d = parse_sdp(kRisposta);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->ufrag, "Ab12");
  EXPECT_EQ(d->pwd, "aaaaaaaaaaaaaaaaaaaaaaaa");
  // The answer writes its fingerprint in mixed case, ab:cd:EF, and the parsed one is in capitals,
  // so two fingerprints can be compared as plain text.
  EXPECT_EQ(d->impronta.substr(0, 8), "AB:CD:EF");
  EXPECT_EQ(d->setup, SetupDtls::active);
  EXPECT_EQ(d->porta_sctp, 5000);
  EXPECT_EQ(d->dimensione_massima, 262144u);
  // The TCP candidate, the named one and the second component's are left out.
  ASSERT_EQ(d->candidati.size(), 2u);
  EXPECT_EQ(d->candidati[0].indirizzo.text(), "192.168.1.20:54321");
  EXPECT_EQ(d->candidati[1].tipo, TipoCandidato::srflx);
  ASSERT_TRUE(d->candidati[1].correlato);
  EXPECT_EQ(d->candidati[1].correlato->text(), "192.168.1.20:54321");
}

TEST(Sdp, DescriptionsOutsideDataChannelsAreRefused) {
  // Replaces the first occurrence of `from`, which must stand in kRisposta letter for letter:
  // otherwise find gives npos and replace throws. An empty `to` removes the text, as the missing
  // password line does.
  auto with = [](std::string_view from, std::string_view to) {
    std::string text(kRisposta);
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Appended in place: GCC 12 at -O1 takes the sum of a temporary and a literal for a copy past
  // the temporary's end.
  std::string audio(kRisposta);
  audio += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";
  // In order: a second media section, a fingerprint of another hash, no ICE password, the older
  // form of the media line with the port in it, and a port that is not a number.
  for (const auto& text :
       {audio, with("a=fingerprint:sha-256", "a=fingerprint:sha-1"),
        with("a=ice-pwd:aaaaaaaaaaaaaaaaaaaaaaaa\r\n", ""),
        with("m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "m=application 9 DTLS/SCTP 5000"),
        with("a=sctp-port:5000", "a=sctp-port:porta")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_sdp(text));
  }
}

TEST(Sdp, OwnDescriptionReadsBack) {
  DescrizioneSdp d;
  d.ufrag = "u1u2";
  d.pwd = "p1p2p3p4p5p6p7p8p9p0p1p2";
  d.impronta = "01:02";
  d.setup = SetupDtls::passive;
  d.candidati.push_back(Candidato::make(TipoCandidato::host, *Indirizzo::from_ip_text("::1", 9)));
  d.candidati.push_back(Candidato::make(TipoCandidato::srflx,
                                        *Indirizzo::from_ip_text("203.0.113.1", 7000),
                                        Indirizzo::from_ip_text("10.0.0.1", 9)));
  auto back = parse_sdp(d.text());
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->ufrag, d.ufrag);
  EXPECT_EQ(back->setup, SetupDtls::passive);
  ASSERT_EQ(back->candidati.size(), 2u);
  // line() is compared rather than single fields, so the type, the priority and the related
  // address must all survive; the first candidate's ::1 also has colons of its own inside the
  // address.
  EXPECT_EQ(back->candidati[0].line(), d.candidati[0].line());
  EXPECT_EQ(back->candidati[1].line(), d.candidati[1].line());
  // make sets the priority by itself, and ICE prefers the higher one: a host address has to come
  // before a reflexive one.
  EXPECT_GT(d.candidati[0].priorita, d.candidati[1].priorita);
}

}  // namespace
}  // namespace qv::canale
