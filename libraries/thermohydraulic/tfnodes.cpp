// Thermal-hydraulic nodes: the node array of a system, registration and binding of the
// caller's variables, temporary nodes, the property cache, the temperature laws of the
// thermal modes and the per-node accessors.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "th_internal.h"

namespace {

// Keeps a growing array of nodes, each tying a caller's pressure, temperature and gas fraction
// addresses to a fluid record, and hands out the array position as the node number. Registration
// binds the addresses, checks the gas fractions and applies the temperature law; update and bind
// calls then renew the addresses and refresh the cached properties. Growing the array moves it, so
// a node pointer does not outlive the next creation, whereas a number does. The index below stays
// -1 until the property slot is first asked for.
int globalThhNodesIdx = -1;

// Returns the address of the root pointer rather than the root, so that the same call serves to
// read it and to fill it. An index below 1 counts as not obtained yet.
void** NodesSlot() {
  if (globalThhNodesIdx < 1) globalThhNodesIdx = KorGetPropertyIndex("THH_Nodes");
  return KorGetPropertySlot(globalThhNodesIdx);
}

// These values lie outside any physical state (negative absolute pressure, -1000 degC, negative
// fractions), so the next refresh finds a difference and recomputes.
void ResetCacheKey(ThhNode* node) {
  node->last_p = -1;
  node->last_t = -1000;
  node->last_xtot = -1;
  node->last_xu = -1;
}

void ClearCacheFlags(ThhNode* node) {
  node->rho_ok = node->rho_liq_ok = node->rho_gas_ok = node->rho_vap_ok = 0;
  node->h_ok = node->mu_ok = node->nu_ok = node->release_ok = 0;
}

bool IntegratedRole(const ThhNode* node) { return node->role == 0 || node->role == 3; }

// The temperature law of the node is applied at registration: at once for algebraic
// nodes, for nodes integrated by their owner only in runs that initialise.
bool AppliesStartLaws(const ThhNode* node) {
  return node->role == 1 || (IntegratedRole(node) && initnec());
}

// Both bounds are accepted: 0 is no gas, and 1 is the 1e+6 mg/kg quoted in the messages.
bool GasFractionOutOfRange(double x) { return x < 0 || x > 1; }

// The law of thermal mode 4: the temperature rises with the pressure above p_h (Pa).
double CompressionLaw(const th_fluid* fluid, double p, double tBase) {
  // With dp = 1e7 Pa the rise is 1.41 - 0.0198 = 1.3902 degC, so a base of 40 gives 41.3902. The
  // parabola peaks near dp = 3.56e8 Pa, and below p_h_ref the result is colder than the base.
  const double dp = p - fluid->h_p_ref;
  return tBase + 1.41e-7 * dp - 1.98e-16 * dp * dp;
}

}  // namespace

ThhNodes* GetGlobalThhNodes() { return static_cast<ThhNodes*>(*NodesSlot()); }

void InitGlobalThhNodesIfNecessary() {
  void** slot = NodesSlot();
  if (*slot) return;
  *slot = KorCalloc(1, sizeof(ThhNodes), "InitGlobalThhNodesIfNecessary");
  // Reached only when the slot was empty, so the release is installed once for each root created.
  KorInstallFreeAtEnd(FreeGlobalThhNodes, slot);
}

ThhNode* ThNodeOfNumber(double id) {
  // Node numbers come from the real stores of submodels; anything that is not a number of
  // an existing node is refused here, never truncated into an address.
  const char* failed = nullptr;
  // The index is tested first because GetGlobalThhNodes would itself ask for it; a mere lookup
  // leaves it at -1.
  ThhNodes* root = globalThhNodesIdx == -1 ? nullptr : GetGlobalThhNodes();
  // The negated form also refuses NaN, which fails both comparisons, and it comes before the
  // casts, which are undefined outside the int range. Each later test relies on the earlier ones
  // having passed.
  if (!(id > INT_MIN && id < INT_MAX))
    failed = "id is a node number";
  else if (static_cast<int>(id) == -1)
    failed = "id != -1";
  else if (static_cast<int>(id) < 0)
    failed = "id >= 0";
  else if (globalThhNodesIdx == -1)
    failed = "globalThhNodesIdx != -1";
  else if (!root)
    failed = "GetGlobalThhNodes() != NULL";
  else if (!root->thh_nodes)
    failed = "GetGlobalThhNodes()->thh_nodes != NULL";
  else if (root->number_of_thh_nodes <= static_cast<int>(id))
    failed = "GetGlobalThhNodes()->number_of_thh_nodes > id";
  if (failed) {
    KorFprintf(stderr, "\nInvalid thermal-hydraulic node number %g (%s).\n", id, failed);
    KorFprintf(stderr, "Terminating the program.\n");
    KorExit(1);
  }
  // Relies on KorExit not returning, since root can be null after a failed test.
  return &root->thh_nodes[static_cast<int>(id)];
}

