/*
 * Deletes the meta entry keyed by "busta-a-meta:" and the envelope id's text.
 */
#include "qv/store/messaggi/busta_a_meta.hpp"

#include "qv/store/base/meta.hpp"

namespace qv::store {

Result<void> busta_a_meta_delete(Store& store, const Uuid& envelope_id) {
  return meta_delete(store, "busta-a-meta:" + envelope_id.text());
}

}  // namespace qv::store
