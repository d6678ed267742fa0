/*
 * Builds link previews from web pages and checks previews that arrive with a message.
 * read_page_head takes title, description and image addresses from the markup by plain text
 * search, without building a document tree. image_candidates then resolves those addresses against
 * the page and orders them. On the receiving side check_received_preview ties the preview to a
 * link in the text and applies the same text limits. The functions share no state.
 */
#include "qv/regole/link/anteprima.hpp"

#include <algorithm>

#include "qv/regole/link/indirizzi.hpp"
#include "qv/regole/link/link.hpp"
#include "qv/regole/testo/caratteri.hpp"

namespace qv::regole {
namespace {

// Slots 0 to 4 follow kKeys in image_slot and slot 5 is for the link tag. Their order is the order
// of preference, so a new key needs both constants raised, or it would share the link's slot.
constexpr std::size_t kMaxImageSlots = 6;
constexpr std::size_t kLinkSlot = 5;

bool is_tag_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::optional<std::size_t> image_slot(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"og:image", "og:image:url", "og:image:secure_url", "twitter:image",
                                               "twitter:image:src"};
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (key == kKeys[i]) return i;
  }
  return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Moves past the replacement, so inserted text is not searched again: "&amp;amp;" becomes
  // "&amp;", not "&". An empty from would match at every position, so callers must pass some text.
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
}

// Each tag that begins with `opening`, without its closing ">".
template <typename F>
void for_each_tag(std::string_view region, std::string_view lowered, std::string_view opening, F&& take) {
  // Tags are found in lowered but cut from region, so values keep their case. This needs the two
  // to have equal length, which ASCII lowering preserves. A tag with no ">" ends the search.
  for (std::size_t pos = 0;;) {
    auto start = lowered.find(opening, pos);
    if (start == std::string_view::npos) return;
    auto end = lowered.find('>', start);
    if (end == std::string_view::npos) return;
    take(region.substr(start, end - start));
    pos = end + 1;
  }
}

// The pieces between runs of White_Space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (std::size_t pos = skip_white_space(text, 0); pos < text.size();) {
    auto end = pos;
    while (end < text.size()) {
      auto next = end;
      // end moves only once the code point is known not to be white space, so the word stops right
      // before it.
      if (is_white_space(next_code_point(text, next))) break;
      end = next;
    }
    words.push_back(text.substr(pos, end - pos));
    pos = skip_white_space(text, end);
  }
  return words;
}

}  // namespace

// Finds the value of an attribute, with quotes removed and entities left undecoded. The name must
// be given in lower case, because it is searched in a lowered copy of the tag.
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name) {
  const auto lowered = ascii_lower(tag);
  for (std::size_t pos = 0; (pos = lowered.find(name, pos)) != std::string::npos; ++pos) {
    // Needs a space before the name, so that "name" is not found inside "data-name".
    if (pos != 0 && !is_tag_space(lowered[pos - 1])) continue;
    auto after = skip_white_space(tag, pos + name.size());
    // No "=" after the name: this was other text, and the search goes on from the next character.
    if (after >= tag.size() || tag[after] != '=') continue;
    after = skip_white_space(tag, after + 1);
    if (after >= tag.size()) return std::nullopt;
    if (tag[after] == '"' || tag[after] == '\'') {
      auto close = tag.find(tag[after], after + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(tag.substr(after + 1, close - after - 1));
    }
    auto end = after;
    while (end < tag.size()) {
      auto next = end;
      if (is_white_space(next_code_point(tag, next))) break;
      end = next;
    }
    return std::string(tag.substr(after, end - after));
  }
  return std::nullopt;
}

// Replaces just these seven entities, in this exact spelling; others stay as written.
std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  replace_all(out, "&amp;", "&");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#39;", "'");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&nbsp;", " ");
  return out;
}

// Collapses white space, then cuts by code points and not by bytes, so no UTF-8 sequence is split.
// The ellipsis comes on top of the maximum: with 3, "ab  cd" becomes "ab cd" and then "ab …".
// Cleaning such a result again with the same maximum leaves it unchanged, so a preview cut by its
// sender survives the receiver's check.
std::string clean_preview_text(std::string_view text, std::size_t maximum) {
  std::string joined;
  for (auto word : words_of(text)) {
    if (!joined.empty()) joined += ' ';
    joined.append(word);
  }
  std::size_t pos = 0;
  for (std::size_t n = 0; n < maximum && pos < joined.size(); ++n) next_code_point(joined, pos);
  if (pos >= joined.size()) return joined;
  joined.resize(pos);
  return joined + "\u2026";
}

