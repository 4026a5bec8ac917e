/*
 * Joins the block list, the watch of its file and the parent's switch into one check. The
 * constructor and each change the watch reports call Prepare on the list; CheckAddress leaves the
 * decision to AddressVerdict and only supplies the answers it may ask for.
 */
#include "addresscontrol/address_control.h"

#include <utility>

namespace pipkin {

// The order of the members matters: path_ is set first because the other two are built from it,
// and list_watch_ comes last, so that it is destroyed before the block_list_ its callback uses.
AddressControl::AddressControl(const FamilyStore& family_files,
                               std::string compiled_list_directory,
                               CompileBudget budget)
    : path_(family_files.PathForMapping(FamilyFile::kBlockList)),
      block_list_(path_,
                  compiled_list_directory.empty()
                      ? CompiledListDirectoryOf(family_files)
                      : std::move(compiled_list_directory),
                  BlockListFile::Role::kWriter,
                  BlockListFile::Waiting::kRunningMainLoop, budget),
      list_watch_(path_, [this] { block_list_.Prepare(); }) {
  block_list_.Prepare();
}

AddressCheck AddressControl::CheckAddress(const std::string& address,
                                          AddressReach reach,
                                          const std::vector<Grant>& grants,
                                          int64_t now) {
  // The functions refer to this call's arguments, which is enough because AddressVerdict asks them
  // before it returns and keeps neither.
  return AddressVerdict(address, reach, stopped_,
                        {[this](std::string_view listed) {
                           return block_list_.IsBlocked(listed);
                         },
                         [&](std::string_view granted) {
                           return GrantsAllowAddress(grants, granted, now);
                         }});
}

std::string ListNotUsedMessage(const std::string& path,
                               const ListStatus& status) {
  switch (status.problem) {
    case ListProblem::kOverBudget:
      return "Pipkin cannot use the block list\n" + path + "\nbecause " +
             status.reason +
             ".\nEvery address is blocked until the list is changed.";
    case ListProblem::kOutOfMemory:
      return "Pipkin ran out of memory while it read the block list\n" + path +
             "\nEvery address is blocked until the list is changed.";
    case ListProblem::kNone:
    case ListProblem::kUnreadable:
      break;
  }
  return {};
}

}  // namespace pipkin
