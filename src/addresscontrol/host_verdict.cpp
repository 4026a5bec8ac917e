#include "addresscontrol/host_verdict.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "addresscontrol/block_list_entries.h"
#include "addresscontrol/canonical_address.h"
#include "addresscontrol/compiled_list.h"
#include "addresscontrol/list_delta.h"

namespace pipkin::blocklist {

// The entries of a compiled list that can apply to the addresses of one
// host, one scheme and one port, told apart by whether they apply to every
// such address or only to some (a longer path, a query).
//
// An address's verdict comes from the entries of its host when any of them
// matches it, and only otherwise from the "*" entries, the keywords and a
// lone "*". The shortest address of the host, "scheme://host[:port]/",
// matches exactly the entries that apply everywhere, and each longer
// address matches those and maybe more. So its verdict holds for every
// address of the host unless an entry that applies only somewhere could
// turn it round: an exception for a blocked host, a block entry for an
// allowed one. A host entry that applies somewhere, over an address that
// no host entry matched, puts the host's entries alone in charge there:
// they block unless one of them is an exception.
class HostScan {
 public:
  struct Entries {
    bool everywhere = false;  // an entry applies to every address
    bool block_somewhere = false;
    bool exception_somewhere = false;
    // A glob entry applies: whether it matches the shortest address, and
    // which others, the host alone cannot tell.
    bool glob = false;
  };

  HostScan(const CompiledList& list, const AddressParts& parts)
      : list_(list), parts_(parts) {
    for (size_t i = 0; i < list.schemes_.size(); ++i) {
      Scheme scheme = list.schemes_[i];
      if (list.Text(kSchemeText, scheme.text, scheme.size) == parts.scheme) {
        scheme_id_ = static_cast<uint32_t>(i + 1);
        break;
      }
    }
  }

  // With `counts`, of the host suffixes it counts alone.
  Entries OfHost(const HostFilter* counts = nullptr) const {
    Entries entries;
    auto counted = [&](std::string_view suffix) {
      return !counts || counts->Counts(suffix);
    };
    const std::string& host = parts_.host;
    if (!parts_.has_authority || list_.host_slots_.size() == 0) return entries;
    HostSlot slot;
    if (host.empty() || parts_.host_is_ip) {
      if (counted(host) && FindHost(host, HostHash(host), slot)) {
        AddHost(slot, true, entries);
      }
      return entries;
    }
    uint64_t hash = kFnvOffset;
    for (size_t i = host.size(); i-- > 0;) {
      hash = HashStep(hash, host[i]);
      if (i == 0 || host[i - 1] == '.') {
        std::string_view suffix = std::string_view(host).substr(i);
        if (counted(suffix) && FindHost(suffix, FinishHash(hash), slot)) {
          AddHost(slot, i == 0, entries);
        }
      }
    }
    return entries;
  }

  Entries OfWildcard() const {
    Entries entries;
    if (list_.header_.wildcard_root != 0) {
      AddTree(list_.header_.wildcard_root - 1, true, entries);
    }
    return entries;
  }

  // The entries of two lists that together make one.
  static void Join(const Entries& other, Entries& entries) {
    entries.everywhere |= other.everywhere;
    entries.block_somewhere |= other.block_somewhere;
    entries.exception_somewhere |= other.exception_somewhere;
    entries.glob |= other.glob;
  }

  static bool AnyKeyword(const CompiledList& list, bool exception) {
    for (size_t i = 1; i < list.keyword_ranks_.size(); ++i) {
      KeywordRanks ranks = list.keyword_ranks_[i];
      if ((exception ? ranks.exception : ranks.block) >= 0) return true;
    }
    return false;
  }

 private:
  // The host's slot, probed for as the list's own checks probe for it.
  bool FindHost(std::string_view host, uint64_t hash, HostSlot& slot) const {
    size_t size = list_.host_slots_.size();
    if (host.size() > 255) return false;
    for (size_t i = SlotIndex(hash, size), probes = 0; probes < size;
         ++probes, i = i + 1 == size ? 0 : i + 1) {
      slot = list_.host_slots_[i];
      if (slot.tag == 0) return false;
      std::string_view length = list_.Text(kHostNames, slot.name, 1);
      if (slot.tag == HostTag(hash) && !length.empty() &&
          static_cast<uint8_t>(length[0]) == host.size() &&
          list_.Text(kHostNames, uint64_t{slot.name} + 1, host.size()) ==
              host) {
        return true;
      }
    }
    return false;
  }

