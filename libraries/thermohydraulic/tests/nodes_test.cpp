// Thermal-hydraulic nodes: registration, binding, the property cache, temperature laws and
// the checks of node numbers.
#include <cstring>

#include "th_test_support.h"

namespace {

class ThNodes : public ThTest {
 protected:
  // Registers a node of fi with the given role and aeration option; returns err.
  int Register(double* p, double* t, double* xtot, double* xu, int fi, int role, double* id,
               int aeropt = -1, int xu_init_mode = 1, const char* name = "HYD01") {
    int err = 0;
    Ok([&] {
      tfregisternode2(p, t, xtot, xu, &fi, role, id, &aeropt, &xu_init_mode, &err, name, 3);
    });
    return err;
  }
  // Writes the two settings straight into the fluid, past the registration functions, so the fluid
  // has to be defined first and nothing derived from these settings is computed again here.
  void SetAerationModel(int fi, int aer_model, int cav_mode) {
    th_fluid* f = GetThFluid(&fi);
    f->aer_model = aer_model;
    f->cav_mode = cav_mode;
  }
};

// Both registrations pass the same variables and still get separate nodes, so nodes are not merged
// by address.
TEST_F(ThNodes, NodesAreNumberedFromZeroAndKeepTheirOwnGasFractions) {
  Ok([] { DefineOil(1); });
  double p = 2e6, t = 40, xtot = 0, xu = 0, first = -1, second = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &first), 0);
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &second), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  ThhNode* node = GetThhNode(0);
  // This fluid is left without an aeration model, and the node points at its own storage instead
  // of the caller's gas fractions. Compare the high-gas-content test, where model 2 with option 2
  // binds the caller's variable.
  EXPECT_EQ(node->xtot, &node->xtot_own);
  EXPECT_EQ(node->xu, &node->xu_own);
  EXPECT_EQ(node->p, &p);
  EXPECT_STREQ(tfnodename(node), "HYD01");
  EXPECT_EQ(tfnodeinstance(node), 3);
  EXPECT_EQ(tfnodefi(node), 1);
  EXPECT_EQ(node->is_new, 0);
  EXPECT_EQ(GetGlobalThhNodes()->number_of_thh_nodes, 2);
}

// An err of 2 on entry has to pass through as a no-op: the output number keeps its -1 and the
// fluid count stays at 1.
TEST_F(ThNodes, RegistrationWithAnErrorOnEntryCreatesNoNode) {
  Ok([] { DefineOil(1); });
  double p = 2e6, t = 40, xtot = 0, xu = 0, id = -1;
  int fi = 1, aeropt = -1, mode = 1, err = 2;
  tfregisternode2(&p, &t, &xtot, &xu, &fi, 1, &id, &aeropt, &mode, &err, "X", 1);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(GetNumberOfThFluids(), 1);
  // The node container may not have been created yet, so a null pointer and an empty container
  // both count as no node.
  ThhNodes* nodes = GetGlobalThhNodes();
  EXPECT_TRUE(!nodes || nodes->number_of_thh_nodes == 0);
}

TEST_F(ThNodes, AerationOptionOfTheSubmodelMustMatchTheFluid) {
  Ok([] {
    DefineOil(1);
    DefineOil(2, 20, 2);
  });
  SetAerationModel(2, 2, 2);
  double p = 2e6, t = 40, xtot = 1e-4, xu = 0, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &id, 3), 0);  // option 3 takes model 1
  // Fluid 2 was set to model 2 above, so option 1 does not fit it. This mismatch stops the run
  // with exit code 1 instead of coming back through err.
  int fi = 2, aeropt = 1, mode = 1, err = 0;
  capture.Clear();
  EXPECT_EQ(Run([&] {
              tfregisternode2(&p, &t, &xtot, &xu, &fi, 1, &id, &aeropt, &mode, &err, "PIPE", 7);
            }),
            1);
  EXPECT_EQ(Err(),
            "Your fluid properties settings were not properly propagated to submodel PIPE "
            "instance 7.\n Please recompile your system.\n");
  capture.Clear();
  // Without a submodel name the message drops both the name and the instance number, although 7 is
  // still passed.
  EXPECT_EQ(Run([&] {
              tfregisternode2(&p, &t, &xtot, &xu, &fi, 1, &id, &aeropt, &mode, &err, nullptr, 7);
            }),
            1);
  EXPECT_EQ(Err(),
            "Your fluid properties settings were not properly propagated.\nPlease recompile "
            "your system.\n");
}

