#pragma once
// Log lines: an area, a message, then key=value pairs. The lines go to standard error unless
// the program installs its own sink (the application log, or a test that reads them).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::esecuzione {

enum class Livello { Errore, Avviso, Info };

struct RigaDiRegistro {
  Livello livello;
  std::string area;
  std::string messaggio;
  std::vector<std::pair<std::string, std::string>> campi;
};

using Scarico = std::function<void(const RigaDiRegistro&)>;

// Replaces the sink for the whole process; an empty one restores standard error.
void imposta_scarico(Scarico scarico);
void registra(RigaDiRegistro riga);
// The line as written: "<livello> <area> <messaggio> k=v ...".
std::string testo_della_riga(const RigaDiRegistro& riga);

}  // namespace qv::esecuzione
