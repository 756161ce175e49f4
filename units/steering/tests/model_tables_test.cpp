// The model's constant tables, sizes and small slots as an instance sees them after creation.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

#include "model_harness.h"

namespace {

using steeringtest::ModelInstance;

TEST(SteeringModelTables, SlotTableAndIdentity) {
  const NUV_ModelFunctions* f = NUV_SteeringModelFunctions();
  // The slots are compared by address, so two functions entered in each other's place are caught
  // even where their signatures match and the compiler would accept the swap.
  EXPECT_EQ(f->startValues, &NUV_ModelStartValues);
  EXPECT_EQ(f->initEquations, &NUV_ModelInitEquations);
  EXPECT_EQ(f->outputs, &NUV_ModelOutputs);
  EXPECT_EQ(f->equations, &NUV_ModelEquations);
  EXPECT_EQ(f->getSizes, &NUV_ModelGetSizes);
  EXPECT_EQ(f->jacobianPattern, &NUV_ModelJacobianPattern);
  EXPECT_EQ(f->blockVariables, &NUV_ModelBlockVariables);
  EXPECT_EQ(f->createWorkMemory, &NUV_CreateWorkMemory);
  EXPECT_EQ(f->resetWorkMemory, &NUV_ResetWorkMemory);
  EXPECT_EQ(f->allocCharMemory, &NUV_AllocCharMemory);
  // The counts need no system data and do not change.
  for (int k = 0; k < 2; ++k) {
    // Both counts have a second source that must agree: 8 is also nx in the sizes, and 3 is the
    // number of blocks whose shapes are checked further down.
    EXPECT_EQ(f->stateCount(), 8);
    EXPECT_EQ(f->blockCount(), 3);
  }
  const std::string guid = NUV_SteeringModelGuid();
  // 32 hex digits, 4 hyphens and 2 braces make 38. This has to hold before going on, because the
  // loop indexes up to 36.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  for (size_t k = 1; k < 37; ++k) {
    // The opening brace shifts the 8-4-4-4-12 grouping by one: the first group fills 1 to 8, so
    // its hyphen sits at 9, the next at 9 + 5 = 14, then 19 and 24.
    if (k == 9 || k == 14 || k == 19 || k == 24) {
      EXPECT_EQ(guid[k], '-');
    } else {
      // std::isdigit is undefined for a negative char, hence the cast. Lower-case hex digits fail
      // here.
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(guid[k])) ||
                  (guid[k] >= 'A' && guid[k] <= 'F'))
          << k;
    }
  }
  // The same name is what quellmark_unit.h passes to FreshUnit to load the packaged unit, so a
  // rename has to be made in both places.
  EXPECT_STREQ(NUV_SteeringModelIdentifier(), "Quellmark");
}

TEST(SteeringModelTables, SizesWrittenAndUnwrittenFields) {
  NUV_ModelSizes s;
  std::memset(&s, 0x5A, sizeof s);  // fields the model does not write keep this
  NUV_ModelGetSizes(&s);
  // Four bytes of 0x5A read back as one int32_t. It differs from every size expected below, so it
  // tells an unwritten field from one set to 0.
  const int32_t untouched = 0x5A5A5A5A;
  // These sizes bound the indices used elsewhere: niz = 5 allows z(0) to z(4), and nzf = 67 is the
  // row count of the direction loop in the next test.
  EXPECT_EQ(s.nx, 8);
  EXPECT_EQ(s.nw, 8);
  EXPECT_EQ(s.nry, 2);
  EXPECT_EQ(s.nrp, 4);
  EXPECT_EQ(s.nru, 2);
  EXPECT_EQ(s.niz, 5);
  EXPECT_EQ(s.niv, 37);
  EXPECT_EQ(s.nrv, 358);
  EXPECT_EQ(s.nzf, 67);
  EXPECT_EQ(s.ncurveStates, 3);
  EXPECT_EQ(s.narr, 2);
  EXPECT_EQ(s.nwarn, 2);
  EXPECT_EQ(s.ncurve, 3);
  EXPECT_EQ(s.homotopyIndex, -1);
  EXPECT_EQ(s.wFirst, 3);
  EXPECT_EQ(s.homotopyEnd, 0);
  for (int32_t zeroField :
       {s.nHomotopyResiduals, s.niy, s.nsy, s.nip, s.nsp, s.npr, s.niu, s.nsu, s.nrz, s.nsz, s.nsv,
        s.isv, s.nvr, s.ndelay, s.ns64, s.npermsets, s.reserved1, s.nterm, s.ntable2d}) {
    EXPECT_EQ(zeroField, 0);
  }
  EXPECT_EQ(s.nperm, untouched);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s.reserved2[k], untouched);
    EXPECT_EQ(s.reserved3[k], untouched);
  }
}

