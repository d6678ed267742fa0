/*
 * Makes, stores, lists and deletes this device's KeyPackages. Each new one goes through
 * make_and_store, and its reference is then listed as hex text in one of the participant's two
 * lists, or in neither for new_key_package. Both lists run from oldest to newest, which retiring
 * and trimming rely on. A fallback is entered as unpublished, and mark_newest_fallback_published
 * is to be called once its message has gone out; until then, fallback_key_package_message offers
 * the same one again while it is young enough and still stored.
 */
#include "gruppi/mls/pacchetti.hpp"

#include <algorithm>
#include <vector>

#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/framing.hpp"
#include "qv/mls/key_package.hpp"
#include "qv/mls/mls_group.hpp"
#include "qv/mls/tls.hpp"

namespace qv::client::gruppi::mls {
namespace {

struct Made {
  qv::mls::KeyPackage key_package;
  Digest32 reference;
};

std::expected<Made, GroupLayerError> make_and_store(Participant& participant, bool last_resort) {
  QV_TRY(const auto own, own_credential_with_key(participant));
  qv::mls::KeyPackageOptions options;
  options.last_resort = last_resort;
  options.extensions = {kAdminsExtension, kRulesExtension};
  auto bundle = qv::mls::make_key_package(own.credential, participant.signer().private_key, options);
  if (!bundle) return std::unexpected(GroupLayerError::mls(bundle.error()));
  // Stored before the caller lists it, so a failure here leaves no list entry pointing at nothing.
  auto reference = qv::mls::store_key_package(participant.storage(), *bundle);
  if (!reference) return std::unexpected(GroupLayerError::mls(reference.error()));
  return Made{std::move(bundle->key_package), *reference};
}

// Zero when nata_ms lies ahead of now_ms, as after the clock is set back; the bare unsigned
// subtraction would wrap to a huge age and trigger retirement or renewal at once.
std::uint64_t age(std::uint64_t now_ms, const protocol::Ripiego& r) { return now_ms > r.nata_ms ? now_ms - r.nata_ms : 0; }

}  // namespace

std::string key_package_reference_text(const Digest32& reference) {
  qv::mls::tls::Writer w;
  w.vector(reference);
  // 32 bytes always fit a vector.
  return to_hex(w.finish().value());
}

std::optional<Digest32> key_package_reference_of_text(std::string_view text) {
  const auto bytes = from_hex(text);
  if (!bytes) return std::nullopt;
  qv::mls::tls::Reader r(*bytes);
  const auto body = r.vector();
  // The text must be one 32-byte vector and nothing more; trailing bytes make it no reference.
  if (!body || !r.at_end() || body->size() != Digest32{}.size()) return std::nullopt;
  Digest32 out{};
  std::ranges::copy(*body, out.begin());
  return out;
}

std::expected<qv::mls::KeyPackage, GroupLayerError> new_key_package(Participant& participant) {
  QV_TRY(auto made, make_and_store(participant, false));
  return std::move(made.key_package);
}

std::expected<qv::mls::KeyPackage, GroupLayerError> new_published_key_package(Participant& participant) {
  QV_TRY(auto made, make_and_store(participant, false));
  participant.with_pubblicate([&](auto& list) { list.push_back(key_package_reference_text(made.reference)); });
  return std::move(made.key_package);
}

std::expected<Bytes, GroupLayerError> key_package_message(const qv::mls::KeyPackage& key_package) {
  auto out = qv::mls::tls::encode(qv::mls::MlsMessage{qv::mls::kProtocolVersion, key_package});
  if (!out) return std::unexpected(GroupLayerError::serializzazione(out.error().text()));
  return std::move(*out);
}

std::expected<Bytes, GroupLayerError> new_key_package_message(Participant& participant) {
  QV_TRY(const auto key_package, new_published_key_package(participant));
  return key_package_message(key_package);
}

std::expected<std::optional<Bytes>, GroupLayerError> fallback_key_package_message(Participant& participant,
                                                                                  std::uint64_t now_ms, bool renew) {
  // The list lock is never held while the storage is touched (the snapshot takes them the other way).
  std::vector<protocol::Ripiego> retired;
  // A copy, so that the steps after the lock is released do not read the shared list.
  std::optional<protocol::Ripiego> newest;
  participant.with_ripiego([&](auto& list) {
    const auto published = std::find_if(list.rbegin(), list.rend(), [](const auto& r) { return r.pubblicata; });
    if (published != list.rend() && age(now_ms, *published) >= kFallbackRetireAfterMs) {
      // A reverse iterator's base() is one past its element, so this points at the published entry
      // itself. With A published 80 days ago, B published 31 days ago and C unpublished, B is
      // found: A is retired, B and C stay.
      const auto keep_from = published.base() - 1;
      retired.assign(list.begin(), keep_from);
      list.erase(list.begin(), keep_from);
    }
    if (!list.empty()) newest = list.back();
  });
  for (const auto& r : retired) {
    // An entry that does not decode names nothing stored.
    if (const auto reference = key_package_reference_of_text(r.riferimento)) {
      qv::mls::forget_key_package(participant.storage(), *reference);
    }
  }

  // Under 45 days, a published newest entry needs no message, and an unpublished one is sent again
  // from storage. If its KeyPackage is no longer stored, or its reference does not decode, control
  // falls through and a new one is made.
  if (!renew && newest && age(now_ms, *newest) < kFallbackRenewAfterMs) {
    if (newest->pubblicata) return std::optional<Bytes>{};
    if (const auto reference = key_package_reference_of_text(newest->riferimento)) {
      auto stored = qv::mls::load_key_package(participant.storage(), *reference);
      if (!stored) return std::unexpected(GroupLayerError::mls(stored.error()));
      if (*stored) {
        QV_TRY(auto message, key_package_message((*stored)->key_package));
        return std::optional<Bytes>(std::move(message));
      }
    }
  }

  QV_TRY(auto made, make_and_store(participant, true));
  QV_TRY(auto message, key_package_message(made.key_package));
  // Listed only after the message has been encoded, so a failed encoding adds no entry.
  participant.with_ripiego([&](auto& list) {
    list.push_back(protocol::Ripiego{key_package_reference_text(made.reference), now_ms, false});
  });
  return std::optional<Bytes>(std::move(message));
}

void mark_newest_fallback_published(Participant& participant) {
  participant.with_ripiego([](auto& list) {
    // Marks whichever entry is last at the time of the call, so call it before another fallback is
    // made. An empty list is left alone.
    if (!list.empty()) list.back().pubblicata = true;
  });
}

std::expected<std::size_t, GroupLayerError> trim_published_leaves(Participant& participant, std::size_t keep) {
  const auto removed = participant.with_pubblicate([&](auto& list) {
    std::vector<std::string> out;
    if (list.size() <= keep) return out;
    // With five entries and keep at 3, cut stands at index 2: the two oldest are taken out.
    const auto cut = list.begin() + static_cast<std::ptrdiff_t>(list.size() - keep);
    out.assign(std::make_move_iterator(list.begin()), std::make_move_iterator(cut));
    list.erase(list.begin(), cut);
    return out;
  });
  std::size_t stored = 0;
  for (const auto& entry : removed) {
    const auto reference = key_package_reference_of_text(entry);
    // The entry has already left the list; it names nothing to delete and is not counted.
    if (!reference) continue;
    // Looked up before the deletion, since afterwards there would be nothing left to count.
    if (participant.storage().get(qv::mls::key_package_key(*reference))) ++stored;
    qv::mls::forget_key_package(participant.storage(), *reference);
  }
  return stored;
}

}  // namespace qv::client::gruppi::mls