ThhNode* GetThhNode(int id) { return ThNodeOfNumber(id); }

void FreeGlobalThhNodes(int, void* slot) {
  auto** rootSlot = static_cast<void**>(slot);
  ThRequire(rootSlot && *rootSlot, "global_thh_nodes_ptr != NULL");
  auto* root = static_cast<ThhNodes*>(*rootSlot);
  for (int i = 0; i < root->number_of_thh_nodes; ++i) {
    ThhNode* node = &root->thh_nodes[i];
    // The fluid is looked up again: its table may already be gone.
    th_fluid* fluid = node->user_data ? ThFindFluid(node->fi) : nullptr;
    // Only nodes carrying user_data are handed to the hook, and this must happen before the array
    // is freed.
    if (fluid && fluid->node_destroy) fluid->node_destroy(node);
  }
  std::free(root->thh_nodes);
  std::free(root);
  *rootSlot = nullptr;
}

void tfupdatenodefluids() {
  if (globalThhNodesIdx == -1) return;
  InitGlobalThhNodesIfNecessary();
  ThhNodes* root = GetGlobalThhNodes();
  // Nodes hold direct pointers into the fluid table, so this has to run after the table has moved.
  // The index fi survives the move and serves to find the record again.
  for (int i = 0; i < root->number_of_thh_nodes; ++i)
    root->thh_nodes[i].fluid = ThFindFluid(root->thh_nodes[i].fi);
}

// Grows the array by exactly one element, which invalidates every ThhNode pointer obtained before.
void tfcreatethhnode(ThhNode** node, int* id) {
  InitGlobalThhNodesIfNecessary();
  ThhNodes* root = GetGlobalThhNodes();
  const int n = root->number_of_thh_nodes;
  // A separate block is allocated because the loop below needs the old addresses to recognise
  // pointers that refer to the node itself.
  auto* nodes = static_cast<ThhNode*>(
      KorMalloc(static_cast<size_t>(n + 1) * sizeof(ThhNode), "tfcreatethhnode"));
  for (int i = 0; i < n; ++i) {
    const ThhNode& old = root->thh_nodes[i];
    nodes[i] = old;
    // Gas fractions a node owns follow it to its new place.
    if (old.xtot == &old.xtot_own) nodes[i].xtot = &nodes[i].xtot_own;
    if (old.xu == &old.xu_own) nodes[i].xu = &nodes[i].xu_own;
  }
  std::free(root->thh_nodes);
  root->thh_nodes = nodes;
  root->number_of_thh_nodes = n + 1;
  ThhNode* created = &nodes[n];
  // Zeroing leaves the derivative addresses null, which the tfnodesetd... functions take as
  // nothing to write to.
  std::memset(created, 0, sizeof(ThhNode));
  created->is_new = 1;
  created->ind_isos_temp = -1;
  created->xu_init_mode = -1;
  ResetCacheKey(created);
  *node = created;
  *id = n;
}

