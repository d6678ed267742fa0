#pragma once
// Profile photos: the check of the JPEG bytes and of the reference to them, the rule by which
// a newer photo enters the stored profile, and the copy of the profile sent to one peer.
//
// The profile and attachment-reference records belong to the record layer; these operations
// read and set only the members they name.

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "qv/crypto/bytes.hpp"

namespace qv::protocol {

enum class PhotoRejection : std::uint8_t { NotJpeg, TooLarge, Dimensions, Metadata };

struct PhotoSize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool operator==(const PhotoSize&) const = default;
};

inline constexpr std::size_t kMaxPhotoBytes = 153600;
inline constexpr std::uint16_t kMaxPhotoSide = 640;
inline constexpr std::size_t kMaxAttachmentIdBytes = 128;
inline constexpr std::string_view kVisibileAiContatti = "contatti";
inline constexpr std::string_view kVisibileANessuno = "nessuno";

std::expected<PhotoSize, PhotoRejection> check_profile_photo(ByteView jpeg);

// 1 to 128 ASCII letters, digits, "-" or "_".
bool is_attachment_id(std::string_view id);

template <typename R>
concept RiferimentoFoto = requires(const R& r) {
  { r.id } -> std::convertible_to<std::string_view>;
  { r.key.size() } -> std::convertible_to<std::size_t>;
  { r.size } -> std::convertible_to<std::uint64_t>;
  { r.mime } -> std::convertible_to<std::string_view>;
  { r.voice.has_value() } -> std::convertible_to<bool>;
  { r.visioni.has_value() } -> std::convertible_to<bool>;
  { r.scade_alle_ms.has_value() } -> std::convertible_to<bool>;
  { r.pezzo.has_value() } -> std::convertible_to<bool>;
};

// The key is held as its 64 hexadecimal digits.
template <RiferimentoFoto Ref>
bool check_photo_ref(const Ref& ref) {
  return ref.size >= 1 && ref.size <= kMaxPhotoBytes && std::string_view(ref.mime) == "image/jpeg" &&
         !ref.voice.has_value() && !ref.visioni.has_value() && !ref.scade_alle_ms.has_value() &&
         !ref.pezzo.has_value() && is_attachment_id(ref.id) && ref.key.size() == 64;
}

template <typename P>
concept ProfiloConFoto = requires(P& p) {
  requires RiferimentoFoto<std::remove_cvref_t<decltype(*p.foto)>>;
  { p.foto_versione } -> std::convertible_to<std::uint64_t>;
  { p.foto_visibile_a } -> std::convertible_to<std::optional<std::string>>;
};

// The stored profile with the incoming photo, or nothing when the incoming one is not newer.
template <ProfiloConFoto Profilo>
std::optional<Profilo> merge_profile_photo(const Profilo& stored, const Profilo& incoming) {
  if (stored.foto_versione >= incoming.foto_versione) return std::nullopt;
  Profilo merged = stored;
  merged.foto = incoming.foto && check_photo_ref(*incoming.foto) ? incoming.foto : std::nullopt;
  merged.foto_versione = incoming.foto_versione;
  if (!merged.foto) {
    merged.foto_visibile_a = std::nullopt;
  } else {
    bool contatti = incoming.foto_visibile_a && *incoming.foto_visibile_a == kVisibileAiContatti;
    merged.foto_visibile_a = std::string(contatti ? kVisibileAiContatti : kVisibileANessuno);
  }
  return merged;
}

// The photo decision of the photo rules for one peer.
enum class DecisioneFoto : std::uint8_t { Tutto = 0, SoloContatti = 1, SenzaFoto = 2, SenzaVersione = 3 };

template <ProfiloConFoto Profilo>
Profilo profile_for_peer(const Profilo& profile, DecisioneFoto decision) {
  Profilo copy = profile;
  if (decision == DecisioneFoto::Tutto) return copy;
  bool keep = decision == DecisioneFoto::SoloContatti && profile.foto_visibile_a &&
              *profile.foto_visibile_a == kVisibileAiContatti;
  if (!keep) copy.foto = std::nullopt;
  if (decision == DecisioneFoto::SenzaVersione) copy.foto_versione = 0;
  copy.foto_visibile_a = std::nullopt;
  return copy;
}

}  // namespace qv::protocol
