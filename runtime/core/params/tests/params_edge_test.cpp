#include <cstdlib>
#include <string>

#include "core_test_support.h"
#include "global_params.h"
#include "gpfile.h"
#include "gprecord.h"
#include "set_parameter.h"
#include "stream_test_support.h"

namespace {

// A model without parameters: reading its set is complete at once, and only a set that
// is missing, or whose entries have no table, is refused.
TEST(ParameterSetShapeTest, AnEmptySetReadsCompletely) {
  ScratchDirectory scratch;
  std::string file = scratch.Write("empty.param", "");
  ParamSet empty{};
  ParamInfo info{kParamReal, 1, 0, -1, 0, 0};
  ParamSet noTable{};
  noTable.paramInfosSize = 1;
  ParamSet negative{};
  negative.paramInfos = &info;
  negative.paramInfosSize = -1;
  const char* const noTexts[] = {nullptr};
  struct Case {
    const char* what;
    ParamSet* set;
    const char* path;  // null: read from the value texts
    int status;
  };
  const Case cases[] = {
      {"empty set from texts", &empty, nullptr, kParamOk},
      {"empty set from a file", &empty, file.c_str(), kParamOk},
      {"empty set, no file", &empty, "/nonexistent/dir/p.param", kParamCannotOpen},
      {"no set from texts", nullptr, nullptr, kParamBadIndex},
      {"no set from a file", nullptr, file.c_str(), kParamBadIndex},
      {"entries without a table, texts", &noTable, nullptr, kParamBadIndex},
      {"entries without a table, file", &noTable, file.c_str(), kParamBadIndex},
      {"negative size", &negative, nullptr, kParamBadIndex},
  };
  for (const Case& c : cases) {
    char message[KOR_PARAM_MESSAGE_SIZE] = "stale";
    int status = c.path ? ReadParameterFile(c.path, c.set, message)
                        : ReadParametersFromStrings(noTexts, c.set, message);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_STREQ(message, "") << c.what;
  }
}

// A value that is exactly another parameter's name is followed once only: the value
// reached is kept even when it names a parameter in turn; a reference expanded to a
// name is followed like a name written out.
TEST(GlobalTextExpansionTest, ANameIsFollowedOnce) {
  const char* names[] = {"one", "two", "dir"};
  const char* values[] = {"two", "end", "data"};
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {{"ONE", "two"},
                        {"Two", "end"},
                        {"${one}", "end"},
                        {"${dir}/one", "data/one"},
                        {"three", "three"}};
  for (const Case& c : cases) {
    char* r = ExpandGlobalTextValue(c.text, names, values, 3, 0);
    EXPECT_STREQ(r, c.expanded) << c.text;
    std::free(r);
  }
}

// A file whose length is a whole number of parse blocks ends with an empty final block.
TEST(GlobalParamXmlBlocksTest, AFileOfExactlyOneBlockReads) {
  ScratchDirectory scratch;
  const std::string head =
      "<GLOBAL_PARAMS_LIST><PARAMETER><TYPE>1</TYPE><VARNAME>a</VARNAME>"
      "<VALUE>1.5</VALUE></PARAMETER>";
  const std::string tail = "</GLOBAL_PARAMS_LIST>\n";
  const std::string pad(2048 - head.size() - tail.size() - 7, 'x');
  const std::string text = head + "<!--" + pad + "-->" + tail;
  ASSERT_EQ(text.size(), 2048u);
  scratch.Write("c_.korgp", text);
  GlobalParamList* list = GPNewParamList();
  EXPECT_EQ(GPReadParams("c", scratch.path().c_str(), "", list), 0);
  ASSERT_EQ(list->count, 1u);
  EXPECT_STREQ(list->params[0]->name, "a");
  EXPECT_STREQ(list->params[0]->value, "1.5");
  GPFreeAllParams(list);
  GPFreeParamList(&list);
}

}  // namespace