void tfregisternode2(double* p, double* t, double* xtot, double* xu, int* fi, int role, double* id,
                     int* aeropt, int* xu_init_mode, int* err, const char* name, int instance) {
  // An earlier error makes further registrations do nothing, so one err variable can pass through
  // a series of them. Below, err is only ever raised.
  if (*err == 2) return;
  InitGlobalThhNodesIfNecessary();
  ThhNode* node = nullptr;
  int number = 0;
  tfcreatethhnode(&node, &number);
  *id = number;
  // The index is checked through the caller's variable before it is copied, so the node stores the
  // checked value.
  CheckThFluidIndex(fi);
  node->fi = *fi;
  node->fluid = GetThFluid(fi);
  // The start values are copied, because *t may be overwritten by the temperature law further down
  // while t_init must keep what the caller gave.
  node->p_init = *p;
  node->t_init = *t;
  node->p = p;
  node->t = t;
  node->is_new = 0;
  node->role = role;
  const bool named = name && name[0];
  if (named) {
    std::strncpy(node->submodel, name, kThNodeNameSize - 1);
    node->submodel[kThNodeNameSize - 1] = '\0';
  }
  node->instance = instance;
  th_fluid* fluid = node->fluid;

  // -1 skips the comparison. A caller built for gas transport (2 or 3) may run with a fluid of
  // constant content (1): 3 against 1 passes, while 1 against 2 stops the run.
  if (*aeropt != -1 && *aeropt != fluid->aer_model && !(*aeropt >= 2 && fluid->aer_model == 1)) {
    if (named)
      KorFprintf(stderr,
                 "Your fluid properties settings were not properly propagated to submodel %s "
                 "instance %d.\n Please recompile your system.\n",
                 name, instance);
    else
      KorFprintf(stderr,
                 "Your fluid properties settings were not properly propagated.\nPlease "
                 "recompile your system.\n");
    KorExit(1);
  }

  // The caller's fractions: the node refers to them with gas transport.
  auto refuse = [err](const char* message) {
    KorFprintf(stderr, "%s", message);
    *err = 2;
  };
  if ((fluid->aer_model == 2 || fluid->aer_model == 3) && GasFractionOutOfRange(*xtot))
    return refuse("\nTotal gas mass fraction must be in range [0; 1e+6] mg/kg.\n");
  switch (fluid->aer_model) {
    case 1:
      // With constant gas content the node owns both fractions. The total must be bound before
      // tfxueq, which multiplies by it.
      node->xtot_own = fluid->xu0;
      node->xtot = &node->xtot_own;
      node->xu_own = tfxueq(node);
      node->xu = &node->xu_own;
      break;
    case 2:
      node->xtot = xtot;
      // The undissolved part is not a variable of the caller in this model; it is held in the node
      // and follows the equilibrium value.
      node->xu_own = tfxueq(node);
      node->xu = &node->xu_own;
      if (IntegratedRole(node)) SetStateErrorTestMode(xtot, 1);
      break;
    case 3:
      node->xtot = xtot;
      // Mode 1 starts the dynamics from equilibrium, but only in a run that initialises; otherwise
      // the caller's value is kept.
      if (initnec() && *xu_init_mode == 1) *xu = tfxueq(node);
      if (*xu_init_mode == 2) {
        if (GasFractionOutOfRange(*xu))
          return refuse(
              "\nInitial undissolved gas mass fraction must be in range [0; 1e+6] mg/kg.\n");
        // The undissolved gas is a part of the total, so 5e-5 out of 4e-5 is refused while equal
        // values pass.
        if (*xu > *xtot)
          return refuse(
              "\nInitial undissolved gas mass fraction cannot be greater than total gas mass "
              "fraction.\n");
      }
      node->xu = xu;
      node->xu_init_mode = *xu_init_mode;
      if (IntegratedRole(node)) {
        SetStateErrorTestMode(xtot, 1);
        SetStateErrorTestMode(xu, 1);
      }
      break;
    default:
      KorFprintf(stderr,
                 "tfregisternode2 has been called with an invalid value of aeropt\nthis should "
                 "not happen.");
      KorFprintf(stderr, "\nFatal error in submodel %s instance %d.\n", node->submodel, instance);
      KorFprintf(stderr, "Terminating the program.\n");
      KorExit(1);
  }

  if ((*aeropt == 2 || *aeropt == 3) && tfgascontent(node) > 0.1) {
    KorFprintf(stderr, "\nInitial total gas mass fraction is very high.\n");
    // Raises err to a warning without hiding a more serious value.
    if (*err < 1) *err = 1;
  }
  if (AppliesStartLaws(node)) {
    // Done before tfinittempnode, whose mode 2 asks tfisentropictemp for the temperature of this
    // same node.
    const int status = tfcreate_isentropic_temp_node_(node);
    if (status > *err) *err = status;
  }
  const int mode = tfgetmode_(fi);
  if (mode == 1) {
    // In mode 1 the temperature is a state integrated by the owner; in modes 2 to 5 a law gives
    // it, so its state is switched off instead.
    if (IntegratedRole(node)) tfenablestate(t);
  } else if (mode >= 2 && mode <= 5) {
    // Applies to every role, even where the start law below is skipped.
    if (tfgetinittemp(fi) == 1) *t = tfgetambt(fi);
    if (IntegratedRole(node)) tfdisablestate(t);
  } else {
    *err = 2;
    // Also reached when tfgetmode_ finds no fluid and returns -1.
    return;
  }
  if (AppliesStartLaws(node)) tfinittempnode(node);
  tfrefreshnodecache(node);
}

