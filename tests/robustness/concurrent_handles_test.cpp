// Handles checked while other threads run exports of their own instances, as a master that
// gives every instance a thread does: a freed instance, a freed FMU state, and foreign handles
// (memory that never was one, a byte copy of a live one, a handle of another copy of the unit)
// are refused with fmi2Error and no message, while the instances made and freed meanwhile grow
// and shrink the unit's set of live handles under the lookups of the running threads, which
// go on answering fmi2OK at every call.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fresh_unit.h"

namespace {

using testmaster::FreshUnit;

struct ConcurrentUnit {
  const char* name;
  fmi2ValueReference input;
  double inputValue;
  fmi2ValueReference output;
  bool savesStates;
};

const ConcurrentUnit kUnits[] = {
    {"Ostrand", 0, 0.1, 3, false},
    {"Quellmark", 0x20000000u, 0.1, 0x40000000u, true},
};

void PrintTo(const ConcurrentUnit& unit, std::ostream* out) { *out << unit.name; }

constexpr int kWorkers = 4;
constexpr double kStep = 1e-3;

fmi2Component Start(FreshUnit& unit) {
  fmi2Component c = unit.Instantiate("concurrent", false);
  if (c && unit.master.Initialize(c) != fmi2OK) {
    unit.master.FreeInstance(c);
    return nullptr;
  }
  return c;
}

// Threads that each run an instance of their own, made here on the caller's thread as a master
// makes them: outputs read, and now and then inputs set and a step, and for a unit that saves
// states a state taken, restored and freed. Every call must answer fmi2OK.
class Workers {
 public:
  Workers(FreshUnit& unit, const ConcurrentUnit& u) : unit_(unit) {
    for (int w = 0; w < kWorkers; ++w) {
      fmi2Component c = Start(unit);
      if (!c) return;
      instances_.push_back(c);
    }
    for (fmi2Component c : instances_) threads_.emplace_back([this, c, &u] { Run(c, u); });
  }
  ~Workers() { Stop(); }
  bool started() const { return instances_.size() == kWorkers; }
  // Waits until every worker has made some calls.
  void AwaitCalls() {
    while (started() && calls_.load() < kWorkers * 100L && failures_.load() == 0)
      std::this_thread::yield();
  }
  void Stop() {
    stop_.store(true);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    for (fmi2Component c : instances_) unit_.master.FreeInstance(c);
    instances_.clear();
  }
  long failures() const { return failures_.load(); }
  long calls() const { return calls_.load(); }

 private:
  void Run(fmi2Component c, const ConcurrentUnit& u) {
    const testmaster::Fmi2Functions& f = unit_.fmi();
    double t = 0.0;
    for (long i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
      bool ok = true;
      if (i % 16 == 0) {
        const double value = u.inputValue * (1.0 + 0.01 * static_cast<double>(i % 7));
        ok = f.fmi2SetReal(c, &u.input, 1, &value) == fmi2OK && ok;
        ok = f.fmi2DoStep(c, t, kStep, fmi2True) == fmi2OK && ok;
        t += kStep;
      }
      double output = NAN;
      ok = f.fmi2GetReal(c, &u.output, 1, &output) == fmi2OK && std::isfinite(output) && ok;
      if (u.savesStates && i % 64 == 0) {
        fmi2FMUstate state = nullptr;
        ok = f.fmi2GetFMUstate(c, &state) == fmi2OK && ok;
        ok = f.fmi2SetFMUstate(c, state) == fmi2OK && ok;
        ok = f.fmi2FreeFMUstate(c, &state) == fmi2OK && ok;
      }
      calls_.fetch_add(1, std::memory_order_relaxed);
      if (!ok) failures_.fetch_add(1);
    }
  }