TEST_F(ThNodes, GasFractionsAreCheckedAtRegistration) {
  Ok([] { DefineOil(1, 20, 2); });
  SetAerationModel(1, 3, 2);
  double p = 2e6, t = 40, id = -1;
  struct Case {
    double xtot, xu;
    int mode, err;
    const char* message;
  };
  // The limits are inclusive and stored as plain fractions: 1.0 equals 1e6 mg/kg and passes, while
  // 1.0000001 is just beyond and gives status 2. The last row keeps both fractions in range, so
  // only the comparison 0.6 > 0.5 can refuse it.
  const Case cases[] = {
      {1.0, 1.0, 2, 0, ""},
      {1.0000001, 0, 2, 2, "\nTotal gas mass fraction must be in range [0; 1e+6] mg/kg.\n"},
      {-1e-9, 0, 2, 2, "\nTotal gas mass fraction must be in range [0; 1e+6] mg/kg.\n"},
      {0.5, -0.1, 2, 2,
       "\nInitial undissolved gas mass fraction must be in range [0; 1e+6] mg/kg.\n"},
      {0.5, 0.6, 2, 2,
       "\nInitial undissolved gas mass fraction cannot be greater than total gas mass "
       "fraction.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xtot);
    double xtot = c.xtot, xu = c.xu;
    // The messages are compared in full, so output left from the previous row would make the next
    // comparison fail.
    capture.Clear();
    EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 2, &id, -1, c.mode), c.err);
    if (c.err == 2) {
      EXPECT_EQ(Err(), c.message);
    }
  }
}

TEST_F(ThNodes, HighGasContentWarnsAndRegistrationGoesOn) {
  Ok([] { DefineOil(1, 20, 2); });
  SetAerationModel(1, 2, 2);
  double p = 2e6, t = 40, xtot = 0.01, xu = 0, id = -1;
  capture.Clear();
  // Status 1 is a warning, unlike the 2 of a refused value. The content of 0.01 draws it here
  // under model 2 and option 2, whereas 1.0 gives status 0 in the table above under model 3 and
  // option -1.
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 2, &id, 2), 1);
  EXPECT_NE(Err().find("\nInitial total gas mass fraction is very high.\n"), std::string::npos);
  // The node exists and is bound to the caller's variable, which shows that the warning did not
  // cut the registration short.
  EXPECT_EQ(GetThhNode(0)->xtot, &xtot);
}

TEST_F(ThNodes, CompressionTemperatureLawOfModeFour) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->thh_mode = 4;
  f->inittemp = 2;
  f->h_p_ref = 1e5;
  // The pressure lies 1e6 Pa above h_p_ref. Registration writes the temperature reached by that
  // compression back into t: 20 becomes 20.140802, a rise of 0.140802 degrees.
  double p = 1e5 + 1e6, t = 20, xtot = 0, xu = 0, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &id), 0);
  EXPECT_NEAR(t, 20.140802, 1e-12);
  // A global initial temperature starts from the ambient temperature.
  f->inittemp = 1;
  f->amb_temp = 30;
  // The 5 given here must have no effect. The same pressure step adds the same 0.140802, now to
  // the ambient 30.
  double t2 = 5;
  EXPECT_EQ(Register(&p, &t2, &xtot, &xu, 1, 1, &id), 0);
  EXPECT_NEAR(t2, 30.140802, 1e-12);
}

TEST_F(ThNodes, ReinitialisationTakesTheNodePressureInPascal) {
  Ok([] { DefineOil(1); });
  int fi = 1;
  th_fluid* f = GetThFluid(&fi);
  f->thh_mode = 4;
  f->inittemp = 2;
  f->h_p_ref = 1e5;
  double p = 5e5, t = 20;
  // The node is created while firstCall is set, and the flag is cleared before the
  // reinitialisation so that the latter runs as in a later call.
  system->firstCall = 1;
  Ok([&] { tfregisterptnode_(&p, &t, &fi); });
  ASSERT_EQ(GetGlobalThhNodes()->number_of_thh_nodes, 1);
  system->firstCall = 0;
  // The reinitialisation receives only the fluid number, so it can see this new pressure only
  // through the address the node kept. The step from h_p_ref is again 1e6 Pa, hence the same
  // 20.140802 as at registration; a pressure scaled to bar would give another result.
  p = 1e5 + 1e6;
  int count = 0;
  Ok([&] { count = tfreinittemp_(&fi); });
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(t, 20.140802, 1e-12);
  // The value -1000 lies below absolute zero, so no physical temperature can equal it and be
  // mistaken for the one last evaluated.
  EXPECT_EQ(GetThhNode(0)->last_t, -1000);
  // The first reinitialisation wrote its result into t, so the start value is put back before the
  // variant without a fluid number is tried.
  t = 20;
  Ok([] { tfreinitalltemps_(); });
  EXPECT_NEAR(t, 20.140802, 1e-12);
}