void tfregisternode_(double* p, double* t, double* xtot, double* xu, int* fi, int* role, double* id,
                     int* aeropt, int* xu_init_mode, int* err) {
  // The empty name leaves submodel blank, so reports on this node name the fluid instead.
  tfregisternode2(p, t, xtot, xu, fi, *role, id, aeropt, xu_init_mode, err, "", 0);
}

double tfupdatenode_(double* p, double* t, double* xtot, double* xu, double* id) {
  ThhNode* node = ThNodeOfNumber(*id);
  // A run that does not initialise skipped the start law at registration for integrated nodes.
  // Their reference point is therefore taken here, from the values present at the first call.
  if (IsFirstCall() && !initnec() && IntegratedRole(node)) {
    node->p_init = *p;
    node->t_init = *t;
    tfcreate_isentropic_temp_node_(node);
  }
  node->p = p;
  node->t = t;
  node->fluid = GetThFluid(&node->fi);
  th_fluid* fluid = node->fluid;
  if (fluid->aer_model == 2 || fluid->aer_model == 3) node->xtot = xtot;
  if (fluid->aer_model == 3) {
    // An algebraic node has no integrated undissolved fraction, so it is rebuilt here from
    // equilibrium when its init mode is 1.
    if (node->role == 1) {
      if (node->xu_init_mode == 1) *xu = tfxueq(node);
      // The vapour pressure must match *t before pvaph is compared with *p.
      if (fluid->cav_mode == 3) tfupdatepvap(t, &node->fi);
      // Below pvaph part of the still dissolved gas is added: with xtot 1e-4, xu 4e-5 and a
      // fraction of 0.5, xu becomes 7e-5.
      if (*xtot > *xu && fluid->pvaph > *p) *xu += tfvapfrac(node) * (*xtot - *xu);
    }
    node->xu = xu;
  }
  // The law may change *t, so it precedes the refresh, which compares and stores the temperature.
  tfinittempnode(node);
  tfrefreshnodecache(node);
  if (fluid->is_userd == 0 && fluid->aer_model == 3 && node->role == 1 && node->xu_init_mode == 1)
    *node->xu = tfxueq(node);
  if (fluid->aer_model != 3) node->xu_own = tfxueq(node);
  return *id;
}

void tfbindnode_(double* p, double* t, int* fi, double* id_in, double* id_out) {
  ThhNode* node = nullptr;
  // -1 means that no upstream node is supplied. Otherwise the existing node is shared: its
  // pressure address is renewed and its number passed on, while its temperature address stays.
  if (*id_in != -1) {
    node = ThNodeOfNumber(*id_in);
    node->p = p;
    node->fluid = GetThFluid(&node->fi);
    *id_out = *id_in;
  } else {
    if (IsFirstCall()) {
      int number = 0;
      tfcreatethhnode(&node, &number);
      *id_out = number;
      tffilltempnode(node, p, t, *fi);
    } else {
      // *id_out still has to hold the number written at the first call, so the caller must keep it
      // between calls.
      node = ThNodeOfNumber(*id_out);
      int index = *fi;
      CheckThFluidIndex(&index);
      node->p = p;
      node->t = t;
      node->fi = index;
      node->fluid = GetThFluid(&index);
    }
    if (node->role == 2) node->xu_own = tfxueq(node);
  }
  tfrefreshnodecache(node);
  if (node->fluid->node_bind_hook) node->fluid->node_bind_hook(p, t, fi, id_in, id_out);
}

