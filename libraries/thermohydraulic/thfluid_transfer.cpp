// The fluid transfer file between a master run and its slaves: the master writes every
// fluid that can travel as numbers and texts, a slave recreates the records before it
// defines fluids of its own and rebuilds laws and splines. A file is outside input: besides its
// bounds the reader refuses time constants that the evaluation would divide by.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "th_internal.h"

namespace {

// The reader applies this limit to the block count and to each index, so the writer looks at no
// slot beyond it.
constexpr int kMaxTransferredFluids = 100;
// Set after the file is closed; from then on further write requests return at once.
int thh_transfer_written = 0;
// Name of the file being read, for the messages of the number readers.
std::string readingName = "the thermal-hydraulic fluid transfer file";

// Lets OpenFile close the file on each normal way out of a function; unique_ptr does not call it
// for a null file.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// A null extension adds nothing, while an empty one still adds its dot: base "a" gives "a.thhdp"
// for null, "a.thhdp." for empty and "a.thhdp.3" for "3".
std::string TransferFileName(const char* base, const char* extension) {
  std::string name = std::string(base ? base : "") + ".thhdp";
  if (extension) name += std::string(".") + extension;
  return name;
}

// Every function slot of the record counts as a user-defined function.
bool HasFunctionSlot(const th_fluid* f) {
  const bool userLaws = f->user_rho || f->user_slot2 || f->user_slot3 || f->user_mu || f->user_cp ||
                        f->user_lam || f->user_bulk || f->user_alpha || f->user_h || f->user_s ||
                        f->user_init || f->user_exit;
  const bool nodeLaws = f->node_rho || f->node_mu || f->node_cp || f->node_lam || f->node_bulk ||
                        f->node_alpha || f->node_h || f->node_s || f->node_bulk_ad ||
                        f->node_gamma || f->node_void || f->node_release || f->node_release_dp ||
                        f->node_vap || f->node_vap_dp || f->node_aer_rate || f->node_destroy ||
                        f->node_xueq || f->node_isos_temp || f->node_bind_hook;
  // Spare slots count as well, because a function address means nothing in another process.
  bool spare = f->spare_fn_1 != nullptr;
  for (ThSpareSlot slot : f->spare_fn_2) spare = spare || slot;
  for (ThSpareSlot slot : f->spare_fn_3) spare = spare || slot;
  for (ThSpareSlot slot : f->spare_fn_4) spare = spare || slot;
  return userLaws || nodeLaws || spare;
}

void NoticeNotTransferred(int fi) {
  KorFprintf(stderr, "The Thermal-Hydraulic fluid %d uses user-defined functions.\n", fi);
  KorFprintf(stderr, "This property CANNOT be transferred to a slave automatically.\n");
  KorFprintf(stderr, "If you want to use these fluid properties, copy/paste it from\n");
  KorFprintf(stderr, "the master to the slave.\n");
}

// Fifteen significant digits are written, so the slave works with the value rounded to that
// precision.
void WriteReal(FILE* file, double value) { std::fprintf(file, "%25.14e\n", value); }
void WriteInt(FILE* file, int value) { std::fprintf(file, "%d\n", value); }
void WriteText(FILE* file, const char* text) {
  // One line per text: line ends inside it would shift every later line.
  std::string line = text ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(file, "%s\n", line.c_str());
}

// Apart from the index the values carry no labels, so their order is the format. A field added,
// moved or removed here needs the same change in ReadThhFluidRecord. Law and spline handles are
// left out because the slave creates its own.
void WriteFluidBlock(FILE* file, const th_fluid* f, int fi) {
  // The reader passes over this line with skipcomments and takes the index from the next one.
  std::fprintf(file, "# THH fluid index %d.\n", fi);
  WriteInt(file, fi);
  WriteText(file, f->title);
  for (double value :
       {f->amb_temp, f->xg0, f->gas_poly_n, f->gas_poly_inv_n, f->mu_gas, f->psat, f->pvaph,
        f->pvapl, f->mu_vap, f->vap_molar_mass, f->rho_gas0, f->rho_vap0, f->rho_liq0, f->degree})
    WriteReal(file, value);
  WriteInt(file, f->is_userd);
  WriteInt(file, f->cav_mode);
  WriteInt(file, f->thh_mode);
  WriteInt(file, f->inittemp);
  for (double value :
       {f->cp_gas, f->cp_vap, f->lam_gas, f->lam_vap, f->xu0, f->tau_aer, f->tau_diss})
    WriteReal(file, value);
  WriteInt(file, f->aer_model);
  for (double value :
       {f->p0, f->t0, f->cp_p_ref, f->cp_t_ref, f->h_p_ref, f->h_t_ref, f->h_ref, f->s_ref,
        f->h_offset, f->s_offset, f->visc_walther_a, f->visc_walther_b, f->visc_walther_c})
    WriteReal(file, value);
  WriteInt(file, f->psat_law);
  WriteReal(file, f->solubility);
  WriteInt(file, f->aer_dyn_mode);
  for (double value :
       {f->v_ref, f->visc_ref, f->cp_ref, f->lam_ref, f->p_min, f->p_max, f->t_min, f->t_max})
    WriteReal(file, value);
  // Every element is written without a count, so both sides must agree on the array sizes.
  for (double value : f->v_coef) WriteReal(file, value);
  for (double value : f->h_coef) WriteReal(file, value);
  for (double value : f->visc_coef) WriteReal(file, value);
  for (double value : f->cp_coef) WriteReal(file, value);
  for (double value : f->lam_coef) WriteReal(file, value);
  WriteInt(file, f->bdftype);
  for (double value : {f->tait_rho, f->tait_alpha, f->tait_c, f->tait_b0, f->tait_b1, f->tait_b2,
                       f->tait_b3, f->cp_c0, f->cp_c1, f->cp_c2})
    WriteReal(file, value);
  WriteInt(file, f->cp_law_kind);
  WriteInt(file, f->visc_kind);
  WriteInt(file, f->visc_mode);
  WriteInt(file, f->lam_mode);
  // Texts are written only for the modes that use them. Each mode is already in the file by now,
  // which is how the reader knows whether a text line follows.
  if (f->visc_mode == 2) WriteText(file, f->visc_str);
  if (f->lam_mode == 2) WriteText(file, f->lam_str);
  if (f->cav_mode == 3) {
    WriteText(file, f->pvaph2T_str);
    WriteText(file, f->pvapl2T_str);
  }
  if (f->aer_dyn_mode == 2) {
    WriteText(file, f->dynaera_str);
    WriteText(file, f->dyndiss_str);
  }
}

// --- Reading ------------------------------------------------------------------------------

double ReadReal(FILE* file) {
  // Infinite bounds put no limit on the magnitude; the integer fields get real ranges.
  return readboundedreal(file, -HUGE_VAL, HUGE_VAL, readingName.c_str());
}

int ReadInt(FILE* file, int minimum, int maximum) {
  return readboundedint(file, minimum, maximum, readingName.c_str());
}

// The order of the list is the order in the file.
void ReadReals(FILE* file, std::initializer_list<double*> fields) {
  for (double* field : fields) *field = ReadReal(file);
}

// Takes the number of values to read from the array's own size.
template <size_t N>
void ReadReals(FILE* file, double (&fields)[N]) {
  for (double& field : fields) field = ReadReal(file);
}

// Callers carry on without a further test, so KorExit must not return here, nor in BlockFailure.
[[noreturn]] void InvalidData() {
  KorFprintf(stderr, "Invalid data in file %s.\n", readingName.c_str());
  KorExit(1);
}

// The message is used as a format and must hold exactly one %d, for the fluid index.
[[noreturn]] void BlockFailure(const char* message, int fi) {
  KorFprintf(stderr, message, fi);
  KorFprintf(stderr, "Terminating the program.\n");
  KorExit(1);
}

// A text line of a law (a file name or an expression); null when it is missing.
char* ReadLawText(FILE* file) {
  // An empty line counts as missing; its buffer is freed here because the caller only sees null.
  char* text = GetFileNameFromText(file, nullptr);
  if (text && text[0]) return text;
  std::free(text);
  return nullptr;
}

// The built-in release and dissolution rates of gas transport divide by the time constants.
void CheckTimeConstants(const th_fluid* f) {
  // With aer_model 1 there is no gas transport, and with aer_dyn_mode 2 the rates come from the
  // law texts, so a zero is accepted in both cases. With aer_model 2 and aer_dyn_mode 1, a tau_aer
  // of 0 ends the run.
  if (f->aer_model != 1 && f->aer_dyn_mode != 2 && (f->tau_aer == 0 || f->tau_diss == 0))
    InvalidData();
}

}  // namespace

