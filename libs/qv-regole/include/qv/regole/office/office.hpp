#pragma once
// The checks an Office Open XML package passes before it may open: no macros, controls,
// embedded objects, foreign chunks, sub-documents, links to files, or fields that pull in
// text or pictures from elsewhere.

#include <cstdint>

#include "qv/crypto/bytes.hpp"
#include "qv/regole/zip/zip.hpp"

namespace qv::regole {

enum class EsitoOffice : std::uint8_t { Pulito, Attivo, Illeggibile };

// Over the content-types part and every relationship part.
EsitoOffice check_office_package(const EntryNames& names, const PackageParts& parts);
// Over the field codes of the main Word parts of the whole archive `content`.
EsitoOffice check_word_fields(ByteView content, const EntryNames& names);

}  // namespace qv::regole
