// Switching logic of the steering mechanism: the friction element of the tooth flanks with its
// mode z[3] and stuck flag z[4], and the rack end stop with its mode z[0] and the derived z[1]
// and z[2]. Relations are read through the sign view, so their truth changes only at events.
#include <cmath>

#include "model_internal.h"
#include "nuv_helpers.h"

namespace steering_model {

// Decides the modes of the tooth friction and the rack end stop by evaluating numbered relations
// and reading their truth back through T. For friction the order of calls matters:
// UndecidedFrictionRelations settles relations 50 to 54, FrictionForce turns mode and relations
// into the force v[98], and FrictionTransitions compares that force with its limits and may write
// a new z[3]. EndStopAutomaton works apart from them on relations 0 to 11. Conditions are ordered
// so that the truth of a skipped relation cannot decide a result. SwitchingAllowed is the gate for
// a solver block and answers false outside events.
bool SwitchingAllowed(const NUV_SystemData* sd, const NUV_Block* b) {
  const NUV_MessageData* md = &sd->messages;
  if (!md->event) return false;
  if (b->relationMode == 1 || b->state == 11 || b->state == 12) return true;
  const bool solverAtStart = b->state == 1 || (b->state == 0 && b->fdPosition == -1);
  return solverAtStart && b->iteration == 0 && md->secondEvent &&
         (!md->initialization || md->initEquations);
}

// Relations 50 to 54 form a decision tree for mode 12, which FrictionForce and FrictionStuck walk
// again afterwards. Velocity gives the direction once it leaves the band of 5e-6; inside the band
// acceleration does. With fst = 10, vel = 2e-6 and acc = -1e-3, relations 50 and 51 are false, 53
// is true and 54 false, so FrictionForce gives -fc. In other modes all five are skipped.
void UndecidedFrictionRelations(NUV_SystemData* sd, bool rearm) {
  View m(sd);
  const double fst = m.v[102], vel = m.v[207], acc = m.it[5];
  const bool undecided = m.z[3] == 12;
  if (undecided) {
    Evaluate(sd, 50, fst, 5e-10, rearm);
  } else {
    Skip(sd, 50);
  }
  const bool withFriction = undecided && !T(sd, 50);
  if (withFriction) {
    Evaluate(sd, 51, std::fabs(vel), 5e-06, rearm);
  } else {
    Skip(sd, 51);
  }
  if (withFriction && T(sd, 51)) {
    Evaluate(sd, 52, vel, 0.0, rearm);
  } else {
    Skip(sd, 52);
  }
  if (withFriction && !T(sd, 51)) {
    Evaluate(sd, 53, std::fabs(acc), 5e-06, rearm);
  } else {
    Skip(sd, 53);
  }
  if (withFriction && !T(sd, 51) && T(sd, 53)) {
    Evaluate(sd, 54, acc, 0.0, rearm);
  } else {
    Skip(sd, 54);
  }
}

// Writes the force of the current mode to v[98] and, if the pointer is not null, its derivative
// with respect to it[3]. Only the stuck cases have a nonzero derivative, because there the force
// follows the unknown it[3], while sliding fixes it at plus or minus fc. Mode 6 reaches the
// default and gives zero force.
void FrictionForce(NUV_SystemData* sd, double* dFiDFstate) {
  View m(sd);
  const double fc = m.v[100], fst = m.v[102];
  // Break-away limits are taken slightly inside the static force at events.
  const double f = CalcModeIs(sd, "event") ? 0.99 : 1.0;
  // The two branches meet without a jump, since sqrt(1e-14) is 1e-07. The lower bound also keeps
  // the derivative from vanishing, which would leave it[3] without influence on the force, and
  // keeps a negative fst out of the root.
  const double stuckScale = fst < 1e-14 ? 1e-07 : std::sqrt(fst);
  double fi = 0.0, d = 0.0;
  switch (m.z[3]) {
    case 0:
      fi = -(f * fst);
      break;
    case 1:
      fi = -fc;
      break;
    case 2:
    case 5:
      fi = stuckScale * m.it[3];
      d = stuckScale;
      break;
    case 3:
      fi = fc;
      break;
    case 4:
      fi = f * fst;
      break;
    case 12:
      if (T(sd, 50)) {
        fi = 0.0;
      } else if (T(sd, 51)) {
        fi = T(sd, 52) ? fc : -fc;
      } else if (T(sd, 53)) {
        fi = T(sd, 54) ? fc : -fc;
      } else {
        fi = stuckScale * m.it[3];
        d = stuckScale;
      }
      break;
    default:
      break;
  }
  m.v[98] = fi;
  if (dFiDFstate) *dFiDFstate = d;
}

// True exactly where FrictionForce uses stuckScale * it[3], so a change to the tree in one
// function belongs in the other too. In mode 12 the relations 50, 51 and 53 must have been settled
// first.
bool FrictionStuck(const NUV_SystemData* sd) {
  const int32_t mode = sd->z.ints[3];
  return mode == 2 || mode == 5 || (mode == 12 && !T(sd, 50) && !T(sd, 51) && !T(sd, 53));
}

namespace {

// Decision from the undecided mode 12: no friction, sliding forward or backward, or stuck.
void DecideFromUndecided(NUV_SystemData* sd, bool rearm, bool assign) {
  View m(sd);
  // fi is the force left in v[98] by FrictionForce, which therefore has to run before this
  // decision.
  const double fst = m.v[102], vel = m.v[207], acc = m.it[5], fi = m.v[98];
  Evaluate(sd, 12, fst - 5e-10, 0.0, rearm);
  bool off = T(sd, 12);
  if (off) {
    Skip(sd, 13);
  } else {
    Evaluate(sd, 13, vel, 5e-06, rearm);
  }
  off = off || T(sd, 13);
  if (off) {
    Skip(sd, 14);
  } else {
    Evaluate(sd, 14, fi, fst, rearm);
  }
  off = off || T(sd, 14);
  if (off) {
    Skip(sd, 15);
  } else {
    Evaluate(sd, 15, vel, 5e-06, rearm);
  }
  off = off || !T(sd, 15);
  if (off) {
    Skip(sd, 16);
  } else {
    Evaluate(sd, 16, vel, -5e-06, rearm);
  }
  off = off || !T(sd, 16);
  if (off) {
    Skip(sd, 17);
  } else {
    Evaluate(sd, 17, acc, 5e-06, rearm);
  }
  // Forward sliding has three grounds: velocity above the band, force above the static limit, or
  // velocity inside the band with acceleration above 5e-6. When relation 12 is true this value
  // rests on skipped relations, so both uses below test relation 12 first. With fst = 1, vel = 0,
  // fi = -0.5 and acc = -1e-3 it is false, and relations 20 to 22 then lead to mode 1.
  const bool forward = T(sd, 13) || T(sd, 14) || (T(sd, 15) && T(sd, 16) && T(sd, 17));
  off = T(sd, 12) || forward;
  if (off) {
    Skip(sd, 18);
  } else {
    Evaluate(sd, 18, vel, -5e-06, rearm);
  }
  off = off || T(sd, 18);
  if (off) {
    Skip(sd, 19);
  } else {
    Evaluate(sd, 19, fi, -fst, rearm);
  }
  off = off || T(sd, 19);
  if (off) {
    Skip(sd, 20);
  } else {
    Evaluate(sd, 20, vel, 5e-06, rearm);
  }
  off = off || !T(sd, 20);
  if (off) {
    Skip(sd, 21);
  } else {
    Evaluate(sd, 21, vel, -5e-06, rearm);
  }
  off = off || !T(sd, 21);
  if (off) {
    Skip(sd, 22);
  } else {
    Evaluate(sd, 22, acc, -5e-06, rearm);
  }
  // Without assign the call has only updated relations 12 to 22, and z[3] stays as it was.
  if (!assign) return;
  if (T(sd, 12)) {
    m.z[3] = 6;
  } else if (forward) {
    m.z[3] = 3;
  } else if (T(sd, 18) || T(sd, 19) || (T(sd, 20) && T(sd, 21) && T(sd, 22))) {
    m.z[3] = 1;
  } else {
    m.z[3] = 2;
  }
}

// Transitions from a known mode (relations 23 to 49).
void TransitionFromKnown(NUV_SystemData* sd, int32_t prev, bool rearm, bool assign,
                         bool writeStuckFlag, double dSlide[2]) {
  View m(sd);
  const double fst = m.v[102], vel = m.v[207], acc = m.it[5], fi = m.v[98];
  const bool eventMode = CalcModeIs(sd, "event");
  const bool setFlag = assign && writeStuckFlag && eventMode;
  // The relations are evaluated whether or not assign is set. A case that never reaches setMode
  // keeps the present mode.
  auto setMode = [&](int32_t mode) {
    if (assign) m.z[3] = mode;
  };
  auto setStuckFlag = [&](int32_t flag) {
    if (setFlag) m.z[4] = flag;
  };

  // Relation 23 detects the loss of friction, which mode 6 already stands for. The way back uses
  // relation 24 with the higher limit 1e-9, so at fst = 8e-10 the element stays on whichever side
  // it is, and small changes of the limit cause no chatter.
  if (prev == 6) {
    Skip(sd, 23);
  } else {
    Evaluate(sd, 23, fst - 5e-10, 0.0, rearm);
  }
  if (prev == 5 && !T(sd, 23)) {
    Evaluate(sd, 39, fst, 0.0, rearm);
  } else {
    Skip(sd, 39);
  }

  if (prev != 6 && T(sd, 23)) {
    // The friction has gone.
    setMode(6);
    setStuckFlag(0);
  } else {
    switch (prev) {
      case 0:  // at the backward break-away limit
        // An acceleration from -1e-9 up to 0, such as -5e-10, meets neither relation, so this case
        // leaves the mode alone.
        Evaluate(sd, 33, acc, -1e-09, rearm);
        if (T(sd, 33)) {
          Skip(sd, 34);
        } else {
          Evaluate(sd, 34, acc, 0.0, rearm);
        }
        if (T(sd, 33)) {
          setMode(1);
        } else if (T(sd, 34)) {
          setMode(2);
          setStuckFlag(1);
        }
        break;
      case 1:  // sliding backward
        // The minimum reaches zero only when neither velocity nor acceleration is negative, so a
        // tooth at rest but still accelerating backward goes on sliding. dSlide[0] is 1.0 when acc
        // is the value chosen.
        m.v[106] = NUV_MinReal(vel, acc);
        if (dSlide) dSlide[0] = vel <= acc ? 0.0 : 1.0;
        Evaluate(sd, 37, m.v[106], 0.0, rearm);
        if (T(sd, 37)) {
          Evaluate(sd, 38, vel, 5e-06, rearm);
          // A velocity already above 5e-6 goes straight to forward sliding; otherwise mode 5 first
          // checks whether the tooth can stick.
          setMode(T(sd, 38) ? 3 : 5);
        }
        break;
      case 2:  // stuck
        Evaluate(sd, 29, fi, fst, rearm);
        if (T(sd, 29)) {
          Skip(sd, 30);
        } else {
          Evaluate(sd, 30, fi, -fst, rearm);
        }
        if (T(sd, 29)) {
          setMode(3);
          setStuckFlag(0);
        } else if (T(sd, 30)) {
          setMode(1);
          setStuckFlag(0);
        }
        break;
      case 3:  // sliding forward
        m.v[107] = NUV_MaxReal(vel, acc);
        if (dSlide) dSlide[1] = vel >= acc ? 0.0 : 1.0;
        Evaluate(sd, 35, m.v[107], 0.0, rearm);
        if (T(sd, 35)) {
          Evaluate(sd, 36, vel, -5e-06, rearm);
          setMode(T(sd, 36) ? 1 : 5);
        }
        break;
      case 4:  // at the forward break-away limit
        Evaluate(sd, 31, acc, 1e-09, rearm);
        if (T(sd, 31)) {
          Skip(sd, 32);
        } else {
          Evaluate(sd, 32, acc, 0.0, rearm);
        }
        if (T(sd, 31)) {
          setMode(3);
        } else if (T(sd, 32)) {
          setMode(2);
          setStuckFlag(1);
        }
        break;
      case 5:  // stuck, entered from sliding
        if (T(sd, 39)) {
          // The maximum is negative only if force, acceleration and velocity all lie inside their
          // limits, and then the tooth sticks. With fst = 1, fi = 0.4, acc = 0 and vel = 1e-6 the
          // terms are -0.6, -5e-6 and -4e-6, so relation 40 is false and mode 2 follows.
          Evaluate(sd, 40,
                   NUV_MaxReal(std::fabs(fi) - fst,
                               NUV_MaxReal(std::fabs(acc) - 5e-06, std::fabs(vel) - 5e-06)),
                   0.0, rearm);
          if (T(sd, 40)) {
            Evaluate(sd, 41, vel, 0.0, rearm);
            if (T(sd, 41)) {
              Skip(sd, 42);
            } else {
              Evaluate(sd, 42, vel, 0.0, rearm);
            }
            if (T(sd, 41) || T(sd, 42)) {
              Skip(sd, 43);
            } else {
              Evaluate(sd, 43, NUV_MaxReal(fi - fst, acc - 5e-06), 0.0, rearm);
            }
            // The sign of the velocity decides. At exactly zero, relation 43 looks at force and
            // acceleration: with fst = 1, fi = -1.2 and acc = 0 its maximum is -5e-6, so the
            // result is backward sliding.
            setMode(T(sd, 41) || (!T(sd, 42) && !T(sd, 43)) ? 1 : 3);
          } else {
            setMode(2);
            setStuckFlag(1);
          }
        }
        break;
      case 6:  // no friction
        Evaluate(sd, 24, fst, 1e-09, rearm);
        if (T(sd, 24)) {
          Evaluate(sd, 25, vel, 5e-06, rearm);
          if (T(sd, 25)) {
            Skip(sd, 26);
          } else {
            Evaluate(sd, 26, vel, -5e-06, rearm);
          }
          if (T(sd, 25) || T(sd, 26)) {
            Skip(sd, 27);
          } else {
            Evaluate(sd, 27, acc, 5e-06, rearm);
          }
          if (T(sd, 25) || T(sd, 26) || T(sd, 27)) {
            Skip(sd, 28);
          } else {
            Evaluate(sd, 28, acc, -5e-06, rearm);
          }
          // Velocity takes precedence over acceleration. If neither gives a direction, mode 5 is
          // entered rather than 2, so relation 40 still has to confirm sticking before z[4] is
          // set.
          if (T(sd, 25)) {
            setMode(3);
          } else if (T(sd, 26)) {
            setMode(1);
          } else if (T(sd, 27)) {
            setMode(3);
          } else if (T(sd, 28)) {
            setMode(1);
          } else {
            setMode(5);
          }
        }
        break;
      default:
        break;
    }
  }

  // Only events make these transitions: a velocity beyond 5e-6 with a friction limit above
  // 1e-9 forces sliding in its direction. Their assignment replaces the one above.
  if (!eventMode) return;
  // The gap between the friction limits applies here too: mode 6 needs fst above 1e-9, the other
  // modes only above 5e-10. With fst = 8e-10 and vel = 1e-5, mode 2 changes to 3 while mode 6
  // remains.
  Evaluate(sd, 44, fst, 1e-09, rearm);
  if (T(sd, 44) || prev == 6) {
    Skip(sd, 45);
  } else {
    Evaluate(sd, 45, fst, 5e-10, rearm);
  }
  const bool limited = T(sd, 44) || (prev != 6 && T(sd, 45));
  if (limited) {
    Evaluate(sd, 46, vel, 5e-06, rearm);
  } else {
    Skip(sd, 46);
  }
  const bool forward = limited && T(sd, 46);
  if (!forward) {
    Evaluate(sd, 47, fst, 1e-09, rearm);
  } else {
    Skip(sd, 47);
  }
  if (forward || T(sd, 47) || prev == 6) {
    Skip(sd, 48);
  } else {
    Evaluate(sd, 48, fst, 5e-10, rearm);
  }
  if (forward || (!T(sd, 47) && (prev == 6 || !T(sd, 48)))) {
    Skip(sd, 49);
  } else {
    Evaluate(sd, 49, vel, -5e-06, rearm);
  }
  if (forward) {
    setMode(3);
  } else if ((T(sd, 47) || (prev != 6 && T(sd, 48))) && T(sd, 49)) {
    setMode(1);
  }
}

}  // namespace

// The branch follows prev, not z[3], so the relations belong to the mode the caller passes in even
// if z[3] differs. In the undecided branch writeStuckFlag and dSlide have no effect.
void FrictionTransitions(NUV_SystemData* sd, int32_t prev, bool rearm, bool assign,
                         bool writeStuckFlag, double dSlide[2]) {
  if (prev == 12) {
    DecideFromUndecided(sd, rearm, assign);
  } else {
    TransitionFromKnown(sd, prev, rearm, assign, writeStuckFlag, dSlide);
  }
}

// Only the relations of the given mode are touched. A stop is left for free travel when the rack
// moves back inside its limit, or for a released mode when the stop force would turn to pulling;
// from there contact returns once the velocity points outward again. With l1 = l2 = 0.1 and pos =
// 0.12, mode 0 goes to 1, and a negative fstop then leads to 6.
void EndStopAutomaton(NUV_SystemData* sd, int32_t mode, double l1, double l2) {
  View m(sd);
  const double pos = m.x[0], vel = m.x[4], fstop = m.v[30];
  int32_t next = 0;
  switch (mode) {
    case 0: {  // free
      Evaluate(sd, 0, pos, l1);
      if (!T(sd, 0)) {
        Skip(sd, 1);
      } else {
        Evaluate(sd, 1, l2, -pos);
      }
      // Both limits can be exceeded together only if l1 lies below -l2, so the two stops overlap.
      const bool both = T(sd, 0) && T(sd, 1);
      if (both) {
        Skip(sd, 2);
      } else {
        Evaluate(sd, 2, pos, l1);
      }
      if (both || T(sd, 2)) {
        Skip(sd, 3);
      } else {
        Evaluate(sd, 3, l2, -pos);
      }
      next = both ? 3 : (T(sd, 2) ? 1 : (T(sd, 3) ? 2 : 0));
      break;
    }
    case 1:  // on the stop at +l1
      Evaluate(sd, 8, pos, l1);
      if (T(sd, 8)) {
        Skip(sd, 9);
      } else {
        Evaluate(sd, 9, fstop, 0.0);
      }
      next = T(sd, 8) ? 0 : (T(sd, 9) ? 6 : 1);
      break;
    case 2:  // on the stop at -l2
      Evaluate(sd, 10, l2, -pos);
      if (T(sd, 10)) {
        Skip(sd, 11);
      } else {
        Evaluate(sd, 11, fstop, 0.0);
      }
      next = T(sd, 10) ? 0 : (T(sd, 11) ? 7 : 2);
      break;
    case 6:  // beyond +l1, released
      Evaluate(sd, 4, pos, l1);
      if (T(sd, 4)) {
        Skip(sd, 5);
      } else {
        Evaluate(sd, 5, vel, 0.0);
      }
      next = T(sd, 4) ? 0 : (T(sd, 5) ? 1 : 6);
      break;
    case 7:  // beyond -l2, released
      Evaluate(sd, 6, l2, -pos);
      if (T(sd, 6)) {
        Skip(sd, 7);
      } else {
        Evaluate(sd, 7, vel, 0.0);
      }
      next = T(sd, 6) ? 0 : (T(sd, 7) ? 2 : 7);
      break;
    default:
      next = 0;
      break;
  }
  m.z[0] = next;
  // Both arrays are indexed by the new mode. Mode 6, for instance, gives z[1] = 0, because a
  // released stop counts as no contact, and z[2] = 11.
  static constexpr int32_t kContact[8] = {0, 1, -1, 2, 0, 0, 0, 0};
  static constexpr int32_t kState[8] = {0, 1, 2, 3, 10, 20, 11, 21};
  m.z[1] = next >= 0 && next < 8 ? kContact[next] : 0;
  m.z[2] = next >= 0 && next < 8 ? kState[next] : 0;
}

}  // namespace steering_model