TEST_F(ThNodes, NodeFluidPointersFollowTheFluidTable) {
  Ok([] { DefineOil(1); });
  double p = 2e6, t = 60, xtot = 0, xu = 0, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &id), 0);
  // Adding fluids may move the storage of the fluid table. A node that kept its old address would
  // then read freed memory, so its pointer has to match a fresh lookup afterwards.
  Ok([] {
    CreateThFluidProp(9);
    RegisterThFluidUserDefined_(12);
  });
  int fi = 1;
  EXPECT_EQ(GetThhNode(0)->fluid, GetThFluid(&fi));
  double rho = 0;
  Ok([&] { rho = tfrhonode_(&id); });
  EXPECT_EQ(rho, At(tfrhopti_, p, t, 1));
}

TEST_F(ThNodes, NodeNumbersThatNameNoNodeStopTheRun) {
  Ok([] { DefineOil(1); });
  double none = 0;
  capture.Clear();
  EXPECT_EQ(Run([&] { tfrhonode_(&none); }), 1);
  // Only the start of the message is compared, because the text in the parentheses names the check
  // that failed.
  EXPECT_EQ(Err().rfind("\nInvalid thermal-hydraulic node number 0 (", 0), 0u);
  double p = 2e6, t = 60, xtot = 0, xu = 0, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &id), 0);
  // With one node registered, 1 is the first number past the end. Neither 1e20 nor NaN can be
  // converted to an int with a defined result, so such values have to be refused before the number
  // is used as an index.
  for (double bad : {1.0, -1.0, -7.0, 1e20, std::nan("")}) {
    SCOPED_TRACE(bad);
    capture.Clear();
    EXPECT_EQ(Run([&] { tfrhonode_(&bad); }), 1);
    EXPECT_NE(Err().find("Invalid thermal-hydraulic node number"), std::string::npos);
  }
  capture.Clear();
  double one = 1;
  EXPECT_EQ(Run([&] { tfnodexu_(&one); }), 1);
  EXPECT_EQ(Err(),
            "\nInvalid thermal-hydraulic node number 1 (GetGlobalThhNodes()->"
            "number_of_thh_nodes > id).\nTerminating the program.\n");
}

// Of the 100 characters 63 are kept, and strlen finds a terminator after them. The instance still
// reads 3, so the long name did not spill into that field.
TEST_F(ThNodes, SubmodelNamesAreCopiedBounded) {
  Ok([] { DefineOil(1); });
  const std::string name(100, 'n');
  double p = 2e6, t = 60, xtot = 0, xu = 0, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 1, &id, -1, 1, name.c_str()), 0);
  ThhNode* node = GetThhNode(0);
  EXPECT_EQ(std::strlen(node->submodel), 63u);
  EXPECT_EQ(node->instance, 3);
}

TEST_F(ThNodes, CacheHoldsThePropertiesOfTheLastVariables) {
  Ok([] { DefineOil(1); });
  double p = 2e6, t = 60, xtot = 0, xu = 0, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 3, &id), 0);
  ThhNode* node = GetThhNode(0);
  for (int flag : {node->rho_ok, node->rho_liq_ok, node->rho_gas_ok, node->rho_vap_ok, node->h_ok,
                   node->mu_ok, node->nu_ok, node->release_ok})
    EXPECT_EQ(flag, 1);
  EXPECT_EQ(node->rho, At(tfrhopti_, p, t, 1));
  EXPECT_EQ(node->nu, At(tfnupti_, p, t, 1));
  EXPECT_EQ(tfnodelastp_(&id), p);
  EXPECT_EQ(tfnodelastt_(&id), t);
  // Stale values are served until the node is bound to its variables again.
  const double old = node->h;
  p = 3e7;
  EXPECT_EQ(tfhnode_(&id), old);
  Ok([&] { tfupdatenode_(&p, &t, &xtot, &xu, &id); });
  EXPECT_EQ(GetThhNode(0)->h, At(tfhpti_, p, t, 1));
  EXPECT_EQ(tfhnode_(&id), At(tfhpti_, p, t, 1));
}

TEST_F(ThNodes, UserDefinedFluidsNeverFillTheCache) {
  Ok([] { RegisterThFluidUserDefined_(1); });
  double p = 2e6, t = 60, xtot = 0, xu = 0, id = -1;
  // Registration succeeds with the same role 3 that fills the cache for the oil, yet rho_ok stays
  // 0 and last_p stays -1, so nothing marks a stored value as usable.
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 3, &id), 0);
  EXPECT_EQ(GetThhNode(0)->rho_ok, 0);
  EXPECT_EQ(GetThhNode(0)->last_p, -1);
}

