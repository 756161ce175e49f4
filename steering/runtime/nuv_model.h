// Records shared by the steering runtime, the integration layer and the generated steering
// model: the system data every model function receives, its companion records, the model's
// function slot table and the layouts of the model's constant tables.
//
// Names. Where the runtime and the model name one thing differently, the runtime's record name
// is the one in code; the model's name is a type alias where it names a type:
//   NUV_BlockInfo (runtime)            = NUV_BlockEntry (model), rows of the model's NUV_BlockTable
//   NUV_CurveColumn                    = NUV_CurveColumnInfo
//   block column lists                 : the model defines them as NUV_BlockIndexLists
//   curve interval-state counts        : the model defines them as NUV_CurveColumnCounts
// NUV_Block fields carry the runtime names only (one of the model's role names, xBase, is a
// different runtime field, so aliases would invite silent mix-ups). Model role name -> field:
//   n -> nEquations (= nVariables in a square block)   unknowns -> x
//   residuals -> residual         jacobianValues -> jacobian     newtonStep -> step
//   secondStep -> simplifiedStep  perturbation -> fdIncrement
//   xGood -> xBase                xRoundStart -> xSaved          xBase -> xStart (!)
//   xAccepted -> xPrevious        damping -> lambda              stepScale -> limitFactor
//   stepSign -> direction         solverPhase -> state           roundStart -> saveStart
//   firstCall -> firstPass        evalFailed -> failed           proceed -> iterating
//   iterations -> iteration       fdColumn -> fdPosition         numericColumns -> fdColumnCount
//   finiteDifferences -> fullFd   relationState -> relationMode  forceRestart -> undamped
//   jacobianAge -> switchSolver   bracketStage -> scalarPhase    maxSteps -> maxIterations
//   discreteSaved -> blockInts    zfSaved -> relationValues
// Message-record flags the model names by role (see NUV_MessageData):
//   event flag -> event; first-pass flag -> secondEvent; initial-events flag -> initialization;
//   init-equations flag -> initEquations; block-jump word -> secondJumpArmed;
//   linear-solve status word -> blockStatus; homotopy-mode word -> homotopyPhase.
// The model's array notation: x[i] -> x, der[i] -> xdot, it[i] -> w, v[i] -> v.reals,
//   iv[i] -> v.ints, u/y/p -> u/y/p.reals, z/pre_z -> z/pre_z.ints, t -> time.
#pragma once

#include <setjmp.h>

#include <cstddef>
#include <cstdint>

struct NUV_SolverSettings;  // steering/cosim/nuv_settings.h

typedef double NUV_real;
typedef int32_t NUV_int;
typedef char NUV_char;

// Allocation hooks with the signatures of calloc and free; null means the standard ones.
typedef void* (*NUV_AllocFn)(size_t count, size_t size);
typedef void (*NUV_ReleaseFn)(void* pointer);

// ---------------------------------------------------------------------------------------------
// Work-memory pools

// One block of a bump-allocated pool.
struct NUV_MemoryBlock {
  NUV_MemoryBlock* next;
  char* freePos;  // first free byte
  char* start;
  char* end;       // one past the last usable byte
  char* savedPos;  // position kept by NUV_SaveMemoryMark, null when none
  int32_t type;    // pool type given to NUV_NewMemoryBlock; 0 in the first blocks
};

// Pool types: 0 integers, 1 reals, 2 characters, 3 character pointers (2 and 3 share a pool).
enum { NUV_POOL_INT = 0, NUV_POOL_REAL = 1, NUV_POOL_CHAR = 2, NUV_POOL_CHARPTR = 3 };

// A set of three pools (integers, reals, characters), rewound as a whole.
struct NUV_WorkMemory {
  NUV_AllocFn allocate;
  NUV_ReleaseFn release;
  NUV_MemoryBlock* intCurrent;
  NUV_MemoryBlock* intFirst;
  NUV_MemoryBlock* realCurrent;
  NUV_MemoryBlock* realFirst;
  NUV_MemoryBlock* charCurrent;
  NUV_MemoryBlock* charFirst;
  char* joined;  // result of NUV_JoinMemoryBlocks
  int32_t reserved;
};

