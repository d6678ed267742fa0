/*
 * Exercises the life of a signed device list: the bytes that get signed, verification, acceptance
 * of an update, revocation, capability masks and rejoining with a new device. Small builders make
 * deterministic keys, ids and entries, and base_list supplies a genuine list at epoch 3 that most
 * scenarios start from. Changes made through the library produce a new list with the next epoch
 * and a new signature, while changes made straight to a field keep the old signature and show what
 * it covers. The expected error texts are compared in full, so rewording one in the library breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "test_keys.hpp"

namespace qv::protocol {
namespace {

using test::TestKey;

// The numbers select fixed test keys. kAccount signs the lists, kNewKey plays the account key
// after a rotation, and the others belong to devices.
const TestKey kAccount(1);
const TestKey kPhone(2);
const TestKey kLaptop(3);
const TestKey kNewKey(4);
const TestKey kStranger(5);

IdentityAddress address() { return {RealmId::public_realm(), *Uuid::parse("00000000-0000-4000-8000-000000000001")}; }

// Repeats n in each byte of the id, so different values of n give ids that cannot collide.
Uuid id(std::uint8_t n) {
  Uuid out;
  out.bytes.fill(n);
  return out;
}

// Builds an active entry with specie 0 and capacita 0, the values that add nothing to the signed
// bytes or to the masks. Tests set other values afterwards, before signing.
DeviceEntry entry(const Uuid& device, const TestKey& key, std::string name, std::uint64_t added = 10) {
  return {device, key.identity(), std::move(name), added, std::nullopt, 0, 0};
}

// The first entry uses the account key as its device key, which makes it the holder that a rejoin
// has to revoke. The second is an ordinary device that a rejoin leaves alone.
SignedDeviceList base_list() {
  return sign_device_list(address(), 3, {entry(id(1), kAccount, "principale"), entry(id(2), kPhone, "telefono")}, 100,
                          kAccount.seed);
}

// Turns success into an empty string, so one table can hold accepted and refused cases and compare
// both in the same way.
std::string failure(const std::expected<void, ProtocolError>& r) { return r ? "" : r.error().text(); }

// Each part after its 8-byte big-endian length, as the signed bytes hold it.
Bytes framed(std::initializer_list<ByteView> parts) {
  ByteWriter w;
  for (auto p : parts) w.framed(p);
  return w.finish();
}

Bytes be64(std::uint64_t v) {
  ByteWriter w;
  w.u64_be(v);
  return w.finish();
}

TEST(DeviceListTranscript, EmptyListAndEntryShapes) {
  const std::string text = address_to_text(address());
  // With no entries the signed bytes are the label, the address, the epoch, the issue time and a
  // count of 0, in that order. The epoch comes before the time although the function takes the
  // time last.
  EXPECT_EQ(device_list_transcript(address(), 7, {}, 9),
            framed({as_bytes("morvane/v1/device-list"), as_bytes(text), be64(7), be64(9), be64(0)}));

  DeviceEntry plain = entry(id(1), kPhone, "x", 5);
  // The two public keys are joined into a single framed part, verifying key first, and are not
  // framed one by one.
  const Bytes identity = [&] {
    Bytes b(plain.identity.verifying.begin(), plain.identity.verifying.end());
    b.insert(b.end(), plain.identity.dh.begin(), plain.identity.dh.end());
    return b;
  }();
  const Bytes head = framed({as_bytes("morvane/v1/device-list"), as_bytes(text), be64(7), be64(9), be64(1)});
  Bytes expected = head;
  // An entry adds five parts: id, identity, name, time added and time revoked. An active entry
  // writes 0 for the last one.
  const Bytes five = framed({plain.id.bytes, identity, as_bytes("x"), be64(5), be64(0)});
  expected.insert(expected.end(), five.begin(), five.end());
  EXPECT_EQ(device_list_transcript(address(), 7, std::vector{plain}, 9), expected);

  DeviceEntry kind3 = plain;
  kind3.specie = 3;
  Bytes with_kind = expected;
  // A specie other than 0 adds a sixth part, here the length 1 in eight bytes followed by the
  // value 3. With specie 0 the part is left out, so such entries keep the shorter form.
  for (int b : {0, 0, 0, 0, 0, 0, 0, 1, 3}) with_kind.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(device_list_transcript(address(), 7, std::vector{kind3}, 9), with_kind);

  DeviceEntry revoked_at_zero = plain;
  revoked_at_zero.revoked_at_ms = 0;
  // Revoked at 0 and not revoked give identical bytes, so the signature cannot tell them apart and
  // verify_device_list has to refuse a zero time by a separate check.
  EXPECT_EQ(device_list_transcript(address(), 7, std::vector{revoked_at_zero}, 9), expected);

  // Hex 16 is 22, the length of the label "morvane/v1/device-list". This pins the prefix as eight
  // bytes, big-endian, without going through the framed helper.
  EXPECT_EQ(to_hex(ByteView(expected).first(8)), "0000000000000016");
}

TEST(DeviceListTranscript, CapabilityTranscriptLayout) {
  DeviceEntry e = entry(id(1), kPhone, "x");
  e.capacita = 0x21;
  Sig64 sig;
  sig.fill(0x5c);
  const std::string text = address_to_text(address());
  // The list's own signature is one of the signed parts, which ties the masks to that one list:
  // they cannot be moved to another list with the same devices. Here 2 is the epoch, 4 the issue
  // time and 1 the entry count, followed by an id and a mask for the entry.
  EXPECT_EQ(capacita_transcript(address(), 2, std::vector{e}, 4, sig),
            framed({as_bytes("qv-capacita-dispositivi-v1"), sig, as_bytes(text), be64(2), be64(4), be64(1), e.id.bytes,
                    be64(0x21)}));
}

TEST(DeviceListSignature, VerifiesAndRefuses) {
  const SignedDeviceList list = base_list();
  EXPECT_TRUE(verify_device_list(list, kAccount.key));
  // A wrong key and an altered name give the same text, so a caller cannot learn from it which of
  // the two happened.
  const char* bad = "elenco dei dispositivi non attendibile: firma non valida";
  EXPECT_EQ(failure(verify_device_list(list, kPhone.key)), bad);
  Key32 not_a_point{};
  not_a_point[0] = 1;
  EXPECT_EQ(failure(verify_device_list(list, not_a_point)), bad);
  SignedDeviceList renamed = list;
  renamed.devices[1].name = "altro";
  EXPECT_EQ(failure(verify_device_list(renamed, kAccount.key)), bad);
  SignedDeviceList recapped = list;
  recapped.devices[1].capacita = 7;
  // The mask is outside the main signature, so changing it leaves the list valid. Masks have their
  // own signature, tested further down.
  EXPECT_TRUE(verify_device_list(recapped, kAccount.key));
}

// A revocation at 0 signs the same bytes as an active entry: a service could add one to a
// genuine list without touching its signature.
TEST(DeviceListSignature, RevocationAtZeroIsRefused) {
  const SignedDeviceList genuine = base_list();
  // Goes through JSON because revoke_device refuses time 0. The search runs from the end, so it is
  // the last entry, the telephone, that gets marked.
  auto revoked_at_zero = [&] {
    std::string text = signed_device_list_to_json(genuine);
    const std::string_view active = R"("revoked_at_ms":null)";
    text.replace(text.rfind(active), active.size(), R"("revoked_at_ms":0)");
    return *parse_signed_device_list(text);
  };
  struct Case {
    const char* name;
    SignedDeviceList list;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"genuine", genuine, ""},
      {"one entry marked revoked at 0", revoked_at_zero(),
       "elenco dei dispositivi non attendibile: revoca all'istante zero: la firma non la copre"},
      {"revoked by the account", *revoke_device(genuine, id(2), 1, kAccount.seed), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(verify_device_list(c.list, kAccount.key)), c.text) << c.name;
    EXPECT_EQ(failure(check_device_list_update(c.list, kAccount.key, &genuine)), c.text) << c.name;
  }
  // Confirms the premise of the case above: the parsed list really holds a revocation at 0, and
  // its signature is still the genuine one.
  ASSERT_EQ(revoked_at_zero().devices[1].revoked_at_ms, 0u);
  EXPECT_EQ(revoked_at_zero().signature, genuine.signature);
}

TEST(DeviceListUpdate, Rules) {
  const SignedDeviceList last = base_list();
  const SignedDeviceList revoked = *revoke_device(last, id(2), 200, kAccount.seed);
  // The same list as after the revocation but with the device active again. It is signed properly
  // below, so only the comparison with the last list seen can refuse it.
  std::vector<DeviceEntry> back = revoked.devices;
  back[1].revoked_at_ms.reset();
  struct Case {
    const char* name;
    SignedDeviceList fetched;
    std::optional<SignedDeviceList> last_seen;
    const char* text;
  };
  SignedDeviceList forged = last;
  // The epoch changes without a new signature, so the old signature no longer fits.
  forged.epoch = 4;
  // The signature must hold even when no earlier list is known. With one, the epoch may not go
  // down, and the same epoch is accepted only for the same list: changing the issue time from 100
  // to 101 at epoch 3 is refused. A revoked device may not become active again even at epoch 900,
  // but its revocation time may change from 200 to 999, since it stays revoked.
  const std::vector<Case> cases = {
      {"first list", last, std::nullopt, ""},
      {"bad signature without last", forged, std::nullopt, "elenco dei dispositivi non attendibile: firma non valida"},
      {"same list again", last, last, ""},
      {"newer list", revoked, last, ""},
      {"older epoch", last, revoked,
       "elenco dei dispositivi non attendibile: epoca precedente all'ultima vista: elenco riportato indietro"},
      {"same epoch re-signed", sign_device_list(address(), 3, last.devices, 101, kAccount.seed), last,
       "elenco dei dispositivi non attendibile: due elenchi diversi con la stessa epoca"},
      {"revoked device back", sign_device_list(address(), 900, back, 300, kAccount.seed), revoked,
       "elenco dei dispositivi non attendibile: un dispositivo revocato risulta di nuovo attivo"},
      {"revocation time changed", sign_device_list(address(), 5, [&] {
         auto d = revoked.devices;
         d[1].revoked_at_ms = 999;
         return d;
       }(), 300, kAccount.seed), revoked, ""},
  };
  for (const auto& c : cases) {
    // A null pointer stands for a first fetch, when there is no earlier list to compare with.
    EXPECT_EQ(failure(check_device_list_update(c.fetched, kAccount.key, c.last_seen ? &*c.last_seen : nullptr)), c.text)
        << c.name;
  }
}

// A revocation yields a new list signed at the next epoch, with the given time as its issue time.
// Revoking the same device again still raises the epoch, from 4 to 5, but keeps the first
// revocation time of 200 instead of writing 300.
TEST(DeviceListRevoke, NewEpochAndKeptRevocationTime) {
  const SignedDeviceList list = base_list();
  auto once = revoke_device(list, id(2), 200, kAccount.seed);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->epoch, 4u);
  EXPECT_EQ(once->issued_at_ms, 200u);
  EXPECT_EQ(once->devices[1].revoked_at_ms, 200u);
  EXPECT_FALSE(once->devices[0].revoked_at_ms);
  EXPECT_TRUE(verify_device_list(*once, kAccount.key));

  auto twice = revoke_device(*once, id(2), 300, kAccount.seed);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->epoch, 5u);
  EXPECT_EQ(twice->devices[1].revoked_at_ms, 200u);

  auto unknown = revoke_device(list, id(9), 200, kAccount.seed);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "dispositivo sconosciuto");

  const char* at_zero = "elenco dei dispositivi non attendibile: revoca all'istante zero: la firma non la copre";
  auto zero = revoke_device(list, id(2), 0, kAccount.seed);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), at_zero);
  // Time 0 is refused only where it would be written into an entry. This device already carries
  // 200, so the call succeeds.
  EXPECT_TRUE(revoke_device(*once, id(2), 0, kAccount.seed)) << "nothing new is revoked at 0";
}

TEST(DeviceListCapabilities, MasksReadOnlyUnderAValidSecondSignature) {
  DeviceEntry phone = entry(id(2), kPhone, "telefono");
  phone.capacita = 0b1011;
  // The watch has a mask but also a specie other than 0, and the next entry has a mask but is
  // revoked. Both must come out as 0 although the second signature covers them.
  DeviceEntry watch = entry(id(3), kLaptop, "orologio");
  watch.capacita = 0b1;
  watch.specie = 1;
  DeviceEntry gone = entry(id(4), kStranger, "vecchio");
  gone.capacita = 0b11;
  gone.revoked_at_ms = 50;
  const SignedDeviceList list = sign_device_list(address(), 1, {entry(id(1), kAccount, "a"), phone, watch, gone}, 100, kAccount.seed);
  ASSERT_TRUE(list.firma_capacita);
  using Masks = std::vector<std::pair<Uuid, std::uint64_t>>;
  // The result lists each device in list order, including those whose mask counts as 0, so callers
  // need not handle missing ids.
  const Masks trusted = {{id(1), 0}, {id(2), 0b1011}, {id(3), 0}, {id(4), 0}};
  const Masks zero = {{id(1), 0}, {id(2), 0}, {id(3), 0}, {id(4), 0}};
  EXPECT_EQ(verify_device_list_with_capacita(list, kAccount.key), trusted);

  SignedDeviceList changed = list;
  // Setting one more bit breaks only the second signature. The list itself stays valid, and the
  // masks of all devices fall to 0, not just the altered one.
  changed.devices[1].capacita = 0b1111;
  EXPECT_TRUE(verify_device_list(changed, kAccount.key));
  EXPECT_EQ(verify_device_list_with_capacita(changed, kAccount.key), zero);

  SignedDeviceList unsigned_caps = list;
  unsigned_caps.firma_capacita.reset();
  EXPECT_EQ(verify_device_list_with_capacita(unsigned_caps, kAccount.key), zero);
  // A wrong account key also gives zeros and not an error, so this result alone does not show
  // whether the list verified.
  EXPECT_EQ(verify_device_list_with_capacita(list, kPhone.key), zero);

  // A list whose masks are all 0 gets no second signature when it is signed.
  EXPECT_FALSE(base_list().firma_capacita);
}

TEST(DeviceListRientro, RejoinIdIsVersion8) {
  for (std::uint8_t n = 0; n < 32; ++n) {
    const std::string text = rejoin_device_id(TestKey(n).key, kPhone.identity(n)).text();
    // In the text form of a UUID, index 14 is the version digit and index 19 holds the variant,
    // whose top bits 10 allow only 8, 9, a or b. Trying 32 inputs makes a match by luck very
    // unlikely.
    EXPECT_EQ(text[14], '8') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
  }
  // The id depends on the account key as well as on the device, so one device gets a different id
  // after a key rotation.
  EXPECT_NE(rejoin_device_id(kAccount.key, kPhone.identity()), rejoin_device_id(kNewKey.key, kPhone.identity()));
}

TEST(DeviceListRientro, BuildsAListThatRevokesTheHolders) {
  const IdentityPublic account = kAccount.identity();
  // This id is derived from the account key, which marks the entry as a holder from an earlier
  // rejoin. It must be revoked without being named by the caller.
  DeviceEntry earlier = entry(rejoin_device_id(kAccount.key, kLaptop.identity()), kLaptop, "rientro precedente");
  const SignedDeviceList current = sign_device_list(
      address(), 3, {entry(id(1), kAccount, "principale"), entry(id(2), kPhone, "telefono"), earlier,
                     entry(id(5), kStranger, "tablet")},
      100, kAccount.seed);
  const IdentityPublic fresh = TestKey(6).identity();
  const DeviceEntry newcomer{rejoin_device_id(kAccount.key, fresh), fresh, "nuovo", 500, std::nullopt, 0, 0};
  const Uuid also[] = {id(5)};
  // Revokes the entry with the account key, the one with a derived id and the one named in also.
  // The telephone is none of these and stays active. The newcomer goes at the end, so existing
  // entries keep their positions.
  auto next = device_list_for_rientro(current, newcomer, account, 500, kAccount.seed, also);
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_EQ(next->epoch, 4u);
  EXPECT_EQ(next->issued_at_ms, 500u);
  ASSERT_EQ(next->devices.size(), 5u);
  EXPECT_EQ(next->devices[0].revoked_at_ms, 500u);
  EXPECT_FALSE(next->devices[1].revoked_at_ms);
  EXPECT_EQ(next->devices[2].revoked_at_ms, 500u);
  EXPECT_EQ(next->devices[3].revoked_at_ms, 500u);
  EXPECT_EQ(next->devices[4], newcomer);
  EXPECT_TRUE(check_device_list_update(*next, kAccount.key, &current));

  const auto holders = holder_devices(*next, kAccount.key);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].get().id, newcomer.id);
  EXPECT_TRUE(device_list_has_device(*next, fresh));
  EXPECT_TRUE(device_list_has_device(*next, kPhone.identity()));
  // The account identity still counts as present although its own entry is now revoked, while the
  // revoked tablet does not. device_list_entry_active looks at the entry itself and says no for
  // the account, so the two functions are not interchangeable.
  EXPECT_TRUE(device_list_has_device(*next, account));
  EXPECT_FALSE(device_list_has_device(*next, kStranger.identity()));
  EXPECT_FALSE(device_list_has_device(*next, TestKey(7).identity()));
  EXPECT_TRUE(device_list_entry_active(*next, kPhone.identity()));
  EXPECT_FALSE(device_list_entry_active(*next, kAccount.identity()));
  EXPECT_FALSE(device_list_entry_active(*next, kPhone.identity(0x01)));
  EXPECT_EQ(active_devices(*next).size(), 2u);
}

TEST(DeviceListRientro, RefusesEntriesThatAreNotAFreshHolder) {
  const IdentityPublic account = kAccount.identity();
  const SignedDeviceList current = base_list();
  const IdentityPublic fresh = TestKey(6).identity();
  const DeviceEntry good{rejoin_device_id(kAccount.key, fresh), fresh, "nuovo", 500, std::nullopt, 0, 0};
  struct Case {
    const char* name;
    std::function<void(DeviceEntry&, SignedDeviceList&)> change;
  };
  const Case cases[] = {
      {"id not derived", [](DeviceEntry& e, SignedDeviceList&) { e.id = id(7); }},
      {"account key as verifying key",
       [&](DeviceEntry& e, SignedDeviceList&) {
         e.identity = account;
         // The id is derived again for the changed identity, so the id rule is met and only the
         // rule on the account key can refuse the entry.
         e.id = rejoin_device_id(kAccount.key, account);
       }},
      {"carries a revocation", [](DeviceEntry& e, SignedDeviceList&) { e.revoked_at_ms = 1; }},
      {"id already listed", [&](DeviceEntry& e, SignedDeviceList& l) { l.devices.push_back(e); }},
  };
  for (const auto& c : cases) {
    DeviceEntry e = good;
    SignedDeviceList l = current;
    c.change(e, l);
    auto r = device_list_for_rientro(l, e, account, 500, kAccount.seed, {});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(),
              "elenco dei dispositivi non attendibile: il dispositivo del rientro non ha la forma di un titolare nuovo")
        << c.name;
  }
  // The unchanged entry is accepted, which shows that the refusals above come from the change in
  // each case.
  EXPECT_TRUE(device_list_for_rientro(current, good, account, 500, kAccount.seed, {}));
  // At 0 the account key's entry would be revoked at 0.
  auto at_zero = device_list_for_rientro(current, good, account, 0, kAccount.seed, {});
  ASSERT_FALSE(at_zero);
  EXPECT_EQ(at_zero.error().text(),
            "elenco dei dispositivi non attendibile: revoca all'istante zero: la firma non la copre");
}

TEST(DeviceListRientro, RotatedKeySignsAndRevokesTheOldHolders) {
  const IdentityPublic old_account = kAccount.identity();
  const SignedDeviceList current = base_list();
  const IdentityPublic fresh = TestKey(6).identity();
  const DeviceEntry newcomer{rejoin_device_id(kNewKey.key, fresh), fresh, "nuovo", 500, std::nullopt, 0, 0};
  // After a rotation two keys are in play: the old account identity finds the holders to revoke,
  // and the new seed signs. Only the new key verifies the result.
  auto next = device_list_for_rientro_rotated(current, newcomer, old_account, kNewKey.seed, 500, {});
  ASSERT_TRUE(next) << next.error().text();
  EXPECT_TRUE(verify_device_list(*next, kNewKey.key));
  EXPECT_FALSE(verify_device_list(*next, kAccount.key));
  EXPECT_EQ(next->devices[0].revoked_at_ms, 500u);
  EXPECT_FALSE(next->devices[1].revoked_at_ms);
  EXPECT_EQ(holder_devices(*next, kNewKey.key).size(), 1u);

  const char* text = "elenco dei dispositivi non attendibile: il dispositivo del rientro non ha la forma di un titolare nuovo";
  // An id derived from the old key is refused, since the new list is tied to the new key.
  const DeviceEntry old_derived{rejoin_device_id(kAccount.key, fresh), fresh, "nuovo", 500, std::nullopt, 0, 0};
  EXPECT_EQ(device_list_for_rientro_rotated(current, old_derived, old_account, kNewKey.seed, 500, {}).error().text(), text);
  // Here the id is derived correctly, so the refusal comes from the key. Neither the old account
  // key nor, in the next case, the new one may serve as the key of the device.
  const DeviceEntry old_key{rejoin_device_id(kNewKey.key, old_account), old_account, "x", 500, std::nullopt, 0, 0};
  EXPECT_EQ(device_list_for_rientro_rotated(current, old_key, old_account, kNewKey.seed, 500, {}).error().text(), text);
  const IdentityPublic new_identity = kNewKey.identity();
  const DeviceEntry new_key{rejoin_device_id(kNewKey.key, new_identity), new_identity, "x", 500, std::nullopt, 0, 0};
  EXPECT_EQ(device_list_for_rientro_rotated(current, new_key, old_account, kNewKey.seed, 500, {}).error().text(), text);
}

}  // namespace
}  // namespace qv::protocol
