/*
 * Log lines go to the scarico that was set, or as text to stderr when there is none, with one
 * mutex over both setting and writing.
 */
#include "qv/esecuzione/registro.hpp"

#include <cstdio>
#include <mutex>

namespace qv::esecuzione {

namespace {

std::mutex& mutex_dello_scarico() {
  static std::mutex m;
  return m;
}

Scarico& scarico_corrente() {
  static Scarico s;
  return s;
}

std::string_view nome(Livello livello) {
  switch (livello) {
    case Livello::Errore:
      return "ERRORE";
    case Livello::Avviso:
      return "AVVISO";
    case Livello::Info:
      return "INFO";
  }
  return "INFO";
}

}  // namespace

void imposta_scarico(Scarico scarico) {
  std::lock_guard lock(mutex_dello_scarico());
  scarico_corrente() = std::move(scarico);
}

// Fields follow the message in their own order, as in "ERRORE area messaggio chiave=valore";
// values are neither quoted nor escaped.
std::string testo_della_riga(const RigaDiRegistro& riga) {
  std::string out(nome(riga.livello));
  out += ' ';
  out += riga.area;
  out += ' ';
  out += riga.messaggio;
  for (const auto& [k, v] : riga.campi) {
    out += ' ';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

void registra(RigaDiRegistro riga) {
  // Held while the scarico runs, so a scarico must not call registra or imposta_scarico: the mutex
  // is not recursive.
  std::lock_guard lock(mutex_dello_scarico());
  if (scarico_corrente()) {
    scarico_corrente()(riga);
    return;
  }
  auto testo = testo_della_riga(riga);
  std::fprintf(stderr, "%s\n", testo.c_str());
}

}  // namespace qv::esecuzione
