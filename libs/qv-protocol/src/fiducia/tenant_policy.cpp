/*
 * Decides whether a tenant's signed policy may be accepted, may replace an earlier one, and can be
 * honoured by this client. The signature and the admission digest both rest on one transcript of
 * the policy's fields. A replacement is verified first and then compared with its predecessor,
 * while admission compares the policy with the session's realm and the client's abilities.
 */
#include "qv/protocol/fiducia/tenant_policy.hpp"

#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"
#include "comune/transcript_writer.hpp"

namespace qv::protocol {
namespace {

// The capability bit for text bodies; a policy without it is not admitted.
constexpr std::uint64_t kTextBody = 1;

// These spellings enter the signed transcript, so changing one makes existing signatures over that
// value fail.
std::string_view residency_name(DataResidency r) {
  switch (r) {
    case DataResidency::Eu: return "Eu";
    case DataResidency::Italy: return "Italy";
    case DataResidency::TenantOwned: return "TenantOwned";
  }
  // Reached only by a value outside the enumerators, which then yields an empty name.
  return {};
}

std::string_view suite_name(CryptoSuite s) {
  switch (s) {
    case CryptoSuite::Standard: return "Standard";
    case CryptoSuite::Fips: return "Fips";
    case CryptoSuite::National: return "National";
  }
  return {};
}

}  // namespace

// Field order, widths and names are all part of what is signed: any change here invalidates
// signatures already issued. The signature itself is left out, since it is made over these bytes.
Bytes tenant_policy_transcript(const TenantPolicy& policy) {
  FramedTranscript t("morvane/v1/tenant-policy");
  ByteWriter floor;
  floor.u16_be(policy.protocol_version_floor);
  t.text(realm_text(policy.realm)).text(policy.domain).u64(policy.epoch).u64(policy.issued_at_ms);
  t.u8(static_cast<std::uint8_t>(policy.key_custody)).text(residency_name(policy.data_residency));
  t.part(floor.view()).text(suite_name(policy.crypto_suite)).u64(policy.capabilities);
  return t.finish();
}

std::expected<void, ProtocolError> verify_tenant_policy(const TenantPolicy& policy, const Key32& tenant_key) {
  if (!crypto::verify_signature(tenant_key, tenant_policy_transcript(policy), policy.signature)) {
    return std::unexpected(ProtocolError::untrusted_policy("firma non valida"));
  }
  return {};
}

std::expected<void, ProtocolError> check_policy_transition(const TenantPolicy& next, const Key32& tenant_key,
                                                           const TenantPolicy& previous) {
  if (auto verified = verify_tenant_policy(next, tenant_key); !verified) return verified;
  if (next.realm != previous.realm) {
    return std::unexpected(ProtocolError::inconsistent_policy("il documento e di un altro realm"));
  }
  if (next.domain != previous.domain) {
    return std::unexpected(ProtocolError::inconsistent_policy("il dominio di policy e immutabile"));
  }
  // Equal epochs are refused too: after epoch 7 only 8 or more passes, so the same document cannot
  // be taken twice.
  if (next.epoch <= previous.epoch) {
    return std::unexpected(
        ProtocolError::untrusted_policy("epoca non avanzata: documento riproposto o riportato indietro"));
  }
  if (next.data_residency != previous.data_residency) {
    return std::unexpected(ProtocolError::inconsistent_policy(
        "la residenza dei dati e immutabile: cambiarla e una migrazione, non una policy"));
  }
  // Compares the enumerators by value, so their declared order is the scale of custody: a move may
  // stay level or go up, never down.
  if (next.key_custody < previous.key_custody) {
    return std::unexpected(ProtocolError::policy_widens("la custodia delle chiavi tornerebbe al gestore"));
  }
  if (next.protocol_version_floor < previous.protocol_version_floor) {
    return std::unexpected(ProtocolError::policy_widens("il minimo di versione di protocollo si abbasserebbe"));
  }
  // Keeps the bits that are new: from 0b0011 to 0b0101 leaves 0b0100, a refusal, while 0b0011 to
  // 0b0001 leaves zero and passes. Capabilities can thus only be given up.
  if ((next.capabilities & ~previous.capabilities) != 0) {
    return std::unexpected(ProtocolError::policy_widens("la policy accenderebbe capacita che prima erano spente"));
  }
  return {};
}

// Takes no key and checks no signature; that belongs to verify_tenant_policy.
std::expected<PolicyAdmission, ProtocolError> tenant_policy_admission(const RealmId& session_realm,
                                                                      const TenantPolicy& policy,
                                                                      std::uint16_t client_version) {
  if (policy.realm != session_realm) {
    return std::unexpected(ProtocolError::inconsistent_policy("il documento di policy e di un altro realm"));
  }
  if (policy.crypto_suite != CryptoSuite::Standard) {
    return std::unexpected(ProtocolError::unsupported_policy(
        "la suite crittografica richiesta dal tenant non e implementata da questa versione"));
  }
  if (client_version < policy.protocol_version_floor) {
    return std::unexpected(
        ProtocolError::unsupported_policy("questa versione del client e sotto il minimo imposto dal tenant"));
  }
  if ((policy.capabilities & kTextBody) == 0) {
    return std::unexpected(ProtocolError::unsupported_policy("il tetto di capacita non ammette il corpo di testo"));
  }
  constexpr std::string_view kDigestLabel = "morvane/v1/policy-digest";
  // The digest covers the signature as well as the fields, so the same policy signed with
  // different signature bytes gets another digest.
  const Digest32 digest =
      crypto::sha256_of_parts({as_bytes(kDigestLabel), tenant_policy_transcript(policy), policy.signature});
  return PolicyAdmission{{policy.domain, policy.epoch, digest}, policy.capabilities};
}

}  // namespace qv::protocol
