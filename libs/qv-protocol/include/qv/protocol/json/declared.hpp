#pragma once
// The definitions of the declared codecs (codec.hpp), for the one source file that
// instantiates each of them:
//   template struct json::DeclaredCodec<R>;
//   template struct json::DeclaredKinds<R, P>;   // each part of a record read in parts

#include <type_traits>

#include "qv/protocol/json/enums.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol::json {

// The codec that the record's description gives it.
template <class T>
using DescribedCodec = std::conditional_t<TagDescribed<T>, TaggedCodec<T>, RecordCodec<T>>;

template <class T>
Result<T> DeclaredCodec<T>::read(TextReader& r) {
  return DescribedCodec<T>::read(r);
}

template <class T>
Result<T> DeclaredCodec<T>::read(ValueReader& r) {
  return DescribedCodec<T>::read(r);
}

template <class T>
void DeclaredCodec<T>::write(Writer& w, const T& value) {
  DescribedCodec<T>::write(w, value);
}

template <class T, std::size_t Part>
Result<T> DeclaredKinds<T, Part>::read(std::size_t index, const Value& held) {
  return TaggedCodec<T>::template read_part<Part>(index, held);
}

}  // namespace qv::protocol::json