  FreshUnit& unit_;
  std::vector<fmi2Component> instances_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<long> calls_{0};
  std::atomic<long> failures_{0};
};

class ConcurrentHandles : public ::testing::TestWithParam<ConcurrentUnit> {};

// The exports that take an instance and answer a status, with a handle that is none of the
// unit's: every one fmi2Error, nothing logged. `what` names the handle in a failure.
void ExpectRefused(FreshUnit& unit, const ConcurrentUnit& u, fmi2Component c,
                   const std::string& what) {
  const testmaster::Fmi2Functions& f = unit.fmi();
  const size_t logged = unit.master.log().size();
  double value = 1.0;
  fmi2FMUstate state = nullptr;
  EXPECT_EQ(f.fmi2GetReal(c, &u.output, 1, &value), fmi2Error) << "fmi2GetReal of " << what;
  EXPECT_EQ(f.fmi2SetReal(c, &u.input, 1, &value), fmi2Error) << "fmi2SetReal of " << what;
  EXPECT_EQ(f.fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2Error) << "fmi2DoStep of " << what;
  EXPECT_EQ(f.fmi2Terminate(c), fmi2Error) << "fmi2Terminate of " << what;
  EXPECT_EQ(f.fmi2GetFMUstate(c, &state), fmi2Error) << "fmi2GetFMUstate of " << what;
  EXPECT_EQ(state, nullptr) << what;
  EXPECT_EQ(unit.master.log().size(), logged) << "a refusal of " << what << " logged";
}

// Batches of instances made and freed, alternate ones first and then the rest from the last:
// each one refused as soon as it is freed, the others of its batch still served. The batches
// grow past the sizes at which the set of live handles takes a larger table.
TEST_P(ConcurrentHandles, AFreedHandleIsRefusedWhileOtherThreadsRunTheirInstances) {
  const ConcurrentUnit& u = GetParam();
  FreshUnit unit(u.name);
  Workers workers(unit, u);
  ASSERT_TRUE(workers.started()) << unit.LastMessage();
  workers.AwaitCalls();
  const testmaster::Fmi2Functions& f = unit.fmi();
  for (int batch : {1, 2, 7, 9, 17, 40}) {
    std::vector<fmi2Component> made;
    for (int k = 0; k < batch; ++k) {
      fmi2Component c = Start(unit);
      ASSERT_NE(c, nullptr) << unit.LastMessage();
      made.push_back(c);
    }
    std::vector<size_t> order;
    for (size_t k = 0; k < made.size(); k += 2) order.push_back(k);
    for (size_t k = made.size(); k-- > 0;)
      if (k % 2) order.push_back(k);
    std::vector<bool> freed(made.size(), false);
    for (size_t k : order) {
      fmi2FMUstate state = nullptr;
      // A state, which goes with its instance.
      if (u.savesStates) {
        ASSERT_EQ(f.fmi2GetFMUstate(made[k], &state), fmi2OK);
      }
      f.fmi2FreeInstance(made[k]);
      freed[k] = true;
      ExpectRefused(unit, u, made[k], "a freed instance of a batch of " + std::to_string(batch));
      for (size_t other = 0; other < made.size(); ++other) {
        double value = 0.0;
        if (freed[other]) continue;
        EXPECT_EQ(f.fmi2GetReal(made[other], &u.output, 1, &value), fmi2OK)
            << "a live instance of a batch of " << batch << " refused";
      }
      if (u.savesStates) {
        // The state went with its instance: refused by a live one.
        fmi2Component live = Start(unit);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(f.fmi2SetFMUstate(live, state), fmi2Error) << "a state of a freed instance";
        unit.master.FreeInstance(live);
      }
    }
  }
  workers.Stop();
  EXPECT_EQ(workers.failures(), 0)
      << "calls of the running instances failed, of " << workers.calls();
}

// Handles that never were the unit's: memory of zeros, a byte copy of a live instance, an
// instance of another copy of the unit; and of states, a byte copy of a live one and a state of
// the other copy.
TEST_P(ConcurrentHandles, AForeignHandleIsRefusedWhileOtherThreadsRunTheirInstances) {
  const ConcurrentUnit& u = GetParam();
  FreshUnit unit(u.name);
  FreshUnit other(u.name);  // a library of its own for the loader
  Workers workers(unit, u);
  ASSERT_TRUE(workers.started()) << unit.LastMessage();
  workers.AwaitCalls();
  const testmaster::Fmi2Functions& f = unit.fmi();

  std::vector<unsigned char> zeros(4096, 0);
  ExpectRefused(unit, u, zeros.data(), "a zero-filled block");

  fmi2Component idle = Start(unit);
  ASSERT_NE(idle, nullptr);
  const size_t size = malloc_usable_size(idle);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> copy(size);
  std::memcpy(copy.data(), idle, size);
  ExpectRefused(unit, u, copy.data(), "a byte copy of a live instance");

  fmi2Component theirs = Start(other);
  ASSERT_NE(theirs, nullptr) << other.LastMessage();
  ExpectRefused(unit, u, theirs, "an instance of another copy of the unit");
  ExpectRefused(other, u, idle, "an instance of the first copy, in the other");
  double value = 0.0;
  EXPECT_EQ(other.fmi().fmi2GetReal(theirs, &u.output, 1, &value), fmi2OK);
  EXPECT_EQ(f.fmi2GetReal(idle, &u.output, 1, &value), fmi2OK);

  if (u.savesStates) {
    fmi2FMUstate ours = nullptr, foreign = nullptr;
    ASSERT_EQ(f.fmi2GetFMUstate(idle, &ours), fmi2OK);
    ASSERT_EQ(other.fmi().fmi2GetFMUstate(theirs, &foreign), fmi2OK);
    std::vector<unsigned char> stateCopy(malloc_usable_size(ours));
    std::memcpy(stateCopy.data(), ours, stateCopy.size());
    EXPECT_EQ(f.fmi2SetFMUstate(idle, stateCopy.data()), fmi2Error) << "a byte copy of a state";
    EXPECT_EQ(f.fmi2SetFMUstate(idle, foreign), fmi2Error) << "a state of the other copy";
    EXPECT_EQ(f.fmi2SetFMUstate(idle, ours), fmi2OK);
    EXPECT_EQ(f.fmi2FreeFMUstate(idle, &ours), fmi2OK);
    EXPECT_EQ(other.fmi().fmi2FreeFMUstate(theirs, &foreign), fmi2OK);
  }
  other.master.FreeInstance(theirs);
  unit.master.FreeInstance(idle);
  workers.Stop();
  EXPECT_EQ(workers.failures(), 0)
      << "calls of the running instances failed, of " << workers.calls();
}

// A model error is its instance's and its export's: while instances of their own step on other
// threads, instances made on this one, given a NaN input and stepped, each fail with the model's
// message, and the running instances go on answering fmi2OK with finite outputs at every call.
TEST(ConcurrentModelErrors, AModelErrorFailsOnlyTheInstanceWhoseModelRaisedIt) {
  const ConcurrentUnit& u = kUnits[0];
  ASSERT_STREQ(u.name, "Ostrand");
  FreshUnit unit(u.name);
  Workers workers(unit, u);
  ASSERT_TRUE(workers.started()) << unit.LastMessage();
  workers.AwaitCalls();
  const testmaster::Fmi2Functions& f = unit.fmi();
  const std::string lost = "State X0 of the model is no longer a finite number (NaN) at time 5e-05";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  long failed = 0;
  while (std::chrono::steady_clock::now() < until && workers.failures() == 0) {
    fmi2Component c = unit.Instantiate("raising", true);  // logs its error
    ASSERT_NE(c, nullptr) << unit.LastMessage();
    ASSERT_EQ(unit.master.Initialize(c), fmi2OK) << unit.LastMessage();
    ASSERT_EQ(f.fmi2SetReal(c, &u.input, 1, &nan), fmi2OK);
    unit.master.ClearLog();
    EXPECT_EQ(f.fmi2DoStep(c, 0.0, kStep, fmi2True), fmi2Error) << "after " << failed;
    EXPECT_EQ(unit.LastMessage(), lost) << "after " << failed;
    unit.master.FreeInstance(c);
    if (::testing::Test::HasFailure()) break;
    ++failed;
  }
  workers.Stop();
  EXPECT_EQ(workers.failures(), 0)
      << "calls of the running instances failed, of " << workers.calls() << ", beside " << failed
      << " failed instances\n"
      << unit.master.LogText();
}

INSTANTIATE_TEST_SUITE_P(Units, ConcurrentHandles, ::testing::ValuesIn(kUnits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
