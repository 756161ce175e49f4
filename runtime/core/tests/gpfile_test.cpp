/*
 * Checks how parameter records travel to files and back, in an XML form (name_.korgp) and in a
 * line-based legacy form (name_.gp, with name_.gp2 for secondary records). Tests build records,
 * write them into a scratch directory, read them again and compare field by field. The XML is also
 * parsed by a small Expat reader of the test's own, so that an error made alike by writer and
 * reader still shows. Lists own their records, and the helper types release both the records and
 * the pointer array when a test ends.
 */
#include <expat.h>

#include <map>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "gpfile.h"
#include "gprecord.h"
#include "stream_test_support.h"

namespace {

// Records made in a test and destroyed with it.
class Records {
 public:
  // GPFreeAllParams frees the records but not the array that points to them, hence the second
  // call. The list itself is a member and needs no freeing.
  ~Records() {
    GPFreeAllParams(&list);
    std::free(list.params);
  }
  // Returns the pointer it was given, so a test can go on changing a record that the list already
  // owns.
  GlobalParamRecord* Add(GlobalParamRecord* record) {
    GPAppendParam(&list, record);
    return record;
  }
  GlobalParamList list{};
};

// A list owning what a reader put into it.
struct ReadList {
  ~ReadList() {
    GPFreeAllParams(&list);
    std::free(list.params);
  }
  GlobalParamList list{};
  // There is no range check: i must be below list.count. An ASSERT on the count beforehand ends a
  // test before a bad index is used.
  GlobalParamRecord* at(uint32_t i) const { return list.params[i]; }
};

// Makes a null text comparable: two absent fields are equal, while an absent field differs from an
// empty one.
std::string Text(const char* text) { return text ? text : "<absent>"; }

// A failed ASSERT leaves only this function, and the calling test goes on.
void ExpectSameRecord(const GlobalParamRecord* a, const GlobalParamRecord* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->type, b->type);
  EXPECT_EQ(Text(a->name), Text(b->name));
  EXPECT_EQ(Text(a->title), Text(b->title));
  EXPECT_EQ(Text(a->value), Text(b->value));
  EXPECT_EQ(Text(a->unit), Text(b->unit));
  EXPECT_EQ(Text(a->minValue), Text(b->minValue));
  EXPECT_EQ(Text(a->maxValue), Text(b->maxValue));
  EXPECT_EQ(Text(a->defaultValue), Text(b->defaultValue));
  EXPECT_EQ(Text(a->scopeId), Text(b->scopeId));
  EXPECT_EQ(Text(a->dataPath), Text(b->dataPath));
  EXPECT_EQ(a->evalOrder, b->evalOrder);
  // Must hold before the loop, which indexes both arrays with the count of a.
  ASSERT_EQ(a->enumCount, b->enumCount);
  for (uint32_t i = 0; i < a->enumCount; ++i) EXPECT_STREQ(a->enumStrings[i], b->enumStrings[i]);
}

// An XML reading written in the test with Expat's own interface, independent of the
// reader under test: per PARAMETER, the attribute and the text of every leaf element.
struct IndependentXml {
  using Fields = std::map<std::string, std::string>;
  std::vector<Fields> parameters;
  std::string element;
  // Expat may hand over the text of one element in several pieces, for instance around an entity,
  // so the pieces are gathered here until the element ends.
  std::string text;
  bool ok = false;

