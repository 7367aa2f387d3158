#include "util/file_replace.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

TEST(FileContent, MissingIsNotEmpty) {
  // Callers tell a file that is not there from one that is empty: the first
  // is an error message, the second a valid (empty) content.
  TempDir dir;
  EXPECT_FALSE(ReadFileContent(dir.file("none")).has_value());
  ASSERT_TRUE(ReplaceFileContent(dir.file("empty"), ""));
  EXPECT_EQ(ReadFileContent(dir.file("empty")), std::string());
  const std::string bytes("a\0\xFF\r\n", 5);
  ASSERT_TRUE(ReplaceFileContent(dir.file("bytes"), bytes));
  EXPECT_EQ(ReadFileContent(dir.file("bytes")), bytes);
}
