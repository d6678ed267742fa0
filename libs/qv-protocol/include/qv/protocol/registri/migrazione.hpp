#pragma once
// The contacts due for the migration message at the time of one upkeep run.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "qv/protocol/comune/address.hpp"

namespace qv::protocol {

// What the step reads of a stored contact.
template <typename C>
concept ContattoConUsername = requires(const C& c) {
  { c.address } -> std::convertible_to<const IdentityAddress&>;
  { c.username } -> std::convertible_to<const std::string&>;
};

// The first-contact state's map from a contact's address text to the time its message is
// due; std::string orders by bytes.
using MappaMigrazione = std::map<std::string, std::uint64_t>;

// Pairs of (address text, username), in ascending order of the address texts.
template <ContattoConUsername Contact>
class DueMigrationIter {
 public:
  // The map and the contacts must outlive the iterator; neither is changed.
  DueMigrationIter(const MappaMigrazione& migrazione, std::uint64_t due_ms, std::span<const Contact> contacts)
      : cursor_(migrazione.begin()), end_(migrazione.end()), due_ms_(due_ms), contacts_(contacts) {}

  std::optional<std::pair<std::string, std::string>> next() {
    for (; cursor_ != end_; ++cursor_) {
      const auto& [text, due] = *cursor_;
      if (due > due_ms_) continue;
      for (const auto& contact : contacts_) {
        if (address_to_text(contact.address) == text) {
          std::pair<std::string, std::string> item{text, contact.username};
          ++cursor_;
          return item;
        }
      }
    }
    return std::nullopt;
  }

 private:
  MappaMigrazione::const_iterator cursor_;
  MappaMigrazione::const_iterator end_;
  std::uint64_t due_ms_;
  std::span<const Contact> contacts_;
};

template <ContattoConUsername Contact>
std::optional<std::pair<std::string, std::string>> next_due_migration(DueMigrationIter<Contact>& iter) {
  return iter.next();
}

}  // namespace qv::protocol