void WriteThhFluidTransferFile() {
  if (thh_transfer_written) return;
  // Has to precede GetGlobalThhProps below, which looks the index up itself and would make this
  // test pass. A known index without a root or table is no error: the file then holds a count of
  // 0.
  if (!ThRegistryIndexKnown()) {
    KorFprintf(stderr, "no THH fluid defined\n");
    KorExit(1);
  }
  const char* extension = nullptr;
  if (isbatchrun()) {
    extension = GetBatchExtension();
    if (!extension) {
      KorFprintf(stderr, "batch run has invalid extension!\n");
      KorExit(1);
    }
  }
  const std::string name = TransferFileName(GetFullCircuitName(), extension);
  OpenFile file(std::fopen(name.c_str(), "w"));
  if (!file) {
    KorFprintf(stderr, "Unable to open file %s for writing.\n", name.c_str());
    KorExit(1);
  }
  ThhProps* root = GetGlobalThhProps();
  const int count = root && root->th_fluids ? root->number_of_th_fluids : 0;
  int transferred = 0;
  const int slots = std::min(count, kMaxTransferredFluids);
  // The count stands ahead of the blocks, so the records are gone through twice. The test here and
  // the one in the second loop must pick the same records, or the reader would expect a wrong
  // number of blocks.
  for (int i = 0; i < slots; ++i) {
    const th_fluid* f = &root->th_fluids[i];
    if (f->inuse != 1) continue;
    if (f->is_userd != 0 || HasFunctionSlot(f)) {
      if (f->is_userd > 0) NoticeNotTransferred(i + 1);
    } else {
      ++transferred;
    }
  }
  std::fprintf(file.get(), "# Number of THH general properties.\n%d\n", transferred);
  for (int i = 0; i < slots; ++i) {
    const th_fluid* f = &root->th_fluids[i];
    if (f->inuse == 1 && f->is_userd == 0 && !HasFunctionSlot(f))
      WriteFluidBlock(file.get(), f, i + 1);
  }
  // Closing flushes the buffered text, so the flag is set only once the file has been handed over.
  file.reset();
  thh_transfer_written = 1;
}

