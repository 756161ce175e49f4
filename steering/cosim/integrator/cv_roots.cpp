// Root finding with sign memory: the root functions' crossings inside a step are located by
// Muller steps with secant, bisection and weighted-bisection fallbacks. A function that starts
// an interval exactly at zero crosses only in a direction that the caller's sign memory (the
// sign at the last restart) and the start sign allow.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cv_internal.h"

namespace steering_cv {

namespace {

// Finds the earliest crossing of the user's root functions within a step and reports a time just
// after it. CVRcheck1 takes the values at the start; CVRcheck3 takes those at the end of a step,
// or at the output time, runs the search and makes its result the low end of the next interval.
// The search narrows a bracket from tlo to thi with values glo and ghi: each trial point becomes
// the high end if an active function crosses before it, and the low end otherwise. The function
// expected to cross first leads, and its values choose the next point.
enum class StepAnswer { Bisect, Clamped, Inside };
enum class Method { Muller, Secant, Bisection, WeightedBisection };

// Number of passes with the same lead after which weighted bisection replaces the method in use.
constexpr int WEIGHTED_AFTER = 8;
// A search that has not ended after this many iterations only bisects, which always ends.
// Functions at rounding-noise level below a jump can hand the lead back and forth at every
// iteration, each new lead restarting the interpolation, which then gains one ulp at a time.
constexpr int BISECT_ONLY_AFTER = 200;

// All comparisons along the direction of integration: "before" means closer to tlo.
struct Bracket {
  CVodeMem m;
  double dir;
  // With dir = -1, tlo = 5 and thi = 3, before(5, 3) is (5 - 3) * -1 = -2 and so true. Equal times
  // are not before each other.
  bool before(double a, double b) const { return (a - b) * dir < 0.0; }
  bool strictlyInside(double t) const { return before(m->tlo, t) && before(t, m->thi); }
  // The double next to the low end, used as trial point when interpolation lands on that end or in
  // front of it.
  double afterLo() const { return std::nextafter(m->tlo, m->thi); }
  double beforeHi() const { return std::nextafter(m->thi, m->tlo); }
};

// Without a caller's array the sign counts as 0, which selects the start-sign rule in Crossing.
int32_t SignMemoryOf(const CVodeMem cv_mem, int i) {
  return cv_mem->signMemory != nullptr ? cv_mem->signMemory[i] : 0;
}

// A crossing from the low value c to the high value d of root i.
bool Crossing(int32_t s, int32_t b, double c, double d) {
  if ((c > 0.0 && d < 0.0) || (c < 0.0 && d > 0.0)) return true;
  if (c != 0.0) return false;
  // The low value is exactly zero here. A function remembered as negative (s = -1) crosses with d
  // = 0.3 but not with d = -0.3, because falling back to the old side is no root. Without a
  // remembered sign, d must have the start sign b.
  return (s == 0 && ((d > 0.0 && b > 0) || (d < 0.0 && b < 0))) || (s < 0 && d > 0.0) ||
         (s > 0 && d < 0.0);
}

// Full scan (rebuilds the active list and the start signs) or active scan; returns the lead.
int Scan(CVodeMem cv_mem, bool full) {
  int lead = -1;
  double best = 0.0;
  int count = 0;
  const int n = full ? cv_mem->nrtfn : cv_mem->nactive;
  for (int idx = 0; idx < n; ++idx) {
    const int i = full ? idx : cv_mem->iactive[idx];
    const double glo = cv_mem->glo[i];
    const double ghi = cv_mem->ghi[i];
    // The start sign is the sign at the high end when the search begins. With sign memory 0, the
    // narrower brackets that follow must still show this sign to count as a crossing.
    if (full) cv_mem->startSign[i] = static_cast<int32_t>(CVSign(ghi));
    if (glo == 0.0) {
      if (ghi == 0.0) {
        cv_mem->iroots[i] = 0;
        continue;
      }
      // Such a function leaves zero at tlo itself, so it takes the lead with the full share of
      // 1.0, which no share computed below can beat.
      if (Crossing(SignMemoryOf(cv_mem, i), cv_mem->startSign[i], glo, ghi)) {
        cv_mem->iroots[i] = 1;
        lead = i;
        best = 1.0;
        if (full) cv_mem->iactive[count++] = i;
      }
      continue;
    }
    if ((glo > 0.0 && ghi < 0.0) || (glo < 0.0 && ghi > 0.0)) {
      cv_mem->iroots[i] = 1;
      // On a straight line this is the share of the bracket that lies after the crossing, so the
      // largest share marks the earliest crossing. glo = -1 and ghi = 3 give 3/4, a crossing at
      // one quarter; glo = -3 and ghi = 1 give 1/4, a later one.
      const double w = std::fabs(ghi / (ghi - glo));
      if (w > best) {
        best = w;
        lead = i;
      }
      if (full) cv_mem->iactive[count++] = i;
    } else {
      cv_mem->iroots[i] = 0;
    }
  }
  // Functions that do not cross in the whole interval are left out of the active scans, so only a
  // full scan may rebuild this list.
  if (full) cv_mem->nactive = count;
  return lead;
}

bool ActiveRootCrosses(const CVodeMem cv_mem, const double* high) {
  for (int idx = 0; idx < cv_mem->nactive; ++idx) {
    const int k = cv_mem->iactive[idx];
    if (Crossing(SignMemoryOf(cv_mem, k), cv_mem->startSign[k], cv_mem->glo[k], high[k]))
      return true;
  }
  return false;
}

// The values of all functions move with the end and not just those of the lead, because the next
// scan may choose another lead.
void BracketUpdate(CVodeMem cv_mem, double t) {
  const size_t bytes = sizeof(double) * static_cast<size_t>(cv_mem->nrtfn);
  if (ActiveRootCrosses(cv_mem, cv_mem->grout)) {
    cv_mem->thi = t;
    std::memcpy(cv_mem->ghi, cv_mem->grout, bytes);
  } else {
    cv_mem->tlo = t;
    std::memcpy(cv_mem->glo, cv_mem->grout, bytes);
  }
}

// Keep and restore calls pass time 0 and null arrays, so a root function has to look at its last
// argument before using the others. A keep follows each evaluation that became the high end, so
// the final restore refers to thi and not to a later trial point.
void Keep(CVodeMem cv_mem) { cv_mem->gfun(0.0, nullptr, nullptr, cv_mem->g_data, CV_ROOT_KEEP); }
void Restore(CVodeMem cv_mem) {
  cv_mem->gfun(0.0, nullptr, nullptr, cv_mem->g_data, CV_ROOT_RESTORE);
}

// g at t into grout; the result of the evaluation is not used by the search.
void EvaluateAt(CVodeMem cv_mem, double t) {
  CVodeGetDky(cv_mem, t, 0, cv_mem->y);
  cv_mem->gfun(t, cv_mem->y, cv_mem->grout, cv_mem->g_data, CV_ROOT_EVALUATE);
  cv_mem->nge++;
}

StepAnswer SecantStep(CVodeMem cv_mem, const Bracket& br, double weight, int k, double* tmid) {
  if (cv_mem->glo[k] == 0.0) return StepAnswer::Bisect;
  const double ghi = cv_mem->ghi[k];
  const double t =
      cv_mem->thi - (cv_mem->thi - cv_mem->tlo) * ghi / (ghi - weight * cv_mem->glo[k]);
  if (!br.before(cv_mem->tlo, t)) {
    *tmid = br.afterLo();
    return StepAnswer::Clamped;
  }
  if (!br.before(t, cv_mem->thi)) {
    *tmid = br.beforeHi();
    return StepAnswer::Clamped;
  }
  *tmid = t;
  return StepAnswer::Inside;
}

// Fits a parabola through three points of function k and looks for its root inside the bracket.
// The first call has only the two ends, so it gets the third point from a secant step and
// evaluates it here; later calls reuse the stored points. Clamped tells RootSearch to go on with
// secant steps.
StepAnswer MullerStep(CVodeMem cv_mem, const Bracket& br, int k, bool first, double* tmid) {
  if (cv_mem->glo[k] == 0.0) return StepAnswer::Bisect;
  if (first) {
    const StepAnswer answer = SecantStep(cv_mem, br, 1.0, k, tmid);
    if (answer != StepAnswer::Inside) return answer;
    const double t = *tmid;
    EvaluateAt(cv_mem, t);
    cv_mem->rt0 = cv_mem->tlo;
    cv_mem->rg0 = cv_mem->glo[k];
    cv_mem->rt1 = cv_mem->thi;
    cv_mem->rg1 = cv_mem->ghi[k];
    cv_mem->rt2 = t;
    cv_mem->rg2 = cv_mem->grout[k];
    BracketUpdate(cv_mem, t);
    if (cv_mem->thi == t) Keep(cv_mem);
    // The extra evaluation may have given another function the lead, and then the parabola of k is
    // of no use. RootSearch evaluates the same point again, sees the new lead and starts over with
    // it.
    if (Scan(cv_mem, false) != k) return StepAnswer::Inside;
  } else {
    const double t2 = cv_mem->rt2;
    // The points are rearranged so that rt0, rt2 and rt1 follow one another along the direction of
    // integration, with both bracket ends among them. If rt2 is itself an end, an outer point of
    // the previous call stays: rt1 when rt2 is thi, rt0 when it is tlo.
    if (br.strictlyInside(t2)) {
      cv_mem->rt0 = cv_mem->tlo;
      cv_mem->rg0 = cv_mem->glo[k];
      cv_mem->rt1 = cv_mem->thi;
      cv_mem->rg1 = cv_mem->ghi[k];
    } else if (br.before(cv_mem->thi, t2)) {
      cv_mem->rt1 = cv_mem->rt2;
      cv_mem->rg1 = cv_mem->rg2;
      cv_mem->rt2 = cv_mem->thi;
      cv_mem->rg2 = cv_mem->ghi[k];
      cv_mem->rt0 = cv_mem->tlo;
      cv_mem->rg0 = cv_mem->glo[k];
    } else if (t2 == cv_mem->thi) {
      cv_mem->rt2 = cv_mem->thi;
      cv_mem->rg2 = cv_mem->ghi[k];
      cv_mem->rt0 = cv_mem->tlo;
      cv_mem->rg0 = cv_mem->glo[k];
    } else if (br.before(t2, cv_mem->tlo)) {
      cv_mem->rt0 = cv_mem->rt2;
      cv_mem->rg0 = cv_mem->rg2;
      cv_mem->rt2 = cv_mem->tlo;
      cv_mem->rg2 = cv_mem->glo[k];
      cv_mem->rt1 = cv_mem->thi;
      cv_mem->rg1 = cv_mem->ghi[k];
    } else {
      cv_mem->rt2 = cv_mem->tlo;
      cv_mem->rg2 = cv_mem->glo[k];
      cv_mem->rt1 = cv_mem->thi;
      cv_mem->rg1 = cv_mem->ghi[k];
    }
  }

  const double t0 = cv_mem->rt0, g0 = cv_mem->rg0;
  const double t1 = cv_mem->rt1, g1 = cv_mem->rg1;
  const double t2 = cv_mem->rt2, g2 = cv_mem->rg2;
  const double s1 = (g2 - g0) / (t2 - t0);
  const double s2 = (g1 - g2) / (t1 - t2);
  const double larger = std::fabs(s1) > std::fabs(s2) ? s1 : s2;
  // Nearly equal slopes on both sides mean that the function is almost straight. tmid keeps a
  // point that is already an end of the bracket, and the secant method takes over in the next
  // pass.
  if (std::fabs(s1 - s2) < 1e-6 * std::fabs(larger)) return StepAnswer::Clamped;

  const double A = (g2 - g0) / (t2 - t0);
  const double B = (g0 - g1) / (t0 - t1);
  const double E = (g2 - g1) / (t2 - t1);
  // The parabola is g2 + w (t - t2) + c (t - t2)^2. For g = t^2 - 2 at t0 = 0, t2 = 1 and t1 = 2:
  // A = 1, B = 2, E = 3, so w = 2, c = 1 and D = 8, and w + r leads to t = 1 + 2 / 4.828 = 1.414.
  const double w = E + A - B;
  const double c = (B - A) / (t1 - t2);
  const double D = w * w - 4.0 * g2 * c;
  if (D >= 0.0) {
    const double r = std::sqrt(D);
    if (w + r != 0.0) {
      // In this form of the root nothing is divided by c, which may be close to zero. The second
      // root is tried only if the first is not inside the bracket.
      const double t = t2 - 2.0 * g2 / (w + r);
      if (br.strictlyInside(t)) {
        *tmid = t;
        return StepAnswer::Inside;
      }
    }
    if (w - r != 0.0) {
      const double t = t2 - 2.0 * g2 / (w - r);
      if (br.strictlyInside(t)) {
        *tmid = t;
        return StepAnswer::Inside;
      }
    }
  }
  const StepAnswer answer = SecantStep(cv_mem, br, 1.0, k, tmid);
  // Without a usable root of the parabola the secant point serves for this pass, and Clamped makes
  // the search stay with that method.
  return answer == StepAnswer::Inside ? StepAnswer::Clamped : answer;
}

double BisectionPoint(const CVodeMem cv_mem, const Bracket& br) {
  double t = 0.5 * (cv_mem->tlo + cv_mem->thi);
  if (!br.strictlyInside(t)) {
    // The midpoint of a very narrow bracket can round onto an end. Then a step just under the
    // tolerance is taken from tlo, but not past thi.
    t = cv_mem->tlo + 0.9 * cv_mem->ttol * br.dir;
    if (br.before(cv_mem->thi, t)) t = cv_mem->thi;
  }
  return t;
}

double WeightedBisectionPoint(const CVodeMem cv_mem, const Bracket& br, double w) {
  const double span = cv_mem->thi - cv_mem->tlo;
  // The point lies at w / (w + 1) of the way from tlo: weight 1 gives the midpoint, 2 gives two
  // thirds and 0.5 gives one third.
  double t = (w >= 1.0) ? cv_mem->tlo + span * w / (w + 1.0) : cv_mem->thi - span / (w + 1.0);
  if (!br.before(cv_mem->tlo, t)) t = br.afterLo();
  if (!br.before(t, cv_mem->thi)) t = br.beforeHi();
  return t;
}

// The located bracket: trout = thi, and the active roots that cross in it are reported.
int FinishSearch(CVodeMem cv_mem) {
  Restore(cv_mem);
  // The high end is reported and not the low one, so at the returned time the crossing has already
  // taken place.
  cv_mem->trout = cv_mem->thi;
  std::memcpy(cv_mem->grout, cv_mem->ghi, sizeof(double) * static_cast<size_t>(cv_mem->nrtfn));
  for (int i = 0; i < cv_mem->nrtfn; ++i) cv_mem->iroots[i] = 0;
  for (int idx = 0; idx < cv_mem->nactive; ++idx) {
    const int k = cv_mem->iactive[idx];
    if (Crossing(SignMemoryOf(cv_mem, k), cv_mem->startSign[k], cv_mem->glo[k], cv_mem->ghi[k])) {
      cv_mem->iroots[k] = 1;
      cv_mem->rootCounter[k]++;
    }
  }
  return RT_FOUND;
}

int NoRoot(CVodeMem cv_mem) {
  // Even without a root the result is the high end, so CVRcheck3 starts the next interval where
  // this one stopped.
  cv_mem->trout = cv_mem->thi;
  std::memcpy(cv_mem->grout, cv_mem->ghi, sizeof(double) * static_cast<size_t>(cv_mem->nrtfn));
  return RT_NONE;
}

int RootSearch(CVodeMem cv_mem) {
  int lead = Scan(cv_mem, true);
  if (lead < 0) return NoRoot(cv_mem);
  if (cv_mem->thi == cv_mem->tlo) {
    cv_mem->trout = cv_mem->thi;
    std::memcpy(cv_mem->grout, cv_mem->ghi, sizeof(double) * static_cast<size_t>(cv_mem->nrtfn));
    for (int i = 0; i < cv_mem->nrtfn; ++i)
      cv_mem->iroots[i] = (cv_mem->ghi[i] != 0.0 && cv_mem->glo[i] * cv_mem->ghi[i] <= 0.0) ? 1 : 0;
    return RT_FOUND;
  }
  const Bracket br{cv_mem, cv_mem->thi > cv_mem->tlo ? 1.0 : -1.0};

  Keep(cv_mem);
  Method method = Method::Muller;
  bool first = true;
  int side = 0;
  double weight = 1.0;
  int n = 0;
  int total = 0;
  double tmid = cv_mem->thi;
  for (;;) {
    ++n;
    ++total;
    if (total > BISECT_ONLY_AFTER) method = Method::Bisection;
    switch (method) {
      case Method::Muller: {
        const StepAnswer answer = MullerStep(cv_mem, br, lead, first, &tmid);
        if (answer == StepAnswer::Bisect) {
          // No trial point was produced, so the loop goes round again with bisection before
          // anything is evaluated.
          method = Method::Bisection;
          continue;
        }
        if (answer == StepAnswer::Clamped) {
          method = Method::Secant;
          weight = 1.0;
          // -1 stands for neither end, so the coming pass cannot look like a repeated move and the
          // weight stays at 1.
          side = -1;
        }
        break;
      }
      case Method::Secant:
        if (SecantStep(cv_mem, br, weight, lead, &tmid) == StepAnswer::Bisect) {
          method = Method::Bisection;
          continue;
        }
        break;
      case Method::Bisection:
        tmid = BisectionPoint(cv_mem, br);
        break;
      case Method::WeightedBisection:
        tmid = WeightedBisectionPoint(cv_mem, br, weight);
        break;
    }

    EvaluateAt(cv_mem, tmid);
    BracketUpdate(cv_mem, tmid);
    first = false;

    const int previousSide = side;
    if (cv_mem->thi == tmid) {
      side = 1;
      Keep(cv_mem);
    } else {
      side = 2;
    }

    const int newLead = Scan(cv_mem, false);
    if (std::fabs(cv_mem->thi - cv_mem->tlo) <= cv_mem->ttol) return FinishSearch(cv_mem);
    // No active function crosses in the bracket any more (an exact zero that may not count,
    // or a failed evaluation): there is nothing left to locate.
    if (newLead < 0) {
      Restore(cv_mem);
      return NoRoot(cv_mem);
    }

    if (newLead != lead) {
      lead = newLead;
      method = Method::Muller;
      first = true;
      side = -1;
      n = 0;
      weight = 1.0;
    } else if (n == WEIGHTED_AFTER) {
      method = Method::WeightedBisection;
      weight = 1.0;
      side = -1;
    } else if ((method == Method::Secant || method == Method::WeightedBisection) &&
               side == previousSide) {
      // The same end has moved twice in a row, so the other one is stuck. Doubling the weight
      // after moves of tlo pushes the next point towards thi; halving it after moves of thi pulls
      // the point towards tlo.
      if (side == 2)
        weight *= 2.0;
      else if (side == 1)
        weight *= 0.5;
    } else {
      weight = 1.0;
    }
  }
}

// All the pointers are assigned before the result is tested, so after a failure
// CVReleaseRootArrays can free whichever arrays were obtained.
bool AllocateRootArrays(CVodeMem cv_mem, int n) {
  const size_t nd = sizeof(double) * static_cast<size_t>(n);
  const size_t ni = sizeof(int32_t) * static_cast<size_t>(n);
  cv_mem->glo = static_cast<double*>(std::malloc(nd));
  cv_mem->ghi = static_cast<double*>(std::malloc(nd));
  cv_mem->grout = static_cast<double*>(std::malloc(nd));
  cv_mem->iroots = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  cv_mem->iactive = static_cast<int32_t*>(std::malloc(ni));
  cv_mem->startSign = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  cv_mem->rootCounter = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
  return cv_mem->glo && cv_mem->ghi && cv_mem->grout && cv_mem->iroots && cv_mem->iactive &&
         cv_mem->startSign && cv_mem->rootCounter;
}

}  // namespace

double CVRootTolerance(const CVodeMem cv_mem) {
  const double x = std::fabs(cv_mem->tn) + std::fabs(cv_mem->h);
  // For |tn| + |h| = 1.5 neighbouring doubles are 2^-52 apart, which gives a tolerance of about
  // 2.2e-15.
  return 10.0 * (std::nextafter(x, INFINITY) - x);
}

void CVReleaseRootArrays(CVodeMem cv_mem) {
  std::free(cv_mem->glo);
  std::free(cv_mem->ghi);
  std::free(cv_mem->grout);
  std::free(cv_mem->iroots);
  std::free(cv_mem->iactive);
  std::free(cv_mem->startSign);
  std::free(cv_mem->rootCounter);
  cv_mem->glo = cv_mem->ghi = cv_mem->grout = nullptr;
  cv_mem->iroots = cv_mem->iactive = cv_mem->startSign = cv_mem->rootCounter = nullptr;
  // The sign array belongs to the caller, so it is forgotten here and not freed.
  cv_mem->signMemory = nullptr;
}

// Has to run before the first search, since it sets tlo and fills glo. A caller's sign memory is
// overwritten with the signs found here, with 0 for a function that is exactly zero.
int CVRcheck1(CVodeMem cv_mem) {
  for (int i = 0; i < cv_mem->nrtfn; ++i) cv_mem->iroots[i] = 0;
  cv_mem->tlo = cv_mem->tn;
  cv_mem->ttol = CVRootTolerance(cv_mem);
  const int retval =
      cv_mem->gfun(cv_mem->tlo, cv_mem->zn[0], cv_mem->glo, cv_mem->g_data, CV_ROOT_EVALUATE);
  cv_mem->nge++;
  if (cv_mem->signMemory != nullptr)
    for (int i = 0; i < cv_mem->nrtfn; ++i)
      cv_mem->signMemory[i] = static_cast<int32_t>(CVSign(cv_mem->glo[i]));
  return retval != 0 ? CV_RTFUNC_FAIL : RT_NONE;
}

int CVRcheck3(CVodeMem cv_mem) {
  // If the step went past the output time, the search ends there: with h = 0.1, tn = 1.05 and
  // toutc = 1.0 the product is -0.005, so thi becomes 1.0 and y is interpolated.
  if (cv_mem->taskc == CV_ONE_STEP || (cv_mem->toutc - cv_mem->tn) * cv_mem->h >= 0.0) {
    cv_mem->thi = cv_mem->tn;
    N_VScale(1.0, cv_mem->zn[0], cv_mem->y);
  } else {
    cv_mem->thi = cv_mem->toutc;
    CVodeGetDky(cv_mem, cv_mem->thi, 0, cv_mem->y);
  }
  const int retval =
      cv_mem->gfun(cv_mem->thi, cv_mem->y, cv_mem->ghi, cv_mem->g_data, CV_ROOT_EVALUATE);
  cv_mem->nge++;
  if (retval != 0) return CV_RTFUNC_FAIL;

  cv_mem->ttol = CVRootTolerance(cv_mem);
  const int found = RootSearch(cv_mem);
  cv_mem->tlo = cv_mem->trout;
  std::memcpy(cv_mem->glo, cv_mem->grout, sizeof(double) * static_cast<size_t>(cv_mem->nrtfn));
  if (found == RT_FOUND) {
    // y still holds the solution at the last trial point, which need not be the root, so it is
    // computed again at trout.
    CVodeGetDky(cv_mem, cv_mem->trout, 0, cv_mem->y);
    return RT_FOUND;
  }
  return RT_NONE;
}

int CVodeRootInit(void* cvode_mem, int nrtfn, CVRootFn g, void* g_data) {
  const char* fname = "CVodeRootInit";
  CVodeMem cv_mem = CVCheckMem(cvode_mem, fname);
  if (cv_mem == nullptr) return CV_MEM_NULL;
  const int n = nrtfn > 0 ? nrtfn : 0;

  // Takes back the word counts that were added for the old number of functions, which is read
  // before nrtfn is cleared.
  auto release = [cv_mem]() {
    const int old = cv_mem->nrtfn;
    CVReleaseRootArrays(cv_mem);
    cv_mem->lrw -= 3 * old;
    cv_mem->liw -= old;
    cv_mem->nrtfn = 0;
  };

  if (cv_mem->nrtfn > 0 && n != cv_mem->nrtfn) release();
  cv_mem->nactive = -1;

  if (n == 0) {
    cv_mem->nrtfn = 0;
    cv_mem->gfun = nullptr;
    cv_mem->g_data = nullptr;
    return CV_SUCCESS;
  }

  // The data pointer is replaced even if the count and the function stay the same, so repeating
  // the call can change g_data alone.
  cv_mem->g_data = g_data;
  if (n == cv_mem->nrtfn) {
    if (g == cv_mem->gfun) return CV_SUCCESS;
    if (g != nullptr) {
      cv_mem->gfun = g;
      return CV_SUCCESS;
    }
    release();
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "g = NULL illegal.");
    return CV_ILL_INPUT;
  }