// ---------------------------------------------------------------------------------------------
// Messages

enum {
  NUV_MSG_TERMINATE = 0,
  NUV_MSG_WARNING = 1,
  NUV_MSG_ERROR = 4,
  NUV_MSG_INFO = 5,
};
constexpr int NUV_MESSAGE_TEXT_MAX = 10000;  // characters of a message text
constexpr int NUV_MESSAGE_NAME_SIZE = 100;
constexpr int NUV_RING_SIZE = 5;
constexpr int NUV_PENDING_TEXT_SIZE = 50000;
constexpr int NUV_PENDING_TEXT_USED = 10000;
constexpr size_t NUV_ASSERT_TEXT_SIZE = 80000;

struct NUV_MessageEntry {
  int32_t type;                      // 1 warning, 4 error, 5 information
  char name[NUV_MESSAGE_NAME_SIZE];  // "Warning", "Error" or a category
  char text[NUV_MESSAGE_TEXT_MAX + 1];
  int16_t used;  // list entries only
};

struct NUV_MessageList {
  int32_t capacity;
  int32_t used;
  NUV_MessageEntry** entries;
};

// Memory of the warning asserts: states are reported only when they change.
struct NUV_AssertWarnings {
  uint8_t* statesA;
  uint8_t* statesB;
  uint8_t* previous;      // points at A or B: the states last reported
  uint8_t* current;       // the other one: the states of the current pass
  char** messageTexts;    // per assert, NUV_ASSERT_TEXT_SIZE bytes, with a "%s" for the state
  char** conditionTexts;  // per assert, NUV_ASSERT_TEXT_SIZE bytes
  int16_t changed;
  int16_t raised;  // set after an enforced assert's exception returned
  uint64_t count;
};

// The texts in which an instance's reports are built before they reach its ring or its logger:
// the instance's own, so that instances on other threads build theirs apart.
constexpr size_t NUV_COMBINED_TEXT_LIMIT = 60600;  // an error flush appends while below it
struct NUV_MessageTexts {
  char combined[NUV_COMBINED_TEXT_LIMIT + 1];  // an error flush's one message
  char assertText[NUV_MESSAGE_TEXT_MAX + 1];   // a failed enforced assert
  char terminateText[NUV_MESSAGE_TEXT_MAX + 1];
  char utilityText[NUV_MESSAGE_TEXT_MAX + 1];  // a message or error of the utility functions
  char traceLine[NUV_MESSAGE_TEXT_MAX + 1];
  char warningReport[NUV_ASSERT_TEXT_SIZE + 32];  // a warning assert's change of state
  char warningCondition[NUV_MESSAGE_TEXT_MAX + 32];
};

struct NUV_MessageData;
// Logger: (environment, type, category, text, message record); the layer passes null first.
typedef void (*NUV_Logger)(void* environment, int32_t type, const char* category, const char* text,
                           NUV_MessageData* md);