  // Container elements such as ENUM_LIST are not leaves; the white space inside them is dropped.
  static bool IsLeaf(const std::string& name) {
    for (const char* leaf : {"TYPE", "VARNAME", "TITLE", "VALUE", "DEFAULT", "MIN_VALUE",
                             "MAX_VALUE", "UNIT", "CIRCUIT_SCOPE_ID", "DATA_PATH", "ENUM_STRING"})
      if (name == leaf) return true;
    return false;
  }
  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<IndependentXml*>(data);
    if (std::string(name) == "PARAMETER") {
      self->parameters.emplace_back();
      // Expat passes names and values alternating in one array that ends with a null pointer,
      // hence the step of 2. The "@" keeps an attribute apart from an element of the same name.
      for (int i = 0; attributes[i]; i += 2)
        self->parameters.back()[std::string("@") + attributes[i]] = attributes[i + 1];
    }
    self->element = name;
    // Drops the line breaks and tabs that stood between the previous tag and this one.
    self->text.clear();
  }
  static void XMLCALL End(void* data, const XML_Char* name) {
    auto* self = static_cast<IndependentXml*>(data);
    if (IsLeaf(name) && !self->parameters.empty()) {
      // The lookup creates the entry, so an empty element leaves an empty field, while an element
      // that never occurs leaves none.
      std::string& field = self->parameters.back()[name];
      // Repeated elements of one parameter are joined with "|": the two ENUM_STRING texts of gear
      // become "neutral|first & only".
      field += (field.empty() ? "" : "|") + self->text;
    }
    self->text.clear();
  }
  static void XMLCALL Characters(void* data, const XML_Char* s, int n) {
    static_cast<IndependentXml*>(data)->text.append(s, static_cast<size_t>(n));
  }
  // Parses the whole document in one call; the final argument 1 says that no more data follows.
  // The handlers are static functions, so the object reaches them as Expat's user data.
  explicit IndependentXml(const std::string& document) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, Start, End);
    XML_SetCharacterDataHandler(parser, Characters);
    ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
  }
};

class GlobalParamFileTest : public SystemTest {
 protected:
  // bore: real, every field, the five XML characters; gear: integer with enumeration
  // texts; file: text with a data path (secondary).
  void MakeSample() {
    // After the name come title, value, unit, minimum, maximum, default, scope id and data path.
    // Integer records take the same list without the unit; text records have neither unit nor
    // limits.
    bore = sample.Add(GPNewRealParam("bore", "Bore & \"stroke\" <main>", "a<b&c>'d'", "mm", "0",
                                     "200", "80", nullptr, nullptr));
    bore->evalOrder = 7;
    // The scope id "0" is written to the file but does not make the record secondary. Its
    // evaluation order stays at the initial -1.
    gear = sample.Add(GPNewIntegerParam("gear", "Gear", "1", "0", "5", "1", "0", nullptr));
    const char* enums[] = {"neutral", "first & only"};
    GPSetEnumStrings(gear, enums, 2);
    file =
        sample.Add(GPNewTextParam("file", "File", "${dir}/x.txt", "x.txt", nullptr, "data/file"));
    // The orders 7, -1 and 2 are not sorted, which shows that the writer follows the list and not
    // the evaluation order.
    file->evalOrder = 2;
  }
  // The file is closed before it is read, since buffered output may reach the disk only then.
  std::string WriteXml(const std::string& name) {
    std::string path = scratch.File(name);
    FILE* out = std::fopen(path.c_str(), "w");
    EXPECT_EQ(GPWriteXmlFile(out, &sample.list), 0);
    std::fclose(out);
    return scratch.Read(name);
  }
  // The path must name an existing file. The reader leaves the stream open, so it is closed here
  // whatever the result.
  int ReadXml(const std::string& path, GlobalParamList* primary, GlobalParamList* secondary) {
    FILE* in = std::fopen(path.c_str(), "r");
    int result = GPReadXmlFile(in, primary, secondary);
    std::fclose(in);
    return result;
  }

  ScratchDirectory scratch;
  Records sample;
  GlobalParamRecord* bore = nullptr;
  GlobalParamRecord* gear = nullptr;
  GlobalParamRecord* file = nullptr;
};