  if (g == nullptr) {
    cv_mem->nrtfn = 0;
    CVProcessError(cv_mem, CV_ILL_INPUT, CV_MODULE, fname, "g = NULL illegal.");
    return CV_ILL_INPUT;
  }
  cv_mem->gfun = g;
  if (!AllocateRootArrays(cv_mem, n)) {
    CVReleaseRootArrays(cv_mem);
    cv_mem->nrtfn = 0;
    CVProcessError(cv_mem, CV_MEM_FAIL, CV_MODULE, fname, "A memory request failed.");
    return CV_MEM_FAIL;
  }
  cv_mem->nrtfn = n;
  cv_mem->signMemory = nullptr;
  cv_mem->lrw += 3 * n;
  cv_mem->liw += n;
  return CV_SUCCESS;
}

int CVodeGetRootInfo(void* cvode_mem, int32_t* rootsfound) {
  CVodeMem cv_mem = CVCheckMem(cvode_mem, "CVodeGetRootInfo");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  for (int i = 0; i < cv_mem->nrtfn; ++i) rootsfound[i] = cv_mem->iroots[i];
  return CV_SUCCESS;
}

// The counters start at zero when the arrays are allocated, and CVodeReInit does not clear them.
// The caller's array needs room for nrtfn entries.
int CVodeGetRootCounters(void* cvode_mem, int32_t* counters) {
  CVodeMem cv_mem = CVCheckMem(cvode_mem, "CVodeGetRootInfo");
  if (cv_mem == nullptr) return CV_MEM_NULL;
  for (int i = 0; i < cv_mem->nrtfn; ++i) counters[i] = cv_mem->rootCounter[i];
  return CV_SUCCESS;
}

int32_t CVodeGetRootLocationCalls() { return 0; }

}  // namespace steering_cv
