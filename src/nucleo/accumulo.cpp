/*
 * Adds expired ids to two lists under one lock and trims each from its old end.
 */
#include "nucleo/accumulo.hpp"

namespace qv::desktop {

namespace {

void append_newest(std::vector<std::int64_t>& lista, const std::vector<std::int64_t>& nuovi) {
  lista.insert(lista.end(), nuovi.begin(), nuovi.end());
  if (lista.size() > Accumulo::kMassimo) {
    // The newest ids sit at the back: with 9,998 kept and 5 added, the first 3 go.
    lista.erase(lista.begin(), lista.end() - static_cast<std::ptrdiff_t>(Accumulo::kMassimo));
  }
}

}  // namespace

void accumulo_add(Accumulo& accumulo, const std::vector<std::int64_t>& messages,
                  const std::vector<std::int64_t>& group_messages) {
  std::lock_guard lock(accumulo.mutex);
  append_newest(accumulo.messages, messages);
  append_newest(accumulo.group_messages, group_messages);
}

}  // namespace qv::desktop