TEST(SteeringModelTables, InstanceCreationFromTheTables) {
  ModelInstance m;
  NUV_SystemData* sd = m.sd();
  // The block checks below dereference sd->blocks, so the test stops here if the allocation
  // failed.
  ASSERT_TRUE(m.blocksAllocated());
  // Parameters gs1.A[1], gs1.B[1..3] in table order; no integer or string parameters.
  EXPECT_EQ(m.p(0), 1.0);
  EXPECT_EQ(m.p(1), 1.0);
  EXPECT_EQ(m.p(2), 0.001);
  // This is the divisor in A1 / B3 = 1 / 1e-05 = 1e5, the factor the physics tests expect in
  // der(6).
  EXPECT_EQ(m.p(3), 1e-05);
  EXPECT_EQ(sd->size.nip + sd->size.nsp, 0);

  // Direction codes from the relation kinds: 20 "<" (-2), 7 "<=" (-1), 31 ">" (2), 9 ">=" (1).
  int counts[4] = {0, 0, 0, 0};
  // The tallies are kept in the order "<", "<=", ">", ">=". Their expected values add up to 20 + 7
  // + 31 + 9 = 67, so no row is left out.
  for (int k = 0; k < 67; ++k) {
    switch (sd->zfDirection[k]) {
      case -2:
        ++counts[0];
        break;
      case -1:
        ++counts[1];
        break;
      case 2:
        ++counts[2];
        break;
      case 1:
        ++counts[3];
        break;
      default:
        ADD_FAILURE() << "row " << k << " has code " << sd->zfDirection[k];
    }
  }
  EXPECT_EQ(counts[0], 20);
  EXPECT_EQ(counts[1], 7);
  EXPECT_EQ(counts[2], 31);
  EXPECT_EQ(counts[3], 9);
  // Totals alone would not notice two rows exchanging their codes, so two single rows are pinned
  // as well.
  EXPECT_EQ(sd->zfDirection[12], -1);  // "Fst_corr - 5e-10 <= 0"
  EXPECT_EQ(sd->zfDirection[58], 1);   // "dxbnr >= 0.5 jn"

  // Blocks: 5 x 5, 3 x 1, 5 x 5; column lists 0..4 for the square blocks, none for block 1.
  const uint32_t shapes[3][2] = {{5, 5}, {3, 1}, {5, 5}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(sd->blocks[k].nEquations, shapes[k][0]);
    EXPECT_EQ(sd->blocks[k].nVariables, shapes[k][1]);
  }
  EXPECT_EQ(sd->blocks[0].fdColumnCount, 5);
  EXPECT_EQ(sd->blocks[1].fdColumnCount, 0);
  EXPECT_EQ(sd->blocks[1].fdColumns[0], -1);
  EXPECT_EQ(sd->blocks[2].fdColumnCount, 5);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(sd->blocks[2].fdColumns[j], j);

  // Array variables: a 2-D real array without storage and a real vector of one element.
  EXPECT_EQ(sd->arrays[0].ndims, 2);
  EXPECT_EQ(sd->arrays[0].realValues, nullptr);
  EXPECT_EQ(sd->arrays[1].ndims, 1);
  EXPECT_NE(sd->arrays[1].realValues, nullptr);

  // Curves: three copies of the same helix-angle curve, each with its own interval state.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(sd->curves[k].n, 9);
    EXPECT_EQ(sd->curves[k].m, 1u);
    EXPECT_EQ(sd->curves[k].columns[0].kind, NUV_INTERP_HYPERBOLIC);
    EXPECT_EQ(sd->curves[k].columns[0].flags, NUV_RANGE_EXTRAPOLATE);
    // The test never initializes the model, so this is the state that creation leaves: -1 cannot
    // be the index of an interval.
    EXPECT_EQ(sd->curveStates[k][0].interval, -1);
  }
  EXPECT_STREQ(sd->curves[0].name, "beta.curve");
  EXPECT_STREQ(sd->curves[2].name, "beta.curve.der2");
  // This compares pointers, not contents: equal numbers are fine, a shared array is not.
  EXPECT_NE(NUV_CurveTable[0].x, NUV_CurveTable[1].x);  // arrays of their own
}