TEST_F(ThNodes, IntegratedNodesTakeTheirStatesAndTheFirstCallOfAContinuation) {
  Ok([] { DefineOil(1, 20, 2); });
  SetAerationModel(1, 2, 2);
  double* y = system->y;
  y[0] = 1e5;   // pressure
  y[1] = 50;    // temperature
  y[2] = 1e-4;  // total gas mass fraction
  double xu = 0, id = -1;
  EXPECT_EQ(Register(&y[0], &y[1], &y[2], &xu, 1, 0, &id, 2), 0);
  // Sets up the first call of a run whose type combines the bits 8 and 1. In that state the update
  // must take the initial values from the variables it is given, so 4e6 and 70 replace the 1e5 and
  // 50 seen at registration.
  KorGuard([] { SetRunType(8 | 1); });
  system->firstCall = 1;
  double p = 4e6, t = 70;
  Ok([&] { tfupdatenode_(&p, &t, &y[2], &xu, &id); });
  EXPECT_EQ(tfnodepinit(GetThhNode(0)), 4e6);
  EXPECT_EQ(tfnodetinit(GetThhNode(0)), 70);
  EXPECT_EQ(tfnodep(GetThhNode(0)), 4e6);
  EXPECT_EQ(tfnodextot_(&id), 1e-4);
}

TEST_F(ThNodes, BindingCreatesAPassiveNodeAtTheFirstCall) {
  Ok([] { DefineOil(1); });
  double p = 2e6, t = 60, none = -1, id = -1;
  int fi = 1;
  system->firstCall = 1;
  // With -1 as the incoming number and firstCall set, a node is created and its number is written
  // to id.
  Ok([&] { tfbindnode_(&p, &t, &fi, &none, &id); });
  EXPECT_EQ(id, 0);
  ThhNode* node = GetThhNode(0);
  EXPECT_EQ(node->role, 2);
  EXPECT_EQ(node->instance, -1);
  EXPECT_EQ(node->xtot, &node->xtot_own);
  system->firstCall = 0;
  double p2 = 3e6, t2 = 65;
  // After the first call the same -1 no longer asks for a new node: node 0 is bound to the new
  // variables, and its density follows them.
  Ok([&] { tfbindnode_(&p2, &t2, &fi, &none, &id); });
  EXPECT_EQ(GetThhNode(0)->p, &p2);
  EXPECT_EQ(tfrhonode_(&id), At(tfrhopti_, p2, t2, 1));
  double p3 = 4e6, out = -5;
  // A valid incoming number is reused and copied to the output, replacing the -5.
  Ok([&] { tfbindnode_(&p3, &t2, &fi, &id, &out); });
  EXPECT_EQ(out, id);
  EXPECT_EQ(tfnodep(GetThhNode(0)), 4e6);
}

TEST_F(ThNodes, BindingAllVariablesFollowsTheAerationModel) {
  Ok([] { DefineOil(1, 20, 2); });
  // With model 3 both gas fractions are bound to the caller, so the node reads back 2e-4 and 1e-4
  // after the rebinding instead of the values given at registration.
  SetAerationModel(1, 3, 2);
  double p = 2e6, t = 60, xtot = 1e-4, xu = 5e-5, id = -1;
  EXPECT_EQ(Register(&p, &t, &xtot, &xu, 1, 2, &id, 3, 2), 0);
  double p2 = 3e6, t2 = 61, x2 = 2e-4, xu2 = 1e-4, dp = 0, dt = 0, dx = 0, dxu = 0;
  Ok([&] { tfbindnodeall_(&id, &p2, &t2, &x2, &xu2, &dp, &dt, &dx, &dxu); });
  ThhNode* node = GetThhNode(0);
  EXPECT_EQ(tfnodextot(node), 2e-4);
  EXPECT_EQ(tfnodexu(node), 1e-4);
  tfnodesetdpdt(node, 1.5);
  tfnodesetdtdt(node, 2.5);
  tfnodesetdxtotdt(node, 3.5);
  tfnodesetdxudt(node, 4.5);
  // The four derivatives start at 0 and are written through the bound addresses: 1.5 + 2.5 + 3.5 +
  // 4.5 = 12. Halves are exact in binary, so no tolerance is needed.
  EXPECT_EQ(dp + dt + dx + dxu, 12);
  EXPECT_EQ(tfnodeptr_(&id), node);
  EXPECT_EQ(tfnodefluid(node), node->fluid);
  void* slot = nullptr;
  EXPECT_EQ(tfptrset(&slot, node), &slot);
  EXPECT_EQ(tfptrget(&slot), node);
}

}  // namespace
