#pragma once
// The reference to an attachment, as messages and profiles carry it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/json/codec.hpp"
#include "qv/protocol/json/record.hpp"
#include "qv/protocol/messaggi/vocale.hpp"

namespace qv::protocol {

struct AttachmentRef {
  std::string id;
  // The content key as 64 lower-case hexadecimal digits.
  std::string key;
  Digest32 plaintext_digest{};
  std::uint64_t size = 0;
  std::string mime;
  std::string filename;
  // Only on attachments sealed in chunks: the chunk size in plaintext bytes.
  std::optional<std::uint32_t> pezzo;
  std::optional<VoceGrezza> voice;
  bool protetto = false;
  std::optional<std::uint8_t> visioni;
  std::optional<std::uint64_t> scade_alle_ms;
  bool in_arrivo = false;

  // The id, only when it may name a file: the readers keep any text, and a place that turns
  // the id into a path takes it from here.
  std::optional<std::string_view> checked_id() const;

  bool operator==(const AttachmentRef&) const = default;
};

inline constexpr std::size_t kMaxAttachmentIdBytes = 128;

// 1 to 128 ASCII letters, digits, "-" or "_": an id that may name a file.
bool is_attachment_id(std::string_view id);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<VoceGrezza> {
  static constexpr std::string_view expecting = "struct VoceGrezza";
  static constexpr auto fields = Fields{
      field("duration_ms", &VoceGrezza::duration_ms),
      field("waveform", &VoceGrezza::waveform),
  };
};

// Every reader takes a voice note only when its declared data passes the voice-note check.
template <>
struct Codec<VoceGrezza> {
  template <class R>
  [[nodiscard]] static Result<VoceGrezza> read(R& r) {
    auto voce = read_record<VoceGrezza>(r);
    if (!voce) return voce;
    auto checked = check_vocale(std::move(*voce));
    if (!checked) return std::unexpected(JsonError::data(std::move(checked).error()));
    return std::move(*checked);
  }
  static void write(Writer& w, const VoceGrezza& v) {
    w.begin_object();
    write_fields(w, v);
    w.end_object();
  }
};

template <>
struct Record<AttachmentRef> {
  static constexpr std::string_view expecting = "struct AttachmentRef";
  static constexpr auto fields = Fields{
      field("id", &AttachmentRef::id),
      field("key", &AttachmentRef::key),
      field("plaintext_digest", &AttachmentRef::plaintext_digest),
      field("size", &AttachmentRef::size),
      field("mime", &AttachmentRef::mime),
      field("filename", &AttachmentRef::filename),
      field("pezzo", &AttachmentRef::pezzo, defaulted, omit_empty),
      field("voice", &AttachmentRef::voice, defaulted, omit_empty),
      field("protetto", &AttachmentRef::protetto, defaulted, omit_empty),
      field("visioni", &AttachmentRef::visioni, defaulted, omit_empty),
      field("scade_alle_ms", &AttachmentRef::scade_alle_ms, defaulted, omit_empty),
      field("in_arrivo", &AttachmentRef::in_arrivo, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