TEST(SteeringModelTables, JacobianPattern) {
  uint8_t pattern[64] = {};
  NUV_ModelJacobianPattern(pattern);
  // Entry k stands for row k / 8 (derivative) and column k % 8 (state). For example 50 and 54 are
  // row 6, columns 2 and 6: der[6] depends on x[2] and x[6], as in the transfer function's 1e5 (u
  // - y) - 100 y'.
  const std::set<int> expected = {4,  13, 22, 31, 32, 33, 35, 36, 37, 39, 40, 41,
                                  43, 44, 45, 47, 50, 54, 57, 58, 59, 61, 62, 63};
  int set = 0;
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(pattern[k], expected.count(k) ? 1 : 0) << k;
    set += pattern[k];
  }
  EXPECT_EQ(set, 24);
  // der[0..3] are the rates x[4..7]: one state each, no diagonal entry.
  for (int i = 0; i < 4; ++i) {
    int row = 0;
    for (int j = 0; j < 8; ++j) row += pattern[i * 8 + j];
    EXPECT_EQ(row, 1);
    // In the flat list this is entry 9 i + 4, which gives the 4, 13, 22 and 31 that open the
    // expected set.
    EXPECT_EQ(pattern[i * 8 + i + 4], 1);
    EXPECT_EQ(pattern[i * 8 + i], 0);
  }
}

TEST(SteeringModelTables, BlockVariablesNamesBoundsNominals) {
  ModelInstance m;
  const NUV_Block* b = m.sd()->blocks;
  // Blocks 0 and 2 share three unknowns but in different positions: der(steeringLink.v) is last in
  // block 0 and second in block 2. Values therefore cannot be carried from one to the other by
  // index.
  const char* names[3][5] = {
      {"pinion.Ta", "steeringGear.Ffrl", "steeringGear.tcb.rfbrZ.Fstate",
       "der(steeringGear.tcb.dVn[3,1])", "der(steeringLink.v)"},
      {"gs1.z_0_", nullptr, nullptr, nullptr, nullptr},
      {"steeringGear.Ffrr", "der(steeringLink.v)", "der(steeringGear.tcb.dVn[3,1])",
       "steeringGear.tcb.rfbrZ.Fstate", "der(steeringRod.trafo2.ctr1.om)"}};
  for (int k = 0; k < 3; ++k) {
    // The bound is the block's own variable count, so the nullptr fillers in the row of block 1
    // are never compared.
    for (uint32_t j = 0; j < b[k].nVariables; ++j) {
      EXPECT_STREQ(b[k].varNames[j], names[k][j]);
      EXPECT_EQ(b[k].xNominal[j], 1.0);
      EXPECT_EQ(b[k].hasMin[j], 0);
      EXPECT_EQ(b[k].hasMax[j], 0);
    }
  }
}

TEST(SteeringModelTables, VariableTables) {
  EXPECT_STREQ(NUV_InputTable[0].name, "steerAngle");
  EXPECT_STREQ(NUV_InputTable[1].name, "rackForce");
  EXPECT_EQ(NUV_InputTable[1].index, 1);
  EXPECT_EQ(NUV_InputTable[0].flags[2], 1);
  EXPECT_STREQ(NUV_OutputTable[0].name, "steerTorque");
  EXPECT_STREQ(NUV_OutputTable[1].name, "rackPosition");
  EXPECT_STREQ(NUV_OutputTable[1].unit, "-");
  EXPECT_STREQ(NUV_OutputTable[0].description, "'output Real' as connector");
  EXPECT_STREQ(NUV_ParameterTable[3].name, "gs1.B[3]");
  EXPECT_STREQ(NUV_ParameterTable[0].description, "Numerator {a0,...,am}");
  // Every state takes the absolute tolerance of the settings and has no limits.
  const int32_t states[8] = {5, 1, 6, 2, 4, 0, 7, 3};
  const int32_t variables[8] = {10, 11, 13, 14, 112, 113, 145, 146};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(NUV_StateTable[k].stateIndex, states[k]);
    EXPECT_EQ(NUV_StateTable[k].variableIndex, variables[k]);
    EXPECT_EQ(NUV_StateTable[k].minIndex, -1);
    EXPECT_EQ(NUV_StateTable[k].maxIndex, -1);
    EXPECT_EQ(NUV_StateTable[k].absTolIndex, -1);
  }
  EXPECT_STREQ(NUV_ZeroCrossingTable[40].path, "steeringGear.tcb.rfbrZ");
  // Numbers count from 0, so 66 belongs to the last of the 67 rows.
  EXPECT_EQ(NUV_ZeroCrossingTable[66].number, 66);
  EXPECT_STREQ(NUV_ZeroCrossingTable[57].condition, "steeringGear.dxbnl>0.5*steeringGear.tcb.jn");
}

}  // namespace
