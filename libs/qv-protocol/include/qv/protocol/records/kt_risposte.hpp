#pragma once
// JSON of the service's transparency replies.

#include <string_view>
#include <tuple>

#include "qv/protocol/json.hpp"
#include "qv/protocol/json/catena.hpp"
#include "qv/protocol/json/kt.hpp"
#include "qv/protocol/fiducia/kt_risposte.hpp"
#include "qv/protocol/records/device_list.hpp"
#include "qv/protocol/records/kt.hpp"
#include "qv/protocol/records/prekeys.hpp"

namespace qv::protocol::json {

template <>
struct Record<KtHistoryResponse> {
  static constexpr std::string_view expecting = "struct KtHistoryResponse";
  static constexpr auto fields = std::tuple{
      field("label", &KtHistoryResponse::label),
      field("entries", &KtHistoryResponse::entries),
      field("root", &KtHistoryResponse::root),
      field("size", &KtHistoryResponse::size),
      field("prove", &KtHistoryResponse::prove, defaulted, omit_empty),
      field("atti", &KtHistoryResponse::atti, defaulted, omit_empty),
  };
};

template <>
struct Record<SthResponse> {
  static constexpr std::string_view expecting = "struct SthResponse";
  static constexpr auto fields = std::tuple{
      field("size", &SthResponse::size),
      field("heads", &SthResponse::heads),
  };
};

template <>
struct Record<KeyBundleResponse> {
  static constexpr std::string_view expecting = "struct KeyBundleResponse";
  static constexpr auto fields = std::tuple{
      field("bundles", &KeyBundleResponse::bundles),
      field("kt_entry", &KeyBundleResponse::kt_entry),
      field("kt_proof", &KeyBundleResponse::kt_proof),
      field("kt_root", &KeyBundleResponse::kt_root),
      field("device_list", &KeyBundleResponse::device_list),
      field("access_key", &KeyBundleResponse::access_key, defaulted),
  };
};

template <>
struct Record<BundleSenzaNomeResponse> {
  static constexpr std::string_view expecting = "struct BundleSenzaNomeResponse";
  static constexpr auto fields = std::tuple{
      field("bundles", &BundleSenzaNomeResponse::bundles),
      field("device_list", &BundleSenzaNomeResponse::device_list),
      field("access_key", &BundleSenzaNomeResponse::access_key),
  };
};

}  // namespace qv::protocol::json