// Adds a passive node without returning its number; tfreinittemp_ finds it by scanning the array.
// The addresses p and t must stay valid for as long as the node exists.
void tfregisterptnode_(double* p, double* t, int* fi) {
  if (!IsFirstCall()) return;
  InitGlobalThhNodesIfNecessary();
  ThhNode* node = nullptr;
  int number = 0;
  tfcreatethhnode(&node, &number);
  tffilltempnode(node, p, t, *fi);
}

void tfbindnodeall_(double* id, double* p, double* t, double* xtot, double* xu, double* dpdt,
                    double* dtdt, double* dxtotdt, double* dxudt) {
  ThhNode* node = ThNodeOfNumber(*id);
  node->p = p;
  node->dpdt = dpdt;
  node->t = t;
  node->dtdt = dtdt;
  node->fluid = GetThFluid(&node->fi);
  // Fractions the node owns keep their own storage: model 1 ignores both addresses, and model 2
  // ignores those of xu.
  if (node->fluid->aer_model == 2 || node->fluid->aer_model == 3) {
    node->xtot = xtot;
    node->dxtotdt = dxtotdt;
  }
  if (node->fluid->aer_model == 3) {
    node->xu = xu;
    node->dxudt = dxudt;
  }
  tfrefreshnodecache(node);
}

// Null fractions are replaced by the fluid's xu0 and by the equilibrium value, stored in the node
// itself. Such a node points into itself, so a plain copy would still refer to the original.
void tffilltempnode2(ThhNode* node, double* p, double* t, int fi, double* xtot, double* xu) {
  int index = fi;
  CheckThFluidIndex(&index);
  std::memset(node, 0, sizeof(ThhNode));
  node->fi = index;
  node->fluid = GetThFluid(&index);
  node->role = 2;
  node->ind_isos_temp = -1;
  node->xu_init_mode = -1;
  node->instance = -1;
  ResetCacheKey(node);
  node->p_init = *p;
  node->t_init = *t;
  node->p = p;
  node->t = t;
  node->xtot_own = node->fluid->xu0;
  node->xtot = xtot ? xtot : &node->xtot_own;
  if (xu) {
    node->xu = xu;
  } else {
    node->xu = &node->xu_own;
    node->xu_own = tfxueq(node);
  }
}

void tffilltempnode(ThhNode* node, double* p, double* t, int fi) {
  tffilltempnode2(node, p, t, fi, nullptr, nullptr);
}

// Recomputes the stored properties when a value they are keyed on has changed. Changed fluid
// settings are not part of the key; ResetCacheKey forces a recomputation for them.
void tfrefreshnodecache(ThhNode* node) {
  th_fluid* fluid = ThFluid(node);
  const int aer = fluid->aer_model;
  if (fluid->is_userd != 0 || aer < 1 || aer > 3) return;
  // The fractions count only where the caller supplies them: xtot from model 2 on, xu in model 3
  // alone.
  const bool changed = *node->p != node->last_p || *node->t != node->last_t ||
                       (aer >= 2 && *node->xtot != node->last_xtot) ||
                       (aer == 3 && *node->xu != node->last_xu);
  if (!changed) return;
  // All flags drop first and each rises only after its value is stored, so a function consulting
  // them during the refresh cannot take an old value for a current one.
  ClearCacheFlags(node);
  node->rho_liq = tfrholiq(node);
  node->rho_liq_ok = 1;
  node->rho_gas = tfrhogas(node);
  node->rho_gas_ok = 1;
  node->rho_vap = tfrhovap(node);
  node->rho_vap_ok = 1;
  node->release = tfrelease(node);
  node->release_ok = 1;
  node->rho = tfrho(node);
  node->rho_ok = 1;
  node->h = tfh(node);
  node->h_ok = 1;
  // Viscosities are stored for role 3 only; for other roles their flags stay 0.
  if (node->role == 3) {
    node->mu = tfmu(node);
    node->mu_ok = 1;
    node->nu = tfnu(node);
    node->nu_ok = 1;
  }
  node->last_p = *node->p;
  node->last_t = *node->t;
  node->last_xtot = *node->xtot;
  node->last_xu = *node->xu;
}

