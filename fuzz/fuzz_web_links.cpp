// Message texts and pasted texts from other people, searched for links and codes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qv/regole/link/link.hpp"
#include "qv/regole/testo/incolla.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto link : qv::regole::find_web_links(text)) {
    auto found = text.substr(link.start, link.end - link.start);
    (void)qv::regole::is_own_web_link(found);
    if (auto parts = qv::regole::split_web_url(found)) {
      (void)qv::regole::host_ends_in_number(parts->host);
      (void)qv::regole::is_dotted_ipv4(parts->host);
    }
  }
  (void)qv::regole::host_after_scheme(text);
  (void)qv::regole::classify_pasted_text(text);
  (void)qv::regole::is_dictated_code(text);
  (void)qv::regole::clean_visible_text(text);
  (void)qv::regole::clean_visible_text_opt(text);
  return 0;
}