  void AddHost(const HostSlot& slot, bool full_host, Entries& entries) const {
    uint32_t flags = slot.info & ((1u << kHostFlagBits) - 1);
    uint32_t applying = kBlockSubdomains | kAllowSubdomains;
    if (full_host) applying |= kBlockExact | kAllowExact;
    if (IsSpecialScheme(parts_.scheme) && (flags & applying) != 0) {
      entries.everywhere = true;
    }
    uint32_t root = slot.info >> kHostFlagBits;
    if (root != 0) AddTree(root - 1, full_host, entries);
  }

  bool Applies(uint32_t scheme, int32_t port, uint32_t flags,
               bool full_host) const {
    if ((flags & kRuleExact) && !full_host) return false;
    if (scheme == 0 ? !IsSpecialScheme(parts_.scheme) : scheme != scheme_id_) {
      return false;
    }
    return port == 0 || port == parts_.port;
  }

  // Every path begins with "/": the entries of the root and of "/" are on
  // every address, those further down only on some.
  void AddTree(uint32_t root, bool full_host, Entries& entries) const {
    struct Visit {
      uint32_t node;
      bool everywhere;
    };
    std::vector<Visit> stack = {{root, true}};
    // A sound tree is walked once; the bound keeps a damaged one from
    // going round in circles.
    size_t budget = list_.path_nodes_.size();
    while (!stack.empty() && budget-- > 0) {
      Visit visit = stack.back();
      stack.pop_back();
      PathNode node = list_.path_nodes_[visit.node];
      for (uint64_t i = node.first_plain;
           i < uint64_t{node.first_plain} + node.plain_count &&
           i < list_.plain_rules_.size();
           ++i) {
        PlainRule rule = list_.plain_rules_[i];
        if (!Applies(rule.scheme, rule.port, rule.flags, full_host)) continue;
        Add(visit.everywhere, (rule.flags & kRuleException) != 0, entries);
      }
      for (uint64_t i = node.first_glob;
           i < uint64_t{node.first_glob} + node.glob_count &&
           i < list_.glob_rules_.size();
           ++i) {
        GlobRule rule = list_.glob_rules_[i];
        if (Applies(rule.scheme, rule.port, rule.flags, full_host)) {
          entries.glob = true;
        }
      }
      for (uint64_t i = node.first_anchor;
           i < uint64_t{node.first_anchor} + node.anchor_count &&
           i < list_.anchors_.size();
           ++i) {
        QueryRule rule = list_.query_rules_[list_.anchors_[i].rule];
        if (!Applies(rule.scheme, rule.port, rule.flags, full_host)) continue;
        // A query is never on every address.
        Add(false, (rule.flags & kRuleException) != 0, entries);
      }
      for (uint64_t i = node.first_edge;
           i < uint64_t{node.first_edge} + node.edge_count &&
           i < list_.path_edges_.size();
           ++i) {
        uint32_t child = list_.path_edges_[i].node;
        PathNode child_node = list_.path_nodes_[child];
        bool everywhere =
            visit.node == root && list_.Text(kPathLabels, child_node.label,
                                             child_node.label_size) == "/";
        stack.push_back({child, everywhere});
      }
    }
  }

  static void Add(bool everywhere, bool exception, Entries& entries) {
    if (everywhere) {
      entries.everywhere = true;
    } else if (exception) {
      entries.exception_somewhere = true;
    } else {
      entries.block_somewhere = true;
    }
  }

  const CompiledList& list_;
  const AddressParts& parts_;
  uint32_t scheme_id_ = 0;
};

}  // namespace pipkin::blocklist

