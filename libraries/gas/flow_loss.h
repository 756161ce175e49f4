// Pressure-loss data of pipes and restrictions: the Darcy friction-factor diagram as cached
// splines per roughness, the store of loss-coefficient tables (zeta and Cq over the
// pressure-drop number X = dp / (rho nu^2), Cq over the Reynolds number), bend, expansion,
// contraction, convergent and diffuser losses built into that store, and Cq tables read
// from files or given as expressions.
//
// At the first evaluation of a run a pipe model asks for its table once and then evaluates
// the friction factor at every model evaluation:
//
//     double top = 0;
//     int h = SetUpHarpFrictionTable_Re(roughness, &top);   // < 0: no table
//     ...
//     double lambda = GetHarpFrictionFactor(&h, &re);       // 64/Re below 2000, top above 1e8
//
// Loss-coefficient tables are set up once and looked up by index:
//
//     int t = getbendcq(&angleDeg, &radius, &diameter, &roughness, &aspect);   // -1: refused
//     get_cq_from_table_(&x, &cq, &t);
//
// Set-ups print their refusals on the error stream and return -1; a lookup with an index that
// was never handed out prints its message and stops the run (KorExit(1)). Every store and
// cache is process-wide and releases itself at the end of the run of the system that was
// current when it was first filled, so a handle is valid for the rest of that run only.
#pragma once

#include <cstdint>

// --- Pipe friction-factor tables -------------------------------------------------------------
// Kinds: 1 circular pipe (19-point grid from Re = 2000), 2 rectangular duct (first shape
// parameter: aspect ratio), 3 annulus (radius ratio, eccentricity), 4 circular pipe on the
// 41-point grid from Re = 1400. Other kinds give -1 and are not cached.
struct FrictionScaleBounds {
  double firstX;      // pressure-gradient number of the first grid point
  double lastX;       // that of the last grid point
  double lastLambda;  // friction factor at the last grid point
};

// One cached table: the spline of ln(lambda) over ln(Re) (entry type 1) or over ln(X)
// (entry type 2).
struct PipeFrictionTable {
  double roughness;
  double propertyScale;  // b of X = lambda b Re^2 / (2 D^3); scaled-pressure tables
  int32_t kind;
  double shape1;
  double shape2;
  double diameter;             // scaled-pressure tables
  double topLambda;            // Reynolds tables
  FrictionScaleBounds bounds;  // scaled-pressure tables
  int32_t entryType;
  int32_t splineIndex;
};

struct PipeFrictionTableCache {
  PipeFrictionTable* entries;
  int32_t count;
  int32_t capacity;  // grows by 10
};
PipeFrictionTableCache* GetPipeFrictionTableCache();

// Handle in the cubic-spline registry of the spline of ln(lambda) over ln(Re), built or found
// again for the same arguments; topLambda receives the friction factor at the top of the grid.
int SetUpPipeFrictionTable_Re(double roughness, int kind, double shape1, double shape2,
                              double* topLambda);
int SetUpHarpFrictionTable_Re(double roughness, double* topLambda);
// The same over ln(X) with X = lambda b Re^2 / (2 D^3) at every grid point.
int SetUpPipeFrictionTable_ScalePress(double roughness, double b, int kind, double D, double shape1,
                                      double shape2, FrictionScaleBounds* bounds);
int SetUpHarpFrictionTable_ScalePress(double roughness, double b, double D,
                                      FrictionScaleBounds* bounds);
double GetPipeFrictionTable_ReMin();  // 2000
double GetPipeFrictionTable_ReMax();  // 1e8
// Handle of the circular-pipe table of a roughness; stops the run when it cannot be built.
int harpstring(const double* roughness);
// Darcy friction factor: 64/Re below Re = 2000 (6.4e7 below 1e-6), the value at 1e8 above it.
double GetHarpFrictionFactor(const int* index, const double* Re);
// Frictional pressure gradient; c and f enter only the laminar form -32 c v rho / (D^2 f).
double GetHarpFrictionGradient(double Re, double* lambda, double v, double c, double rho, double D,
                               double f, const int* index);
double GetPipeFrictionGradient(double Re, int kind, double* lambda, double multiplier, double v,
                               double rho, double D, const int* index);
// Friction factor of a duct shape relative to the circular pipe.
double RectDuctFrictionRatio(double aspectRatio, const double* Re);
double AnnulusFrictionRatio(double radiusRatio, double eccentricity, const double* Re);

// --- Cq and zeta table store -----------------------------------------------------------------
struct CqZetaTable {
  double referenceDiameter;  // D of X = zeta Re^2 / (2 D^2)
  double firstX;             // zeta tables: X of the first point; 0 for Cq tables
  int32_t splineKind;        // 1 cubic spline, other values linear spline
  int32_t handle;            // spline (or, for file and expression tables, nD spline or expression)
  int32_t sourceType;        // file and expression tables: 0 expression, 1 table
  int32_t discontinuity;     // file and expression tables
};

struct CqZetaTableStore {
  CqZetaTable* entries;
  int32_t count;
  int32_t capacity;  // grows by 10
};
CqZetaTableStore* GetCqZetaTableStore();

// Spline kinds: 1 cubic, other values linear with held ends. Every argument by address.
int SetUpZetaTable(const double* D, const double* zeta, const double* Re, const int* kind,
                   const int* n);