PageHead read_page_head(std::string_view page) {
  const auto lowered_page = ascii_lower(page);
  auto head_end = lowered_page.find("</head");
  const auto region = page.substr(0, head_end == std::string::npos ? page.size() : head_end);
  // A view into lowered_page with the same offsets as region; for_each_tag depends on that match.
  const std::string_view lowered = std::string_view(lowered_page).substr(0, region.size());

  std::string meta_title, description;
  std::array<std::optional<std::string>, kMaxImageSlots> slots;
  for_each_tag(region, lowered, "<meta", [&](std::string_view tag) {
    // The property attribute comes first, and name is read only when it is absent.
    auto key = tag_attribute(tag, "property");
    if (!key) key = tag_attribute(tag, "name");
    auto value = tag_attribute(tag, "content");
    if (!key || !value) return;
    auto k = ascii_lower(*key);
    if (k == "og:title" || k == "twitter:title") {
      // The first non-empty title in page order wins, whichever of the two keys it came from.
      if (meta_title.empty()) meta_title = *value;
    } else if (k == "description" || k == "og:description" || k == "twitter:description") {
      if (description.empty()) description = *value;
    } else if (auto slot = image_slot(k); slot && !slots[*slot]) {
      slots[*slot] = *value;
    }
  });
  for_each_tag(region, lowered, "<link", [&](std::string_view tag) {
    auto rel = tag_attribute(tag, "rel");
    if (!rel || slots[kLinkSlot]) return;
    // rel is a list of words, so image_src may stand among others.
    auto pieces = words_of(*rel);
    if (std::ranges::none_of(pieces, [](auto p) { return equals_ignoring_ascii_case(p, "image_src"); })) return;
    if (auto href = tag_attribute(tag, "href")) slots[kLinkSlot] = std::move(*href);
  });

  std::string element_title;
  if (auto open = lowered.find("<title"); open != std::string_view::npos) {
    auto gt = lowered.find('>', open);
    // When the opening tag has no ">", gt is npos and close takes that value, so the title stays
    // empty.
    auto close = gt == std::string_view::npos ? gt : lowered.find("</title", gt);
    if (close != std::string_view::npos) element_title = trim_white_space(region.substr(gt + 1, close - gt - 1));
  }

  PageHead head;
  // Entities are decoded before cleaning, so that spaces they produce are collapsed and the limit
  // counts the characters shown. The title element serves only when no meta tag gave a title.
  head.title = clean_preview_text(decode_html_entities(meta_title.empty() ? element_title : meta_title), kMaxPreviewTitleChars);
  head.description = clean_preview_text(decode_html_entities(description), kMaxPreviewDescriptionChars);
  // Walking the slots in index order turns their rank into the order of the list.
  for (const auto& slot : slots) {
    if (!slot) continue;
    auto candidate = decode_html_entities(trim_white_space(*slot));
    if (candidate.empty() || candidate.size() > kMaxPreviewUrlBytes) continue;
    if (std::ranges::find(head.image_candidates, candidate) == head.image_candidates.end())
      head.image_candidates.push_back(std::move(candidate));
  }
  return head;
}

std::string preview_domain(std::string_view address) {
  auto url = parse_url(address);
  // Without a host there is no domain to show, and the result is empty.
  if (!url || !url->host) return {};
  std::string_view host = url->host->text;
  while (host.starts_with("www.")) host.remove_prefix(4);
  return std::string(host);
}

// Compares case exactly, so the type must come in lower case. Matching by prefix also refuses
// longer names such as "image/svg+xml".
bool is_preview_image_type(std::string_view t) {
  if (t.size() < 6 || !t.starts_with("image/")) return false;
  for (std::string_view refused : {"image/svg", "image/avif", "image/heic", "image/heif", "image/tiff", "image/jxl"}) {
    if (t.starts_with(refused)) return false;
  }
  return true;
}

// An address that already starts with http or https is returned as written, unparsed. Only the
// others need the base, and a base that does not parse gives nullopt.
std::optional<std::string> resolve_against_page(std::string_view base, std::string_view candidate) {
  if (candidate.starts_with("http://") || candidate.starts_with("https://")) return std::string(candidate);
  auto base_url = parse_url(base);
  if (!base_url) return std::nullopt;
  auto resolved = parse_url(candidate, &*base_url);
  if (!resolved) return std::nullopt;
  return resolved->href();
}

std::vector<std::string> image_candidates(std::string_view base, const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    auto resolved = resolve_against_page(base, c);
    if (!resolved || !check_fetchable_url(*resolved)) continue;
    // Duplicates are looked for after resolving, since a relative and an absolute form may name
    // the same picture.
    if (std::ranges::find(out, *resolved) == out.end()) out.push_back(std::move(*resolved));
  }
  // Puts https first and keeps the order within both groups: http a, https b, http c, https d
  // becomes b, d, a, c.
  std::ranges::stable_partition(out, [](const std::string& a) { return a.starts_with("https://"); });
  return out;
}

// The comparison is exact, with no normalising, so a URL that differs from the word in the text
// only by case is not found.
bool url_is_in_text(std::string_view url, std::string_view text) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  if (url.size() > kMaxPreviewUrlBytes) return false;
  return std::ranges::any_of(words_of(text), [&](auto word) { return trim_where(word, is_trailing_link_punctuation) == url; });
}

std::optional<CarriedPreview> check_received_preview(CarriedPreview preview, std::string_view text) {
  if (preview.url.size() > kMaxPreviewUrlBytes || !check_fetchable_url(preview.url)) return std::nullopt;
  if (!url_is_in_text(preview.url, text)) return std::nullopt;
  preview.titolo = clean_preview_text(preview.titolo, kMaxPreviewTitleChars);
  // Tested after cleaning, because a title of white space alone becomes empty only then.
  if (preview.titolo.empty()) return std::nullopt;
  // A picture that is too large or of another type costs only the picture; the rest of the preview
  // stays.
  if (preview.immagine &&
      (!ascii_lower(preview.immagine->mime).starts_with("image/") || preview.immagine->size > kMaxPreviewPictureBytes))
    preview.immagine.reset();
  preview.descrizione = clean_preview_text(preview.descrizione, kMaxPreviewDescriptionChars);
  return preview;
}

}  // namespace qv::regole
