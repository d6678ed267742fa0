// What vouches for a peer's keys: a tenant's signed policy, an account's signed list of
// devices and its key chain, as served. Each is checked as served, and then signed again
// here over what was read with the keys the fixture knows, so that the rules behind the
// signatures run: policy transitions and admission, list updates and revocations, and the
// chain's acts one by one. The first byte chooses the record; for a chain, the second
// chooses whether its acts are signed again and linked to the ones before them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string_view>

#include "people.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/catena.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "round_trip.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::protocol;

// kRecords stands last so that it counts the kinds: the first input byte is taken modulo it, so 5
// chooses kChain (5 % 3 = 2). A new kind goes before it and needs its own case in the entry point,
// where the default runs check_chain; it also shifts what the saved inputs choose.
enum Record : std::uint8_t { kPolicy, kDeviceList, kChain, kRecords };
// Bits of a chain's second byte: 3 asks for both, 0 leaves the acts as read, and the higher bits
// are ignored.
constexpr std::uint8_t kSignAgain = 1;
constexpr std::uint8_t kLinkAgain = 2;
// A fixed clock, so that an input kept from a failed run gives the same result when it is run
// again.
constexpr std::uint64_t kNowMs = 1'800'000'000'000;

// The account's signing keys, by public key: what the chain's acts may be signed with.
struct Keys {
  std::map<Key32, SecretKey32> by_public;
  Key32 add(std::string_view name) {
    auto secret = fuzz::key_of(name);
    auto key = crypto::ed25519_public_from_seed(secret);
    by_public.emplace(key, secret);
    return key;
  }
  // Null for a key the fixture did not make, which is common for keys read from an input. The
  // pointer leads into the map, so it holds as long as the map keeps that entry.
  const SecretKey32* secret(const Key32& key) const {
    auto found = by_public.find(key);
    return found == by_public.end() ? nullptr : &found->second;
  }
};

// Built once and constant afterwards, so the pointers and references that secret() hands out stay
// good for the whole run.
const Keys& keys() {
  static const Keys made = [] {
    Keys k;
    for (auto name : {"account", "account 2", "reserve 1", "reserve 2", "reserve 3", "tenant"}) k.add(name);
    return k;
  }();
  return made;
}

Key32 key(std::string_view name) { return crypto::ed25519_public_from_seed(fuzz::key_of(name)); }
// The name must be one of those listed in keys(), since the result is dereferenced unchecked;
// "tablet" and "new" are used for identities only and are not in it.
const SecretKey32& secret(std::string_view name) { return *keys().secret(key(name)); }

TenantPolicy sample_policy() {
  TenantPolicy p{RealmId::tenant(fuzz::uuid_of(3)), "esempio.invalid", 2, 1000, KeyCustody::TenantManaged,
                 DataResidency::Italy, 1, CryptoSuite::Standard, 0xFF, {}};
  // Signed last, when the other fields have their values.
  p.signature = crypto::ed25519_sign(secret("tenant"), tenant_policy_transcript(p));
  return p;
}

void check_policy(std::string_view text) {
  auto policy = fuzz::check_round_trip<TenantPolicy>(text);
  if (!policy) return;
  const Key32 tenant = key("tenant");
  (void)verify_tenant_policy(*policy, tenant);
  // The transcript is taken while the old signature is still in the policy, yet the next check
  // must pass with the new one in its place: this holds only if the transcript leaves the
  // signature out.
  policy->signature = crypto::ed25519_sign(secret("tenant"), tenant_policy_transcript(*policy));
  if (!verify_tenant_policy(*policy, tenant)) std::abort();
  // The sample takes both places in turn, so that the policy read is tried as the one arriving and
  // as the one already held.
  const auto previous = sample_policy();
  (void)check_policy_transition(*policy, tenant, previous);
  (void)check_policy_transition(previous, tenant, *policy);
  // Four calls: the policy's own realm and the public one, each with version 0 and the current
  // version. No outcome is required of them, only that they return.
  for (const auto& realm : {policy->realm, RealmId::public_realm()}) {
    for (std::uint16_t version : {std::uint16_t{0}, kProtocolVersion}) (void)tenant_policy_admission(realm, *policy, version);
  }
}

