/*
 * Checks how FavoritesList reads and writes pref.txt, with no window involved. Each test puts a
 * LocalFamilyStore on a temporary directory of its own, gives it to the list, and compares the
 * file's bytes with the list's names and addresses, which run in parallel: one index is one
 * favorite. In the file a favorite is a name line followed by an address line, each ended by CR
 * LF. LoadFavorites() replaces what the list held, and its outcome matters later: after a file
 * that could not be read, SaveFavorites() refuses to write until a load succeeds.
 */
#include "browser/favorites_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage/family_file.h"
#include "storage/local_family_store.h"
#include "storage/regular_file.h"
#include "support/temp_dir.h"

namespace pipkin {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;
using Lines = std::vector<std::string>;

// The bytes of a pref.txt and the lists they must load as. Both lists have the same length, and
// the name becomes part of the test's name, so it may hold only letters and digits.
struct LoadCase {
  std::string name;
  std::string bytes;
  Lines names;
  Lines addresses;
};

class LoadFavoritesTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFavoritesTest, PairsNameAndAddressLines) {
  TempDir app;
  WriteBytes(app.Path("pref.txt"), GetParam().bytes);
  LocalFamilyStore store{AppDirectory(app.path().string())};
  FavoritesList favorites{store};
  favorites.LoadFavorites();
  EXPECT_EQ(favorites.names(), GetParam().names);
  EXPECT_EQ(favorites.addresses(), GetParam().addresses);
}

// Lines are paired strictly by position, with nothing skipped or merged: in the third case the six
// lines "", "", A, a, A, a give three favorites, the first one empty. A last name without an
// address line gets "". The lone byte E9 is not valid UTF-8, so that file is read as Windows-1252
// and the letter comes back as C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFavoritesTest,
    ::testing::Values(
        LoadCase{"EmptyFileHoldsNone", "", {}, {}},
        LoadCase{"TwoInFileOrder",
                 "Zoo\r\nhttp://zoo.example/\r\nGames\r\nhttp://g.example/\r\n",
                 {"Zoo", "Games"},
                 {"http://zoo.example/", "http://g.example/"}},
        LoadCase{"EmptyAndRepeatedEntries",
                 "\r\n\r\nA\r\na\r\nA\r\na\r\n",
                 {"", "A", "A"},
                 {"", "a", "a"}},
        LoadCase{"DanglingNamePairsWithEmptyAddress",
                 "Zoo\r\nhttp://zoo.example/\r\nLast\r\n",
                 {"Zoo", "Last"},
                 {"http://zoo.example/", ""}},
        LoadCase{"DanglingNameWithoutLineEnd", "Only", {"Only"}, {""}},
        LoadCase{"OlderFileInWindows1252",
                 "Caf\xE9\r\nhttp://c.example/\r\n",
                 {"Caf\xC3\xA9"},
                 {"http://c.example/"}}),
    [](const auto& info) { return info.param.name; });

TEST(FavoritesListTest, MissingFileHoldsNone) {
  TempDir app;
  LocalFamilyStore store{AppDirectory(app.path().string())};
  FavoritesList favorites{store};
  // Without this entry the test could not tell a load that clears the list from one that leaves it
  // alone.
  favorites.Add("stale", "entry");
  favorites.LoadFavorites();
  EXPECT_EQ(favorites.size(), 0u);
  EXPECT_EQ(favorites.path(), app.Path("pref.txt"));
}

TEST(FavoritesListTest, SaveWritesNameThenAddressPerFavorite) {
  TempDir app;
  WriteBytes(app.Path("pref.txt"), "Old\r\nhttp://old.example/\r\n");
  LocalFamilyStore store{AppDirectory(app.path().string())};
  FavoritesList favorites{store};
  favorites.LoadFavorites();
  favorites.Add("Zoo", "http://zoo.example/");
  // An empty favorite is kept and written as two empty lines, which hold its place so that the
  // pairs after it stay in step.
  favorites.Add("", "");
  favorites.Add("Zoo", "http://zoo.example/");
  ASSERT_TRUE(favorites.SaveFavorites());
  EXPECT_EQ(ReadBytes(app.Path("pref.txt")),
            "Old\r\nhttp://old.example/\r\nZoo\r\nhttp://zoo.example/\r\n"
            "\r\n\r\nZoo\r\nhttp://zoo.example/\r\n");

  // Takes "Old" out of both lists, leaving three favorites, so index 5 on the next line is out of
  // range.
  favorites.Remove(0);
  favorites.Remove(5);  // past the end: nothing
  EXPECT_EQ(favorites.names(), (Lines{"Zoo", "", "Zoo"}));
  EXPECT_EQ(favorites.addresses(),
            (Lines{"http://zoo.example/", "", "http://zoo.example/"}));
  // The later entries move down after each removal, so index 0 three times empties the list.
  for (int i = 0; i < 3; ++i) favorites.Remove(0);
  ASSERT_TRUE(favorites.SaveFavorites());
  EXPECT_EQ(ReadBytes(app.Path("pref.txt")), "");
}

