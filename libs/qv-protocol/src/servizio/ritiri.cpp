/*
 * Adds an address to a stored record, or to a new one, and returns it only if something changed. A
 * row, once set, is kept: a later one does not replace it.
 */
#include "qv/protocol/servizio/ritiri.hpp"

#include <algorithm>

namespace qv::protocol {

std::optional<Ritiri> add_recipient(std::optional<Ritiri> stored, const std::string& address,
                                    std::optional<std::int64_t> row) {
  Ritiri record = stored ? std::move(*stored) : Ritiri{};
  const bool known = std::ranges::find(record.destinatari, address) != record.destinatari.end();
  if (known && (record.riga || !row)) return std::nullopt;
  if (!known) record.destinatari.push_back(address);
  if (!record.riga) record.riga = row;
  return record;
}

}  // namespace qv::protocol
