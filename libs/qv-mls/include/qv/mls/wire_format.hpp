/*
 * Gives the numeric values of MLS wire formats, content types and sender types, two bytes wide for
 * the first and one byte for the others.
 */
#pragma once

#include <cstdint>

namespace qv::mls {

// What an MLSMessage carries.
enum class WireFormat : std::uint16_t {
  PublicMessage = 1,
  PrivateMessage = 2,
  Welcome = 3,
  GroupInfo = 4,
  KeyPackage = 5,
};

enum class ContentType : std::uint8_t { Application = 1, Proposal = 2, Commit = 3 };
enum class SenderType : std::uint8_t { Member = 1, External = 2, NewMemberProposal = 3, NewMemberCommit = 4 };

}  // namespace qv::mls