const IdentityPublic& account_identity() {
  static const IdentityPublic made = identity_public_keys(fuzz::identity_of("account"));
  return made;
}

SignedDeviceList sample_device_list() {
  // One device in use and one revoked, at 3000, the very time the list is issued.
  std::vector<DeviceEntry> entries = {
      {fuzz::uuid_of(1), account_identity(), "primo", 1000, std::nullopt, 0, 3},
      {fuzz::uuid_of(2), identity_public_keys(fuzz::identity_of("tablet")), "tavoletta", 2000, 3000, 0, 0},
  };
  return sign_device_list(fuzz::address_of(9), 4, std::move(entries), 3000, secret("account"));
}

void check_device_list(std::string_view text) {
  const auto read = parse_signed_device_list(text);
  if (!read) return;
  const Key32 account = key("account");
  (void)check_device_list_update(*read, account, nullptr);
  (void)verify_device_list_with_capacita(*read, account);
  const auto list = sign_device_list(read->address, read->epoch, read->devices, read->issued_at_ms, secret("account"));
  // The account's signature stands for every entry but a revocation at 0, which it does not cover.
  const bool at_zero = std::ranges::any_of(list.devices, [](const DeviceEntry& e) { return e.revoked_at_ms == 0u; });
  // Stops on either mismatch: a list that verifies although an entry is revoked at 0, or one
  // refused although none is. An entry with no revocation does not count as 0.
  if (verify_device_list(list, account).has_value() == at_zero) std::abort();
  const auto last_seen = sample_device_list();
  (void)check_device_list_update(list, account, &last_seen);
  (void)check_device_list_update(last_seen, account, &list);
  (void)verify_device_list_with_capacita(list, account);
  (void)holder_devices(list, account);
  (void)active_devices(list);
  // The revocation below takes the first device, and front() on an empty vector is undefined.
  if (list.devices.empty()) return;
  // A revocation signed by the account is a list the account's own rules accept after this one.
  if (auto revoked = revoke_device(list, list.devices.front().id, list.issued_at_ms + 1, secret("account"))) {
    // revoke_device may refuse, and that is no failure; only a list it does return has to be
    // accepted as the successor of `list`.
    if (!check_device_list_update(*revoked, account, &list)) std::abort();
  }
  // Its id is 5, where the sample list holds 1 and 2, so there it joins as a device not yet
  // listed.
  const DeviceEntry joining{fuzz::uuid_of(5), identity_public_keys(fuzz::identity_of("new")), "nuovo", kNowMs, std::nullopt,
                            0, 0};
  (void)device_list_for_rientro(list, joining, account_identity(), kNowMs, secret("account"), {});
}

// The chain of an account armed, rotated and renewed.
std::vector<AttoCatena> sample_chain() {
  const auto address = fuzz::address_of(9);
  // The rotation changes the signing key alone: the dh half stays the account's.
  const IdentityPublic second{key("account 2"), account_identity().dh};
  std::vector<AttoCatena> acts;
  auto head = catena_partenza(address, key("account")).head;
  // Each act takes its index from the acts already made (0, 1, 2) and its link from `head`, which
  // must move to the new act's hash before the next is built. The two keys before are null where
  // the act carries no signature by them.
  const auto add = [&](SpecieAtto specie, const IdentityPublic& chiave, std::uint64_t at, const SecretKey32* key_before,
                       const SecretKey32* reserve_before, const SecretKey32& act_key, const SecretKey32& reserve) {
    acts.push_back(make_chain_act(address, acts.size(), head, specie, chiave, at, key_before, reserve_before, act_key,
                                  reserve));
    head = catena_act_hash(acts.back());
  };
  add(SpecieAtto::Armamento, account_identity(), 1000, nullptr, nullptr, secret("account"), secret("reserve 1"));
  // The one act signed by four keys: the outgoing key and reserve, then the incoming ones.
  add(SpecieAtto::Rotazione, second, 2000, &secret("account"), &secret("reserve 1"), secret("account 2"),
      secret("reserve 2"));
  // The key stays "account 2" while the reserve goes from 2 to 3, with no signature by reserve 2.
  add(SpecieAtto::RinnovoSenzaFoglio, second, 3000, nullptr, nullptr, secret("account 2"), secret("reserve 3"));
  return acts;
}

