/*
 * Deletes the two meta records of a contact's photo, each named by a prefix and the blind index of
 * the address; if the first deletion fails, the second is not attempted.
 */
#include "qv/store/foto_contatti.hpp"

#include "qv/store/keys.hpp"
#include "qv/store/meta.hpp"

namespace qv::store {

namespace {

constexpr std::string_view kFotoPrefix = "foto_profilo:";
constexpr std::string_view kMiniPrefix = "foto_profilo_mini:";

}  // namespace

Result<void> contact_photo_delete(Store& store, const protocol::IdentityAddress& address) {
  auto idx = peer_idx_of(store, protocol::address_to_text(address));
  QV_TRY_VOID(meta_delete(store, std::string(kFotoPrefix) + idx));
  return meta_delete(store, std::string(kMiniPrefix) + idx);
}

}  // namespace qv::store
