// The engine submodels' function sets as the powertrain model and its Jacobian columns call
// them: pre-initialisation, initialisation, calculation, output and end functions.
//
// Conventions shared by every function below:
// - every argument is passed by address; instance is the 1-based instance number;
// - rp, ip, sp are the instance's real, integer and text parameter slices, rs, is, ps its real,
//   integer and pointer stores (sizes in the comments);
// - port variables are addresses into the model's variable array: pressures in barA, mass
//   flows in g/s (injection flows in kg/s), enthalpy flows in J/s or W, temperatures in K
//   (thermal ports in degC), densities in kg/m**3, angles in degree, speeds in rev/min; an
//   argument marked [3] points to the first of three consecutive variables (one per gas of
//   the engine mixture: air, fuel, burned gas); a function may scale a variable in place but
//   restores it before returning;
// - a derivative argument points to the state's entry of the derivative vector ([3] for the
//   three densities of a volume);
// - flag is the running discontinuity status of the evaluation (the Jacobian columns pass an
//   int holding 1) and time the evaluation time; functions that take them only read them;
// - arguments the model passes as null are named unused; a function never touches them.
// Where the model's call carries more arguments than a submodel needs (for example the
// integer store of ENGOR01 or the status of the pipes' output functions), the function
// takes them and ignores them.
#pragma once

// --- ENGDEF02, engine definition. ps: 3 slots (cylinder count, stroke and TDC delay,
// firing order), filled by the pre-initialisation and released by the end function.
void engdef02pre_(const int* instance, double* rp, const int* ip, char** sp, void** ps);
void engdef02in_(const int* instance, double* rp, const int* ip, char** sp, void** ps);
// Writes the stroke [mm] and the TDC angle delay [degree]; warns at the first evaluation when
// not every cylinder has its crankshaft, cylinder head and chamber.
void engdef02_(const int* instance, double* stroke, double* tdcDelay, double* rp, const int* ip,
               char** sp, void** ps);
void engdef02end_(const int* instance, double* rp, const int* ip, char** sp, void** ps);

// --- ENGMD02, gas mixture definition: registers the air, fuel and burned-gas mixture and the
// fuel, and writes the stoichiometric air/fuel ratio.
void engmd02pre_(const int* instance, double* rp, const int* ip, char** sp, double* afr);
// afr: passed by the model, not used by the initialisation.
void engmd02in_(const int* instance, double* rp, const int* ip, char** sp, double* afr);

// --- ENGVDEF03, valve lift definition (no variables).
void engvdef03in_(const int* instance, double* rp, const int* ip, char** sp);

// --- ENGAC01, library-wide flow accuracy (no variables).
void engac01in_(const int* instance, double* rp);

// --- ENGGLBAS21, remote global angle.
void engglbas21in_(const int* instance, double* angle);
// Returns the global velocity |crankSpeed| [rev/min] and publishes it as the engine speed.
double engglbas21out_(const int* instance, double* crankSpeed);
// torque: the indicated torque at port 1 (not used); writes dAngle only.
void engglbas21_(const int* instance, double* torque, double* angle, double* dAngle,
                 double* velocity, double* crankSpeed);

// --- ENGGLBA11, relay of the global angle and velocity (empty functions). rs: 1, is: 1.
void engglba11in_(const int* instance, double* rs, int* is);
void engglba11_(const int* instance, double* angle, double* velocity, double* rs, int* is);

// --- Boundaries (initialisation only; their variables keep their values afterwards).
// ENGCS001 pressure source: computes the densities [3] from the pressure, temperature and the
// mass fractions of rp.
void engcs001in_(const int* instance, double* rp, const int* ip, double* temperature,
                 double* pressure, double* densities);
// ENGTS001 temperature source: rp[0] the temperature [K].
void engts001in_(const int* instance, double* rp);
// ENGPL001 flow plug: the port-1 enthalpy flow, mass flow and mass fractions [3] (not read).
void engpl001in_(const int* instance, double* enthalpyFlow, double* massFlow,
                 double* massFractions);
// ENGTFPL001 injector plug: mass flow [kg/s] and enthalpy flow [W] at port 1 (not read).
void engtfpl001in_(const int* instance, double* massFlow, double* enthalpyFlow);

// --- ENGPI01 and ENGPI02, lumped pipes. rs: 25, is: 2.
// ENGPI01: inertial mass flow at port 1, gas volume at port 2.
void engpi01in_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* massFlow1, double* pressure2, double* densities2);
// Temperature of the volume [K] (at least 100 K).
double engpi01out_(const int* instance, double* pressure2, double* densities2, double* rp,
                   const int* ip, double* rs, int* is, const int* flag);
