/*
 * Describes a member as the tree and other clients see it: keys, credential, abilities and the
 * signature over them. A LeafNode can start in a KeyPackage and then take its place beside
 * ParentNodes in a RatchetTree; its source records which step made the current version. Capability
 * lists and extension types stay plain uint16 values, so they can hold types unknown to this
 * library, which signatures over the encoding need.
 */
#pragma once
// Leaf-side structures: credentials, capabilities, leaf nodes, KeyPackages and the nodes of
// a ratchet tree, in their TLS form.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/mls/tls.hpp"
#include "qv/mls/wire_format.hpp"

namespace qv::mls {

struct Extension {
  std::uint16_t extension_type = 0;
  Bytes extension_data;
  QV_TLS_FIELDS(extension_type, extension_data)
  bool operator==(const Extension&) const = default;
};

struct Certificate {
  Bytes cert_data;
  QV_TLS_FIELDS(cert_data)
  bool operator==(const Certificate&) const = default;
};

struct BasicCredential {
  static constexpr std::uint16_t kTag = 1;
  Bytes identity;
  QV_TLS_FIELDS(identity)
  bool operator==(const BasicCredential&) const = default;
};

struct X509Credential {
  static constexpr std::uint16_t kTag = 2;
  std::vector<Certificate> certificates;
  QV_TLS_FIELDS(certificates)
  bool operator==(const X509Credential&) const = default;
};

using Credential = std::variant<BasicCredential, X509Credential>;

struct Capabilities {
  std::vector<std::uint16_t> versions;
  std::vector<std::uint16_t> cipher_suites;
  std::vector<std::uint16_t> extensions;
  std::vector<std::uint16_t> proposals;
  std::vector<std::uint16_t> credentials;
  QV_TLS_FIELDS(versions, cipher_suites, extensions, proposals, credentials)
  bool operator==(const Capabilities&) const = default;
};

// Unix seconds. The span of default_lifetime is 3,600 + 84 * 86,400 = 7,261,200 of them.
struct Lifetime {
  std::uint64_t not_before = 0;
  std::uint64_t not_after = 0;
  QV_TLS_FIELDS(not_before, not_after)
  bool operator==(const Lifetime&) const = default;
};

enum class LeafNodeSource : std::uint8_t { KeyPackage = 1, Update = 2, Commit = 3 };

struct KeyPackageSource {
  static constexpr LeafNodeSource kTag = LeafNodeSource::KeyPackage;
  Lifetime lifetime;
  QV_TLS_FIELDS(lifetime)
  bool operator==(const KeyPackageSource&) const = default;
};

struct UpdateSource {
  static constexpr LeafNodeSource kTag = LeafNodeSource::Update;
  QV_TLS_FIELDS()
  bool operator==(const UpdateSource&) const = default;
};

struct CommitSource {
  static constexpr LeafNodeSource kTag = LeafNodeSource::Commit;
  // Ties the leaf to the parent nodes that its commit replaced.
  Bytes parent_hash;
  QV_TLS_FIELDS(parent_hash)
  bool operator==(const CommitSource&) const = default;
};

enum class NodeType : std::uint8_t { Leaf = 1, Parent = 2 };

struct LeafNode {
  static constexpr NodeType kTag = NodeType::Leaf;
  Bytes encryption_key;
  Bytes signature_key;
  Credential credential;
  Capabilities capabilities;
  std::variant<KeyPackageSource, UpdateSource, CommitSource> source;
  std::vector<Extension> extensions;
  // For the Update and Commit sources it also covers group id and leaf index, so the leaf cannot
  // be moved elsewhere; a KeyPackage leaf is signed before its group is known.
  Bytes signature;
  QV_TLS_FIELDS(encryption_key, signature_key, credential, capabilities, source, extensions, signature)
  bool operator==(const LeafNode&) const = default;
};

struct ParentNode {
  static constexpr NodeType kTag = NodeType::Parent;
  Bytes encryption_key;
  Bytes parent_hash;
  // Leaves added below this node since its key was set. They lack its private key, so a seal to
  // this node must also go to each of them.
  std::vector<std::uint32_t> unmerged_leaves;
  QV_TLS_FIELDS(encryption_key, parent_hash, unmerged_leaves)
  bool operator==(const ParentNode&) const = default;
};

using Node = std::variant<LeafNode, ParentNode>;
// The ratchet_tree extension's form: blank nodes are empty.
using RatchetTree = std::vector<std::optional<Node>>;

// Signed twice with the same key: leaf_node carries its own signature, and the outer one covers
// that leaf and the other fields. init_key serves to open the Welcome and must differ from the
// leaf's encryption_key. version and cipher_suite start at 0 and have to be set.
struct KeyPackage {
  static constexpr WireFormat kTag = WireFormat::KeyPackage;
  std::uint16_t version = 0;
  std::uint16_t cipher_suite = 0;
  Bytes init_key;
  LeafNode leaf_node;
  std::vector<Extension> extensions;
  Bytes signature;
  QV_TLS_FIELDS(version, cipher_suite, init_key, leaf_node, extensions, signature)
  bool operator==(const KeyPackage&) const = default;
};

}  // namespace qv::mls