// Message record of the system data: ring of the last five messages, logger, assert switches,
// calculation mode and the pass flags that the integration layer sets for the generated code.
struct NUV_MessageData {
  // 16-bit mode flags of the integration layer, then the 8-bit one of the initialization
  // equations. The last three serve the selection blocks in this order.
  int16_t eventMode;
  int16_t reinitRequest;
  int16_t otherEvent;
  int16_t selectionRequest;  // state-selection event flag
  int16_t selectionChangeNeeded;
  int16_t selectionChanged;  // state-selection happened flag
  uint8_t initEquations;     // set while the consistent initial values are solved
  int32_t modeWord;
  int32_t initialization;  // set during initialization (initial()); model: initial-events flag
  int32_t event;           // set while an event pass runs
  int32_t secondEvent;     // set with event, cleared after the first pass; model: first-pass flag
  int32_t stepFlag;
  int32_t terminateRequested;  // must follow stepFlag (NUV_LatchModeFlag)
  int32_t blockStatus;         // result of the last linear solve of a block
  const char* defaultModeName;
  const char* calcModeName;  // "residuals", "event", "validStep", "validInitialization", "jacobian"
  char pendingText[NUV_PENDING_TEXT_SIZE];
  NUV_MessageList* messageList;  // fallback sink, null in the system's own use
  int32_t messageCount;          // entries in the ring, 0 to 5
  int32_t newestIndex;           // -1 when empty
  NUV_MessageEntry ring[NUV_RING_SIZE];
  int32_t outputPass;  // 1 while the output equations run
  double stepSize;     // time minus the last accepted time
  int32_t firstJumpArmed;
  sigjmp_buf firstJump;
  NUV_Logger logger;
  int32_t secondJumpArmed;  // model: block-jump word
  sigjmp_buf secondJump;
  int16_t assertReport;
  int16_t assertTrace;
  int16_t assertActive;
  void* owner;  // the component that owns the solver instance (the wrapper's FMI instance)
  NUV_AssertWarnings warnings;
  int16_t modelicaErrorRaised;
  int32_t homotopyPhase;  // 1 start point, 2 path, 3 Jacobian completion, 0 otherwise
  NUV_MessageTexts texts;
};

// ---------------------------------------------------------------------------------------------
// Value sets, limits, permutations

struct NUV_ValueSet {
  double* reals;
  int32_t* ints;
  char** strings;
  uint64_t* capacities;  // bytes allocated per string; null in sets without capacities
};

struct NUV_StateLimits {
  int32_t nLower;
  int32_t nUpper;
  int32_t* lowerStates;
  int32_t* upperStates;
  double* lowerValues;
  double* upperValues;
};

struct NUV_PermutationSet {
  int32_t* indices;  // this set's part of the shared index array
  double* values;    // n reals
  // The 32-bit marker (0x10000 after reset) read as two 16-bit flags.
  int16_t selectionChanged;
  int16_t reselect;
};

struct NUV_SampleTime {
  double offset;
  double period;
};

// Records handled by the index-pair and five-array helpers.
struct NUV_IndexPair {
  int32_t* first;
  int32_t* second;
};
struct NUV_FiveArrays {
  void* first;
  void* second;
  void* third;
  void* fourth;
  void* fifth;
};

// ---------------------------------------------------------------------------------------------
// Arrays

enum { NUV_TYPE_INT = 0, NUV_TYPE_REAL = 1, NUV_TYPE_STRING = 2 };

struct NUV_Array {
  int32_t ndims;
  int32_t* dims;  // size of each dimension, first dimension first
  char** strValues;
  int32_t* intValues;
  double* realValues;
  int32_t valueType;  // 0 Integer, 1 Real, 2 String
};

// ---------------------------------------------------------------------------------------------
// Curves, tables, hysteresis

// Per-knot coefficients computed by the model generator; arrays a kind does not use are null.
struct NUV_InterpCoefficients {
  const double* c0;
  const double* c1;
  const double* c2;
  const double* c3;
  const double* c4;
  const double* c5;
  const double* c6;
};

struct NUV_ScaleCache {
  double scale;
  int32_t computed;
};

// Interpolation kinds and out-of-range flags of curve columns and table axes.
enum {
  NUV_INTERP_LINEAR = 1,
  NUV_INTERP_CUBIC = 2,
  NUV_INTERP_CONSTANT = 3,
  NUV_INTERP_HYPERBOLIC = 4,
  NUV_INTERP_CIRCULAR = 5,
  NUV_INTERP_PARABOLIC = 6,
};
enum { NUV_RANGE_EXTRAPOLATE = 1, NUV_RANGE_PERIODIC = 2, NUV_RANGE_MIRROR = 4 };

struct NUV_CurveColumn {
  int32_t kind;
  double key;  // parameter value of the column in a family (the model writes 0)
  int32_t flags;
};
typedef NUV_CurveColumn NUV_CurveColumnInfo;

