/*
 * Tests how a device that lost its state gets back into a group: it signs a request, the request
 * is checked, and a member commits the replacement of its old leaf. The signed transcript is
 * compared with one built by a separate Python script, so its byte layout can't change unnoticed.
 * The later tests decide which leaves count as the same, then hand the checked request in its
 * reduced form to replace_leaves and read the resulting commit and Welcome.
 */
#include "gruppi/mls/rientro.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include "prova_rientro.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/mls/ingresso.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "qv/mls/framing.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::client::gruppi::mls {
namespace {

// Writes each part after its length as an 8-byte big-endian number, so neighbouring fields can't
// run into one another; the version part is the length 1 followed by the byte 01, nine bytes in
// all. The device goes in as raw bytes, while group id, old key and package reference go in as
// text, so the case of their hex digits is signed too. The transcript and the signature are
// printed one per line.
constexpr std::string_view kRientroPy = R"PY(
import sys, struct
from nacl.signing import SigningKey
group_id, address, device, old, kp_ref, created, seed = sys.argv[1:]
def part(b):
    return struct.pack(">Q", len(b)) + b
t = (part(b"morvane/rientro/v1") + part(bytes([1])) + part(group_id.encode()) + part(address.encode())
     + part(bytes.fromhex(device)) + part(old.encode()) + part(kp_ref.encode()) + part(struct.pack(">Q", int(created))))
print(t.hex())
print(SigningKey(bytes.fromhex(seed)).sign(t).signature.hex())
)PY";

using prova::kHasRecord;
using prova::kNow;
using prova::Rejoining;
using prova::seed;

TEST_F(Rejoining, TranscriptMatchesAnIndependentScript) {
  const auto r = request();
  const auto reduced = validate(r).value().reduced;
  test::TemporaryFolder tmp;
  const auto script = tmp.path / "rientro.py";
  // The unnamed stream is closed at the end of this statement, so the script is complete on disk
  // before python runs.
  std::ofstream(script) << kRientroPy;
  // The address is quoted for the shell, the other script arguments being hex or decimal digits.
  // Errors go to the same pipe, so a failed run shows up when the output is compared.
  const std::string command = "/usr/bin/python3 " + script.string() + " " + r.group_id + " '" +
                              protocol::address_to_text(r.address) + "' " + to_hex(r.device.bytes) + " " +
                              r.chiave_vecchia + " " + reduced.kp_ref + " " + std::to_string(r.creata_ms) + " " +
                              to_hex(bruno_identity.view()) + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
  const auto transcript = to_hex(
      rientro_transcript(1, r.group_id, r.address, r.device, r.chiave_vecchia, reduced.kp_ref, r.creata_ms));
  // Ed25519 signatures are deterministic, so the two made over one transcript must be equal, not
  // merely valid.
  EXPECT_EQ(out, transcript + "\n" + r.firma + "\n");
  EXPECT_EQ(reduced.kp_ref.size(), 66u);
  EXPECT_TRUE(reduced.kp_ref.starts_with("20"));
}

