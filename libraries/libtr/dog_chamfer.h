// Contact of a synchronizer sleeve dog with the chamfered dogs of the ring or idle gear, for
// one sleeve dog and the gap it enters, in the unrolled plane of the dog pitch circle:
// tangential coordinate g = R theta and axial coordinate h = H0 + a - x1 - x2 of the
// sleeve-dog point P relative to the gap (x1, x2 the axial displacements of the two dog
// carriers, each positive towards the other). The obstacle left of the gap has the
// smaller g. Forces act on the sleeve dog: the axial force along increasing h (pushing
// the sleeve back out), the torque R times the tangential force.
//
// Contact modes, kept by the caller: 2 free, -1 on the left obstacle's chamfers, 1 on the
// right obstacle's chamfers, 0 between the flanks. The mode is chosen only outside
// discontinuity location; while locating the kept mode is used and a change is reported.
// Every single contact is the end-stop law endst1b_ with its own caller-owned state.
// All arguments by address, SI units; arguments marked unused have no effect.
#pragma once

// Pointed dogs of width w with one chamfer angle beta (from the tangential direction) and
// chamfer depth d (H0 = d); no friction. Also returns the feet of the perpendiculars from
// P on the two chamfer lines.
void chamf2chamf_(const double* theta, const double* omega, const double* x1, const double* x1dot,
                  const double* x2, const double* x2dot, const double* w, const double* s,
                  const double* a, const double* k, const double* c, const double* x0,
                  const double* cbeta, const double* sbeta, const double* r, const double* unused,
                  const double* d, double* g, double* h, double* foot1g, double* foot1h,
                  double* foot2g, double* foot2h, double* mode, double* axial, double* torque,
                  int* leftFlank, int* rightFlank, int* chamfer1, int* chamfer2);

// Pointed dogs with a chamfer angle per obstacle and Coulomb friction mu on the chamfers
// (smooth sign of threshold vth).
void chamf2chamffr_(const double* theta, const double* omega, const double* x1, const double* x1dot,
                    const double* x2, const double* x2dot, const double* w, const double* s,
                    const double* a, const double* k, const double* c, const double* x0,
                    const double* cbeta1, const double* sbeta1, const double* cbeta2,
                    const double* sbeta2, const double* r, const double* unused, const double* d,
                    const double* mu, const double* vth, double* g, double* h, double* foot1g,
                    double* foot1h, double* foot2g, double* foot2h, double* mode, double* axial,
                    double* friction, double* torque, int* leftFlank, int* rightFlank,
                    int* chamfer1, int* chamfer2);

// Dogs whose tips have two chamfer edges per side (slopes s1..s4 from the axial direction,
// tangential extents B and D), followed by straight flanks; friction on the chamfers and a
// friction term of the axial sleeve motion at angle phi. G is the angle of the active
// surface from the axial direction.
void chamf2chamfedge_(const double* theta, const double* omega, const double* x1,
                      const double* x1dot, const double* x2, const double* x2dot, const double* w,
                      const double* s, const double* a, const double* k, const double* c,
                      const double* x0, const double* s1, const double* s2, const double* s3,
                      const double* s4, const double* r, const double* unused, const double* h0,
                      const double* mu, const double* phi, const double* vth, double* g, double* h,
                      const double* b, const double* dd, double* mode, double* axial,
                      double* friction, double* sleeveFriction, double* torque, double* angle,
                      int* rightFlank, int* leftFlank, int* leftObstacle, int* rightObstacle);
// As chamf2chamfedge_ with flank forces inclined by the flank slope tan(lambda), and the
// chamfer friction left out of the torque.
void chamf2chamfedgefl_(const double* theta, const double* omega, const double* x1,
                        const double* x1dot, const double* x2, const double* x2dot, const double* w,
                        const double* s, const double* a, const double* k, const double* c,
                        const double* x0, const double* s1, const double* s2, const double* s3,
                        const double* s4, const double* tanlambda, const double* r,
                        const double* unused, const double* h0, const double* mu, const double* phi,
                        const double* vth, double* g, double* h, const double* b, const double* dd,
                        double* mode, double* axial, double* friction, double* sleeveFriction,
                        double* torque, double* angle, int* rightFlank, int* leftFlank,
                        int* leftObstacle, int* rightObstacle);

// Two-edge dogs with back-tapered flanks of slope s5 (H0 = (W - D) / s4), Coulomb friction
// on every contact; also returns the normal force, the penetration p of the active contact
// and its rate (kept while no contact is computed). x0 also sets the flank margin 10 x0.
void chamf2chamfback_(const double* theta, const double* omega, const double* x1,
                      const double* x1dot, const double* x2, const double* x2dot, const double* w,
                      const double* s, const double* a, const double* k, const double* c,
                      const double* x0, const double* s1, const double* s2, const double* s3,
                      const double* s4, const double* s5, const double* r, const double* mu,
                      const double* vth, double* g, double* h, const double* b, const double* dd,
                      double* axial, double* normal, double* friction, double* torque,
                      double* angle, double* p, double* pdot, int* mode, int* leftObstacle,
                      int* rightObstacle, int* leftFlank, int* rightFlank);
// As chamf2chamfback_ with closed segment tests, and a warning at the start of a run when
// the sleeve dog starts inside a ring or idle-gear dog (startFlag 1, else 0).
void chamf2chamfbackic_(const double* theta, const double* omega, const double* x1,
                        const double* x1dot, const double* x2, const double* x2dot, const double* w,
                        const double* s, const double* a, const double* k, const double* c,
                        const double* x0, const double* s1, const double* s2, const double* s3,
                        const double* s4, const double* s5, const double* r, const double* mu,
                        const double* vth, double* g, double* h, const double* b, const double* dd,
                        double* axial, double* normal, double* friction, double* torque,
                        double* angle, double* p, double* pdot, int* mode, int* leftObstacle,
                        int* rightObstacle, int* leftFlank, int* rightFlank, int* startFlag);
