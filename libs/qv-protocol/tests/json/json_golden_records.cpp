// The goldens' plain records.

#include "json_golden_read.hpp"

namespace qv::protocol::json::goldens {

// The header included above holds the body of run, so these instantiations give files that see
// only its declaration something to link against.
template std::string run<samples::Campione>(const std::string&, const std::string&);
template std::string run<samples::Chiuso>(const std::string&, const std::string&);
template std::string run<samples::Impostazioni>(const std::string&, const std::string&);
template std::string run<samples::Rigido>(const std::string&, const std::string&);

}  // namespace qv::protocol::json::goldens
