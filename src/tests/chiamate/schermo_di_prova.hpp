#pragma once
// The cover of the windows as a call-window thread under test holds it: its own mask, without
// the main window's protection unless given, its log lines kept.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chiamate/schermo.hpp"
#include "sistema/maschera_della_cattura.hpp"
#include "sistema/schermatura.hpp"

namespace qv::desktop::test {

struct SchermoDiProva {
  SchermoDiProva(guscio::Guscio& finestre, chiamate::FinestraCorrente& corrente,
                 std::function<Protezione*()> protezione = [] { return static_cast<Protezione*>(nullptr); })
      : schermatura(finestre, maschera),
        schermo{finestre, schermatura, stato, corrente, std::move(protezione), [this](std::string_view riga) {
                  std::lock_guard l(lock);
                  righe.emplace_back(riga);
                }} {}

  std::vector<std::string> log() {
    std::lock_guard l(lock);
    return righe;
  }

  MascheraDellaCattura maschera;
  Schermatura schermatura;
  chiamate::StatoDelloSchermo stato;
  std::mutex lock;
  std::vector<std::string> righe;  // under lock
  chiamate::Schermo schermo;
};

}  // namespace qv::desktop::test