struct NUV_Curve {
  int32_t n;   // points
  uint32_t m;  // ordinate columns
  const NUV_CurveColumn* columns;
  const double* x;                                    // strictly increasing abscissae
  const double* const* y;                             // m columns of n values
  const NUV_InterpCoefficients* const* coefficients;  // per column, null where unused
  const char* name;
  uint32_t scaleCacheCount;     // equals m
  NUV_ScaleCache* scaleCaches;  // created by the instance's copy
  int32_t reserved[2];          // the model writes -1 and 0
};

// Interval state of one curve use.
struct NUV_CurveState {
  int32_t interval;  // -1: not yet known
  int32_t periodCount;
  int32_t extrapolating;
  int32_t mirrored;
};

// View of one column or table line handed to the interpolation kernels.
struct NUV_InterpLine {
  int32_t n;
  const double* x;
  const double* y;
  const NUV_InterpCoefficients* coefficients;
  NUV_ScaleCache* scaleCache;
};

struct NUV_TableAxis {
  int32_t method;
  int32_t flags;
};

struct NUV_Table2D {
  uint32_t nx;
  uint32_t ny;
  int32_t nz;
  const NUV_TableAxis* axes;  // three
  const double* xAxis;
  const double* yAxis;
  const double* zAxis;
  const double* values;                               // (i, j, k) at i + nx (j + ny k)
  const NUV_InterpCoefficients* const* coefficients;  // per first-axis line j + ny k
  const void* reserved;
  uint32_t scaleCacheCount;
  NUV_ScaleCache* scaleCaches;
};

struct NUV_TableAxisState {
  int32_t interval;
  int32_t next;
  int32_t method;
  int32_t flags;
};

// Cached intervals of one table use: one curve-state-shaped slot per axis.
struct NUV_TableState {
  NUV_CurveState axes[3];
};

struct NUV_HysteresisRecord {
  NUV_CurveState* states;  // three
  double previousOutput;   // as of the last accepted step
  double currentOutput;
  int32_t branch;  // -2 .. 2
  double switchArgument;
  double blendStart;
  int16_t initialized;
};

struct NUV_HysteresisSettings {
  int32_t mode;  // 0 switching with in-between state, 1 plain, 2 smooth
  int16_t invert;
  double initialValue;
  int32_t initialSelection;
  double width;
};

// ---------------------------------------------------------------------------------------------
// Delay buffers

struct NUV_DelayBuffer {
  int32_t capacity;
  int32_t writePos;
  int32_t located;  // ring index of the last lookup, -1 when none
  double* times;
  double* reals;        // value type 1
  int32_t* ints;        // value type 0
  int32_t eventBefore;  // -1 when none known
  int32_t eventAfter;   // -1 when none known; 0 after a reset
  int32_t searchNeeded;
  int32_t storedAtEvent;
  int32_t valueType;  // 0 integer, 1 real
};

// ---------------------------------------------------------------------------------------------
// Equation blocks

// Split least-squares solve embedded in every block.
struct NUV_LeastSquares {
  double* a;
  double* b;
  double* work;
  double* work2;
  double* work3;
  int32_t* jpvt;
  double bignum;
  double smlnum;
  double anrm;
  int32_t m;
  int32_t n;
  int32_t ldb;
  int32_t lwork;
  int32_t rank;
  int32_t mn;
  double rcond;
  int32_t iascl;
};

// Minimum-norm work of a block (t = max(nVariables - nEquations, 0)); empty arrays stay null.
struct NUV_NullSpaceWork {
  double* basis;      // nVariables x t
  double* basisCopy;  // nVariables x t
  double* rhs;        // nVariables
  double* lsqWork;    // 35 t + 32
  int32_t* pivots;    // t
};

