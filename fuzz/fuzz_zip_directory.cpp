// Received files are looked into as zip archives before they open.
#include <cstddef>
#include <cstdint>

#include "qv/regole/apertura/apertura.hpp"
#include "qv/regole/zip/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qv::ByteView bytes(data, size);
  if (auto directory = qv::regole::read_zip_directory(bytes)) {
    qv::regole::EntryNames names;
    for (const auto& entry : directory->entries) {
      names.insert(entry.name);
      if (auto located = qv::regole::locate_zip_entry(*directory, entry.name)) (void)qv::regole::read_zip_entry(*located, 1 << 20);
    }
    (void)qv::regole::read_package_parts(bytes, names);
  }
  (void)qv::regole::quick_directory_scan(bytes);
  (void)qv::regole::judge_file_opening("docx", bytes);
  return 0;
}
