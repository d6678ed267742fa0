#pragma once
// The counterpart's profile photo as its contact record keeps it, and the local copies of an
// imported photo in meta, keyed by the counterpart's blind index.

#include <cstdint>
#include <optional>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/store/base/store.hpp"

namespace qv::store {

// What the counterpart announced: no photo means it removed it.
struct AnnuncioFoto {
  std::optional<protocol::AttachmentRef> foto;
  std::uint64_t foto_versione = 0;
};

struct [[nodiscard]] EsitoFoto {
  enum class Kind : std::uint8_t { Nothing, NewPhoto, Removed, Unchanged };
  Kind kind = Kind::Nothing;
  // NewPhoto: the photo to fetch.
  std::optional<protocol::AttachmentRef> foto;

  bool operator==(const EsitoFoto&) const = default;
};

// Ignored for blocked, requesting, refused and severed counterparts, and when not newer.
[[nodiscard]] Result<EsitoFoto> contact_photo_update(Store& store, const protocol::IdentityAddress& address,
                                       const AnnuncioFoto& annuncio, std::int64_t now_ms);
// A photo restored from an export archive; false when it was not taken.
[[nodiscard]] Result<bool> contact_photo_import(Store& store, const protocol::IdentityAddress& address, std::uint64_t foto_versione,
                                  ByteView jpeg);
// The local copies go in any case; true when the contact changed.
[[nodiscard]] Result<bool> contact_photo_forget(Store& store, const protocol::IdentityAddress& address, bool reset_versione);
// Both local copies; absent ones are no error.
[[nodiscard]] Result<void> contact_photo_delete(Store& store, const protocol::IdentityAddress& address);

}  // namespace qv::store