// One row of the model's block table.
struct NUV_BlockInfo {
  int32_t nEquations;  // used when permutation < 0
  int32_t nVariables;  // used when permutation < 0
  int32_t nBlockReals;
  int32_t nBlockInts;
  int32_t nBlockReals2;
  int32_t nRelationValues;
  int32_t permutation;  // index into the permutation table, -1 for fixed variables
  int32_t hasRelations;
};
typedef NUV_BlockInfo NUV_BlockEntry;

// State of one nonlinear equation block between reverse-communication solver calls.
struct NUV_Block {
  uint32_t nEquations;
  uint32_t nVariables;
  double* x;
  double* xMin;
  double* xMax;
  double* xNominal;
  int32_t ignoreMinMax;
  int16_t* hasMin;
  int16_t* hasMax;
  int16_t checkLimits;
  int32_t boundCount;
  int32_t* boundList;
  double limitFactor;
  double direction;
  const char** varNames;
  double* selJacobian;
  double* selStart;
  double* selValues;
  double* jacobian;  // column-major, nEquations rows
  double* residual;
  double* residualBase;
  double* step;
  int32_t* rowPivots;
  int32_t* colPivots;
  double* spare;
  double* fdIncrement;
  double* xBase;
  NUV_NullSpaceWork* nullSpace;
  int16_t state;
  double* xSaved;
  int16_t saveStart;
  int16_t failed;
  int32_t* fdColumns;
  int32_t fdColumnCount;
  int32_t fdPosition;
  int32_t iterating;
  double fdCurrentIncrement;
  int32_t iteration;
  int16_t firstPass;
  double* selWork;
  int32_t* selOrder;
  const char* savedCalcMode;
  double* xPrevious;
  int32_t* blockInts;
  double* blockReals;
  double* blockReals2;
  double* relationValues;
  double stepNorm;
  double* simplifiedStep;
  double* workVector;
  double lambda;
  double simplifiedNorm;
  double previousStepNorm;
  double* xStart;
  int32_t lambdaReduced;
  int32_t maxIterations;
  double tolerance;
  int32_t leastSquares;
  double lambdaMin;
  int32_t equationIndex;
  double rankThreshold;
  double* colScale;
  double* rowScale;
  double bracketPos;
  double bracketNeg;
  double bracketResidual;
  double previousStep;
  double lastStep;
  int32_t scalarPhase;
  NUV_LeastSquares lsq;
  int32_t relationMode;
  int32_t undamped;
  int32_t hasRelations;
  int32_t switchSolver;
  int32_t fullFd;
};

// ---------------------------------------------------------------------------------------------
// Homotopy limits (hung into the system data while the homotopy runs)

struct NUV_HomotopyLimits {
  int16_t active;
  int16_t* hasMin;
  double* minima;
  int16_t* hasMax;
  double* maxima;
  uint64_t* spare;
  const char** names;
};

// ---------------------------------------------------------------------------------------------
// Sizes written by the model (slot 10); the runtime computes nperm.

struct NUV_ModelSizes {
  int32_t nx;
  int32_t nw;
  int32_t nHomotopyResiduals;
  int32_t niy, nry, nsy;
  int32_t nip, nrp, nsp;
  int32_t npr;
  int32_t niu, nru, nsu;
  int32_t niz, nrz, nsz;
  int32_t niv, nrv, nsv;
  int32_t nperm;
  int32_t nzf;
  int32_t ncurveStates;
  int32_t isv;
  int32_t nvr;
  int32_t ndelay;
  int32_t ns64;
  int32_t narr;
  int32_t npermsets;
  int32_t reserved1;
  int32_t nterm;
  int32_t nwarn;
  int32_t reserved2[4];
  int32_t ncurve;
  int32_t ntable2d;
  int32_t reserved3[4];
  int32_t homotopyIndex;  // position of the embedding parameter in w, -1 without homotopy
  int32_t wFirst;         // first entry of w that the integration layer restores
  int32_t homotopyEnd;
};
static_assert(sizeof(NUV_ModelSizes) == 44 * sizeof(int32_t),
              "the model writes 44 words in this order");

// ---------------------------------------------------------------------------------------------
// The system data: the one argument of every model function.

