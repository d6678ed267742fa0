// The goldens' enumerations, in each of their styles.

#include "json_golden_read.hpp"

namespace qv::protocol::json::goldens {

template std::string run<samples::Evento>(const std::string&, const std::string&);
template std::string run<samples::Comando>(const std::string&, const std::string&);
template std::string run<samples::Sigillo>(const std::string&, const std::string&);
template std::string run<samples::Esito>(const std::string&, const std::string&);
template std::string run<samples::Etichetta>(const std::string&, const std::string&);
template std::string run<std::vector<samples::Esito>>(const std::string&, const std::string&);
template std::string run<samples::Colore>(const std::string&, const std::string&);

}  // namespace qv::protocol::json::goldens