TEST(FavoritesListTest, TitlesInAnyScriptComeBackUnchanged) {
  // The characters take two, three and four bytes in UTF-8, so a loss at any of these lengths
  // would show.
  const Lines kTitles = {
      "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85",     // Greek
      "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF",  // Japanese
      "\xF0\x9F\x90\xA2 turtle",
  };
  TempDir app;
  LocalFamilyStore store{AppDirectory(app.path().string())};
  FavoritesList saved{store};
  for (const std::string& title : kTitles) {
    saved.Add(title, "http://example.org/" + title);
  }
  ASSERT_TRUE(saved.SaveFavorites());
  // A second list on the same store, so what it holds can have come only from the file.
  FavoritesList loaded{store};
  loaded.LoadFavorites();
  EXPECT_EQ(loaded.names(), kTitles);
  EXPECT_EQ(loaded.addresses(), saved.addresses());
}

TEST(FavoritesListTest, FailedSaveIsReportedAndKeepsOldFile) {
  TempDir app;
  LocalFamilyStore store{AppDirectory(app.path().string())};
  // A directory where the file should be cannot be replaced by one.
  std::filesystem::create_directory(app.Path("pref.txt"));
  // LoadFavorites() is not called here, so the failure comes from the writing itself and not from
  // an earlier read that failed.
  FavoritesList favorites{store};
  favorites.Add("Zoo", "http://zoo.example/");
  EXPECT_FALSE(favorites.SaveFavorites());
  EXPECT_TRUE(std::filesystem::is_directory(app.Path("pref.txt")));
  // The failed save leaves the favorite in memory. In the count below, the 1 is the pref.txt
  // directory itself; a leftover temporary file would make it 2.
  EXPECT_EQ(favorites.size(), 1u);
  // Nothing left behind beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A link to a directory opens but cannot be read. Saving the lists, which
// lack whatever the file holds, would replace the link with a file.
TEST(FavoritesListTest, UnreadableFileIsNeverSavedOver) {
  TempDir app;
  LocalFamilyStore store{AppDirectory(app.path().string())};
  std::filesystem::create_directory(app.Path("elsewhere"));
  std::filesystem::create_directory_symlink(app.Path("elsewhere"),
                                            app.Path("pref.txt"));
  FavoritesList favorites{store};
  // This failed read is what makes the save below refuse; the list stays empty but can still be
  // added to.
  favorites.LoadFavorites();
  EXPECT_EQ(favorites.size(), 0u);
  favorites.Add("Zoo", "http://zoo.example/");
  EXPECT_FALSE(favorites.SaveFavorites());
  EXPECT_TRUE(std::filesystem::is_symlink(app.Path("pref.txt")));
  EXPECT_EQ(favorites.size(), 1u);
  EXPECT_EQ(favorites.unreadable_reason(), "it is a directory");

  // Once the file reads again, saving works again.
  std::filesystem::remove(app.Path("pref.txt"));
  // The link has to be gone first, or the path would still lead to the directory and no file could
  // be written there.
  WriteBytes(app.Path("pref.txt"), "Old\r\nhttp://old.example/\r\n");
  // Loading drops the "Zoo" added while the file was unreadable. The one added next is therefore
  // the single "Zoo" in the saved file, after "Old".
  favorites.LoadFavorites();
  favorites.Add("Zoo", "http://zoo.example/");
  ASSERT_TRUE(favorites.SaveFavorites());
  EXPECT_EQ(ReadBytes(app.Path("pref.txt")),
            "Old\r\nhttp://old.example/\r\nZoo\r\nhttp://zoo.example/\r\n");
}

// Far more than the dialog's lists could show is no favorites file: none
// of it is listed, and it is not saved over.
TEST(FavoritesListTest, AFileLargerThanItsBoundIsUnreadable) {
  TempDir app;
  LocalFamilyStore store{AppDirectory(app.path().string())};
  // Filled with whole, well-formed pairs of 17 bytes until it first passes the bound, so its size
  // is the only ground for refusing it.
  std::string large;
  while (large.size() <= kFavoritesMaxBytes) large += "Name\r\nhttp://a/\r\n";
  WriteBytes(app.Path("pref.txt"), large);
  FavoritesList favorites{store};
  favorites.LoadFavorites();
  // The file is refused as a whole: the pairs that lie within the bound are not listed either.
  EXPECT_EQ(favorites.size(), 0u);
  EXPECT_EQ(favorites.unreadable_reason(), TooLargeReason(kFavoritesMaxBytes));
  EXPECT_FALSE(favorites.SaveFavorites());
  EXPECT_EQ(ReadBytes(app.Path("pref.txt")), large);
}

}  // namespace
}  // namespace pipkin
