// The working state of the method, shared by the driver (lsoda.cpp) and the step
// (stoda.cpp). Arrays indexed by order or coefficient number are 1-based, as the
// method's formulas are written.
#pragma once

#include "lsoda.h"

struct LsodaState {
  // Step.
  double tn;
  double h;
  double hu;    // step of the last accepted step
  double hold;  // step at the end of the last call
  double hmin;  // 0: no minimum step
  double hmxi;  // 0: the method's own step bound is unused (the run's maximum step acts instead)
  double rmax;
  double rc;  // ratio of h l0 now to h l0 when the iteration matrix was formed
  double el0;
  double crate;
  double conit;
  double pdest;  // stiffness estimates
  double pdlast;
  double pdnorm;  // norm of the Jacobian at its last evaluation
  double ratio;   // step advantage that a switch needs
  double told;
  double tsw;  // time of the last method switch
  double uround;
  double srur;
  double el[14];
  LsodaElco elco;
  LsodaTesco tesco;
  double cm1[13];  // Adams error constants by order
  double cm2[6];   // BDF error constants by order
  // Order and method.
  int nq;
  int nqu;
  int l;
  int lmax;
  int maxord;
  int mxordn;
  int mxords;
  int meth;
  int mused;
  int miter;  // 0 functional iteration, 2 chord iteration with a full Jacobian
  int ialth;
  int ipup;
  int nslp;
  int nst;
  int icount;
  int irflag;
  int kflag;
  int ncf;
  int jstart;
  int jcur;
  int ierpj;
  int iredo;
  int msbp;
  int maxcor;
  int mxncf;
  double ccmax;
  // Driver.
  int init;
  int stepsSinceStart;
  int consecutiveRestarts;
  int repeatedCalls;
  int illegalInputs;
  // Panic step reductions.
  int panicCount;
  int stepsSincePanic;
  int panicFlag;
  LsodaStatistics statistics;
};

// The state lsoda works on.
LsodaState& CurrentLsodaState();
// Counts one model evaluation of the integrator.
void CountLsodaEvaluation();
