#include "istantanea_record.hpp"
#include "qv/protocol/json/declared.hpp"

namespace qv::protocol::json {

// The archive is text: its records are never read from a parsed value.
template Result<servizio::GeneraleSalvato> DeclaredCodec<servizio::GeneraleSalvato>::read(TextReader&);
template void DeclaredCodec<servizio::GeneraleSalvato>::write(Writer&, const servizio::GeneraleSalvato&);

}  // namespace qv::protocol::json
