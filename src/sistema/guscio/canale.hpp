#pragma once
// The command channel shared by the back ends: the permission test it is given, the shell's own event
// commands, and the hand-over of every other accepted invocation to the command handler.

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "sistema/guscio/guscio.hpp"

namespace qv::desktop::guscio {

class Canale {
 public:
  Canale(GestoreComandi gestore, PermessoDelComando permesso)
      : gestore_(std::move(gestore)), permesso_(std::move(permesso)) {}

  void accept(RichiestaDellaPagina invocazione);
  bool listens(std::string_view finestra, std::string_view evento) const;
  void forget_window(std::string_view finestra);

 private:
  GestoreComandi gestore_;
  PermessoDelComando permesso_;
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>, std::less<>> ascolti_;
};

}  // namespace qv::desktop::guscio
