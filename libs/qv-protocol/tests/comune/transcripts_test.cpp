/*
 * Pins, byte for byte, what the transcript builders lay out for signing. A case sets a builder's
 * result beside the same bytes assembled by hand through Expect, and a loop compares the two as
 * hex under the case's name. Three layouts appear: parts divided by a zero byte, parts that are
 * framed throughout, and an unframed label followed by framed parts and plain numbers. A zero
 * inside a text would make the first layout ambiguous, so builders that take such texts return an
 * expected, and their refusals have a test of their own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "test_keys.hpp"

namespace qv::protocol {
namespace {

const IdentityAddress kAddress{RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-00000000000a")};
// Must stay below kAddress: globals of one file are initialised in the order of their definitions.
const std::string kText = address_to_text(kAddress);
// Sixteen consecutive byte values, d0 to df, so a dropped or swapped byte is easy to spot in the
// hex.
const Uuid kTranscriptDevice = *Uuid::parse("d0d1d2d3-d4d5-d6d7-d8d9-dadbdcdddedf");

// Expected bytes written piece by piece.
class Expect {
 public:
  // Adds the characters alone, with no length and no terminator; a case has to place its
  // separators itself.
  Expect& t(std::string_view text) {
    w_.text(text);
    return *this;
  }
  // Serves both as the separator between parts and as the flag byte of an absent value.
  Expect& z() {
    w_.u8(0);
    return *this;
  }
  Expect& b(ByteView bytes) {
    w_.bytes(bytes);
    return *this;
  }
  Expect& u8(std::uint8_t v) {
    w_.u8(v);
    return *this;
  }
  // Takes eight bytes whatever the value, so no separator is needed to find where the number ends.
  Expect& n(std::uint64_t v) {
    w_.u64_be(v);
    return *this;
  }
  // A framed part.
  Expect& f(ByteView bytes) {
    w_.framed(bytes);
    return *this;
  }
  Expect& ft(std::string_view text) { return f(as_bytes(text)); }
  // Frames the eight big-endian bytes of the number, while n() adds the same eight bytes bare.
  // Mixing up the two changes the expected length.
  Expect& fn(std::uint64_t v) {
    ByteWriter x;
    x.u64_be(v);
    return f(x.view());
  }
  // Returns owned bytes, because the cases call this on a temporary Expect whose buffer is gone
  // once the initialiser has run.
  Bytes bytes() const { return w_.view(); }

 private:
  ByteWriter w_;
};

Key32 filled(std::uint8_t n) {
  Key32 k;
  k.fill(n);
  return k;
}

// Both sides are computed while the table is being built, before the first comparison. A builder
// dereferenced with * in a case must therefore accept its input.
struct Golden {
  const char* name;
  Bytes actual;
  Bytes expected;
};

TEST(RequestTranscripts, Layouts) {
  // The upload transcript carries the SHA-256 of these bytes, not the bytes, so its length does
  // not grow with the blob.
  const Bytes cipher = {1, 2, 3};
  // Absent and empty values keep their place. An empty nonce leaves two zero bytes in a row, zero
  // one-time keys still take sixteen zero bytes for the two numbers, and a missing access key is a
  // flag byte 0 between two separators, where a present key is flag 1 followed by its text. The
  // ice time is the exception among the numbers: it is written as decimal digits, so 0 becomes the
  // single character "0".
  const std::vector<Golden> cases = {
      {"upload blob", *upload_blob_transcript("blob-1", kAddress, cipher),
       Expect().t("morvane/v1/upload-blob").z().t("blob-1").z().t(kText).z().b(crypto::sha256(cipher)).bytes()},
      {"upload keys", upload_keys_transcript(kAddress, kTranscriptDevice, 5, 6),
       Expect().t("morvane/v1/upload-keys").z().t(kText).z().b(kTranscriptDevice.bytes).z().n(5).n(6).bytes()},
      {"upload keys without one-time keys", upload_keys_transcript(kAddress, kTranscriptDevice, 0, 0),
       Expect().t("morvane/v1/upload-keys").z().t(kText).z().b(kTranscriptDevice.bytes).z().b(Bytes(16, 0)).bytes()},
      {"ws auth", *ws_auth_transcript("n0nce", kAddress, kTranscriptDevice),
       Expect().t("morvane/v1/ws-auth").z().t("n0nce").z().t(kText).z().b(kTranscriptDevice.bytes).bytes()},
      {"ws auth with empty nonce", *ws_auth_transcript("", kAddress, kTranscriptDevice),
       Expect().t("morvane/v1/ws-auth").z().z().t(kText).z().b(kTranscriptDevice.bytes).bytes()},
      {"generazione", *generazione_transcript("n0nce", kAddress, kTranscriptDevice, 9),
       Expect().t("morvane/v1/generazione").z().t("n0nce").z().t(kText).z().b(kTranscriptDevice.bytes).z().n(9).bytes()},
      {"access digest without key", *access_digest_transcript(kAddress, std::string(64, 'd'), std::nullopt, 3),
       Expect().t("morvane/v1/access-digest").z().t(kText).z().t(std::string(64, 'd')).z().z().z().n(3).bytes()},
      {"access digest with key", *access_digest_transcript(kAddress, std::string(64, 'd'), std::string(64, 'e'), 3),
       Expect().t("morvane/v1/access-digest").z().t(kText).z().t(std::string(64, 'd')).z().u8(1).t(std::string(64, 'e')).z().n(3).bytes()},
      {"publish key packages", publish_keypackages_transcript(kAddress, 2),
       Expect().t("morvane/v1/publish-keypackages").z().t(kText).n(2).bytes()},
      {"ice", ice_transcript(kAddress.aci, kTranscriptDevice, 1'700'000'000),
       Expect().t("morvane/v1/ice").z().t("aci:00000000-0000-4000-8000-00000000000a").z().b(kTranscriptDevice.bytes).z().t("1700000000").bytes()},
      {"ice at zero", ice_transcript(kAddress.aci, kTranscriptDevice, 0),
       Expect().t("morvane/v1/ice").z().t("aci:00000000-0000-4000-8000-00000000000a").z().b(kTranscriptDevice.bytes).z().t("0").bytes()},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.actual), to_hex(c.expected)) << c.name;

  // Shows that no separator stands between the address and the number. The last nine bytes are 61,
  // the "a" that ends the address text, and then 2 as eight big-endian bytes.
  const Bytes packages = publish_keypackages_transcript(kAddress, 2);
  EXPECT_EQ(to_hex(ByteView(packages).last(9)), "610000000000000002");
}

TEST(RequestTranscripts, TextsWithAZeroByteAreRefused) {
  using namespace std::string_view_literals;
  // The sv suffix keeps all three characters; built from a plain pointer, the view would stop at
  // the zero and hold only "a".
  const auto nul = "a\0b"sv;
  struct Case {
    const char* name;
    std::expected<Bytes, TranscriptError> result;
    const char* campo;
  };
  // In each row a single text holds the zero and the others are valid, so campo shows which
  // argument was caught. The custodian row puts it in the second key, which proves that the check
  // goes past the first one.
  const std::vector<Case> cases = {
      {"blob id", upload_blob_transcript(nul, kAddress, {}), "id"},
      {"nonce", ws_auth_transcript(nul, kAddress, kTranscriptDevice), "nonce"},
      {"generation nonce", generazione_transcript(nul, kAddress, kTranscriptDevice, 1), "nonce"},
      {"digest", access_digest_transcript(kAddress, nul, std::nullopt, 1), "digest"},
      {"key", access_digest_transcript(kAddress, "d", nul, 1), "key"},
      {"pseudonym to collect", custode_ritira_transcript(nul, 1), "pseudonimo"},
      {"pseudonym to enrol", custode_iscrivi_transcript(nul, 1, 1), "pseudonimo"},
      {"pseudonym to evaluate", custode_valuta_transcript(nul, 1, "ab", 1), "pseudonimo"},
      {"blinded element", custode_valuta_transcript("p", 1, nul, 1), "blinded"},
      {"custodian key", chiavi_custodi_transcript(kAddress, 1, Key32{}, std::vector<std::string>{"k", std::string(nul)}),
       "chiavi_custodi"},
  };
  for (const auto& c : cases) {
    // Has to stop the test here, since error() may not be read from a result that holds a value.
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().campo, c.campo) << c.name;
  }
  EXPECT_EQ(TranscriptError{"nonce"}.text(), "il valore nonce contiene un byte zero: la firma sarebbe ambigua");

  // The ambiguity refused above: these two different (nonce, address) pairs would sign alike.
  const Bytes joined = Expect().t("x").z().t(kText).bytes();
  EXPECT_FALSE(ws_auth_transcript(as_text(joined), kAddress, kTranscriptDevice));
}

TEST(RequestTranscripts, DifferentLabelsForTheSameValues) {
  const Bytes ws = *ws_auth_transcript("n", kAddress, kTranscriptDevice);
  const Bytes gen = *generazione_transcript("n", kAddress, kTranscriptDevice, 1);
  // Compares equal lengths only. The generation transcript is 13 bytes longer (4 in the label, a
  // separator and an eight-byte number), so comparing the whole would find a difference even if
  // the labels were the same.
  EXPECT_NE(Bytes(gen.begin(), gen.begin() + static_cast<std::ptrdiff_t>(ws.size())), ws);
}

// The signature is a filler that verifies nothing; the builders only lay out its bytes. Address,
// epoch 12 and signature are the parts of the list that the expected layouts contain.
SignedDeviceList sample_list() {
  SignedDeviceList l;
  l.address = kAddress;
  l.epoch = 12;
  l.signature.fill(0x5e);
  return l;
}

TEST(ServiceTranscripts, SeparatedLayouts) {
  // Two different fillers, so that exchanging the session and the attempt in a builder changes the
  // hex.
  const Key32 sessione = filled(0x11);
  const Key32 tentativo = filled(0x22);
  const std::vector<std::string> keys = {"k1", "k2"};
  // Keys of 32 bytes enter these transcripts as 64 hex characters, not raw. The assetto is decimal
  // text, so 10 takes two characters, whereas the 2 of the enrol and evaluate cases is one raw
  // byte. Custodian keys are each preceded by a zero and carry no count, so an empty list ends
  // right after the attempt.
  const std::vector<Golden> cases = {
      {"devices accessi", devices_accessi_transcript(kAddress, kTranscriptDevice, 7),
       Expect().t("morvane/v1/devices/accessi").z().t(kText).z().b(kTranscriptDevice.bytes).n(7).bytes()},
      {"collect", *custode_ritira_transcript("ps", 7), Expect().t("morvane/v1/custode/ritira").z().t("ps").z().n(7).bytes()},
      {"enrol", *custode_iscrivi_transcript("ps", 2, 7),
       Expect().t("morvane/v1/custode/iscrivi").z().t("ps").z().u8(2).z().n(7).bytes()},
      {"evaluate", *custode_valuta_transcript("ps", 2, "beef", 7),
       Expect().t("morvane/v1/custode/valuta").z().t("ps").z().u8(2).z().t("beef").z().n(7).bytes()},
      {"recovery, assetto 0", recovery_custodi_transcript(kAddress, 7, sessione, tentativo, 0),
       Expect().t("morvane/v2/recovery/custodi").z().t(kText).z().n(7).z().t(to_hex(sessione)).z().t(to_hex(tentativo)).z().t("0").bytes()},
      {"recovery, assetto 10", recovery_custodi_transcript(kAddress, 7, sessione, tentativo, 10),
       Expect().t("morvane/v2/recovery/custodi").z().t(kText).z().n(7).z().t(to_hex(sessione)).z().t(to_hex(tentativo)).z().t("10").bytes()},
      {"custodian keys", *chiavi_custodi_transcript(kAddress, 7, tentativo, keys),
       Expect().t("morvane/v1/recovery/chiavi-custodi").z().t(kText).z().n(7).z().t(to_hex(tentativo)).z().t("k1").z().t("k2").bytes()},
      {"no custodian keys", *chiavi_custodi_transcript(kAddress, 7, tentativo, {}),
       Expect().t("morvane/v1/recovery/chiavi-custodi").z().t(kText).z().n(7).z().t(to_hex(tentativo)).bytes()},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.actual), to_hex(c.expected)) << c.name;
  // Counts the label as spelled in this test; the first case above ties the builder to that same
  // spelling.
  EXPECT_EQ(std::string("morvane/v1/devices/accessi").size(), 26u);
}

TEST(ServiceTranscripts, FramedLayouts) {
  const test::TestKey device_key(40);
  const IdentityPublic identity = device_key.identity();
  // The two public keys share one frame, the verifying key first, instead of having a frame each.
  const Bytes identity_bytes = Expect().b(identity.verifying).b(identity.dh).bytes();
  const Uuid device = *Uuid::parse("00000000-0000-8000-8000-0000000000dd");
  const SignedDeviceList elenco = sample_list();
  const Key32 tentativo = filled(0x22);
  const std::vector<std::string> keys = {"k1", "k2"};
  // Need not be an act that a chain would accept, because only its hash enters the transcript.
  AttoCatena atto;
  atto.address = kAddress;
  atto.precedente = std::string(64, '0');
  // The middle value is hex text that is decoded before hashing: the expected digest is over the
  // three bytes 0a 0b 0c, not over six characters.
  RotazioneDelRientro rotazione{atto, "0a0b0c", std::nullopt};
  RotazioneDelRientro with_custodi = rotazione;
  with_custodi.custodi = CustodiDellaRotazione{"abc", 3};
  BuonoCustode buono;
  buono.pseudonimo = "ps";
  buono.sessione = "se";

  const Bytes rientro = Expect()
                            .ft("morvane/v1/rientro")
                            .ft(kText)
                            .fn(12)
                            .f(elenco.signature)
                            .f(device.bytes)
                            .f(identity_bytes)
                            .fn(99)
                            .bytes();
  // The rotation is appended behind a framed label of its own, so a re-entry without one keeps
  // exactly the bytes of the plain transcript.
  const Bytes rotation_tail =
      Expect().ft("morvane/v1/rientro/rotazione").f(catena_act_hash(atto)).f(crypto::sha256(Bytes{0x0a, 0x0b, 0x0c})).bytes();
  Bytes with_rotation = rientro;
  with_rotation.insert(with_rotation.end(), rotation_tail.begin(), rotation_tail.end());
  Bytes with_custodians = with_rotation;
  // Follows the rotation part and is present only when custodi is set; the 3 is framed as a single
  // byte.
  const Bytes custodi_tail = Expect().ft("morvane/v1/rientro/rotazione/custodi").ft("abc").f(Bytes{3}).bytes();
  with_custodians.insert(with_custodians.end(), custodi_tail.begin(), custodi_tail.end());

  // The reserve variant adds the two texts of the voucher and also the number of keys, fn(2),
  // which the variant without a voucher does not write.
  const std::vector<Golden> cases = {
      {"rientro", rientro_transcript(kAddress, elenco, device, identity, 99), rientro},
      {"rientro without rotation", rientro_rotazione_transcript(kAddress, elenco, device, identity, 99, std::nullopt), rientro},
      {"rientro with rotation", rientro_rotazione_transcript(kAddress, elenco, device, identity, 99, rotazione), with_rotation},
      {"rientro with custodians", rientro_rotazione_transcript(kAddress, elenco, device, identity, 99, with_custodi),
       with_custodians},
      {"publish list", pubblica_elenco_transcript(elenco),
       Expect().ft("morvane/v1/pubblica-elenco").ft(kText).fn(12).f(elenco.signature).bytes()},
      {"custodians from re-entry", custodi_dal_rientro_transcript(kAddress, 7, tentativo, 4, keys),
       Expect().ft("morvane/v1/recovery/custodi-dal-rientro").ft(kText).fn(7).ft(to_hex(tentativo)).f(Bytes{4}).ft("k1").ft("k2").bytes()},
      {"custodians from re-entry, reserve",
       custodi_dal_rientro_riserva_transcript(kAddress, 7, tentativo, 4, keys, buono),
       Expect()
           .ft("morvane/v1/recovery/custodi-dal-rientro/riserva")
           .ft(kText)
           .fn(7)
           .ft(to_hex(tentativo))
           .f(Bytes{4})
           .ft("ps")
           .ft("se")
           .fn(2)
           .ft("k1")
           .ft("k2")
           .bytes()},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.actual), to_hex(c.expected)) << c.name;
  EXPECT_EQ(std::string("morvane/v1/recovery/custodi-dal-rientro/riserva").size(), 47u);
}

TEST(ServiceTranscripts, ServiceLayouts) {
  const Bytes m1 = {9, 9};
  const std::vector<Bytes> messages = {m1};
  // A missing duration adds nothing at all, while a missing limit of an invite is written as the
  // number 0. The 32-bit limit 0xffffffff is widened to eight bytes like the other numbers. A
  // report states how many messages follow before framing them, so an empty list is still visible
  // as a 0.
  const std::vector<Golden> cases = {
      {"blob opening", blob_apertura_transcript("id1", kAddress, 500, std::nullopt),
       Expect().t("qv-blob-apertura-v1").ft("id1").ft(kText).n(500).bytes()},
      {"blob opening for seven days", blob_apertura_transcript("id1", kAddress, 500, DurataBlob::SetteGiorni),
       Expect().t("qv-blob-apertura-v1").ft("id1").ft(kText).n(500).z().t("durata").z().t("sette_giorni").bytes()},
      {"dictated invite", invito_dettato_transcript("id1", "busta", 60000, kAddress),
       Expect().t("qv-invito-dettato-v1").ft("id1").ft("busta").n(60000).ft(kText).bytes()},
      {"invite state", stato_invito_transcript("dg", kAddress), Expect().t("qv-stato-invito-v1").ft("dg").ft(kText).bytes()},
      {"invite revocation", revoca_invito_transcript("dg", kAddress), Expect().t("qv-revoca-invito-v1").ft("dg").ft(kText).bytes()},
      {"blob deletion", blob_cancella_transcript("id1", kAddress), Expect().t("qv-blob-cancella-v1").ft("id1").ft(kText).bytes()},
      {"words invite without limits", chiave_invito_transcript("dg", kAddress, std::nullopt, InvitoSpecie::Parole, std::nullopt),
       Expect().t("qv-chiave-invito-v1").ft("dg").ft(kText).n(0).t("parole").n(0).bytes()},
      {"contact invite with limits", chiave_invito_transcript("dg", kAddress, 77, InvitoSpecie::Contatto, 0xffffffff),
       Expect().t("qv-chiave-invito-v1").ft("dg").ft(kText).n(77).t("contatto").n(0xffffffff).bytes()},
      {"report", segnalazione_transcript(kAddress, "altro", "spam", {}, 5),
       Expect().t("qv-segnalazione-v1").ft(kText).ft("altro").ft("spam").n(0).n(5).bytes()},
      {"report with messages", segnalazione_transcript(kAddress, "altro", "spam", messages, 5),
       Expect().t("qv-segnalazione-v1").ft(kText).ft("altro").ft("spam").n(1).f(m1).n(5).bytes()},
      {"linking state", collegamento_stato_transcript(kAddress, "casella"),
       Expect().t("qv-collegamento-stato-v1").ft(kText).ft("casella").bytes()},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.actual), to_hex(c.expected)) << c.name;

  // The name is part of the signed bytes, as the seven-day case shows, so rewording one changes
  // the transcript.
  const std::pair<DurataBlob, const char*> names[] = {{DurataBlob::UnOra, "un_ora"},
                                                      {DurataBlob::UnGiorno, "un_giorno"},
                                                      {DurataBlob::SetteGiorni, "sette_giorni"},
                                                      {DurataBlob::TrentaGiorni, "trenta_giorni"}};
  for (const auto& [durata, name] : names) EXPECT_EQ(durata_blob_name(durata), name);
  // The one kind checked by name alone, since the invite cases above use Parole and Contatto.
  EXPECT_EQ(invito_specie_name(InvitoSpecie::Collegamento), "collegamento");
}

}  // namespace
}  // namespace qv::protocol