// Must run while the slave's table is still empty, because an index in the file could otherwise
// meet one the slave already uses. Afterwards the root exists even if no fluid was read.
void ReadThhFluidTransferFile(const char* base_name, int batch, const char* extension) {
  InitGlobalThhPropsIfNecessary();
  if (GetGlobalThhProps()->number_of_th_fluids > 0) {
    KorFprintf(stderr, "Slave is trying to install THH fluid properties too late.\n");
    KorFprintf(stdout, "Slave is trying to install THH fluid properties too late.\n");
    KorExit(1);
  }
  // In a batch run a null extension is treated as empty, which still adds the dot; outside one the
  // extension is ignored.
  const std::string name =
      TransferFileName(base_name, batch ? (extension ? extension : "") : nullptr);
  // A missing file is a normal case and leaves the slave without fluids, whereas one that exists
  // but cannot be opened ends the run.
  if (StatPath(name.c_str(), nullptr) != 0) {
    KorFprintf(stdout, "File %s does not exist.\n", name.c_str());
    KorFprintf(stdout, "Assuming there are no THH fluid properties.\n");
    return;
  }
  OpenFile file(std::fopen(name.c_str(), "r"));
  if (!file) {
    KorFprintf(stderr, "Unable to open file %s for reading.\n", name.c_str());
    KorExit(1);
  }
  // Looks one character ahead to give an empty file its own message, then puts the character back
  // for the parser.
  const int first = std::fgetc(file.get());
  if (first == EOF) {
    KorFprintf(stderr, "\nFile %s is empty.\n", name.c_str());
    KorExit(1);
  }
  std::ungetc(first, file.get());
  // Restores the former name on leaving the function, so later messages do not mention this file.
  // It must be constructed before readingName is changed, since it saves the value it finds.
  struct NameScope {
    std::string saved = readingName;
    ~NameScope() { readingName = saved; }
  } scope;
  readingName = name;
  skipcomments(file.get());
  const int blocks = ReadInt(file.get(), 0, kMaxTransferredFluids);
  for (int b = 0; b < blocks; ++b) {
    skipcomments(file.get());
    // An index that occurs twice in the file ends the run in CreateThFluidProp, as its record is
    // then already in use.
    const int fi = ReadInt(file.get(), 1, kMaxTransferredFluids);
    ReadThhFluidRecord(file.get(), fi);
  }
}

