// The block list's compiled images in a cache directory: written by the
// program, mapped by it and by its web processes, rebuilt when they are not
// sound, replaced when the list changes.
#include "addresscontrol/compiled_list_cache.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "addresscontrol/block_list_file.h"
#include "storage/text_line_file.h"
#include "support/gui.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Role = BlockListFile::Role;

constexpr char kAaa[] = "http://aaa.com/";
constexpr char kBbb[] = "http://bbb.com/";

// As the Addresses tab saves it: a new file put in place of the old.
void SaveList(const std::string& path, const std::vector<std::string>& lines) {
  TextLineFile file(path, TextLineFile::Mode::kReplace);
  for (const std::string& line : lines) file.WriteLine(line);
  ASSERT_TRUE(file.Close());
}

// The names in `directory` that begin with `start`.
std::vector<std::string> NamesStarting(const std::string& directory,
                                       const std::string& start) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(directory)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(start, 0) == 0) names.push_back(name);
  }
  return names;
}

// Which file, and which writing of it.
struct FileId {
  ino_t inode;
  int64_t modified_ns;
  bool operator==(const FileId&) const = default;
};

FileId IdOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_ino,
          int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Whether this process has `path` mapped, also once it is gone.
bool MapsFile(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

// Runs `child` in a forked process, its standard error going to the file
// `said`; true when it gave true.
bool TrueInChildProcess(const std::string& said,
                        const std::function<bool()>& child) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::freopen(said.c_str(), "w", stderr);
    bool result = child();
    std::fflush(stderr);
    _exit(result ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class CompiledListTest : public ::testing::Test {
 protected:
  std::string ImagePath() const {
    return CompiledListCache(list_, cache_).ImagePath(*StatListFile(list_));
  }
  std::vector<std::string> Images() const {
    return NamesStarting(cache_, "blocklist-");
  }
  std::vector<std::string> Temporaries() const {
    return NamesStarting(cache_, ".blocklist-");
  }

  TempDir dir_;
  std::string list_ = dir_.Path("nosurf.txt");
  std::string cache_ = dir_.Path("cache");
};

TEST_F(CompiledListTest, ChangedListGetsItsOwnImageAndTheOldOneGoes) {
  SaveList(list_, {"aaa.com"});
  BlockListFile writer(list_, cache_, Role::kWriter);
  EXPECT_TRUE(writer.IsBlocked(kAaa));
  std::vector<std::string> first = Images();
  ASSERT_EQ(first.size(), 1u);

  SaveList(list_, {"bbb.com"});
  EXPECT_FALSE(writer.IsBlocked(kAaa));
  EXPECT_TRUE(writer.IsBlocked(kBbb));
  // A small edit is in force before its image is written.
  writer.Settle();
  std::vector<std::string> second = Images();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(cache_ + "/" + second[0], ImagePath());
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  // The old list went with its mapping.
  EXPECT_FALSE(MapsFile(cache_ + "/" + first[0]));

  // A missing list blocks nothing and needs no image.
  std::filesystem::remove(list_);
  EXPECT_FALSE(writer.IsBlocked(kBbb));
  SaveList(list_, {"aaa.com"});
  EXPECT_TRUE(writer.IsBlocked(kAaa));
  EXPECT_EQ(Images().size(), 1u);
}

TEST_F(CompiledListTest, UnchangedListAtTheNextStartIsMappedNotCompiled) {
  SaveList(list_, {"aaa.com"});
  {
    BlockListFile writer(list_, cache_, Role::kWriter);
    writer.Prepare();
    ASSERT_TRUE(writer.IsBlocked(kAaa));
  }
  FileId written = IdOf(ImagePath());

  BlockListFile writer(list_, cache_, Role::kWriter);
  writer.Prepare();
  EXPECT_TRUE(writer.IsBlocked(kAaa));
  EXPECT_FALSE(writer.IsBlocked(kBbb));
  EXPECT_TRUE(writer.IsCurrent());
  EXPECT_EQ(IdOf(ImagePath()), written);
  EXPECT_TRUE(MapsFile(ImagePath()));
}

// What an image found under the list's name may have become.
struct DamageCase {
  std::string name;
  std::function<void(const std::string& image)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class CompiledListDamage : public CompiledListTest,
                           public ::testing::WithParamInterface<DamageCase> {};

TEST_P(CompiledListDamage, IsRebuiltAndNeverTrusted) {
  SaveList(list_, {"aaa.com", "@@good.aaa.com"});
  {
    BlockListFile writer(list_, cache_, Role::kWriter);
    ASSERT_TRUE(writer.IsBlocked(kAaa));
  }
  std::string image = ImagePath();
  GetParam().damage(image);
  FileId damaged = IdOf(image);

  BlockListFile writer(list_, cache_, Role::kWriter);
  writer.Prepare();
  EXPECT_TRUE(writer.IsBlocked(kAaa));
  EXPECT_FALSE(writer.IsBlocked("http://good.aaa.com/"));
  EXPECT_FALSE(writer.IsBlocked(kBbb));
  EXPECT_FALSE(IdOf(image) == damaged);
  EXPECT_TRUE(
      CompiledListCache(list_, cache_).Map(*StatListFile(list_)).has_value());
  EXPECT_EQ(Images().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, CompiledListDamage,
    ::testing::Values(
        DamageCase{"CutInHalf",
                   [](const std::string& image) {
                     std::string bytes = ReadBytes(image);
                     WriteBytes(image, bytes.substr(0, bytes.size() / 2));
                   }},
        DamageCase{"Empty",
                   [](const std::string& image) { WriteBytes(image, ""); }},
        DamageCase{"ForeignBytes",
                   [](const std::string& image) {
                     WriteBytes(image, std::string(4096, '\xff'));
                   }},
        // The version stands right after the 8-byte magic.
        DamageCase{"OtherVersion",
                   [](const std::string& image) {
                     std::string bytes = ReadBytes(image);
                     uint32_t format = CompiledBlockListFormat() + 1;
                     std::memcpy(bytes.data() + 8, &format, sizeof format);
                     WriteBytes(image, bytes);
                   }}),
    [](const auto& info) { return info.param.name; });

// One host's exceptions, so many that its image has hundreds of blocks.
std::vector<std::string> ManyExceptions() {
  std::vector<std::string> lines = {"example.com"};
  for (int i = 0; i < 20000; ++i) {
    lines.push_back("@@ok" + std::to_string(i) + ".example.com");
  }
  return lines;
}

constexpr char kException[] = "http://ok12345.example.com/";
constexpr char kOther[] = "http://ok7.example.com/";

class DamagedImageTest : public CompiledListTest {
 protected:
  // The image of ManyExceptions(), made by the program, with a byte of the
  // name of kException's host changed where it lies, as a failing disk
  // would change it: the file stays the one it was.
  std::string DamagedImage() {
    SaveList(list_, ManyExceptions());
    {
      BlockListFile writer(list_, cache_, Role::kWriter);
      EXPECT_FALSE(writer.IsBlocked(kException));
    }
    std::string image = ImagePath();
    std::string bytes = ReadBytes(image);
    size_t at = bytes.find("ok12345.example.com");
    EXPECT_NE(at, std::string::npos);
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(at));
    file.put('O');
    return image;
  }
};

// Damage in a block that no check has read at the next start: each check
// that reads it blocks. The program then compiles the list anew (found by
// its check, or by its own reading of the whole image); a web process maps
// the image again each time it finds it damaged, so that checks that do
// not read the damage are answered, until it finds the new one.
TEST_F(DamagedImageTest, FoundByACheckHasTheImageRebuilt) {
  std::string image = DamagedImage();
  FileId damaged = IdOf(image);
  CompiledListCache cache(list_, cache_);
  EXPECT_FALSE(cache.HoldsSoundImage(*StatListFile(list_)));

  BlockListFile writer(list_, cache_, Role::kWriter);
  BlockListFile reader(list_, cache_, Role::kReader);
  EXPECT_FALSE(reader.IsBlocked(kOther));
  EXPECT_TRUE(reader.IsBlocked(kException));
  EXPECT_FALSE(reader.IsBlocked(kOther));
  EXPECT_TRUE(reader.IsBlocked(kException));
  ::testing::internal::CaptureStderr();
  writer.IsBlocked(kException);
  // The next check at the latest waits for the new image.
  EXPECT_FALSE(writer.IsBlocked(kOther));
  EXPECT_FALSE(writer.IsBlocked(kException));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("damaged"),
            std::string::npos);
  EXPECT_FALSE(IdOf(image) == damaged);
  EXPECT_TRUE(cache.HoldsSoundImage(*StatListFile(list_)));
  EXPECT_EQ(Images().size(), 1u);
  EXPECT_FALSE(reader.IsBlocked(kOther));
  EXPECT_FALSE(reader.IsBlocked(kException));
  EXPECT_TRUE(reader.IsBlocked("http://www.example.com/"));
}

// Damage where no check of the program reads: the program reads an image
// it finds whole once, through the file, and has it compiled anew while
// its checks go on.
TEST_F(DamagedImageTest, WhereNoCheckReadsIsFoundByTheProgram) {
  std::string image = DamagedImage();
  FileId damaged = IdOf(image);

  ::testing::internal::CaptureStderr();
  BlockListFile writer(list_, cache_, Role::kWriter,
                       BlockListFile::Waiting::kRunningMainLoop);
  writer.Prepare();
  EXPECT_FALSE(writer.IsBlocked(kOther));
  // The image is gone while the new one is written.
  EXPECT_TRUE(testing::WaitUntil([&] {
    return std::filesystem::exists(image) && !(IdOf(image) == damaged) &&
           writer.IsCurrent();
  }));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("damaged"),
            std::string::npos);
  EXPECT_FALSE(writer.IsBlocked(kException));
  EXPECT_FALSE(writer.IsBlocked(kOther));
  EXPECT_EQ(Images().size(), 1u);
}

TEST_F(CompiledListTest, OldMappingKeepsAnsweringOnceItsFileIsReplaced) {
  CompiledListCache cache(list_, cache_);
  SaveList(list_, {"aaa.com"});
  ListFileState first_state = *StatListFile(list_);
  CompiledListResult first = cache.Compile(first_state);
  ASSERT_EQ(first.status, CompiledListStatus::kDone);

  SaveList(list_, {"bbb.com"});
  CompiledListResult second = cache.Compile(*StatListFile(list_));
  ASSERT_EQ(second.status, CompiledListStatus::kDone);
  EXPECT_FALSE(std::filesystem::exists(cache.ImagePath(first_state)));

  EXPECT_TRUE(first.list->IsBlocked(kAaa));
  EXPECT_FALSE(first.list->IsBlocked(kBbb));
  EXPECT_FALSE(second.list->IsBlocked(kAaa));
  EXPECT_TRUE(second.list->IsBlocked(kBbb));
}

TEST_F(CompiledListTest, TwoProcessesMapTheOneImage) {
  SaveList(list_, {"aaa.com"});
  BlockListFile writer(list_, cache_, Role::kWriter);
  ASSERT_TRUE(writer.IsBlocked(kAaa));
  std::string said = dir_.Path("stderr");

  std::string image = ImagePath();
  EXPECT_TRUE(MapsFile(image));
  EXPECT_TRUE(TrueInChildProcess(said, [&] {
    BlockListFile reader(list_, cache_, Role::kReader);
    return reader.IsBlocked(kAaa) && !reader.IsBlocked(kBbb) && MapsFile(image);
  }));
  // It found the image the program wrote, without compiling its own.
  EXPECT_EQ(ReadBytes(said), "");
}

// A web process that checks while the program compiles a saved list waits
// for the new image: it never answers from the old list, nor compiles its
// own.
TEST_F(CompiledListTest, ReaderWaitsForTheImageOfASavedList) {
  SaveList(list_, {"aaa.com"});
  BlockListFile writer(list_, cache_, Role::kWriter);
  ASSERT_TRUE(writer.IsBlocked(kAaa));
  BlockListFile reader(list_, cache_, Role::kReader);
  ASSERT_TRUE(reader.IsBlocked(kAaa));

  SaveList(list_, {"bbb.com"});
  ::testing::internal::CaptureStderr();
  std::thread compile([&] { writer.Update(); });
  bool bbb_blocked = reader.IsBlocked(kBbb);
  bool aaa_blocked = reader.IsBlocked(kAaa);
  compile.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(bbb_blocked);
  EXPECT_FALSE(aaa_blocked);
  EXPECT_EQ(Images().size(), 1u);
}

// The program and the web process may name the list's path each in its
// own way: the image is the list's all the same.
TEST_F(CompiledListTest, ReaderNamingTheListOtherwiseFindsTheImage) {
  SaveList(list_, {"aaa.com"});
  BlockListFile writer(list_, cache_, Role::kWriter);
  ASSERT_TRUE(writer.IsBlocked(kAaa));
  std::filesystem::create_directory_symlink(dir_.path(), dir_.Path("link"));
  BlockListFile reader(dir_.Path("link/nosurf.txt"), cache_, Role::kReader);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(reader.IsBlocked(kAaa));
  EXPECT_FALSE(reader.IsBlocked(kBbb));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Should the program never write the image (the list changed behind its
// back, say), the web process goes on checking with a compile of its own
// and takes the program's image once it is there.
TEST_F(CompiledListTest, ReaderWithNoImageComingCompilesForItself) {
  SaveList(list_, {"aaa.com"});
  std::filesystem::create_directory(cache_);
  BlockListFile reader(list_, cache_, Role::kReader);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(reader.IsBlocked(kAaa));
  EXPECT_FALSE(reader.IsBlocked(kBbb));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("of its own"),
            std::string::npos);
  uint64_t own = reader.Generation();

  BlockListFile writer(list_, cache_, Role::kWriter);
  writer.Update();
  EXPECT_GT(reader.Generation(), own);
  EXPECT_TRUE(reader.IsBlocked(kAaa));
  uint64_t mapped = reader.Generation();
  EXPECT_EQ(reader.Generation(), mapped);
}

TEST_F(CompiledListTest, UnwritableCacheKeepsTheListInMemory) {
  SaveList(list_, {"aaa.com"});
  WriteBytes(dir_.Path("file"), "");
  BlockListFile writer(list_, dir_.Path("file/cache"), Role::kWriter);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(writer.IsBlocked(kAaa));
  EXPECT_FALSE(writer.IsBlocked(kBbb));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("in memory"),
            std::string::npos);
}

long VirtualMemoryKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// Run out of memory while compiling, the program blocks every address and
// says why.
TEST_F(CompiledListTest, OutOfMemoryBlocksEverythingAndSaysSo) {
  {
    std::ofstream list(list_, std::ios::binary);
    char line[32];
    for (int i = 0; i < 3'000'000; ++i) {
      list.write(line, std::snprintf(line, sizeof line, "h%07d.com\r\n", i));
    }
  }
  std::string said = dir_.Path("stderr");
  EXPECT_TRUE(TrueInChildProcess(said, [&] {
    // Room for the worker's stack, not for the list.
    rlim_t limit = (VirtualMemoryKilobytes() + 16 * 1024) * 1024;
    rlimit memory = {limit, limit};
    setrlimit(RLIMIT_AS, &memory);
    BlockListFile writer(list_, cache_, Role::kWriter);
    return writer.IsBlocked("http://anything.example/") &&
           writer.IsBlocked("about:blank");
  }));
  EXPECT_NE(ReadBytes(said).find("out of memory"), std::string::npos);
  EXPECT_EQ(Images(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pipkin
