// The first bytes of received files and of files to send, judged as text and by type.
#include <cstddef>
#include <cstdint>

#include "qv/regole/apertura/invio.hpp"
#include "qv/regole/apertura/scheda.hpp"
#include "qv/regole/testo/codifica.hpp"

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