struct NUV_SystemData {
  double* x;           // states (the integrator's state vector data)
  double* xdot;        // derivatives
  double* xdotBuffer;  // second derivative vector swapped with xdot
  double* w;           // real work array of the equations (nw)
  double* wSaved;      // copy of w restored from wFirst on
  NUV_ValueSet v;      // variables (with capacities)
  NUV_ValueSet v2;     // second variable set, allocated only
  NUV_ValueSet y;      // outputs
  NUV_ValueSet u;      // inputs
  NUV_ValueSet p;      // parameters (with capacities)
  NUV_ValueSet z;      // discrete values: niz + nrz reals (nrz used), niz ints, nsz strings
  NUV_ValueSet pre_z;  // their pre values
  NUV_ValueSet* parameterRecords;  // npr, allocated and released with p
  NUV_Array* arrays;               // narr array variables
  double* zf;
  double* zfSaved;
  uint8_t* zfActive;
  uint8_t* zfEvaluated;
  int32_t* zfSign;
  int32_t* zfOldSign;
  int32_t* zfSignInUse;  // zfOldSign while integrating, zfSign in event iterations
  int32_t* zfDirection;
  double* zfHysteresis;
  double* zfA;
  double* zfB;
  int32_t* zfCrossings;
  double* sideReals;                 // ns64, allocated only
  NUV_Curve* curves;                 // ncurve
  NUV_Table2D* tables2d;             // ntable2d
  NUV_CurveState** curveStates;      // ncurveStates arrays
  NUV_HysteresisRecord* hysteresis;  // nvr
  double time;
  double lastAcceptedTime;
  NUV_MessageData messages;
  NUV_SolverSettings* settings;
  uint8_t hysteresisActive;  // 0 during initialization
  int16_t homotopyStart;
  char resourceLocation[1024];  // at most 1,023 characters and the terminator
  int32_t* stateSideInts;       // nx, per-state reinitialization marks
  double* stateSideReals;       // nx, allocated only
  int32_t* sampleFlags;         // isv
  NUV_DelayBuffer* delays;      // ndelay
  int32_t blockCount;
  NUV_Block* blocks;
  NUV_PermutationSet* permutations;  // npermsets
  int32_t permutationLength;
  int32_t* permutationIndices;  // nperm
  NUV_WorkMemory workMemory;    // temporaries, rewound after every model call
  NUV_ModelSizes size;
  NUV_SampleTime* sampleTimes;      // isv
  NUV_WorkMemory persistentMemory;  // strings that outlive a call; rewound at terminate
  NUV_HomotopyLimits* homotopyLimits;
  double* homotopyResiduals;
  double* homotopyJacobian;
  NUV_StateLimits* stateLimits;
  int16_t startValuesWord;
  int32_t* terminateInts;       // nterm
  int32_t* discreteStringInts;  // nsz, allocated only
  int32_t initialized;          // set by the integration layer once initialization ran
};

// ---------------------------------------------------------------------------------------------
// The model's constant tables (rows as the model writes them)

struct NUV_ParameterEntry {
  const char* name;
  const char* description;
  double start;
  const char* startText;  // start value of a string parameter ("-" for reals)
  const char* text2;
  int32_t word;
  int32_t valueType;  // 0 integer, 1 real, 2 string
};

struct NUV_OutputEntry {
  const char* name;
  const char* description;
  const char* unit;
  const char* text4;
  int32_t valueType;
  int32_t index;  // into the outputs of that type
};

struct NUV_InputEntry {
  const char* name;
  const char* description;
  double start;
  uint8_t flags[4];
  int32_t word1;
  const char* text;
  int32_t word2;
  int32_t valueType;
  int32_t index;
};

struct NUV_ZeroCrossingEntry {
  const char* condition;  // the relation as written in the model
  int32_t number;         // equals the row
  const char* path;       // component path
  int32_t kind;           // 0 <, 1 <=, 2 >, 3 >=, 4 and 5 others
  int32_t hysteresis;     // 1: the relation gets hysteresis
};