// The fluid's own node law comes first. In cavitation mode 1 all gas counts as undissolved;
// otherwise the released share applies, for example 0.25 of 8e-5 gives 2e-5.
double tfxueq(ThhNode* node) {
  th_fluid* fluid = ThFluid(node);
  if (fluid->node_xueq) return fluid->node_xueq(node);
  if (fluid->cav_mode == 1) return *node->xtot;
  if (fluid->cav_mode == 3) tfupdatepvap(node->t, &node->fi);
  return tfrelease(node) * *node->xtot;
}

double tfxueqnode_(double* id) { return tfxueq(ThNodeOfNumber(*id)); }

// Modes 1 and those above 5 leave the temperature to the owner of the node.
void tfinittempnode(ThhNode* node) {
  th_fluid* fluid = ThFluid(node);
  const int mode = fluid->thh_mode;
  if (mode < 2 || mode > 5) return;
  if (mode == 2) {
    *node->t = tfisentropictemp(node);
    return;
  }
  // The base is the ambient temperature for a global start and the node's t_init for a local one.
  // Modes 3 and 5 use it unchanged, whatever the pressure.
  const double tBase = tfgetinittemp(&node->fi) == 1 ? tfgetambt(&node->fi) : node->t_init;
  *node->t = mode == 4 ? CompressionLaw(fluid, *node->p, tBase) : tBase;
}

// Same laws as tfinittempnode, without a node; *t_out is left untouched outside modes 2 to 5.
void tfinittemppti(double* p, double* t_out, double* p_init, double* t_init, int* fi) {
  th_fluid* fluid = GetThFluid(fi);
  const int mode = fluid->thh_mode;
  if (mode < 2 || mode > 5) return;
  const bool global = tfgetinittemp(fi) == 1;
  double ambient = tfgetambt(fi);
  if (mode == 2) {
    // The global isentropic law starts from p_h_ref and the ambient temperature, the local one
    // from the given start point.
    double pRef = fluid->h_p_ref;
    *t_out = global ? tfisentropictemppti_(p, &pRef, &ambient, fi)
                    : tfisentropictemppti_(p, p_init, t_init, fi);
    return;
  }
  const double tBase = global ? ambient : *t_init;
  *t_out = mode == 4 ? CompressionLaw(fluid, *p, tBase) : tBase;
}

void tfreinitnodetemp(ThhNode* node) {
  ThRequire(node != nullptr, "node");
  // Only in modes 2 and 4 does the temperature depend on the pressure.
  ThRequire(tfgetmode_(&node->fi) == 2 || tfgetmode_(&node->fi) == 4,
            "tfgetmode_(&fi) == 2 || tfgetmode_(&fi) == 4");
  // The node pressure is in Pa, as everywhere else in the library.
  tfinittemppti(node->p, node->t, &node->p_init, &node->t_init, &node->fi);
}

int tfreinittemp_(int* fi) {
  InitGlobalThhNodesIfNecessary();
  ThhNodes* root = GetGlobalThhNodes();
  if (!IsFirstCall()) {
    const int mode = tfgetmode_(fi);
    if (mode == 2 || mode == 4)
      for (int i = 0; i < root->number_of_thh_nodes; ++i) {
        ThhNode* node = &root->thh_nodes[i];
        // Only passive nodes of this fluid are set again here, unlike tfreinitalltemps_, which
        // takes every role.
        if (node->role == 2 && node->fi == *fi && node->fluid) tfreinitnodetemp(node);
      }
  }
  // Done for all fluids and also at the first call, so the next refresh of each node recomputes
  // even at an unchanged state.
  for (int i = 0; i < root->number_of_thh_nodes; ++i) ResetCacheKey(&root->thh_nodes[i]);
  return root->number_of_thh_nodes;
}

