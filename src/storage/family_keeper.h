#ifndef PIPKIN_STORAGE_FAMILY_KEEPER_H_
#define PIPKIN_STORAGE_FAMILY_KEEPER_H_

#include <string>
#include <string_view>

namespace pipkin {

// Who saves the family's files of an account that may not write them
// itself: Pipkin's system service, for a locked account. Without one, each
// save writes its file in place.
class FamilyKeeper {
 public:
  virtual ~FamilyKeeper() = default;

  // The directory of the files it keeps.
  virtual const std::string& directory() const = 0;
  // Where it puts the compiled images of the block list it keeps, for the
  // program and its page processes to map.
  virtual const std::string& image_directory() const = 0;
  // Replaces the file of `name` ("nosurf.txt", "buffer/buf1.log") whole;
  // false with why.
  virtual bool Replace(std::string_view name, std::string_view bytes,
                       std::string& reason) = 0;
  // Adds `record` at the end of the file; false with why.
  virtual bool Append(std::string_view name, std::string_view record,
                      std::string& reason) = 0;
};

// The keeper of the running program's family files, from its start to its
// end; null: none.
void SetFamilyKeeper(FamilyKeeper* keeper);

// The keeper of the file at `path`, and the file's name under its
// directory, when `path` lies in the keeper's directory; null otherwise.
FamilyKeeper* KeeperOf(const std::string& path, std::string* name = nullptr);

// The keeper's image_directory(); empty without a keeper.
std::string KeptImageDirectory();

// Whether the keeper keeps `path`: its directory or anything in it. What
// it keeps the program reads but need not be able to write.
bool IsKept(const std::string& path);

}  // namespace pipkin

#endif  // PIPKIN_STORAGE_FAMILY_KEEPER_H_
