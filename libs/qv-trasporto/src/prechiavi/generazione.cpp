/*
 * Generates a device's prekeys, puts the secret halves in the store and returns the public halves.
 * One-time keys are made in a step that touches no store and saved in another, so the two can be
 * run apart; make_one_time_prekeys joins them. make_prekey_set builds the whole set: a signed key,
 * a last-resort KEM key and a one-time batch.
 */
#include "qv/trasporto/prechiavi/generazione.hpp"

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::trasporto {

namespace {

using store::PrekeyKind;

constexpr std::uint32_t kIdDellaFirmata = 1;

// RFC 7748 clamping of an X25519 secret.
SecretKey32 segreto_x25519(RandomSource& random) {
  SecretKey32 out;
  random.fill(out.mut());
  // Clearing the three low bits makes the scalar a multiple of 8. In the last byte the top bit is
  // cleared and the next one set, so 0xFF becomes 0x7F and 0x00 becomes 0x40.
  out.data()[0] &= 248;
  out.data()[31] &= 127;
  out.data()[31] |= 64;
  return out;
}

}  // namespace

// The four vectors run in parallel: position k in each belongs to id first_id + k, and
// store_one_time_prekeys relies on that. With first_id 100 and count 3 the ids are 100, 101 and
// 102, each shared by one X25519 key and one KEM key.
MadeOneTimeBatch generate_one_time_prekeys(const protocol::IdentityAddress& address, const Uuid& device,
                                           const SecretKey32& signing_key, std::uint32_t first_id, std::uint32_t count,
                                           RandomSource& random) {
  MadeOneTimeBatch out;
  out.batch.one_time_prekeys.reserve(count);
  out.batch.kem_one_time.reserve(count);
  out.one_time_secrets.reserve(count);
  out.kem_secrets.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint32_t id = first_id + k;
    SecretKey32 segreto = segreto_x25519(random);
    auto kem = protocol::make_kem_prekey(random, id, address, device, signing_key);
    kem.prekey.last_resort = false;
    // The public key is computed before the secret is moved into its vector below.
    out.batch.one_time_prekeys.push_back({id, crypto::x25519_public(segreto)});
    out.batch.kem_one_time.push_back(std::move(kem.prekey));
    out.one_time_secrets.push_back(std::move(segreto));
    out.kem_secrets.push_back(std::move(kem.secret));
  }
  return out;
}

store::Result<OneTimeBatch> store_one_time_prekeys(store::Store& store, MadeOneTimeBatch made) {
  for (std::size_t i = 0; i < made.one_time_secrets.size(); ++i) {
    const std::uint32_t id = made.batch.one_time_prekeys[i].id;
    // Both secrets go under the same id, and the kind tells them apart.
    QV_TRY_VOID(store::prekey_secret_put(store, PrekeyKind::OneTime, id, made.one_time_secrets[i].view()));
    QV_TRY_VOID(store::prekey_secret_put(store, PrekeyKind::Kem, id, made.kem_secrets[i].view()));
  }
  // The batch is a member of made, so it would be copied without the explicit move.
  return std::move(made.batch);
}

store::Result<OneTimeBatch> make_one_time_prekeys(store::Store& store, const protocol::IdentityAddress& address,
                                                  const Uuid& device, const SecretKey32& signing_key,
                                                  std::uint32_t first_id, std::uint32_t count, RandomSource& random) {
  return store_one_time_prekeys(store, generate_one_time_prekeys(address, device, signing_key, first_id, count, random));
}

store::Result<PrekeySet> make_prekey_set(store::Store& store, const protocol::IdentityAddress& address,
                                         const Uuid& device, const SecretKey32& signing_key, std::uint32_t count,
                                         std::uint64_t now_ms, RandomSource& random) {
  auto firmata = protocol::make_signed_prekey(random, kIdDellaFirmata, address, device, signing_key);
  QV_TRY_VOID(store::prekey_secret_put(store, PrekeyKind::Signed, firmata.prekey.id, firmata.secret.view()));

  // The reserve key is stored under the same kind as the one-time KEM keys, so its id must stay
  // outside the range handed out for those. Recording that id separately lets it be told from
  // them.
  auto riserva = protocol::make_kem_prekey(random, store::kLastResortIniziale, address, device, signing_key);
  QV_TRY_VOID(store::prekey_secret_put(store, PrekeyKind::Kem, store::kLastResortIniziale, riserva.secret.view()));
  QV_TRY_VOID(store::id_last_resort_put(store, store::kLastResortIniziale));

  const Bytes uno{'1'};
  QV_TRY_VOID(store::meta_put(store, "corredo_rifatto_24_settembre", uno));
  QV_TRY_VOID(store::meta_put(store, "accesso_ripubblicato_25_settembre", uno));
  ByteWriter quando;
  // Eight bytes, most significant first: 1000 ms ends in 03 E8.
  quando.u64_be(now_ms);
  QV_TRY_VOID(store::meta_put(store, "prekey_rinnovate", quando.view()));

  // The ids are allocated before any key is made, because each KEM key is built with its id.
  QV_TRY(const std::uint32_t primo, store::prekey_ids_allocate(store, count));
  QV_TRY(auto batch, make_one_time_prekeys(store, address, device, signing_key, primo, count, random));
  return PrekeySet{std::move(firmata.prekey), std::move(riserva.prekey), std::move(batch.one_time_prekeys),
                   std::move(batch.kem_one_time)};
}

}  // namespace qv::trasporto
