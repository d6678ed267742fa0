#include "istantanea_record.hpp"
#include "qv/protocol/json/declared.hpp"

namespace qv::protocol::json {

// The archive is text: its records are never read from a parsed value.
template Result<servizio::AccountSalvato> DeclaredCodec<servizio::AccountSalvato>::read(TextReader&);
template void DeclaredCodec<servizio::AccountSalvato>::write(Writer&, const servizio::AccountSalvato&);

}  // namespace qv::protocol::json
