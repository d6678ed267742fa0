#pragma once
// How an HTTPS transport is built from the trust settings, apart from the API client so that
// whoever only hands a builder over need not include the client.

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace qv::trasporto {

class ClienteHttp;
struct Fiducia;

// Builds one HTTPS transport from the trust settings; fails with the build's text.
using CostruttoreDiClienti =
    std::function<std::expected<std::shared_ptr<ClienteHttp>, std::string>(const Fiducia& fiducia)>;

}  // namespace qv::trasporto
