// The frame shared by the dog-chamfer contacts (private to them): coordinates of the
// sleeve-dog point, contact modes, and the two-edge dog profile with its edge contacts.
#pragma once

#include <cmath>

#include "korcore.h"

constexpr int kDogFlanks = 0, kDogLeft = -1, kDogRight = 1, kDogFree = 2;

struct DogFrame {
  int mode;  // discontinuity mode of the evaluation
  double g, h, gdot, hdot;
};

// g = R theta, h = h0 + a - x1 - x2 and their rates; g and h are returned to the caller.
inline DogFrame MakeDogFrame(double theta, double omega, double x1, double x1dot, double x2,
                             double x2dot, double a, double h0, double r, double* gOut,
                             double* hOut) {
  DogFrame f{GetDisconMode(), r * theta, h0 + a - x1 - x2, r * omega, -(x1dot + x2dot)};
  *gOut = f.g;
  *hOut = f.h;
  return f;
}

// A mode kept as a real; anything but the four modes counts as free.
inline int StoredDogMode(double mode) {
  if (mode == kDogLeft) return kDogLeft;
  if (mode == kDogRight) return kDogRight;
  if (mode == kDogFlanks) return kDogFlanks;
  return kDogFree;
}

inline void ReportDogModeChange(int selected, int stored) {
  const int changed = selected != stored ? 1 : 0;
  ReportDiscontinuity(&changed);
}

// One straight contact surface: penetration p (positive inside the obstacle), its rate,
// its angle G from the axial direction, and the sliding velocity u of the point along it
// (the chamfer friction is mu F tanh(2 u / vth)).
struct DogSurface {
  double p, rate, angle, sliding;
};

// Edge of a left obstacle (falling to the right, dh/dg = -1/slope) through (g0, h0).
inline DogSurface LeftEdge(double slope, double g0, double h0, const DogFrame& f) {
  const double n = std::sqrt(1 + slope * slope);
  return {-((f.g - g0) + slope * (f.h - h0)) / n, -(f.gdot + slope * f.hdot) / n, std::atan(slope),
          (f.hdot - slope * f.gdot) / n};
}

// Edge of a right obstacle (rising to the right, dh/dg = 1/slope) through (g0, h0).
inline DogSurface RightEdge(double slope, double g0, double h0, const DogFrame& f) {
  const double n = std::sqrt(1 + slope * slope);
  return {((f.g - g0) - slope * (f.h - h0)) / n, (f.gdot - slope * f.hdot) / n, std::atan(slope),
          (f.hdot + slope * f.gdot) / n};
}

// Dogs whose tips have two chamfer edges per gap side: the left obstacle's edges of slopes
// s4 (top, over W - D) and s2 (over W - B), the right obstacle's edges of slopes s3 (over
// D) and s1 (over B); both tops at H = (W - D) / s4. Each obstacle boundary is the convex
// chain of its two edges; the flanks start at the bottom vertices Q_L and Q_R.
struct TwoEdgeProfile {
  double w, s, b, d, s1, s2, s3, s4;
  double top;                                // H
  double gTL, gPL, hPL, gQL, hQL;            // left obstacle (O is the origin)
  double gTR, gMR, hMR, gPR, hPR, gQR, hQR;  // right obstacle
  DogSurface la, lb, lc, ld, ra, rb, rc, rd;
};

inline TwoEdgeProfile MakeTwoEdgeProfile(double w, double s, double b, double d, double s1,
                                         double s2, double s3, double s4, const DogFrame& f) {
  TwoEdgeProfile p{};
  p.w = w, p.s = s, p.b = b, p.d = d, p.s1 = s1, p.s2 = s2, p.s3 = s3, p.s4 = s4;
  p.top = (w - d) / s4;
  p.gTL = -(w - d);
  p.gPL = d - b, p.hPL = p.top - (w - b) / s2;
  p.gQL = w - b, p.hQL = -(w - b) / s2;
  p.gTR = w + s + d;
  p.gMR = w + s, p.hMR = p.top - d / s3;
  p.gPR = w + s + d - b, p.hPR = p.top - b / s1;
  p.gQR = w + s - b, p.hQR = p.top - d / s3 - b / s1;
  p.la = LeftEdge(s4, 0, 0, f);
  p.lb = LeftEdge(s2, 0, 0, f);
  p.lc = LeftEdge(s2, p.gTL, p.top, f);
  p.ld = LeftEdge(s4, p.gQL, p.hQL, f);
  p.ra = RightEdge(s3, p.gTR, p.top, f);
  p.rb = RightEdge(s1, p.gMR, p.hMR, f);
  p.rc = RightEdge(s1, p.gTR, p.top, f);
  p.rd = RightEdge(s3, p.gPR, p.hPR, f);
  return p;
}