void engpi01_(const int* instance, double* enthalpyFlow1, double* massFlow1, double* dMassFlow1,
              double* massFractions1, double* temperatureBeyond1, double* pressureBeyond1,
              double* densitiesBeyond1, double* temperature2, double* pressure2, double* dPressure2,
              double* densities2, double* dDensities2, double* enthalpyFlowIn2, double* massFlowIn2,
              double* massFractionsIn2, double* gasMass, double* frictionFactor, double* reynolds,
              double* volume, double* rp, const int* ip, double* rs, int* is, const int* flag);
// ENGPI02: gas volume at port 1, inertial mass flow at port 2.
void engpi02in_(const int* instance, double* rp, const int* ip, double* rs, int* is,
                double* pressure1, double* densities1, double* massFlow2);
double engpi02out_(const int* instance, double* pressure1, double* densities1, double* rp,
                   const int* ip, double* rs, int* is, const int* flag);
void engpi02_(const int* instance, double* temperature1, double* pressure1, double* dPressure1,
              double* densities1, double* dDensities1, double* enthalpyFlowIn1, double* massFlowIn1,
              double* massFractionsIn1, double* enthalpyFlow2, double* massFlow2,
              double* dMassFlow2, double* massFractions2, double* temperatureBeyond2,
              double* pressureBeyond2, double* densitiesBeyond2, double* gasMass,
              double* frictionFactor, double* reynolds, double* volume, double* rp, const int* ip,
              double* rs, int* is, const int* flag);

// --- ENGCH07, gas volume with seven gas ports and one thermal port. rs: 3 (gas constants).
void engch07in_(const int* instance, double* rp, const int* ip, double* rs, double* pressure,
                double* densities);
// Temperature of the gas [K] (10 K below 100 K, with a panic step reduction).
double engch07out_(const int* instance, double* pressure, double* densities, double* rp,
                   const int* ip, double* rs);
// Port k (1..7): enthalpy flow entering, mass flow entering [g/s], composition of that flow [3].
void engch07_(const int* instance, double* temperature, double* pressure, double* dPressure,
              double* densities, double* dDensities, double* enthalpyFlow1, double* massFlow1,
              double* massFractions1, double* enthalpyFlow2, double* massFlow2,
              double* massFractions2, double* enthalpyFlow3, double* massFlow3,
              double* massFractions3, double* enthalpyFlow4, double* massFlow4,
              double* massFractions4, double* enthalpyFlow5, double* massFlow5,
              double* massFractions5, double* enthalpyFlow6, double* massFlow6,
              double* massFractions6, double* enthalpyFlow7, double* massFlow7,
              double* massFractions7, double* heatFlow, double* gasMass,
              double* massFractionsInVolume, double* rp, const int* ip, double* rs);

// --- ENGOR01, orifice between port 1 and port 2. rs: 4, is: 2 (not used).
void engor01in_(const int* instance, double* rp, const int* ip, double* rs, int* is);
void engor01_(const int* instance, double* enthalpyFlow1, double* massFlow1,
              double* massFractionsOut1, double* temperature1, double* pressure1,
              double* densities1, double* massFractionsOut2, double* temperature2,
              double* pressure2, double* densities2, double* massFlowParameter, double* gasVelocity,
              double* rp, const int* ip, double* rs, int* is, const int* flag);

// --- ENGTHROT01, throttle between port 2 and port 3, commanded at port 1. ps: 3 blocks,
// allocated by the initialisation and released by the end function.
void engthrot01in_(const int* instance, double* rp, const int* ip, char** sp, void** ps);
void engthrot01_(const int* instance, double* control, double* enthalpyFlow2, double* massFlow2,
                 double* massFractionsOut2, double* temperature2, double* pressure2,
                 double* densities2, double* massFractionsOut3, double* temperature3,
                 double* pressure3, double* densities3, double* massFlowParameter,
                 double* gasVelocity, double* throttleAngle, double* geometricArea, double* rp,
                 const int* ip, char** sp, void** ps);
void engthrot01end_(const int* instance, double* rp, const int* ip, char** sp, void** ps);

// --- ENGTHCV06, convective heat exchange: heatFlow1 = h A (temperature2 - temperature1), both
// temperatures in degC.
void engthcv06in_(const int* instance, double* rp);
void engthcv06_(const int* instance, double* heatFlow1, double* temperature1, double* temperature2,
                double* rp);

// --- ENGCYLH010, cam actuation of one cylinder. rs: 10, is: 10.
void engcylh010in_(const int* instance, double* rp, const int* ip, char** sp, double* rs, int* is);
// Lifts in m; the pressure, temperature and injection arguments are carried through, not read.
void engcylh010_(const int* instance, double* intakeLift, double* cylinderPressure,
                 double* cylinderTemperature, double* exhaustLift, double* exhaustCamAngle,
                 double* injectionMassFlow, double* injectionEnthalpyFlow, double* intakeCamAngle,
                 double* rp, const int* ip, char** sp, double* rs, int* is, const int* flag);

