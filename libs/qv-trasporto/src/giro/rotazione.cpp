/*
 * Chooses among the service's addresses and remembers which one works. candidate_names gives the
 * order of attempts, the classify functions turn a reply or a transport error into an outcome, and
 * apply_name_outcome updates the rotation with it. An answer makes its name current, a failure of
 * the current name moves on to the next, and a definitive outcome changes nothing because another
 * name would not help.
 */
#include "qv/trasporto/giro/rotazione.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::trasporto {

std::string_view guasto_name(NameOutcome::Guasto guasto) {
  switch (guasto) {
    case NameOutcome::Guasto::Rete:
      return "Rete";
    case NameOutcome::Guasto::NessunaRisposta:
      return "NessunaRisposta";
    case NameOutcome::Guasto::IdentitaRifiutata:
      return "IdentitaRifiutata";
    case NameOutcome::Guasto::NonAttivo:
      return "NonAttivo";
  }
  return "Rete";
}

std::vector<std::string> service_base_urls(const std::vector<std::string>& service_names,
                                           const std::vector<std::string>& machine_names) {
  std::vector<std::string> out;
  // Service names come before machine names, and a name present in both keeps its first place.
  for (const auto* names : {&service_names, &machine_names}) {
    for (std::string_view name : *names) {
      while (!name.empty() && name.back() == '.') name.remove_suffix(1);
      std::string url = "https://";
      for (char c : name) url += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(std::move(url));
    }
  }
  return out;
}

const std::string& first_name(const NameRotation& rotation) {
  return rotation.names.empty() ? rotation.current : rotation.names.front();
}

std::optional<std::pair<std::string, std::string>> split_by_service_name(const NameRotation& rotation,
                                                                         std::string_view address) {
  const std::string* best = nullptr;
  auto consider = [&](const std::string& name) {
    if (name.empty() || !address.starts_with(name)) return;
    // The match must end at a "/", a "?" or the end of the address, so a name ending in "uno" does
    // not claim an address that goes on as "uno2/v1".
    if (address.size() > name.size() && address[name.size()] != '/' && address[name.size()] != '?') return;
    // The longest match wins, so when one base is the start of another the rest is cut at the
    // right point.
    if (!best || name.size() > best->size()) best = &name;
  };
  consider(rotation.current);
  for (const auto& name : rotation.names) consider(name);
  if (!best) return std::nullopt;
  return std::pair{*best, std::string(address.substr(best->size()))};
}

std::vector<std::string> candidate_names(const NameRotation& rotation) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  // With current B, last_answered A and names A, B, C the order is B, A, C; empty entries and
  // repeats are dropped.
  add(rotation.current);
  if (rotation.last_answered) add(*rotation.last_answered);
  for (const auto& name : rotation.names) add(name);
  return out;
}

// Only a 503 whose "codice" is "non_attivo" counts against the name. Other statuses outside 2xx,
// such as 404 or 500, are taken as the service's real answer.
NameOutcome classify_reply(std::uint16_t status, ByteView body) {
  if (status >= 200 && status <= 299) return NameOutcome::risposto();
  if (status == 503) {
    if (auto value = protocol::json::parse_value(protocol::utf8_lossy(body))) {
      if (const auto* object = value->get_if<protocol::json::Value::Object>()) {
        for (const auto& m : *object) {
          const auto* codice = m.value.get_if<std::string>();
          if (m.key == "codice" && codice && *codice == "non_attivo")
            return NameOutcome::failure(NameOutcome::Guasto::NonAttivo);
        }
      }
    }
  }
  return NameOutcome::definitivo();
}

NameOutcome classify_transport_error(const TransportError& error) {
  switch (error.kind) {
    case TransportError::Kind::KeyNotDelegated:
      return NameOutcome::failure(NameOutcome::Guasto::IdentitaRifiutata);
    // A reply over the size limit still came from the service, so the name is not blamed for it.
    case TransportError::Kind::TooLarge:
      return NameOutcome::definitivo();
    case TransportError::Kind::Failed:
    case TransportError::Kind::BadAddress:
    case TransportError::Kind::Closed:
      break;
  }
  return NameOutcome::failure(NameOutcome::Guasto::Rete);
}

// Returns true only when last_answered has changed; a move of current after a failure returns
// false.
bool apply_name_outcome(NameRotation& rotation, std::string_view name, NameOutcome outcome, std::uint64_t now_ms) {
  auto pos = std::find(rotation.names.begin(), rotation.names.end(), name);
  // An outcome for a name that is not in the list is ignored, even if that name is current.
  if (pos == rotation.names.end()) return false;
  switch (outcome.kind) {
    case NameOutcome::Kind::Risposto:
      // since_ms marks when current last changed, so repeated answers from the same name leave it
      // alone.
      if (rotation.current != name) {
        rotation.current = std::string(name);
        rotation.since_ms = now_ms;
      }
      if (rotation.last_answered != name) {
        rotation.last_answered = std::string(name);
        return true;
      }
      return false;
    case NameOutcome::Kind::Guasto:
      // Only the current name's failure moves the rotation; one from another candidate does not.
      // With A, B, C and current C the next is A, and a single name stays where it is.
      if (rotation.current == name && rotation.names.size() > 1) {
        auto next = std::next(pos) == rotation.names.end() ? rotation.names.begin() : std::next(pos);
        rotation.current = *next;
        rotation.since_ms = now_ms;
      }
      return false;
    case NameOutcome::Kind::Definitivo:
      return false;
  }
  return false;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up positive, so each becomes two hex digits: "è" in
  // UTF-8 gives "%C3%A8". A "/" is encoded too, so this suits one path segment or query value, not
  // a whole path.
  for (unsigned char c : text) {
    bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace qv::trasporto
