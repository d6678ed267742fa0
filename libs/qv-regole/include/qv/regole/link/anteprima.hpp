#pragma once
// The texts of a link preview: the page head read by plain search, the cleaning of titles and
// descriptions, the picture candidates, and the checks on a preview that a message carries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/regole/link/url.hpp"

namespace qv::regole {

inline constexpr std::size_t kMaxPreviewUrlBytes = 2000;
inline constexpr std::size_t kMaxPreviewTitleChars = 200;
inline constexpr std::size_t kMaxPreviewDescriptionChars = 400;
inline constexpr std::size_t kMaxPreviewPageBytes = 524288;
inline constexpr std::uint64_t kMaxPreviewPictureBytes = 524288;
inline constexpr std::string_view kPreviewUserAgent = "Mozilla/5.0 (compatible)";

struct PageHead {
  std::string title;
  std::string description;
  // At most six, each 1 to 2,000 bytes, as the page wrote them (possibly relative).
  std::vector<std::string> image_candidates;
  bool operator==(const PageHead&) const = default;
};

PageHead read_page_head(std::string_view page);
// `name` in lower case; none when the tag lacks it.
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name);
std::string decode_html_entities(std::string_view text);
// White-space runs made single spaces; past `maximum` characters, cut and ended with "…".
std::string clean_preview_text(std::string_view text, std::size_t maximum);

// The host the card shows: less every leading "www.".
std::string preview_domain(std::string_view address);
bool is_preview_image_type(std::string_view content_type);
std::optional<std::string> resolve_against_page(std::string_view base, std::string_view candidate);
// Absolute http(s) addresses, no repeats, those with "https://" first.
std::vector<std::string> image_candidates(std::string_view base, const std::vector<std::string>& candidates);

// The address stands as one word of the text, less the punctuation that closes a sentence.
bool url_is_in_text(std::string_view url, std::string_view text);

struct CarriedPreview {
  std::string url;
  std::string titolo;
  std::string descrizione;
  // The picture's declared type and size, when it has one.
  struct Picture {
    std::string mime;
    std::uint64_t size = 0;
    bool operator==(const Picture&) const = default;
  };
  std::optional<Picture> immagine;
  bool operator==(const CarriedPreview&) const = default;
};

// The preview a message may keep with `text`: cleaned texts, the picture dropped when its
// type or size is wrong; none when the address or the title does not hold.
std::optional<CarriedPreview> check_received_preview(CarriedPreview preview, std::string_view text);

}  // namespace qv::regole