void tfreinitalltemps_() {
  InitGlobalThhNodesIfNecessary();
  if (IsFirstCall()) return;
  ThhNodes* root = GetGlobalThhNodes();
  for (int i = 0; i < root->number_of_thh_nodes; ++i) {
    ThhNode* node = &root->thh_nodes[i];
    if (node->fluid && (node->fluid->thh_mode == 2 || node->fluid->thh_mode == 4))
      tfreinitnodetemp(node);
  }
}

namespace {
// Reports an unknown fluid but does not stop; the getters below then return fallback values (-1,
// or 20 degC), and -1 matches no temperature law.
th_fluid* QueriedFluid(int fi, const char* name) {
  th_fluid* fluid = ThFindFluid(fi);
  if (!fluid) {
    KorFprintf(stderr, "Error in %s.\n", name);
    KorFprintf(stderr, "Impossible to retrieve thermal-hydraulic fluid # %d\n", fi);
    KorFprintf(stderr, "Please check your input value.\n");
  }
  return fluid;
}
}  // namespace

int tfgetmode_(int* fi) {
  th_fluid* fluid = QueriedFluid(*fi, "tfgetmode");
  return fluid ? fluid->thh_mode : -1;
}

int tfgetinittemp(int* fi) {
  th_fluid* fluid = QueriedFluid(*fi, "tfgetinittemp");
  return fluid ? fluid->inittemp : -1;
}

double tfgetambt(int* fi) {
  th_fluid* fluid = QueriedFluid(*fi, "tfgetambt");
  return fluid ? fluid->amb_temp : 20;
}

void tfenablestate(double* state) {
  // enableState takes the flag by address, hence the local variable.
  const int on = 1;
  enableState(state, &on);
}

void tfdisablestate(double* state) {
  const int off = 0;
  enableState(state, &off);
}

// Gives the state of the last cache refresh, not the current one; -1 here and -1000 for the
// temperature mean that none has been stored since the key was reset.
double tfnodelastp_(double* id) { return ThNodeOfNumber(*id)->last_p; }
double tfnodelastt_(double* id) { return ThNodeOfNumber(*id)->last_t; }
double tfnodexu_(double* id) { return tfnodexu(ThNodeOfNumber(*id)); }
double tfnodexu(ThhNode* node) { return *node->xu; }
double tfnodextot_(double* id) { return tfnodextot(ThNodeOfNumber(*id)); }
double tfnodextot(ThhNode* node) { return *node->xtot; }
int tfnodefi_(double* id) { return ThNodeOfNumber(*id)->fi; }
int tfnodefi(ThhNode* node) { return node->fi; }
// The pointer is valid only until the next node is created; the number should be kept instead.
ThhNode* tfnodeptr_(double* id) { return ThNodeOfNumber(*id); }
double tfnodep(ThhNode* node) { return *node->p; }
double tfnodet(ThhNode* node) { return *node->t; }
th_fluid* tfnodefluid(ThhNode* node) { return node->fluid; }
const char* tfnodename(ThhNode* node) { return node->submodel; }
int tfnodeinstance(ThhNode* node) { return node->instance; }
double tfnodepinit(ThhNode* node) { return node->p_init; }
double tfnodetinit(ThhNode* node) { return node->t_init; }

void tfnodesetdpdt(ThhNode* node, double value) {
  // The address is null until tfbindnodeall_ has supplied one, and the value is then dropped.
  if (node->dpdt) *node->dpdt = value;
}
void tfnodesetdtdt(ThhNode* node, double value) {
  if (node->dtdt) *node->dtdt = value;
}
void tfnodesetdxtotdt(ThhNode* node, double value) {
  if (node->dxtotdt) *node->dxtotdt = value;
}
void tfnodesetdxudt(ThhNode* node, double value) {
  if (node->dxudt) *node->dxudt = value;
}

void* tfptrget(void** slot) { return *slot; }
void** tfptrset(void** slot, void* pointer) {
  *slot = pointer;
  return slot;
}