// Starts at the title line; the caller has already read the index. The plain values come first,
// then the laws chosen by the modes among them, and last the splines, which are computed from the
// finished record.
void ReadThhFluidRecord(FILE* file, int fi) {
  CreateThFluidProp(fi);
  // Fetched after the creation, which may have moved the table; the pointer is then used to the
  // end of the function.
  th_fluid* f = GetThFluid(&fi);
  // The title is copied into the record, so the buffer can be freed at once.
  char* title = GetFileNameFromText(file, nullptr);
  SetThFluidTitle(f, title);
  std::free(title);
  ReadReals(file, {&f->amb_temp, &f->xg0, &f->gas_poly_n, &f->gas_poly_inv_n, &f->mu_gas, &f->psat,
                   &f->pvaph, &f->pvapl, &f->mu_vap, &f->vap_molar_mass, &f->rho_gas0, &f->rho_vap0,
                   &f->rho_liq0, &f->degree});
  // The writer sends only records with 0 here; the reader accepts the wider range.
  f->is_userd = ReadInt(file, 0, 3);
  f->cav_mode = ReadInt(file, 0, 3);
  f->thh_mode = ReadInt(file, 0, 5);
  f->inittemp = ReadInt(file, 0, 2);
  ReadReals(file,
            {&f->cp_gas, &f->cp_vap, &f->lam_gas, &f->lam_vap, &f->xu0, &f->tau_aer, &f->tau_diss});
  f->aer_model = ReadInt(file, 0, 3);
  ReadReals(file, {&f->p0, &f->t0, &f->cp_p_ref, &f->cp_t_ref, &f->h_p_ref, &f->h_t_ref, &f->h_ref,
                   &f->s_ref, &f->h_offset, &f->s_offset, &f->visc_walther_a, &f->visc_walther_b,
                   &f->visc_walther_c});
  // These two are not in the file and are set from p0 and t0.
  f->p_ref = f->p0;
  f->t_ref = f->t0;
  f->psat_law = ReadInt(file, 1, 2);
  f->solubility = ReadReal(file);
  f->aer_dyn_mode = ReadInt(file, 1, 2);
  ReadReals(file, {&f->v_ref, &f->visc_ref, &f->cp_ref, &f->lam_ref, &f->p_min, &f->p_max,
                   &f->t_min, &f->t_max});
  ReadReals(file, f->v_coef);
  ReadReals(file, f->h_coef);
  ReadReals(file, f->visc_coef);
  ReadReals(file, f->cp_coef);
  ReadReals(file, f->lam_coef);
  f->bdftype = ReadInt(file, 0, 3);
  ReadReals(file, {&f->tait_rho, &f->tait_alpha, &f->tait_c, &f->tait_b0, &f->tait_b1, &f->tait_b2,
                   &f->tait_b3, &f->cp_c0, &f->cp_c1, &f->cp_c2});
  f->cp_law_kind = ReadInt(file, 0, 1);
  f->visc_kind = ReadInt(file, 0, 2);
  f->visc_mode = ReadInt(file, 0, 2);
  f->lam_mode = ReadInt(file, 0, 2);
  // Placed here because both modes and both time constants are known, and before any law or spline
  // is built.
  CheckTimeConstants(f);

  f->registering = 0;
  f->output_acc_1 = f->output_acc_2 = nullptr;
  f->visc_str = f->lam_str = nullptr;
  // The value -1 stands for no law, and is also what tfinitlawstring returns on failure.
  f->visc_law = f->lam_law = -1;
  if (f->visc_mode == 2) {
    char* text = ReadLawText(file);
    if (!text) BlockFailure("\nCannot read viscosity file or expression for fluid %d.\n", fi);
    SetThFluid_visc_str(f, text);
    // The units passed depend on visc_kind, so that field has to be read before the law is
    // created.
    f->visc_law = tfinitlawstring(text, ThViscosityUnits(f->visc_kind));
    if (f->visc_law == -1)
      BlockFailure("\nCannot create viscosity file/expression for fluid %d.\n", fi);
  }
  if (f->lam_mode == 2) {
    char* text = ReadLawText(file);
    if (!text) BlockFailure("\nCannot read lambda file or expression for fluid %d.\n", fi);
    SetThFluid_lam_str(f, text);
    f->lam_law = tfinitlawstring(text, ThConductivityUnits());
    if (f->lam_law == -1)
      BlockFailure("\nCannot create lambda file/expression for fluid %d.\n", fi);
  }
  // With cav_mode 0 or 1 the default pressure is passed on, not the psat read above.
  if (f->cav_mode < 2) {
    double psat = kThDefaultPsat;
    tfsetpsat(&psat, &fi);
  }
  // The two texts follow each other with the high one first, as WriteFluidBlock puts them, and
  // both are needed before the laws can be set. Status 2 means failure.
  if (f->cav_mode == 3) {
    char* high = ReadLawText(file);
    if (!high) BlockFailure("\nCannot read pvaph2T file or expression for fluid %d.\n", fi);
    SetThFluid_pvaph2T_str(f, high);
    char* low = ReadLawText(file);
    if (!low) BlockFailure("\nCannot read pvapl2T file or expression for fluid %d.\n", fi);
    SetThFluid_pvapl2T_str(f, low);
    if (thh_set_pvap_laws_(high, low, &fi) == 2)
      BlockFailure("\nCannot create pvaph / pvaph laws for fluid %d.\n", fi);
  }
  f->dynaera_str = f->dyndiss_str = nullptr;
  f->dynaera_law = f->dyndiss_law = -1;
  // The aeration text comes before the dissolution text; a missing one ends the run.
  if (f->aer_dyn_mode == 2) {
    char* aeration = ReadLawText(file);
    if (!aeration)
      BlockFailure("\nCannot read dynamic of xu (aeration) file or expression for fluid %d.\n", fi);
    SetThFluid_dynaera_str(f, aeration);
    char* dissolution = ReadLawText(file);
    if (!dissolution)
      BlockFailure("\nCannot read dynamic of xu (dissolution) file or expression for fluid %d.\n",
                   fi);
    SetThFluid_dyndiss_str(f, dissolution);
    int mode = f->aer_dyn_mode;
    if (tfsetdynaeradiss_(&mode, aeration, dissolution, &fi) == 2)
      BlockFailure("\nCannot create aeration/dissolution dynamics laws for fluid %d.\n", fi);
  }
  // Stays behind the laws and vapour pressures, since the table is evaluated from them. For
  // aer_model 2 and 3 no spline is made: the handle remains -1 and the status is 0.
  if (tfcreate_gamma_spline_(&fi) == 2)
    BlockFailure("\nCannot create gamma spline for fluid %d.\n", fi);
  // Fails with status 2 when the pressure axis from pvaph + 1 to p_max - 1 does not rise: with
  // both pressures at 5000 it would run from 5001 down to 4999.
  if (tfcreate_isentropic_temp_spline(&fi) == 2)
    BlockFailure("\nCannot create isentropic temperature spline for fluid %d.\n", fi);
}
