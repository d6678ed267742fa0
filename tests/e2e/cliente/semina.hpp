#pragma once
// The driver's seeded account: a whole history written straight into its own store, and the
// store's content read back as sorted text lines, so that two devices' histories can be set side
// by side.
//
//   semina                 the history below, with a photo and a door of the account's own, in one
//                          write transaction; the client must be linked
//   semina-chat <address> <count>
//                          that many texts with one contact, in one write transaction
//   fotografia <path>      every contact, message, group, vote and media file as one line each,
//                          and one line for the photo, who sees it and the doors

#include <map>
#include <string>

#include "storie.hpp"

namespace qv::e2e {

// What `semina` writes; the test reads the same figures.
inline constexpr int kContattiSeminati = 20;
// The contact whose severance is kept, and the one whose chat stays out of backups.
inline constexpr int kContattoReciso = 20;
inline constexpr int kContattoNascosto = 19;
inline constexpr int kMessaggiSeminati = 10'000;
inline constexpr int kGruppiSeminati = 3;
inline constexpr int kMessaggiDiGruppoSeminati = 600;
inline constexpr int kAllegatiSeminati = 40;

void add_seed_commands(std::map<std::string, Azione, std::less<>>& tabella);

}  // namespace qv::e2e