// Twelve words per state; -1 means none.
struct NUV_StateEntry {
  int32_t stateIndex;
  int32_t variableIndex;  // real variable copied into the state by the start values
  int32_t minIndex;       // real variable holding the lower limit
  int32_t maxIndex;       // real variable holding the upper limit
  int32_t companionIndex;
  int32_t word5;
  int32_t word6;
  int32_t minExactIndex;  // integer variable that makes the lower limit exact
  int32_t maxExactIndex;
  // Read as the start-value variable by the initialization and as the state's own absolute
  // tolerance variable by the model's description; -1 in every row of the steering model.
  union {
    int32_t startValueIndex;
    int32_t absTolIndex;
  };
  int32_t word10;
  int32_t word11;
};

struct NUV_ArrayVariableEntry {
  int32_t ndims;
  int32_t count;  // element count
  int32_t valueType;
};

struct NUV_PermutationEntry {
  uint32_t m;  // first count
  uint32_t n;  // second count
};

struct NUV_DelayEntry {
  int32_t size;
  int32_t valueType;  // 0 integer, 1 real
};

// The table addresses the model hands over next to its function table, in the model's order.
// Blocks' column lists: for each block a count, then that many 0-based column indices.
struct NUV_ModelTables {
  const NUV_ParameterEntry* parameters;
  const NUV_OutputEntry* outputs;
  const NUV_InputEntry* inputs;
  const NUV_ArrayVariableEntry* arrayVariables;
  const NUV_ZeroCrossingEntry* zeroCrossings;
  const NUV_Curve* curves;
  const NUV_Table2D* tables2d;
  const NUV_BlockInfo* blocks;
  const NUV_StateEntry* states;
  const int32_t* curveStateCounts;
  const NUV_DelayEntry* delays;
  const int32_t* blockColumnLists;
  const NUV_PermutationEntry* permutations;
};

// ---------------------------------------------------------------------------------------------
// The 19 model-function slots, in order.

struct NUV_ModelFunctions {
  int32_t (*startValues)(NUV_SystemData* sd);    // 0
  int32_t (*initEquations)(NUV_SystemData* sd);  // 1
  int32_t (*outputs)(NUV_SystemData* sd);        // 2
  int32_t (*equations)(NUV_SystemData* sd);      // 3
  void (*exitInitHook)(NUV_SystemData* sd);      // 4
  void (*validStepHook)(NUV_SystemData* sd);     // 5
  void (*eventStepHook)(NUV_SystemData* sd);     // 6
  void (*terminate)(NUV_SystemData* sd);         // 7
  int32_t (*stateCount)();                       // 8
  int32_t (*blockCount)();                       // 9
  void (*getSizes)(NUV_ModelSizes* size);        // 10
  void (*jacobianPattern)(uint8_t* pattern);     // 11, n*n bytes, row-major
  void (*blockVariables)(NUV_Block* blocks);     // 12
  void (*createWorkMemory)(NUV_WorkMemory* wm, NUV_AllocFn allocate, NUV_ReleaseFn release,
                           void* spare);                    // 13
  void (*freeWorkMemory)(NUV_WorkMemory* wm);               // 14
  void (*resetWorkMemory)(NUV_WorkMemory* wm);              // 15
  char* (*allocCharMemory)(NUV_WorkMemory* wm, int32_t n);  // 16
  void (*createHook)(NUV_SystemData* sd);                   // 17
  void (*freeHook)(NUV_SystemData* sd);                     // 18
};

// ---------------------------------------------------------------------------------------------
// Exact time: unsigned and signed 96-bit counts, least significant word first.

constexpr int NUV_big_uint_size = 3;
constexpr uint32_t NUV_big_uint_max = 0xFFFFFFFFu;

struct NUV_big_uint {
  uint32_t v[NUV_big_uint_size];
};

struct NUV_big_int {
  uint32_t v[NUV_big_uint_size];  // magnitude
  int32_t sign;                   // 1 or -1; zero carries 1
};