constexpr std::uint8_t kRoleKeyBefore = 1;
constexpr std::uint8_t kRoleReserveBefore = 2;
constexpr std::uint8_t kRoleKey = 3;
constexpr std::uint8_t kRoleReserve = 4;

// A signer whose secret the fixture lacks leaves the signature as it was read.
void sign_role(Sig64& signature, const Key32& signer, std::uint8_t role, ByteView body) {
  if (const auto* s = keys().secret(signer)) signature = crypto::ed25519_sign(*s, catena_firma_transcript(role, body));
}

// Each act signed by the keys the one before it left in force, where the fixture knows them.
void sign_and_link(std::vector<AttoCatena>& acts, const IdentityAddress& address, std::uint8_t how) {
  Key32 key_before = key("account");
  // Nothing is in reserve before the first act, so a signature by an earlier reserve found there
  // stays as read.
  std::optional<Key32> reserve_before;
  Digest32 head = catena_partenza(address, key_before).head;
  for (auto& act : acts) {
    // The order matters: the link is written before the body is taken, and the hash after the
    // signatures, so that each is computed from the act's final fields.
    if (how & kLinkAgain) act.precedente = to_hex(head);
    if (how & kSignAgain) {
      const Bytes body = catena_act_body(act);
      // Optional signatures are replaced where present and never added, so an act that lacks one
      // still reaches the rules without it.
      if (act.firma_chiave_prima) sign_role(*act.firma_chiave_prima, key_before, kRoleKeyBefore, body);
      if (act.firma_riserva_prima && reserve_before) sign_role(*act.firma_riserva_prima, *reserve_before, kRoleReserveBefore, body);
      sign_role(act.firma_chiave, act.chiave.verifying, kRoleKey, body);
      sign_role(act.firma_riserva, act.riserva, kRoleReserve, body);
    }
    key_before = act.chiave.verifying;
    reserve_before = act.riserva;
    head = catena_act_hash(act);
  }
}

void check_chain(std::string_view text) {
  if (text.empty()) return;
  const auto how = static_cast<std::uint8_t>(text.front());
  auto acts = fuzz::check_round_trip<std::vector<AttoCatena>>(text.substr(1));
  if (!acts) return;
  const auto address = fuzz::address_of(9);
  sign_and_link(*acts, address, how);
  auto state = catena_partenza(address, key("account"));
  // One entry for the start and one for each accepted act, repeated keys included: three accepted
  // acts give four entries.
  std::vector<Key32> history{state.current_key};
  for (const auto& act : *acts) {
    const auto before = state;
    if (!apply_chain_act(state, act, kNowMs)) {
      // A refused act must leave the state exactly as it was. The later acts build on it, so the
      // walk ends here.
      if (!(state == before)) std::abort();
      break;
    }
    history.push_back(state.current_key);
  }
  (void)verify_account_chain(address, key("account"), *acts, kNowMs);
  (void)check_chain_against_registry(address, history, *acts, kNowMs);
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto chain = sample_chain();
  const auto chain_json = json::to_json(chain);
  // Assembled by hand because a chain has two bytes before its JSON: the record, then the flags,
  // here 3.
  Bytes signed_again{kChain, kSignAgain | kLinkAgain};
  signed_again.insert(signed_again.end(), chain_json.begin(), chain_json.end());
  auto previous = sample_policy();
  // Changed after signing, so the seed carries the signature made over the first values until
  // check_policy signs it anew.
  previous.epoch = 3;
  previous.capabilities = 0x0F;
  return {
      seed_with(kPolicy, as_bytes(json::to_json(sample_policy()))),
      seed_with(kPolicy, as_bytes(json::to_json(previous))),
      seed_with(kDeviceList, as_bytes(json::to_json(sample_device_list()))),
      seed_with(kChain, as_bytes(std::string(1, '\0') + chain_json)),
      signed_again,
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % kRecords) {
    case kPolicy: check_policy(text); break;
    case kDeviceList: check_device_list(text); break;
    default: check_chain(text); break;
  }
  return 0;
}
