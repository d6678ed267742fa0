/*
 * Screens JPEG profile photos and keeps the rules for storing and sharing a profile's photo
 * reference. check_profile_photo walks the segments up to the start of scan and yields the frame's
 * size or the reason for refusal. merge_profile_photo folds an incoming profile into the stored
 * one by foto_versione and passes the incoming reference through check_photo_ref, while
 * profile_for_peer cuts a copy down to what the decision allows.
 */
#include "qv/protocol/messaggi/foto_profilo.hpp"

#include <algorithm>

#include "qv/crypto/cursor.hpp"

namespace qv::protocol {
namespace {

// C4, C8 and CC fall inside the range C0 to CF but do not start a frame, so they are left out.
bool is_frame_header(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool is_metadata(std::uint8_t m) { return (m >= 0xE1 && m <= 0xEF) || m == 0xFE; }

// A marker or an APP segment inside the entropy-coded data before the file's last three bytes.
bool scan_hides_metadata(ByteView jpeg, std::size_t from) {
  // The bound leaves out the closing FF D9: with 10 bytes i stops at 6, so the last pair tested is
  // bytes 6 and 7 while the end marker sits at 8 and 9.
  for (std::size_t i = from; i + 3 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF) continue;
    auto next = jpeg[i + 1];
    if (next == 0xD9 || (next >= 0xE0 && next <= 0xEF) || next == 0xFE) return true;
  }
  return false;
}

}  // namespace

std::expected<PhotoSize, PhotoRejection> check_profile_photo(ByteView jpeg) {
  if (jpeg.size() > kMaxPhotoBytes) return std::unexpected(PhotoRejection::TooLarge);
  auto not_jpeg = std::unexpected(PhotoRejection::NotJpeg);
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[jpeg.size() - 2] != 0xFF ||
      jpeg[jpeg.size() - 1] != 0xD9)
    return not_jpeg;

  ByteReader reader(jpeg);
  reader.take(2);
  std::optional<PhotoSize> frame;
  while (true) {
    auto first = reader.u8();
    if (!first || *first != 0xFF) return not_jpeg;
    auto marker = reader.u8();
    while (marker && *marker == 0xFF) marker = reader.u8();
    if (!marker) return not_jpeg;
    auto m = *marker;
    if (m == 0xD8 || m == 0xD9) return not_jpeg;
    // These markers stand alone; reading a length after one would swallow the marker that follows.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;

    auto length = reader.u16_be();
    if (!length || *length < 2) return not_jpeg;
    // The length counts its own two bytes, hence the check for at least 2 before the subtraction.
    auto segment = reader.take(*length - 2u);
    if (!segment) return not_jpeg;
    if (is_metadata(m)) return std::unexpected(PhotoRejection::Metadata);
    if (is_frame_header(m)) {
      // A second frame header is refused. A length of 7 leaves the 5 bytes read below (one of
      // precision, two of height, two of width), so those reads cannot come back empty.
      if (frame || *length < 7) return not_jpeg;
      ByteReader header(*segment);
      header.u8();
      auto height = header.u16_be();
      auto width = header.u16_be();
      frame = PhotoSize{*width, *height};
    } else if (m == 0xDA) {
      // The pairs examined start right after the marker itself.
      std::size_t after_marker = reader.position() - *length;
      if (scan_hides_metadata(jpeg, after_marker)) return std::unexpected(PhotoRejection::Metadata);
      if (!frame) return not_jpeg;
      if (frame->width == 0 || frame->height == 0 || frame->width > kMaxPhotoSide || frame->height > kMaxPhotoSide)
        return std::unexpected(PhotoRejection::Dimensions);
      return *frame;
    }
  }
}

bool check_photo_ref(const AttachmentRef& ref) {
  return ref.size >= 1 && ref.size <= kMaxPhotoBytes && ref.mime == "image/jpeg" && !ref.voice && !ref.visioni &&
         !ref.scade_alle_ms && !ref.pezzo && is_attachment_id(ref.id) && ref.key.size() == 64;
}

std::optional<Profilo> merge_profile_photo(const Profilo& stored, const Profilo& incoming) {
  if (stored.foto_versione >= incoming.foto_versione) return std::nullopt;
  Profilo merged = stored;
  // A reference that fails the check clears the photo, yet the version still advances, so the same
  // update is not merged twice.
  merged.foto = incoming.foto && check_photo_ref(*incoming.foto) ? incoming.foto : std::nullopt;
  merged.foto_versione = incoming.foto_versione;
  if (!merged.foto) {
    merged.foto_visibile_a = std::nullopt;
  } else {
    // Anything but kVisibileAiContatti, an absent value included, becomes kVisibileANessuno.
    bool contatti = incoming.foto_visibile_a == kVisibileAiContatti;
    merged.foto_visibile_a = std::string(contatti ? kVisibileAiContatti : kVisibileANessuno);
  }
  return merged;
}

Profilo profile_for_peer(const Profilo& profile, DecisioneFoto decision) {
  Profilo copy = profile;
  if (decision == DecisioneFoto::Tutto) return copy;
  // The visibility is read from the original profile, and the copy then loses that field for every
  // decision except Tutto.
  bool keep = decision == DecisioneFoto::SoloContatti && profile.foto_visibile_a == kVisibileAiContatti;
  if (!keep) copy.foto = std::nullopt;
  if (decision == DecisioneFoto::SenzaVersione) copy.foto_versione = 0;
  copy.foto_visibile_a = std::nullopt;
  return copy;
}

}  // namespace qv::protocol
