// The goldens' frame: it nests a member of every kind, so it compiles on its own.

#include "json_golden_read.hpp"

namespace qv::protocol::json::goldens {

template std::string run<samples::Cornice>(const std::string&, const std::string&);

}  // namespace qv::protocol::json::goldens
