// Where the key comes from: a file's bytes as editors leave them, and never
// the file the items are read from.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "key_source.hpp"
#include "options.hpp"
#include "system.hpp"
#include "varnok/cipher.hpp"

namespace {

namespace fs = std::filesystem;
using varnok::EscapeForMessage;

// The mark is the three bytes EF BB BF, and it counts only when complete and in front: two of the
// three bytes are kept as key bytes.
TEST(KeySourceTest, StripsALeadingByteOrderMarkOnly) {
  using varnok::tool::StripByteOrderMark;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\xEF\xBB\xBFsecret", "secret"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFsecret", "\xEF\xBB\xBFsecret"},  // one mark only
      {"secret\xEF\xBB\xBF", "secret\xEF\xBB\xBF"},
      {"\xEF\xBBsecret", "\xEF\xBBsecret"},
      {"\xEF\xBB\xBF", ""},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(StripByteOrderMark(input), expected) << EscapeForMessage(input);
  }
}

// A CR goes only together with the LF after it, so "secret\r" stays whole while "secret\r\n" loses
// both bytes.
TEST(KeySourceTest, StripsExactlyOneTrailingNewline) {
  using varnok::tool::StripOneNewline;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"secret", "secret"},
      {"secret\n", "secret"},
      {"secret\r\n", "secret"},
      {"secret\n\n", "secret\n"},
      {"secret\r", "secret\r"},
      {"\n", ""},
      {"\r\n", ""},
      {"", ""},
      {"a\nb\n", "a\nb"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(StripOneNewline(input), expected) << EscapeForMessage(input);
  }
}

TEST(KeySourceTest, AKeyFileThatIsTheItemsFileIsRefusedUnread) {
  // The random suffix keeps runs that share the temporary directory out of each other's files.
  const fs::path dir =
      fs::temp_directory_path() / ("varnok-key-source-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const auto write = [&](const char* name, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are on file before
    // the path is returned. Binary mode keeps each LF a single byte, which the count of 12 below
    // relies on.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  const std::string items = write("items.txt", "secret\nitem\n");
  const std::string other = write("key.txt", "secret\n");
  const int itemsFd = varnok::tool::sys::OpenForReading(items);
  // A failed open has to stop the test here, because a negative descriptor tells LoadKey that the
  // items come from elsewhere.
  ASSERT_GE(itemsFd, 0);
  using varnok::tool::KeyKind;
  using varnok::tool::LoadKey;

  // The expected message names neither option, so the same text must come out for both.
  for (const char* emptyKeyOption : {"--empty-key", "--new-empty-key"}) {
    try {
      (void)LoadKey({KeyKind::kFile, items}, emptyKeyOption, itemsFd);
      ADD_FAILURE() << "no error";
    } catch (const varnok::tool::UsageError& e) {
      EXPECT_EQ(e.what(), "key file '" + EscapeForMessage(items) +
                              "' is the standard input, which holds the items; give the items "
                              "as arguments to read a key from it");
    }
  }
  // Another file is read as ever; with the items elsewhere, so is this one.
  EXPECT_EQ(LoadKey({KeyKind::kFile, other}, "--empty-key", itemsFd).bytes, "secret");
  // With -1 there is no items file to compare with, and the same path is read as a key. Only the
  // final newline goes; the one between "secret" and "item" stays.
  EXPECT_EQ(LoadKey({KeyKind::kFile, items}, "--empty-key", -1).bytes, "secret\nitem");
  // The items are all still there to be read.
  std::array<char, 64> rest{};
  // The content is 7 + 5 = 12 bytes. Had the refused calls read through itemsFd, its offset would
  // have moved and fewer would be left.
  EXPECT_EQ(varnok::tool::sys::Read(itemsFd, rest), 12);
  EXPECT_EQ(std::string(rest.data(), 12), "secret\nitem\n");

  // A file is itself by any descriptor, and no other file.
  const int again = varnok::tool::sys::OpenForReading(items);
  const int otherFd = varnok::tool::sys::OpenForReading(other);
  // Two opens of one path give two descriptor numbers, so comparing the numbers would not be
  // enough.
  EXPECT_TRUE(varnok::tool::sys::SameFile(itemsFd, again));
  EXPECT_FALSE(varnok::tool::sys::SameFile(itemsFd, otherFd));
  // Closing comes before the removal because some platforms refuse to delete a file that is still
  // open.
  for (const int fd : {itemsFd, again, otherFd}) varnok::tool::sys::Close(fd);
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so a directory that can't be removed
  // doesn't fail the test.
  fs::remove_all(dir, ignored);
}

}  // namespace
