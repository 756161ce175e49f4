/*
 * Checks the path helpers against tables of inputs and expected texts: expansion of a leading
 * environment variable and of circuit-name markers, absolute paths, splitting, extension cutting
 * and normalizing. The expansion functions hand back heap strings, which pass through Take to be
 * copied and freed, while the in-place functions are given writable copies. CorePathExpansion sets
 * the environment variables and brings the system and the captured messages; the CorePathParts
 * tests need neither and run without a fixture.
 */
#include <cstdlib>
#include <string>

#include "core_test_support.h"

namespace {

// Takes over the string and frees it, so text must come from malloc or be null. Null turns into
// "<null>", which lets a table expect a missing result as plain text and keeps std::string from
// being built on a null pointer.
std::string Take(char* text) {
  std::string value = text ? text : "<null>";
  std::free(text);
  return value;
}

std::string Expanded(const char* path) {
  // Starts as a non-null junk address, so "<null>" can only come out when ExpandEnvVarInPath
  // itself stores null.
  char* result = reinterpret_cast<char*>(1);
  ExpandEnvVarInPath(path, &result);
  return Take(result);
}

class CorePathExpansion : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setenv("KOR", "/opt/kor", 1);
    setenv("CORE_TEST_DIR", "C:\\data", 1);
    // An inherited value would turn the unknown-variable case into a successful expansion.
    unsetenv("CORE_TEST_UNSET");
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the values would otherwise reach later
    // tests.
    unsetenv("KOR");
    unsetenv("CORE_TEST_DIR");
    SystemTest::TearDown();
  }
};

TEST_F(CorePathExpansion, LeadingEnvironmentVariable) {
  struct Case {
    const char* path;
    const char* expanded;
  };
  // Both the $NAME and the %NAME% form work at the start of a path. A path without a leading
  // variable yields null, not a copy, and this is no error: no message may have been captured
  // after the loop.
  const Case cases[] = {
      {"$KOR/libtr/data/Gear/Efficiency/gear.data",
       "/opt/kor/libtr/data/Gear/Efficiency/gear.data"},
      {"%KOR%/libtr/gear.data", "/opt/kor/libtr/gear.data"},
      {"$KOR", "/opt/kor"},
      {"%KOR%", "/opt/kor"},
      {"$KOR\\a/b", "/opt/kor\\a/b"},              // name ends at the first slash of either kind
      {"$CORE_TEST_DIR\\x\\y", "C:\\data\\x\\y"},  // backslashes only: split at the first
      {"%KOR%\\sub", "/opt/kor\\sub"},
      {"relative/path", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expanded(c.path), c.expanded) << c.path;
  EXPECT_TRUE(capture.messages.empty());
}

TEST_F(CorePathExpansion, UnknownVariableAndOverlongPath) {
  EXPECT_EQ(Expanded("$CORE_TEST_UNSET/x"), "<null>");
  EXPECT_EQ(capture.Err(),
            "Cannot interpret path of file $CORE_TEST_UNSET/x. CORE_TEST_UNSET is not a known "
            "environment variable.\n");
  capture.Clear();
  // "$KOR/" has 5 characters, so the path has 515 and breaks the limit of 512. The limit concerns
  // the path as given: further down, 17 characters expand to 2002 and are accepted.
  std::string longPath = "$KOR/" + std::string(510, 'a');
  EXPECT_EQ(Expanded(longPath.c_str()), "<null>");
  EXPECT_EQ(capture.Err(), "Filename '" + longPath +
                               "' too long (exceeds 512 characters).\n"
                               "Unable to interpret environment variable.\n");
  // A long value makes a long result, not an overrun.
  std::string value(2000, 'v');
  setenv("CORE_TEST_LONG", value.c_str(), 1);
  EXPECT_EQ(Expanded("$CORE_TEST_LONG/f"), value + "/f");
  unsetenv("CORE_TEST_LONG");
}

TEST_F(CorePathExpansion, CircuitNameMarkers) {
  SetFileNames(system, "models/engine_", nullptr);
  struct Case {
    const char* path;
    int found;
    const char* expanded;
  };
  // Only the first marker is replaced, so the third row keeps its second one. The full name
  // carries its directory and is accepted only at the start of a path. The trailing underscore of
  // "models/engine_" does not show up in either name.
  const Case cases[] = {
      {"${full_circuit_name}.out", 1, "models/engine.out"},
      {"data/${circuit_name}/x.txt", 1, "data/engine/x.txt"},
      {"${circuit_name}-${circuit_name}", 1, "engine-${circuit_name}"},
      {"data/${full_circuit_name}", 0, "<null>"},
      {"plain", 0, "<null>"},
  };
  for (const Case& c : cases) {
    char* result = nullptr;
    EXPECT_EQ(ExpandCircuitNameInPath(c.path, &result), c.found) << c.path;
    EXPECT_EQ(Take(result), c.expanded) << c.path;
  }
  // ExpandPath applies both kinds of expansion. Where nothing can be expanded it returns the text
  // unchanged, unlike the two functions above, which give null.
  EXPECT_EQ(Take(ExpandPath("$KOR/${circuit_name}.data")), "/opt/kor/engine.data");
  EXPECT_EQ(Take(ExpandPath("${circuit_name}.data")), "engine.data");
  EXPECT_EQ(Take(ExpandPath("$KOR/gear.data")), "/opt/kor/gear.data");
  EXPECT_EQ(Take(ExpandPath("gear.data")), "gear.data");
  EXPECT_EQ(Take(ExpandPath("$CORE_TEST_UNSET/gear.data")), "$CORE_TEST_UNSET/gear.data");
}

TEST_F(CorePathExpansion, AbsolutePaths) {
  EXPECT_EQ(IsAbsolutePath("D:/x"), 1);
  EXPECT_EQ(IsAbsolutePath("\\\\server\\share"), 1);
  EXPECT_EQ(IsAbsolutePath("/x"), 0);
  EXPECT_EQ(IsAbsolutePath("x"), 0);
  SetFileNames(system, "models/m", nullptr);
  // A relative path is placed in the directory of the system's name, here "models", and its
  // backslashes become slashes. The name "m" below has no directory, so the path comes back as it
  // was.
  EXPECT_EQ(Take(MakeAbsolutePath("data/t.txt")), "models/data/t.txt");
  EXPECT_EQ(Take(MakeAbsolutePath("sub\\t.txt")), "models/sub/t.txt");
  EXPECT_EQ(Take(MakeAbsolutePath("/abs/t.txt")), "/abs/t.txt");
  EXPECT_EQ(Take(MakeAbsolutePath("D:/t.txt")), "D:/t.txt");
  SetFileNames(system, "m", nullptr);
  EXPECT_EQ(Take(MakeAbsolutePath("t.txt")), "t.txt");
}

TEST(CorePathParts, BaseAndDirectoryNames) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
  };
  const Case cases[] = {
      {"a/b/c.txt", "c.txt", "a/b"}, {"c.txt", "c.txt", "."}, {"/c", "c", ""}, {"a/", "", "a"}};
  for (const Case& c : cases) {
    char buffer[64];
    EXPECT_STREQ(GetFileBaseName(c.path, buffer), c.base) << c.path;
    EXPECT_STREQ(GetFileDirName(c.path, buffer), c.dir) << c.path;
  }
}