TEST_F(Rejoining, RequestChecks) {
  const auto upper = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  // An empty `error` means the request has to pass. Spoiled requests aren't signed again, so a
  // changed old key shows up as a wrong signature. Both limits are inclusive, in milliseconds: an
  // age of 604,800,000, seven days, passes and one more is stale; a request may lie 600,000, ten
  // minutes, ahead of the clock but not 600,001.
  const struct {
    const char* name;
    std::function<void(protocol::RichiestaRientro&)> spoil;
    std::uint64_t now;
    std::string_view error;
  } cases[] = {
      {"as made", [](auto&) {}, kNow, ""},
      {"version", [](auto& r) { r.v = 2; }, kNow, "versione della richiesta sconosciuta"},
      {"package not hex", [](auto& r) { r.key_package = "zz"; }, kNow, "pacchetto non esadecimale"},
      {"a welcome", [](auto& r) { r.key_package = "0001000300"; }, kNow,
       "errore di serializzazione: atteso un KeyPackage"},
      {"firma changed", [](auto& r) { r.firma[0] = r.firma[0] == '0' ? '1' : '0'; }, kNow,
       "la firma non e dell'identita della foglia da sostituire"},
      {"firma short", [](auto& r) { r.firma.resize(126); }, kNow, "firma malformata"},
      {"firma upper", [&](auto& r) { r.firma = upper(r.firma); }, kNow, ""},
      {"package upper", [&](auto& r) { r.key_package = upper(r.key_package); }, kNow, ""},
      {"old key gone", [](auto& r) { r.chiave_vecchia = std::string(64, 'a'); }, kNow,
       "la firma non e dell'identita della foglia da sostituire"},
      {"stale", [](auto&) {}, kNow + 604'800'001, "la richiesta e scaduta"},
      {"seven days", [](auto&) {}, kNow + 604'800'000, ""},
      {"from the future", [](auto&) {}, kNow - 600'001, "la richiesta viene dal futuro"},
      {"up to ten minutes ahead", [](auto&) {}, kNow - 600'000, ""},
  };
  for (const auto& c : cases) {
    auto r = request();
    c.spoil(r);
    const auto out = validate(r, c.now);
    if (c.error.empty()) {
      EXPECT_TRUE(out) << c.name << ": " << (out ? "" : out.error());
    } else {
      ASSERT_FALSE(out) << c.name;
      EXPECT_EQ(out.error(), c.error) << c.name;
    }
  }
  // Hex fields signed as written are compared as lower-case text.
  auto r = request();
  // Signed again after the change, so the signature fits the upper-case text and it is the group
  // comparison that refuses it.
  r.group_id = upper(r.group_id);
  const auto kp = std::get<qv::mls::KeyPackage>(qv::mls::decode_mls_message(new_key_package)->message);
  r.firma = to_hex(crypto::ed25519_sign(
      bruno_identity, rientro_transcript(1, r.group_id, r.address, r.device, r.chiave_vecchia,
                                         key_package_ref_text(kp, *anna).value(), r.creata_ms)));
  EXPECT_EQ(validate(r).error(), "la richiesta e per un altro gruppo");
}

TEST_F(Rejoining, LeafMatching) {
  auto other_device = bruno_record;
  other_device.device = Uuid::random();
  auto with_identity = [](protocol::MemberRef m, std::uint8_t n) {
    m.identity = protocol::IdentityPublic{crypto::ed25519_public_from_seed(seed(n)), Key32{}};
    return m;
  };
  const auto old = with_identity(bruno_record, 2);
  auto renamed = old;
  renamed.label = "un altro nome";
  auto placeholder_for_name = with_identity(prova::member("bruno", bruno_address), 2);
  placeholder_for_name.device = old.device;
  auto own_placeholder = old;
  EXPECT_TRUE(same_leaf(old, old));
  EXPECT_FALSE(same_leaf(old, renamed));
  // A label may go from a name to the placeholder of the same address, though not to another name
  // as in the check above.
  EXPECT_TRUE(same_leaf(placeholder_for_name, own_placeholder));
  // With the address unchanged, a new device passes with a new identity key and fails with the old
  // one.
  EXPECT_TRUE(new_device_same_person(old, with_identity(other_device, 4)));
  EXPECT_FALSE(new_device_same_person(old, with_identity(other_device, 2)));
  EXPECT_FALSE(same_leaf(old, with_identity(other_device, 2)));
  auto no_identity = old;
  no_identity.identity.reset();
  EXPECT_FALSE(same_leaf(old, no_identity));
}

TEST_F(Rejoining, ReplacementByARequestOrByAnAdministrator) {
  const auto reduced = validate(request()).value().reduced;
  // carla is no administrator and bruno's leaf is not hers: only the request lets her.
  const std::vector<LeafReplacement> one{{bruno->signer().public_key, new_key_package}};
  // Without a request, or with only one whose signature fails, a member who isn't an administrator
  // gets the same refusal.
  EXPECT_EQ(replace_leaves(*carla_view, *carla, one, {}).error().kind, GroupLayerError::Kind::SoloAmministratoriTolgono);
  auto forged = reduced;
  forged.firma[0] = forged.firma[0] == '0' ? '1' : '0';
  EXPECT_EQ(replace_leaves(*carla_view, *carla, one, {forged}).error().kind,
            GroupLayerError::Kind::SoloAmministratoriTolgono);
  const auto epoch = carla_view->group.epoch();
  auto replaced = replace_leaves(*carla_view, *carla, one, {forged, reduced});
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(carla_view->group.epoch(), epoch + 1);

  // The commit carries the reduced requests, in their written form.
  auto staged = group.group.process(qv::mls::decode_mls_message(replaced->commit).value());
  ASSERT_TRUE(staged) << staged.error().text();
  const auto& commit = std::get<qv::mls::StagedCommit>(*staged);
  // The forged request travels along with the good one, so its presence in a commit is no proof
  // that a request is valid.
  EXPECT_EQ(as_text(commit.authenticated_data), richieste_ridotte_json({forged, reduced}).value());
  const auto text = richieste_ridotte_json({reduced}).value();
  // The written form is pinned piece by piece: "address" comes first, with "aci" before "realm"
  // inside it, then "chiave_vecchia", and "v" stands at the end.
  EXPECT_TRUE(text.starts_with(R"({"morvane_rientro_v1":[{"address":{"aci":")")) << text;
  EXPECT_NE(text.find(R"(","realm":{"kind":"public"}},"chiave_vecchia":")"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(R"(,"v":1}]})")) << text;
  auto back = protocol::json::from_json<RichiesteRidotte>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->morvane_rientro_v1, std::vector<RichiestaRidotta>{reduced});

  // bruno's new device joins from the Welcome.
  auto joined = join_group_from_welcome(*bruno_again, replaced->welcome, true, kHasRecord);
  ASSERT_TRUE(joined) << joined.error().text();
  // Still three: bruno's old leaf went out in the same commit that brought the new one in.
  EXPECT_EQ(group_members(joined->handle).size(), 3u);
}

TEST_F(Rejoining, ReplacementRefusals) {
  // Being an administrator doesn't lift these checks: there must be a leaf to replace, its key
  // must be in the tree, and the package must belong to the same leaf. The last case offers
  // bruno's package for carla's place.
  EXPECT_EQ(replace_leaves(group, *anna, {}, {}).error().text(), "errore di serializzazione: nessuna foglia da sostituire");
  EXPECT_EQ(replace_leaves(group, *anna, {{Bytes(32, 7), new_key_package}}, {}).error().text(),
            "errore di serializzazione: la foglia da sostituire non e nell'albero con quella chiave");
  EXPECT_EQ(replace_leaves(group, *anna, {{carla->signer().public_key, new_key_package}}, {}).error().text(),
            "errore di serializzazione: il pacchetto non e della stessa foglia che sostituisce");
  // An administrator needs no request; the commit then carries no authenticated data.
  auto replaced = replace_leaves(group, *anna, {{bruno->signer().public_key, new_key_package}}, {});
  ASSERT_TRUE(replaced) << replaced.error().text();
  auto staged = carla_view->group.process(qv::mls::decode_mls_message(replaced->commit).value());
  ASSERT_TRUE(staged) << staged.error().text();
  EXPECT_TRUE(std::get<qv::mls::StagedCommit>(*staged).authenticated_data.empty());
}

}  // namespace
}  // namespace qv::client::gruppi::mls
