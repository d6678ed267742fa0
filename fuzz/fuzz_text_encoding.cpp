// The first bytes of received files and of files to send, judged as text and by type.
#include <cstddef>
#include <cstdint>

#include "qv/regole/apertura/invio.hpp"
#include "qv/regole/apertura/scheda.hpp"
#include "qv/regole/testo/codifica.hpp"
#include "seeds.hpp"

// The texts people send: each encoding the sniffer tells apart, a contact card, a table, and
// the first bytes of files that are not text.
std::vector<qv::Bytes> qv::fuzz::seeds() {
  const std::string_view texts[] = {
      "plain ASCII, a line\r\nand another\n",
      "\xEF\xBB\xBF" "caff\xC3\xA8 con BOM",
      "caff\xC3\xA8 \xE2\x82\xAC senza BOM",
      std::string_view("\xFF\xFE" "c\0i\0a\0o\0", 10),
      std::string_view("\xFE\xFF" "\0c\0i\0a\0o", 10),
      "Windows-1252: caff\xE8 \x80 \x93virgolette\x94",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Rossi\r\nTEL:+39 333 1234567\r\nEND:VCARD\r\n",
      "nome;citta\n\"Rossi, Anna\";Roma\n",
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n",
      std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
      std::string_view("PK\x03\x04\x14\0\0\0", 8),
  };
  std::vector<Bytes> out;
  for (const auto text : texts) out.emplace_back(text.begin(), text.end());
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView bytes(data, size);
  (void)qv::regole::sniff_text_encoding(bytes);
  (void)qv::regole::decode_windows_1252(bytes);
  (void)qv::regole::is_vcard(bytes);
  (void)qv::regole::sniff_file_type(bytes);
  (void)qv::regole::mime_type_of_file("txt", bytes);
  (void)qv::regole::preview_class_for_sending("", bytes);
  (void)qv::regole::classify_for_sending("csv", bytes, std::nullopt);
  return 0;
}
