#pragma once
// How an event, and a part that an event carries, describes its JSON form once, inside the
// struct beside its members:
//
//   struct Typing {
//     std::string peer;
//     bool active = false;
//     static constexpr std::string_view tipo = "typing";   // the event's `type`
//     static constexpr auto campi = json::Fields{json::field("peer", &Typing::peer),
//                                                json::field("active", &Typing::active)};
//   };
//
// `campi` is the record description of the codec (qv/protocol/json/record.hpp), with its
// options; a member left out on purpose is named in `non_elencati`. A member listed plainly is
// always written, an optional one as null when it has no value; `omit_empty` leaves it out when
// it is none, false or empty. Events are only written.

#include <concepts>
#include <string_view>
#include <tuple>

#include "qv/protocol/json/record.hpp"

namespace qv::client {

namespace json = protocol::json;

template <class T>
concept Descritto = requires { T::campi; };

// An event: described, and named by its `type`.
template <class T>
concept Evento = Descritto<T> && requires {
  { T::tipo } -> std::convertible_to<std::string_view>;
};

template <Descritto T>
constexpr auto non_elencati_di() {
  if constexpr (requires { T::non_elencati; }) {
    return T::non_elencati;
  } else {
    return std::tuple<>{};
  }
}

}  // namespace qv::client

template <qv::client::Descritto T>
struct qv::protocol::json::Record<T> {
  static constexpr std::string_view expecting = "a member of an event";
  static constexpr auto fields = T::campi;
  static constexpr auto unlisted = qv::client::non_elencati_di<T>();
};
