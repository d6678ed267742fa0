#pragma once
// Profile photos: the check of the JPEG bytes and of the reference to them, the rule by which
// a newer photo enters the stored profile, and the copy of the profile sent to one peer.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/profilo.hpp"

namespace qv::protocol {

enum class PhotoRejection : std::uint8_t { NotJpeg, TooLarge, Dimensions, Metadata };

struct PhotoSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const PhotoSize&) const = default;
};

inline constexpr std::size_t kMaxPhotoBytes = 153600;
inline constexpr std::uint16_t kMaxPhotoSide = 640;
inline constexpr std::string_view kVisibileAiContatti = "contatti";
inline constexpr std::string_view kVisibileANessuno = "nessuno";

[[nodiscard]] std::expected<PhotoSize, PhotoRejection> check_profile_photo(ByteView jpeg);

bool check_photo_ref(const AttachmentRef& ref);

// The stored profile with the incoming photo, or nothing when the incoming one is not newer.
std::optional<Profilo> merge_profile_photo(const Profilo& stored, const Profilo& incoming);

// The photo decision of the photo rules for one peer.
enum class DecisioneFoto : std::uint8_t { Tutto = 0, SoloContatti = 1, SenzaFoto = 2, SenzaVersione = 3 };

// The copy of the user's profile that one peer receives.
Profilo profile_for_peer(const Profilo& profile, DecisioneFoto decision);

}  // namespace qv::protocol
