// Runtime messages reach the logger of the instance that owns the current system;
// several registered instances (which the unit's exports never allow at once) show the
// routing, and freeing one removes only its own route.
#include "message_hook.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "component_instance.h"
#include "korcore.h"

namespace {

// One call of the logger, with its texts copied so that they can be read after the call has
// returned.
struct Sent {
  std::string instance;
  fmi2Status status;
  std::string category;
  std::string text;
};

// The logger is a plain function without a pointer to the test, so its records go to this one
// list, which SetUp empties for each test.
std::vector<Sent>& SentLog() {
  static std::vector<Sent> sent;
  return sent;
}

void RecordingLogger(fmi2ComponentEnvironment, fmi2String name, fmi2Status status,
                     fmi2String category, fmi2String message, ...) {
  va_list args;
  va_start(args, message);
  // Must hold at least kModelMessageSize characters, or this logger would do the cutting that the
  // overlong test expects of the hook.
  char text[20000];
  // Expands the message as a printf format, as a master does, so a percent sign that arrives
  // unescaped would show up as damaged text.
  std::vsnprintf(text, sizeof text, message, args);
  va_end(args);
  SentLog().push_back({name, status, category, text});
}

// The record points into this object, at the name's characters and at the marker, so a
// FakeInstance must stay where it was built and outlive its registration.
struct FakeInstance {
  explicit FakeInstance(const char* instanceName, bool logging) : name(instanceName) {
    std::memset(&record, 0, sizeof record);
    record.name = name.data();
    record.logger = RecordingLogger;
    record.loggingOn = logging ? 1 : 0;
    record.system = reinterpret_cast<GlobalSystem*>(&marker);  // only compared, never used
  }
  std::string name;
  ComponentInstance record;
  int marker = 0;
};

class CosimMessageHook : public ::testing::Test {
 protected:
  void SetUp() override {
    SentLog().clear();
    SetModelMessageHook(ModelMessageToLogger);
  }
  // Removes both routes whether or not the test registered them, before the members they point to
  // are destroyed.
  void TearDown() override {
    UnregisterMessageInstance(&a.record);
    UnregisterMessageInstance(&b.record);
    SetModelMessageHook(nullptr);
    SetGlobalSystem(nullptr);
  }
  FakeInstance a{"a", true};
  FakeInstance b{"b", false};
};

TEST_F(CosimMessageHook, StandardOutputOnlyWhileLoggingErrorsAlwaysAsWarnings) {
  RegisterMessageInstance(&a.record);
  SetGlobalSystem(a.record.system);
  KorFprintf(stdout, "info %d\n", 1);
  KorFprintf(stderr, "problem %d\n", 2);
  // Changed after registration on purpose: the flag must be read for each message, not kept from
  // the time of registering.
  a.record.loggingOn = 0;
  KorFprintf(stdout, "hidden\n");
  KorFprintf(stderr, "still sent\n");
  ASSERT_EQ(SentLog().size(), 3u);
  EXPECT_EQ(SentLog()[0].text, "info 1\n");
  EXPECT_EQ(SentLog()[0].status, fmi2OK);
  EXPECT_EQ(SentLog()[0].category, "model");
  EXPECT_EQ(SentLog()[1].text, "problem 2\n");
  EXPECT_EQ(SentLog()[1].status, fmi2Warning);
  EXPECT_EQ(SentLog()[2].text, "still sent\n");
  EXPECT_EQ(SentLog()[2].status, fmi2Warning);
}

TEST_F(CosimMessageHook, DoublesHashKeepsPercentAndConvertsLatin1) {
  RegisterMessageInstance(&a.record);
  // Passed through "%s" so that its percent sign is data. If it reached the logger unescaped, "%
  // c" would be taken for a conversion.
  KorFprintf(stderr, "%s", "r#1# at 100% caf\xE9");
  ASSERT_EQ(SentLog().size(), 1u);
  EXPECT_EQ(SentLog()[0].text, "r##1## at 100% caf\xC3\xA9");
}

TEST_F(CosimMessageHook, CutsAnOverlongMessage) {
  RegisterMessageInstance(&a.record);
  std::string longText(20000, 'x');
  // The result is the length after the cut, not the 20000 characters that fprintf would report.
  int n = KorFprintf(stderr, "%s", longText.c_str());
  ASSERT_EQ(SentLog().size(), 1u);
  EXPECT_EQ(SentLog()[0].text, std::string(kModelMessageSize - 1, 'x'));
  EXPECT_EQ(n, static_cast<int>(kModelMessageSize - 1));
}

TEST_F(CosimMessageHook, RoutesByTheCurrentSystemAndUnregistersOneRouteOnly) {
  RegisterMessageInstance(&a.record);
  RegisterMessageInstance(&b.record);
  SetGlobalSystem(b.record.system);
  KorFprintf(stderr, "to b\n");
  SetGlobalSystem(a.record.system);
  KorFprintf(stderr, "to a\n");
  SetGlobalSystem(nullptr);  // no owner: the first registered instance
  KorFprintf(stderr, "to the first\n");
  UnregisterMessageInstance(&a.record);
  EXPECT_EQ(MessageInstanceCount(), 1);
  // The current system now belongs to no registered instance, so the message falls back to the
  // first one left, which is b.
  SetGlobalSystem(a.record.system);
  KorFprintf(stderr, "a is gone\n");
  UnregisterMessageInstance(&b.record);
  // With no instance registered the message reaches no logger: five messages, four records.
  KorFprintf(stderr, "nobody\n");
  ASSERT_EQ(SentLog().size(), 4u);
  EXPECT_EQ(SentLog()[0].instance, "b");
  EXPECT_EQ(SentLog()[1].instance, "a");
  EXPECT_EQ(SentLog()[2].instance, "a");
  EXPECT_EQ(SentLog()[3].instance, "b");
  EXPECT_EQ(SentLog()[3].text, "a is gone\n");
}

}  // namespace