TEST_F(GlobalParamFileTest, XmlIsWrittenLineByLineWithEscapes) {
  MakeSample();
  // The whole text is compared, so tabs, line ends and the order of the elements count too. TYPE
  // is 1 for a real, 2 for an integer and 3 for a text record, and a field that is null in the
  // record gets no element.
  EXPECT_EQ(WriteXml("c_.korgp"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE GP>\n"
            "<GLOBAL_PARAMS_LIST>\n"
            "\t<PARAMETER EVAL_ORDER=\"7\">\n"
            "\t\t<TYPE>1</TYPE>\n"
            "\t\t<VARNAME>bore</VARNAME>\n"
            "\t\t<TITLE>Bore &amp; &quot;stroke&quot; &lt;main&gt;</TITLE>\n"
            "\t\t<VALUE>a&lt;b&amp;c&gt;&apos;d&apos;</VALUE>\n"
            "\t\t<DEFAULT>80</DEFAULT>\n"
            "\t\t<MIN_VALUE>0</MIN_VALUE>\n"
            "\t\t<MAX_VALUE>200</MAX_VALUE>\n"
            "\t\t<UNIT>mm</UNIT>\n"
            "\t</PARAMETER>\n"
            "\t<PARAMETER EVAL_ORDER=\"-1\">\n"
            "\t\t<TYPE>2</TYPE>\n"
            "\t\t<VARNAME>gear</VARNAME>\n"
            "\t\t<TITLE>Gear</TITLE>\n"
            "\t\t<VALUE>1</VALUE>\n"
            "\t\t<DEFAULT>1</DEFAULT>\n"
            "\t\t<MIN_VALUE>0</MIN_VALUE>\n"
            "\t\t<MAX_VALUE>5</MAX_VALUE>\n"
            "\t\t<CIRCUIT_SCOPE_ID>0</CIRCUIT_SCOPE_ID>\n"
            "\t\t<ENUM_LIST>\n"
            "\t\t\t<ENUM>\n"
            "\t\t\t\t<ENUM_STRING>neutral</ENUM_STRING>\n"
            "\t\t\t\t<ENUM_STRING>first &amp; only</ENUM_STRING>\n"
            "\t\t\t</ENUM>\n"
            "\t\t</ENUM_LIST>\n"
            "\t</PARAMETER>\n"
            "\t<PARAMETER EVAL_ORDER=\"2\">\n"
            "\t\t<TYPE>3</TYPE>\n"
            "\t\t<VARNAME>file</VARNAME>\n"
            "\t\t<TITLE>File</TITLE>\n"
            "\t\t<VALUE>${dir}/x.txt</VALUE>\n"
            "\t\t<DEFAULT>x.txt</DEFAULT>\n"
            "\t\t<DATA_PATH>data/file</DATA_PATH>\n"
            "\t</PARAMETER>\n"
            "</GLOBAL_PARAMS_LIST>\n");
}

TEST_F(GlobalParamFileTest, XmlReadsBackAsWrittenAndAsAnIndependentParserSeesIt) {
  MakeSample();
  std::string document = WriteXml("c_.korgp");
  ReadList primary, secondary;
  // One reading fills both lists. file goes to the secondary one because its data path differs
  // from its name; bore and gear keep their order in the primary one.
  ASSERT_EQ(ReadXml(scratch.File("c_.korgp"), &primary.list, &secondary.list), 0);
  ASSERT_EQ(primary.list.count, 2u);
  ASSERT_EQ(secondary.list.count, 1u);
  ExpectSameRecord(primary.at(0), bore);
  ExpectSameRecord(primary.at(1), gear);
  ExpectSameRecord(secondary.at(0), file);

  IndependentXml independent(document);
  ASSERT_TRUE(independent.ok);
  ASSERT_EQ(independent.parameters.size(), 3u);
  // The independent reader does not split the records, so they are expected in document order.
  const GlobalParamRecord* written[] = {bore, gear, file};
  for (size_t i = 0; i < 3; ++i) {
    auto& fields = independent.parameters[i];
    const GlobalParamRecord* r = written[i];
    EXPECT_EQ(fields["@EVAL_ORDER"], std::to_string(r->evalOrder));
    EXPECT_EQ(fields["TYPE"], std::to_string(r->type));
    EXPECT_EQ(fields["VARNAME"], r->name);
    EXPECT_EQ(fields["TITLE"], r->title);
    EXPECT_EQ(fields["VALUE"], r->value);
    EXPECT_EQ(fields["DEFAULT"], r->defaultValue);
  }
  EXPECT_EQ(independent.parameters[0]["TITLE"], "Bore & \"stroke\" <main>");
  EXPECT_EQ(independent.parameters[0]["VALUE"], "a<b&c>'d'");
  EXPECT_EQ(independent.parameters[1]["ENUM_STRING"], "neutral|first & only");
  EXPECT_EQ(independent.parameters[2]["DATA_PATH"], "data/file");
  // count is used because the index operator would itself create the missing entry.
  EXPECT_EQ(independent.parameters[0].count("DATA_PATH"), 0u) << "absent fields are not written";
}

TEST_F(GlobalParamFileTest, LongFilesAreParsedBlockByBlock) {
  Records many;
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::string("p").append(std::to_string(i));
    // The scope id "5" goes to indices 0, 3, 6 up to 297, which makes 100 secondary records and
    // leaves 200 primary ones.
    GlobalParamRecord* r = many.Add(GPNewRealParam(name.c_str(), "T", "1", "m", "0", "9", "1",
                                                   i % 3 == 0 ? "5" : nullptr, nullptr));
    r->evalOrder = i;
  }
  std::string path = scratch.File("many_.korgp");
  FILE* out = std::fopen(path.c_str(), "w");
  GPWriteXmlFile(out, &many.list);
  std::fclose(out);
  // At least 40960 bytes are needed for a meaningful test of records that lie across the end of a
  // block.
  ASSERT_GT(scratch.Read("many_.korgp").size(), 20 * 2048u);
  ReadList primary, secondary;
  ASSERT_EQ(ReadXml(path, &primary.list, &secondary.list), 0);
  EXPECT_EQ(primary.list.count, 200u);
  EXPECT_EQ(secondary.list.count, 100u);
  // 299 is not divisible by 3, so the last record written is also the last primary one, at index
  // 199.
  EXPECT_EQ(primary.at(199)->evalOrder, 299);

  FILE* in = std::fopen(path.c_str(), "r");
  int nWithout = 0, nWith = 0;
  char **without = nullptr, **with = nullptr;
  EXPECT_EQ(GPReadXmlNames(in, &nWithout, &without, &nWith, &with), 0);
  std::fclose(in);
  // Names are split by the data path alone. The 100 records with a scope id have no data path, so
  // their names are listed here with the others.
  EXPECT_EQ(nWithout, 300);
  EXPECT_EQ(nWith, 0);
  EXPECT_STREQ(without[299], "p299");
  GPFreeStringArray(&without, nWithout);
}