namespace pipkin {

HostVerdict HostVerdicts::Of(std::string_view host, int port,
                             std::span<const std::string_view> schemes) {
  std::string key = std::string(host) + ' ' + std::to_string(port);
  for (std::string_view scheme : schemes) key.append(" ").append(scheme);
  if (auto known = known_.find(key); known != known_.end()) {
    return known->second;
  }
  HostVerdict verdict = HostVerdict::kBlocked;
  try {
    bool all_blocked = true, all_allowed = true;
    for (std::string_view scheme : schemes) {
      HostVerdict of_scheme = OfScheme(host, port, scheme);
      all_blocked &= of_scheme == HostVerdict::kBlocked;
      all_allowed &= of_scheme == HostVerdict::kAllowed;
    }
    verdict = all_blocked   ? HostVerdict::kBlocked
              : all_allowed ? HostVerdict::kAllowed
                            : HostVerdict::kDepends;
    constexpr size_t kKnownHosts = 4096;
    if (known_.size() >= kKnownHosts) known_.clear();
    known_.emplace(std::move(key), verdict);
  } catch (const std::exception&) {
    // Out of memory: a host that cannot be judged is not reached.
  }
  return verdict;
}

HostVerdict HostVerdicts::OfScheme(std::string_view host, int port,
                                   std::string_view scheme) {
  if (!list_ || list_->blocks_everything()) return HostVerdict::kBlocked;
  const blocklist::CompiledList* compiled = list_->compiled_list();
  const ListDelta* delta = list_->delta();
  if (!compiled && !delta) return HostVerdict::kAllowed;
  // What is not a host names no place to go, and could be read as another
  // host once inside an address.
  std::string canonical;
  if (port < 1 || port > 65535 || !CanonicalizeHost(host, canonical)) {
    return HostVerdict::kBlocked;
  }
  std::string shortest = std::string(scheme) + "://" + canonical;
  if (port != DefaultPort(scheme)) shortest += ":" + std::to_string(port);
  shortest += "/";
  AddressParts parts = SplitAddress(shortest);
  if (parts.host != canonical || parts.port != port) {
    return HostVerdict::kBlocked;
  }
  bool blocked = list_->IsBlocked(shortest);

  // The entries of the list, or, with an edit beside it, those of the base
  // that the edit leaves standing and those of the edit's own list.
  struct Source {
    const blocklist::CompiledList* list;
    const blocklist::HostFilter* counts;
    bool others;
  };
  class NotAnswered final : public blocklist::HostFilter {
   public:
    explicit NotAnswered(const ListDelta& delta) : delta_(delta) {}
    bool Counts(std::string_view host) const override {
      return !delta_.AnswersFor(host);
    }

   private:
    const ListDelta& delta_;
  };
  std::optional<NotAnswered> not_answered;
  std::vector<Source> sources;
  if (delta) not_answered.emplace(*delta);
  if (compiled) {
    sources.push_back({compiled, delta ? &*not_answered : nullptr,
                       !delta || !delta->others()});
  }
  if (delta && delta->list().compiled_list()) {
    sources.push_back({delta->list().compiled_list(), nullptr, true});
  }
  blocklist::HostScan::Entries of_host, of_wildcard;
  for (const Source& source : sources) {
    blocklist::HostScan scan(*source.list, parts);
    blocklist::HostScan::Join(scan.OfHost(source.counts), of_host);
    if (source.others)
      blocklist::HostScan::Join(scan.OfWildcard(), of_wildcard);
  }
  if (of_host.glob) return HostVerdict::kDepends;
  bool turns;
  if (of_host.everywhere) {
    turns = blocked ? of_host.exception_somewhere : of_host.block_somewhere;
  } else {
    if (!keywords_) {
      Keywords keywords;
      for (const Source& source : sources) {
        if (!source.others) continue;
        keywords.block |= blocklist::HostScan::AnyKeyword(*source.list, false);
        keywords.exception |=
            blocklist::HostScan::AnyKeyword(*source.list, true);
      }
      keywords_ = keywords;
    }
    if (of_wildcard.glob) return HostVerdict::kDepends;
    turns = blocked
                ? of_host.exception_somewhere ||
                      of_wildcard.exception_somewhere || keywords_->exception
                : of_host.block_somewhere || of_wildcard.block_somewhere ||
                      keywords_->block;
  }
  // What was read of a damaged block read as nothing: only blocking is
  // sure.
  if (compiled->Damaged()) return HostVerdict::kBlocked;
  if (turns) return HostVerdict::kDepends;
  return blocked ? HostVerdict::kBlocked : HostVerdict::kAllowed;
}

}  // namespace pipkin
