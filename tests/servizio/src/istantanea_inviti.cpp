#include "istantanea_record.hpp"
#include "qv/protocol/json/declared.hpp"

namespace qv::protocol::json {

// The archive is text: its records are never read from a parsed value.
template Result<servizio::InvitoServito> DeclaredCodec<servizio::InvitoServito>::read(TextReader&);
template void DeclaredCodec<servizio::InvitoServito>::write(Writer&, const servizio::InvitoServito&);
template Result<servizio::DettatoServito> DeclaredCodec<servizio::DettatoServito>::read(TextReader&);
template void DeclaredCodec<servizio::DettatoServito>::write(Writer&, const servizio::DettatoServito&);
template Result<servizio::PortaServita> DeclaredCodec<servizio::PortaServita>::read(TextReader&);
template void DeclaredCodec<servizio::PortaServita>::write(Writer&, const servizio::PortaServita&);

}  // namespace qv::protocol::json