// --- ENGCYLH031, cylinder head with its intake and exhaust valves. rs: 33, is: 20.
// injectionVelocity, kineticEnergy, expectedFuelMass: head ports 25 to 27, set to 0.
void engcylh031in_(const int* instance, double* rp, const int* ip, char** sp, double* rs, int* is,
                   double* injectionVelocity, double* kineticEnergy, double* expectedFuelMass,
                   void* unused1, void* unused2);
// The 47 ports in order (the comment numbers them), then the slices, stores and flag.
void engcylh031_(
    const int* instance, double* intakeEnthalpyFlow1, double* intakeMassFlow1,
    double* massFractions1,                          // 1-3
    double* intakeGasVelocity, double* tumbleRatio,  // 4-5
    double* cylinderTemperatureIntake, double* cylinderPressureIntake,
    double* cylinderDensitiesIntake,                                                   // 6-8
    double* cylinderPressureCarried, double* cylinderTemperatureCelsius,               // 9-10
    double* exhaustBackflowMassFractions, double* exhaustGasVelocity,                  // 11-12
    double* cylinderTemperature, double* cylinderPressure, double* cylinderDensities,  // 13-15
    double* exhaustEnthalpyFlow4, double* exhaustMassFlow4, double* massFractions4,    // 16-18
    double* exhaustSideTemperature, double* exhaustSidePressure,
    double* exhaustSideDensities,                                                   // 19-21
    double* exhaustLift, double* injectionMassFlow, double* injectionEnthalpyFlow,  // 22-24
    double* injectionVelocity, double* kineticEnergy, double* expectedFuelMass,     // 25-27
    double* intakeLift, double* intakeSideEnthalpyFlow, double* intakeSideMassFlow,
    double* intakeBackflowMassFractions,  // 28-31
    double* intakeSideTemperature, double* intakeSidePressure,
    double* intakeSideDensities,  // 32-34
    double* intakeGeometricArea, double* intakeEffectiveArea, double* intakeFlowParameter,
    double* intakeVenaContractaVelocity,  // 35-38
    double* exhaustGeometricArea, double* exhaustEffectiveArea, double* exhaustFlowParameter,
    double* exhaustVenaContractaVelocity,  // 39-42
    double* runnerMasses, double* dRunnerMasses, double* runnerEnthalpy,
    double* dRunnerEnthalpy,           // 43-46
    double* backflowVolumePercentage,  // 47
    double* rp, const int* ip, char** sp, double* rs, int* is, const int* flag);

// --- ENGCCSI10, spark-ignition combustion chamber. rs: 51, is: 37.
void engccsi10in_(const int* instance, double* rp, const int* ip, char** sp, double* rs, int* is,
                  double* pressure, double* densities, double* heatReleased);
// Force on the piston [N].
double engccsi10out1_(const int* instance, double* pressure, double* rp, const int* ip, char** sp,
                      double* rs, int* is, const int* flag, const double* time);
// Temperature of the gas [K] (at least 100 K).
double engccsi10out2_(const int* instance, double* pressure, double* densities, double* rp,
                      const int* ip, char** sp, double* rs, int* is, const int* flag,
                      const double* time);
// Crank angle of this cylinder within the cycle [degree]; writes the cycle index into rs.
double engccsi10out3_(const int* instance, double* globalAngle, double* rp, const int* ip,
                      char** sp, double* rs, int* is, const int* flag, const double* time);
void engccsi10_(const int* instance, double* enthalpyFlow1, double* massFlow1,
                double* massFractions1, double* pistonForce, double* pistonVelocity,
                double* pistonDisplacement, double* heatFlowPiston, double* temperaturePiston,
                double* heatFlowLiner, double* temperatureLiner, double* heatFlowHead,
                double* temperatureHead, double* temperature, double* pressure, double* dPressure,
                double* densities, double* dDensities, double* exhaustEnthalpyFlow,
                double* exhaustMassFlow, double* exhaustMassFractions, double* injectionMassFlow,
                double* injectionEnthalpyFlow, double* intakeEnthalpyFlow, double* intakeMassFlow,
                double* intakeMassFractions, double* sparkAdvance, double* globalAngle,
                double* engineSpeed, double* cycleAngle, double* volume, double* gasMass,
                double* gasMasses, double* massFractions, double* equivalenceRatio,
                double* volumetricEfficiency, double* burnedFractionBefore, double* burnedFraction,
                double* heatReleased, double* dHeatReleased, double* heatReleaseRate,
                double* wallHeat, double* ignitionDelay, double* combustionDuration, double* wiebeA,
                double* wiebeF, double* engineSpeedCopy, double* rp, const int* ip, char** sp,
                double* rs, int* is, const int* flag, const double* time);