int SetUpCqTable(const double* D, const double* Cq, const double* Re, const int* kind,
                 const int* n);
int SetUpCqReTable(const double* Cq, const double* Re, const int* kind, const int* n);
// Zeta tables over Re = 10 .. 10^9.9 (10 points per decade) from a friction law, the handle of
// an expression-or-table object of Re: a Darcy factor (zeta = law L / D, cubic) or a Fanning
// factor (zeta = multiplier 4 f L / D, of the given kind).
int SetUpZetaPipeFriction2_(const double* tableD, const double* D, const double* L, const int* law);
int SetUpZetaFromFanningFactor_(const double* D, const double* L, const int* kind, const int* law,
                                const double* multiplier);
// X > 0; below the first point zeta follows 1/X; X <= 0 is read as the smallest positive double.
void get_zeta_from_table_(const double* X, double* zeta, const int* index);
// x: X for a Cq table, the Reynolds number for a Cq(Re) table.
void get_cq_from_table_(const double* x, double* Cq, const int* index);
// Flow through a zeta table at the pressure drop dp; v and Q carry the sign of dp.
void get_flow_from_zeta_table_(const double* dp, const double* D, const double* A, double* Re,
                               double* v, double* Q, double* zeta, const double* rho,
                               const double* nu, const int* index);

// --- Bend loss coefficients (Idelchik data) ------------------------------------------------------
// A1 of the bend angle (radians) times B1 of R/D; 0 with a message when the data fail.
double geta1b1(const double* angle, const double* R, const double* D, double* A1, double* B1);
// zeta of a bend over a Reynolds grid from ReMin to ReMax: gridKind 1 linear with density
// intervals, otherwise logarithmic with density points per decade. The arrays are new and
// the caller's; -1 with *message set (and no arrays) on failure. A bend angle (degrees) not
// above 0 becomes 1e-5 in the caller's variable.
int bendzetaRe(double** zeta, double** Re, int* n, const double* ReMin, const double* ReMax,
               const int* gridKind, const int* density, double* angle, const double* R,
               const double* D, const double* roughness, const double* aspectRatio,
               const char** message);
// Linear zeta and Cq tables of a bend over Re = 10 .. 1e8.
int getbendzeta(double* angle, const double* R, const double* D, const double* roughness,
                const double* aspectRatio);
int getbendcq(double* angle, const double* R, const double* D, const double* roughness,
              const double* aspectRatio);

// --- Expansion, contraction, convergent and diffuser losses
// ---------------------------------------
void create_spl_expZetaReRatio_();
void create_spl_contZetaReRatio_();
double get_spl_expZetaReRatio_(const double* Re, const double* ratio);
double get_spl_contZetaReRatio_(const double* Re, const double* ratio);
// Linear zeta tables of a sudden expansion or contraction of the area ratio small / large.
int SetUpZetaExpansion_(const double* ratio, const double* D);
int SetUpZetaContraction_(const double* ratio, const double* D);
// Conical convergent of length l from D1 to D0 and conical diffuser from the smaller
// (inlet) to the larger (outlet) diameter; angles in degrees. The first argument of
// getdiffzeta is not read.
int getconvzeta(const double* l, const double* D1, const double* D0, const double* angle,
                const double* roughness);
int getdiffzeta(const double* unused, const double* largeD, const double* smallD,
                const double* angle, const double* roughness);
// Local loss of a convergent (angle in radians), at least 0.11.
double zconv(const double* l, const double* D0, const double* angle);
// Expansion loss of a diffuser of the areas small and large (angle in radians), at least 0.01.
double zdiff1(const double* smallArea, const double* largeArea, const double* angle);
double zdiff2(const double* smallArea, const double* largeArea, const double* angle);
double zdiff3(const double* smallArea, const double* largeArea, const double* angle);

// --- Cq and zeta tables from files and expressions
// ------------------------------------------------- Coefficient kinds: 1 Cq, 2 zeta. Orifice kinds:
// 1 symmetric (mirrored to negative X), 2 unchanged (direction -1 reverses it). Spline kinds: 1
// cubic, 2 linear.
enum CqFlowNumber : int32_t { LAMBDA = 1, RE = 2 };

// Index of the new entry; -1 on failure. status: 0 no remark, 1 warnings, 2 errors (only
// raised). A refused expression returns -1 with status 2.
int SetUpCqTable_disc2_(const char* text, const int* coefficientKind, const int* flownum,
                        const int* orificeKind, const int* direction, const double* D, char** names,
                        const int* nameCount, const int* splineKind, const int* disc, int* status);
int SetUpCqTable_disc2_novars_(const char* text, const int* coefficientKind, const int* flownum,
                               const int* orificeKind, const int* direction, const double* D,
                               const int* splineKind, const int* disc, int* status);
// Cq (signed like X) at the pressure-drop number X of either sign.
void get_cq_from_table_disc2(const double* X, const double* D, const int* coefficientKind,
                             const int* index, double* Cq);
// The same at X = (p2 - p1) / (rho nu^2), with D = 1, an expression read as Cq.
void get_cq_from_pressures_disc2_(const double* p1, const double* p2, const double* rho,
                                  const double* nu, const int* index, double* Cq);