TEST_F(GlobalParamFileTest, MalformedXmlGivesExpatsMessageWithItsLine) {
  std::string path = scratch.Write("bad_.korgp",
                                   "<?xml version=\"1.0\"?>\n<GLOBAL_PARAMS_LIST>\n"
                                   "\t<PARAMETER EVAL_ORDER=\"1\">\n"
                                   "\t\t<VARNAME>x</VALUE>\n"
                                   "\t</PARAMETER>\n</GLOBAL_PARAMS_LIST>\n");
  Records kept;
  // A record that was in the list before the failed reading; it must still be there afterwards, at
  // the same address.
  GlobalParamRecord* old =
      kept.Add(GPNewTextParam("old", nullptr, nullptr, nullptr, nullptr, nullptr));
  GlobalParamList secondary{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadXml(path, &kept.list, &secondary), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched tag at line 4\n");
  ASSERT_EQ(kept.list.count, 1u) << "the lists stay as they were";
  EXPECT_EQ(kept.list.params[0], old);
  EXPECT_EQ(secondary.count, 0u);
  EXPECT_EQ(capture.Err(), "") << "the message bypasses the runtime's output";

  ReadList list;
  testing::internal::CaptureStderr();
  // The reader that works out the file name itself passes the same failure on and adds nothing to
  // the list.
  EXPECT_EQ(GPReadParams("bad", scratch.path().c_str(), "", &list.list), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched tag at line 4\n");
  EXPECT_EQ(list.list.count, 0u);
}

TEST_F(GlobalParamFileTest, XmlReaderEdgeCases) {
  // The list need not be the root element: here it lies inside ROOT. Of the three PARAMETER
  // elements with a name, the one before the list is dropped, and the fourth element has no name,
  // which leaves a and r.
  std::string path = scratch.Write(
      "edge_.korgp",
      "<ROOT>\n"
      "<PARAMETER><VARNAME>outside</VARNAME></PARAMETER>\n"
      "<GLOBAL_PARAMS_LIST>\n"
      "<VARNAME>no parameter</VARNAME>\n"
      "<PARAMETER EVAL_ORDER=\"x\"><TYPE>4</TYPE><VARNAME>a</VARNAME><VALUE></VALUE>"
      "<UNIT>bar</UNIT><ENUM_LIST><ENUM><ENUM_STRING>e1</ENUM_STRING><ENUM_STRING></ENUM_STRING>"
      "</ENUM></ENUM_LIST></PARAMETER>\n"
      "<PARAMETER><TYPE>1</TYPE><TITLE>no name</TITLE></PARAMETER>\n"
      "<PARAMETER><TYPE>1</TYPE><VARNAME>r</VARNAME><ENUM_STRING>kept</ENUM_STRING>"
      "<VALUE>1&#x2B;&lt;2</VALUE><EXTRA>ignored</EXTRA></PARAMETER>\n"
      "</GLOBAL_PARAMS_LIST>\n</ROOT>\n");
  ReadList primary, secondary;
  ASSERT_EQ(ReadXml(path, &primary.list, &secondary.list), 0);
  ASSERT_EQ(primary.list.count, 2u) << "records outside the list or without a name are skipped";
  GlobalParamRecord* a = primary.at(0);
  EXPECT_STREQ(a->name, "a");
  EXPECT_EQ(a->type, 0) << "TYPE 4 is no type";
  // The attribute "x" is no number, so the order keeps its initial -1, as it does when the
  // attribute is missing.
  EXPECT_EQ(a->evalOrder, -1);
  EXPECT_EQ(a->value, nullptr) << "an empty field is absent";
  ASSERT_EQ(a->enumCount, 1u) << "an empty ENUM_STRING adds nothing";
  GlobalParamRecord* r = primary.at(1);
  // The character reference &#x2B; is "+" and &lt; is "<", so the value has to be put together
  // from several pieces.
  EXPECT_STREQ(r->value, "1+<2");
  EXPECT_EQ(r->enumCount, 1u);
  EXPECT_EQ(GPHasEnumStrings(r), 0) << "a real record holds them but has none";

  // Such a type-0 record cannot be written in the legacy form.
  EXPECT_EQ(GPWriteLegacyFile(scratch.File("out.gp").c_str(), &primary.list), -1);
  EXPECT_EQ(scratch.Read("out.gp"), "");
}

TEST_F(GlobalParamFileTest, LegacyFormRoundTripsWithLatin1Texts) {
  Records records;
  // The title is split after \xBC because a hexadecimal escape takes in the hex digits that
  // follow, and the c of "ck" is one.
  records.Add(GPNewRealParam("D\xC3\xA4mpfer",
                             "Damping of the r\xC3\xBC"
                             "ck",
                             "1 .5", "N.s/m", "0", "1e3", "1.5", nullptr, nullptr));
  records.Add(GPNewIntegerParam("count", "Cylinder_count", "4", "1", "12", "4", "", nullptr));
  // The scope id 7 makes this record secondary although its data path equals its own name, so both
  // trailing words are written.
  records.Add(GPNewIntegerParam("scoped", "S", "2", "1", "3", "2", "7", "scoped"));
  records.Add(GPNewTextParam("path", "Data path", "a b.txt", "a.txt", nullptr, "data/p"));
  std::string file = scratch.File("c_.gp");
  ASSERT_EQ(GPWriteLegacyFile(file.c_str(), &records.list), 0);
  // Records are grouped by type, integers first, so the real record added first comes third.
  // Blanks in a title become "_", while blanks in a value are dropped: "1 .5" gives 1.5. The two
  // blanks that end a line are the empty places of Param_Id and Data_Path; the path line has two
  // blanks in the middle because only its Param_Id is empty.
  EXPECT_EQ(scratch.Read("c_.gp"),
            "# integer parameters\n"
            "count Cylinder_count 4 1 12 4  \n"
            "scoped S 2 1 3 2 Param_Id=7 Data_Path=scoped\n"
            "# real parameters\n"
            "D\xE4mpfer Damping_of_the_r\xFC"
            "ck 1.5 0 1e3 1.5 N.s/m  \n"
            "# text parameters\n"
            "path Data_path ab.txt a.txt  Data_Path=data/p\n");

  ReadList read;
  ASSERT_EQ(GPReadLegacyFile(file.c_str(), &read.list), 0);
  ASSERT_EQ(read.list.count, 4u);
  const GlobalParamRecord* c = read.at(0);
  EXPECT_EQ(c->type, 2);
  // The legacy form has no field for the evaluation order, so the reader takes it from the
  // position of the line.
  EXPECT_EQ(c->evalOrder, 1);
  // The title was given with "_" and returns with a blank: the two cannot be told apart once
  // written.
  EXPECT_STREQ(c->title, "Cylinder count") << "'_' becomes a blank on reading";
  EXPECT_EQ(c->unit, nullptr);
  EXPECT_EQ(c->scopeId, nullptr);
  EXPECT_EQ(c->dataPath, nullptr);
  const GlobalParamRecord* s = read.at(1);
  EXPECT_STREQ(s->scopeId, "7");
  EXPECT_STREQ(s->dataPath, "scoped");
  const GlobalParamRecord* d = read.at(2);
  EXPECT_STREQ(d->name, "D\xC3\xA4mpfer") << "Latin-1 in the file, UTF-8 in the record";
  EXPECT_STREQ(d->title,
               "Damping of the r\xC3\xBC"
               "ck");
  EXPECT_STREQ(d->value, "1.5") << "blanks of values are removed";
  EXPECT_STREQ(d->unit, "N.s/m");
  EXPECT_EQ(d->evalOrder, 3) << "lines are counted across the sections, headers excepted";
  EXPECT_EQ(read.at(3)->evalOrder, 4);
  const GlobalParamRecord* p = read.at(3);
  EXPECT_EQ(p->type, 3);
  EXPECT_STREQ(p->value, "ab.txt");
  EXPECT_STREQ(p->dataPath, "data/p");
  EXPECT_EQ(p->minValue, nullptr);
}

TEST_F(GlobalParamFileTest, LegacyLinePatternsAndRefusals) {
  // Longer than the reader accepts for a name, so this line is skipped too, but it is still
  // counted.
  std::string longName(702, 'n');
  std::string file = scratch.Write(
      "c_.gp",
      "# integer parameters\n"
      "only_scope T 1 0 2 1 Param_Id=5\n"  // no Data_Path word: only the plain pattern fits
      "short T 1\n"                        // too few words: skipped, counted
          + longName +
          " T 1 0 2 1\n"
          "# real parameters\n"
          "r T 1 0 2 1 m  \n"
          "# text parameters\n"
          "\n"
          "t T v d\n");
  ReadList read;
  ASSERT_EQ(GPReadLegacyFile(file.c_str(), &read.list), 0);
  ASSERT_EQ(read.list.count, 3u);
  EXPECT_STREQ(read.at(0)->name, "only_scope");
  EXPECT_EQ(read.at(0)->scopeId, nullptr);
  EXPECT_EQ(read.at(0)->dataPath, nullptr);
  EXPECT_EQ(read.at(1)->evalOrder, 4);
  EXPECT_EQ(read.at(2)->evalOrder, 6);

  char** names = nullptr;
  int count = 1;  // one name already held
  GPSetStringAt(&names, 0, "held");
  EXPECT_EQ(GPReadLegacyNames(file.c_str(), &count, &names), 0);
  // The count goes in and out: one name held plus six counted lines. The names reader stores an
  // entry for a line even where the record reader skips it.
  ASSERT_EQ(count, 7);
  EXPECT_STREQ(names[0], "held");
  EXPECT_STREQ(names[1], "only_scope");
  EXPECT_STREQ(names[2], "short");
  EXPECT_STREQ(names[5], "") << "a blank line stores an empty text";
  EXPECT_STREQ(names[6], "t");
  GPFreeStringArray(&names, count);

  // A secondary file of headers only, and a file that is XML.
  std::string headers =
      scratch.Write("h.gp2", "# integer parameters\n# real parameters\n# text parameters\n");
  ReadList none;
  // Sections without records are valid: the result is 0 and the list stays empty.
  EXPECT_EQ(GPReadLegacyFile(headers.c_str(), &none.list), 0);
  EXPECT_EQ(none.list.count, 0u);
  MakeSample();
  WriteXml("x.korgp");
  ReadList xml;
  EXPECT_EQ(GPReadLegacyFile(scratch.File("x.korgp").c_str(), &xml.list), -1);
  EXPECT_EQ(GPReadParamFile(scratch.File("x.korgp").c_str(), &xml.list), 0);
  EXPECT_EQ(xml.list.count, 3u) << "the XML reader takes over";
  EXPECT_EQ(GPReadParamFile(scratch.File("missing").c_str(), &xml.list), -1);

  // A record without its limits would lose a position in its line: refused, file empty.
  Records incomplete;
  // The first null is the minimum. Words in a legacy line are told apart by position only, so the
  // maximum would be read in its place.
  incomplete.Add(GPNewIntegerParam("gear", "Gear", "1", nullptr, "5", "1", nullptr, nullptr));
  EXPECT_EQ(GPWriteLegacyFile(scratch.File("i.gp").c_str(), &incomplete.list), -1);
  EXPECT_EQ(scratch.Read("i.gp"), "");
  // This message goes through the runtime's output, unlike the XML parser's message, which goes
  // straight to stderr.
  EXPECT_NE(capture.Err().find("Cannot write global parameter 'gear'"), std::string::npos);
}

TEST_F(GlobalParamFileTest, FileOperationsChooseTheForm) {
  const char* dir = scratch.path().c_str();
  ReadList nothing;
  EXPECT_EQ(GPReadParams("c", dir, "", &nothing.list), -1);

  // Only a legacy secondary file: its records and its result.
  scratch.Write(
      "c_.gp2",
      "# integer parameters\n# real parameters\n# text parameters\nt T v d Data_Path=x\n");
  ReadList secondaryOnly;
  EXPECT_EQ(GPReadParams("c", dir, "", &secondaryOnly.list), 0);
  EXPECT_EQ(secondaryOnly.list.count, 1u);

  // Neither c_.korgp nor c_.korgp.1: the legacy pair is written even though the XML file
  // with the suffix exists.
  MakeSample();
  scratch.Write("c_.korgp.run", "<GLOBAL_PARAMS_LIST/>\n");
  ASSERT_EQ(GPWriteParams("c", dir, ".run", &sample.list), 0);
  EXPECT_EQ(scratch.Read("c_.korgp.run"), "<GLOBAL_PARAMS_LIST/>\n");
  EXPECT_NE(scratch.Read("c_.gp.run").find("bore"), std::string::npos);
  EXPECT_NE(scratch.Read("c_.gp2.run").find("file"), std::string::npos);
  ReadList legacy;
  EXPECT_EQ(GPReadLegacyFiles("c", dir, ".run", &legacy.list), 0);
  ASSERT_EQ(legacy.list.count, 3u);
  // The integers lead within the primary file as well, so the order is gear, bore, file.
  EXPECT_STREQ(legacy.at(2)->name, "file") << "primary records first";

  // With c_.korgp.1 present the XML form is written.
  scratch.Write("c_.korgp.1", "");
  ASSERT_EQ(GPWriteParams("c", dir, ".run", &sample.list), 0);
  ReadList xml;
  EXPECT_EQ(GPReadParams("c", dir, ".run", &xml.list), 0);
  ASSERT_EQ(xml.list.count, 3u);
  // bore comes first with its blanks intact, which shows that the XML file was read: the legacy
  // pair is still there, but it would give gear first.
  ExpectSameRecord(xml.at(0), bore);
  ExpectSameRecord(xml.at(2), file);

  ReadList primary, secondary;
  EXPECT_EQ(GPReadPrimaryParams("c", dir, ".run", &primary.list), 0);
  EXPECT_EQ(GPReadSecondaryParams("c", dir, ".run", &secondary.list), 0);
  EXPECT_EQ(primary.list.count, 2u);
  EXPECT_EQ(secondary.list.count, 1u);

  char** names = nullptr;
  int count = 0;
  EXPECT_EQ(GPReadParamNames("c", dir, ".run", &names, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[2], "file") << "names with a DATA_PATH come last";
  GPFreeStringArray(&names, count);
  // Freeing the array does not reset the count, so it is put back to 0 for the next reading, which
  // starts with no names.
  count = 0;
  EXPECT_EQ(GPReadSecondaryParamNames("c", dir, ".run", &names, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "file");
  GPFreeStringArray(&names, count);

  // The plain name.gp is the last file the primary reader tries.
  scratch.Write("plain.gp", "# integer parameters\ncount T 4 1 12 4\n");
  ReadList plain;
  EXPECT_EQ(GPReadPrimaryParams("plain", dir, "", &plain.list), 0);
  EXPECT_EQ(plain.list.count, 1u);

  // Conversion of the legacy pair into the XML form.
  EXPECT_EQ(GPConvertLegacyFile("c", dir, "new", dir, ".run"), 0);
  ReadList converted;
  EXPECT_EQ(GPReadParams("new", dir, ".run", &converted.list), 0);
  ASSERT_EQ(converted.list.count, 3u);
  EXPECT_STREQ(converted.at(0)->name, "gear") << "the legacy file holds its integers first";
  EXPECT_STREQ(converted.at(1)->value, "a<b&c>'d'");
  EXPECT_EQ(GPConvertLegacyFile("absent", dir, "new2", dir, ""), -1);

  // The underscore comes from the function, so callers pass the bare name. The result belongs to
  // the caller.
  char* name = GPBuildFileName("n", "d", ".korgp", ".s");
  EXPECT_STREQ(name, "d/n_.korgp.s");
  std::free(name);
}

}  // namespace
