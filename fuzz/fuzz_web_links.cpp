// Message texts and pasted texts from other people, searched for links and codes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qv/regole/link/link.hpp"
#include "qv/regole/testo/incolla.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "seeds.hpp"

// Messages with links of each shape the finder knows, a link of our own, a code read aloud,
// and text with the invisible characters the cleaning takes out.
std::vector<qv::Bytes> qv::fuzz::seeds() {
  const std::string own = std::string("https://") + std::string(qv::regole::kOwnWebHost) + "/invito#abc";
  const std::string texts[] = {
      "guarda https://esempio.it/a/b?c=1&d=2#e, poi dimmi.",
      "(www.prova.com) e http://user:pw@192.168.0.1:8080/x\\y",
      "http://[::1]/ e https://xn--caff-9na.it/men\xC3\xB9 e ftp://no",
      own,
      "1234 5678 9012 3456",
      "\xD9\xA1\xD9\xA2\xD9\xA3 \xD9\xA4\xD9\xA5\xD9\xA6",
      "testo\xE2\x80\x8B con\xE2\x80\xAE caratteri \xEF\xBB\xBFnascosti\x07",
  };
  std::vector<Bytes> out;
  for (const auto& text : texts) out.emplace_back(text.begin(), text.end());
  return out;
}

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