TEST(CorePathParts, CutExtension) {
  struct Case {
    const char* path;
    int result;
    const char* after;
  };
  // The result is the length of the extension without its dot: 4 for ".data", and 0 for "file.",
  // which still loses the dot. -1 means that nothing was cut, as for a dot that starts the name or
  // sits in a directory.
  const Case cases[] = {{"dir/file.data", 4, "dir/file"},
                        {".hidden", -1, ".hidden"},
                        {"a.b/file", -1, "a.b/file"},
                        {"file.", 0, "file"},
                        {"x.tar.gz", 2, "x.tar"}};
  for (const Case& c : cases) {
    std::string text = c.path;
    EXPECT_EQ(CutExtension(text.data()), c.result) << c.path;
    // Compares up to the terminating zero, because the std::string keeps its old size after the
    // cut.
    EXPECT_STREQ(text.c_str(), c.after) << c.path;
  }
}

TEST(CorePathParts, Normalize) {
  struct Case {
    const char* path;
    const char* normal;
  };
  // Each ".." removes the component before it: "a/b/c/../../d" drops c, then b, and leaves "a/d".
  // At the root there is nothing to remove, so "/.." stays.
  const Case cases[] = {
      {"a//b///c", "a/b/c"},
      {"a/./b/./c", "a/b/c"},
      {"a/b/../c", "a/c"},
      {"a/b/c/../../d", "a/d"},
      {"a/b/..", "a"},
      {"a/..", ""},
      {"/../a//b", "/../a/b"},
      {"a/b/.", "a/b"},
      {"a/b/", "a/b"},
      {"/", "/"},
      {"a/.hidden", "a/.hidden"},
  };
  for (const Case& c : cases) {
    std::string text = c.path;
    NormalizePath(text.data());
    EXPECT_STREQ(text.c_str(), c.normal) << c.path;
  }
}

TEST(CorePathParts, ExpandInPlaceIsBounded) {
  setenv("CORE_TEST_HOME", "/home/a-much-longer-user-name", 1);
  char buffer[64] = "$CORE_TEST_HOME/file";
  EXPECT_EQ(ExpandEnvVarInPlace(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/home/a-much-longer-user-name/file");
  // The result needs 34 characters and a terminating zero, which fit in 64 bytes but not in 32. On
  // refusal the buffer must keep its old text.
  char small[32] = "$CORE_TEST_HOME/file";
  EXPECT_EQ(ExpandEnvVarInPlace(small, sizeof small), 0) << "the result would not fit";
  EXPECT_STREQ(small, "$CORE_TEST_HOME/file");
  char unknown[32] = "$CORE_TEST_NONE/file";
  EXPECT_EQ(ExpandEnvVarInPlace(unknown, sizeof unknown), 0);
  char plain[32] = "plain/file";
  EXPECT_EQ(ExpandEnvVarInPlace(plain, sizeof plain), 0);
  unsetenv("CORE_TEST_HOME");
}

}  // namespace
