// Link previews read web addresses that messages carry and the pages that sites send.

#include <cstdlib>
#include <string_view>

#include "qv/regole/link/anteprima.hpp"
#include "qv/regole/link/indirizzi.hpp"
#include "qv/regole/link/url.hpp"
#include "seeds.hpp"

std::vector<qv::Bytes> qv::fuzz::seeds() {
  const std::string page =
      "<head><meta property=og:title content='T &amp; t'><meta name=description content=\"d\">"
      "<meta property=og:image content=/a.png><link rel=image_src href=//b/c.png><title>x</title></head>";
  return {seed_with(0, qv::as_bytes("HTTPS://www.Example.org:443/a/../b?c#d")),
          seed_with(1, qv::as_bytes("../x?y\thttp://[::ffff:10.0.0.1]/a/b")),
          seed_with(2, qv::as_bytes(page)),
          seed_with(3, qv::as_bytes("guarda (https://xn--mnchen-3ya.de/a).\u00a0"))};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      // The later calls take the address as href() writes it, so they run only on input the parser
      // accepts.
      if (auto url = qv::regole::parse_url(text)) {
        (void)qv::regole::preview_domain(url->href());
        (void)qv::regole::service_exempt_addresses(url->href());
        (void)qv::regole::PreviewAddressRule{}.url_address_allowed(*url);
      }
      break;
    case 1: {
      auto tab = text.find('\t');
      // Text before the first tab is the candidate, text after it the base. Without a tab, find
      // gives npos, so the whole text is the candidate and the fixed base applies.
      auto base = tab == std::string_view::npos ? std::string_view("https://a.example/b/c") : text.substr(tab + 1);
      (void)qv::regole::image_candidates(base, {std::string(text.substr(0, tab))});
      break;
    }
    case 2: {
      auto head = qv::regole::read_page_head(text);
      // However many images the head declares, more than six candidates count as a failure.
      if (head.image_candidates.size() > 6) std::abort();
      break;
    }
    default: {
      // The first field is at most the text's first 40 bytes, so it is always a prefix of the text
      // it is checked against: 100 bytes give 40, 10 give all 10.
      auto url = text.substr(0, std::min<std::size_t>(text.size(), 40));
      (void)qv::regole::check_received_preview({std::string(url), std::string(text), std::string(text), {}}, text);
      break;
    }
  }
  return 0;
}
