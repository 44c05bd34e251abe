// INCAR template texts. Each block carries the default tag values of one kind
// of VASP run with the comments and column alignment users see. Every line is
// one VASP reads as meant: an explanation after a value begins with '#' (a
// reader would take it as part of the value otherwise), so does the
// explanation on a line of its own, and a tag is set once (VASP reads the
// first of two lines of a tag, other readers the last). The titles' spellings
// ("Relaxtion", "Proproty", "Budged", "Spectrums") are part of the texts, and
// so are the relaxation block's second ISMEAR/SIGMA pair and its PREC (the
// global header's is read), as comments.
#include "incar_templates.h"

namespace {

// Global header (the band header differs in its ISTART and ICHARG lines).
const char kHeaderTitle[] =
    "Global Parameters\n";

// Pairs with the ICHARG = 2 line: nothing from an earlier run is read, so a directory without
// WAVECAR or CHGCAR is enough. This line goes into kIncarGlobalHeader, while the band entries take
// kHeaderIstartRead in the same place.
const char kHeaderIstartNew[] =
    " ISTART =  0          # (New job: start from scratch)\n";

// Takes the place of kHeaderIstartNew in the pbs and bbs entries. VASP starts from the orbitals in
// WAVECAR, and falls back to a fresh start when that file is absent.
const char kHeaderIstartRead[] =
    " ISTART =  1          # (Read existing wavefunction; if there)\n";

// Stays a comment so that ISPIN keeps VASP's default of 1 and a later block can still set it. Were
// the '#' removed, the ISPIN = 2 of kMagnetic placed after this header would be the second line of
// the tag, and VASP would keep the 1.
const char kHeaderIspin[] =
    " # ISPIN =  1          # (Spin polarised DFT)\n";

// A superposition of atomic charges needs no CHGCAR, which fits the fresh start of
// kHeaderIstartNew. The run then iterates the density to self-consistency.
const char kHeaderIchargAtoms[] =
    " ICHARG =  2       # (Initial charge density from atomic charges)\n";

// The value is 1 + 10: the density is read from CHGCAR as with 1, and the added 10 keeps it fixed
// during the run. Band paths need this, because k-points along lines do not sample the zone well
// enough to build a density. A converged CHGCAR must therefore be present.
const char kHeaderIchargBand[] =
    " ICHARG =  11       # (Non-self-consistent: GGA/LDA band structures)\n";

// Shared by the global header and both band entries, so an edit here changes all three. The active
// tags are LREAL, ENCUT, PREC and ADDGRID; the rest start with '#' and leave VASP's defaults in
// force. A block placed after this text cannot override an active tag for VASP: an ENCUT = 400
// further down would lose to the 520 here. The piece ends without an empty line, which
// kIncarGlobalHeader adds itself.
const char kHeaderRest[] =
    " LREAL  = .FALSE.     # (Projection operators: in reciprocal space)\n"
    " ENCUT  =  520      # (Cut-off energy for plane wave basis set, in eV)\n"
    " PREC   =  Accurate     # (Precision level)\n"
    " #LWAVE  = .TRUE.      # (Write WAVECAR or not)\n"
    " #LCHARG = .TRUE.      # (Write CHGCAR or not)\n"
    " ADDGRID= .TRUE.      # (Increase grid; helps GGA convergence)\n"
    " # LVTOT  = .TRUE.    # (Write total electrostatic potential into LOCPOT or not)\n"
    " # LVHAR  = .TRUE.    # (Write ionic + Hartree electrostatic potential into LOCPOT or not)\n"
    " # NELECT =           # (No. of electrons: charged cells; be careful)\n"
    " # LPLANE = .TRUE.    # (Real space distribution; supercells)\n"
    " #NPAR   = 4         # (Max is no. nodes; don't set for hybrids)\n"
    " # NWRITE = 2         # (Medium-level output)\n"
    " # KPAR   = 2         # (Divides k-grid into separate groups)\n"
    " # NGX    = 500       # (FFT grid mesh density for nice charge/potential plots)\n"
    " # NGY    = 500       # (FFT grid mesh density for nice charge/potential plots)\n"
    " # NGZ    = 500       # (FFT grid mesh density for nice charge/potential plots)\n";

// Static block around its LORBIT line, which the band blocks replace.
const char kStaticHead[] =
    "#Static State Calculation\t\t\t\t\t\t\t     \t\t\t\n"
    "NSW    =  0        # (number of ionic steps)                             \n"
    "ISMEAR =  0          # (gaussian smearing method)              \n"
    "SIGMA  =  0.1       # (please check the width of the smearing)\n"
    "IBRION =  -1          # (Algorithm: 0-MD; 1-Quasi-New; 2-CG)                \n";

// Commented out, so a static run writes no projected DOS unless the user removes the '#'. It is a
// piece of its own so that the band entries can put an active LORBIT line at the same position
// between kStaticHead and kStaticTail.
const char kStaticLorbitOff[] =
    "#LORBIT =  11         # (PAW radii for projected DOS)           \n";

// Used by pbs. With 11, VASP projects onto each l and m component, for example px, py and pz
// apart, and needs no RWIGS radii.
const char kBandLorbit11[] =
    "LORBIT =  11         # (PAW radii for projected DOS)           \n";

// Used by bbs, whose text differs from that of pbs in this line alone. With 10, the projection is
// summed over m, so p appears as one column instead of three.
const char kBandLorbit10[] =
    "LORBIT =  10         # (PAW radii for projected DOS)           \n";

// Shared by the static and band entries. NELM is a cap: after 60 electronic steps the loop ends
// even if the energy change is still above EDIFF. The negative EDIFFG selects a force criterion,
// but with the NSW = 0 of kStaticHead there are no ionic steps for it to stop. The explanation
// above EDIFF has a line to itself and so needs its own '#'.
const char kStaticTail[] =
    "#NEDOS  =  2001       # (DOSCAR points)                         \n"
    "NELM   =  60         # (Max electronic SCF steps)              \n"
    "      # (SCF energy convergence; in eV)         \n"
    "EDIFF  =  1E-06                                                           \n"
    "EDIFFG = -2E-2    # (Ionic convergence; eV/AA)                          \n";

// Opening and closing shared by the three decomposed-charge blocks.
const char kDecomposedOpening[] =
    "#Decomposed Charge Density                                               \n"
    "ISTART = 1      # (Job: 0 - new  1 - cont  2 - samecut)                  \n"
    "ICHARG = 1      # (Read charge : 1 - file 2 - atom 10 - const)           \n"
    "LPARD = .TRUE.      # (Activate decomposed charge density)               \n"
    "LSEPB = .TRUE.      # (Separately write PARCHG.nb by every band or not)  \n"
    "LSEPK = .TRUE.      # (Separately write PARCHG.nk by every kpoint or not)\n"
    "                                      \n";

// Sets no tag: it holds blank lines and '#' notes, so the method piece before it has the last word
// on what is computed. The leading blank line separates the notes from that piece.
const char kDecomposedClosing[] =
    "                                      \n"
    "# * **********Notes * ************                      \n"
    "# (1) Copy IBZKPT as KPOINTS for static calculation,            \n"
    "# (2) Band structure calculation.                      \n";

// Shared by rlx and lar. ISIF = 3 frees ions, cell shape and volume together, unlike
// kIonicRelaxation, which keeps the cell. The sign of EDIFFG matters: -2E-2 stops once the forces
// are below 0.02 eV/AA, while a positive value would be compared with the energy change between
// ionic steps. NSW = 300 ends the run even when that limit has not been reached.
const char kRelaxation[] =
    "#Lattice Atomic Relaxtion\t\t\t\t\t\t\t\t\t\t\t\t\t\n"
    "ISMEAR =  0          # (gaussian smearing method)              \n"
    "SIGMA  =  0.1        # (please check the width of the smearing)\n"
    "NSW    =  300        # (number of ionic steps)                             \n"
    "# ISMEAR =  0        # (gaussian smearing method )                         \n"
    "# SIGMA  =  0.05     # (please check the width of the smearing)            \n"
    "IBRION =  2          # (Algorithm: 0-MD; 1-Quasi-New; 2-CG)                \n"
    "ISIF   =  3          # (optimize atomic coordinates and lattice parameters)\n"
    "      # (SCF energy convergence; in eV)         \n"
    "EDIFFG = -2E-2       # (Ionic convergence; eV/AA)                          \n"
    "EDIFF  =  1E-06                                                           \n"
    "# PREC   =  Accurate # (Precision level)                                   \n";

// The simulated time is NSW times POTIM, here 100 steps of 1 fs, or 100 fs. Lines starting with
// '!' are comments to VASP just like '#' lines, so the temperatures, thermostat and symmetry
// settings have no effect until the user removes the mark. The MD step reads POTIM as a time
// because IBRION is 0; with the optimisers it scales the step instead.
const char kMolecularDynamics[] =
    "#Electronic Relaxation\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t \n"
    " ISMEAR =  0                                                                            \n"
    " SIGMA  =  0.05                                                                         \n"
    " EDIFF  =  1E-06                                                                        \n"
    "                                                                                        \n"
    "#Molecular Dynamics                                                                     \n"
    " IBRION =  0          # (Activate MD)                                                   \n"
    " NSW    =  100        # (Max ionic steps)                                               \n"
    " EDIFFG = -1E-02      # (Ionic convergence; eV/A)                                       \n"
    " POTIM  =  1          # (Timestep in fs)                                                \n"
    " SMASS  =  0          # (MD Algorithm: -3-microcanonical ensemble; 0-canonical ensemble)\n"
    " ! TEBEG  =     100   # (Start temperature K)                                           \n"
    " ! TEEND  =     100   # (Final temperature K)                                           \n"
    " ! MDALGO =  1        # (Andersen Thermostat)                                           \n"
    " ! ISYM   =  0        # (Symmetry: 0=none; 2=GGA; 3=hybrids)                            \n";

// ISIF = 2 moves the ions and still computes the stress, but leaves cell shape and volume as
// given. NELMIN = 6 forces at least six electronic steps after each move, so that the forces are
// not taken from a loop that met EDIFF too early.
const char kIonicRelaxation[] =
    "#Electronic Relaxation\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t  \n"
    " NELM   =  60         # (Max electronic SCF steps)                               \n"
    " NELMIN =  6          # (Min electronic SCF steps)                               \n"
    " EDIFF  =  1E-06      # (SCF energy convergence; in eV)                          \n"
    " # GGA  =  PS         # (PBEsol exchange-correlation)                            \n"
    "                                                                                 \n"
    "#Ionic Relaxation                                                                \n"
    " NSW    =  100        # (Max ionic steps)                                        \n"
    " IBRION =  2          # (Algorithm: 0-MD; 1-Quasi-New; 2-CG)                     \n"
    " ISIF   =  2          # (Stress/relaxation: 2-Ions, 3-Shape/Ions/V, 4-Shape/Ions)\n"
    " EDIFFG = -2E-02      # (Ionic convergence; eV/AA)                               \n"
    " # ISYM =  2          # (Symmetry: 0=none; 2=GGA; 3=hybrids)                     \n";

// ISPIN = 2 takes effect together with the global header because the header's own ISPIN line is a
// comment. MAGMOM has no value and must stay commented out until the user fills it in, one moment
// per atom for a collinear run. LMAXMIX sets up to which l the one-centre densities are mixed and
// stored in CHGCAR, so a later run with fixed density depends on it: 4 covers d electrons, 6 is
// needed for f.
const char kMagnetic[] =
    "#Magnetic Proproty Calculation\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "ISPIN      =  2      # (Spin polarised DFT)                                     \n"
    "! MAGMOM   =         # (Set this parameters manually)                           \n"
    "LASPH      = .TRUE.  # (Non-spherical elements; d/f convergence)                \n"
    "GGA_COMPAT = .FALSE. # (Apply spherical cutoff on gradient field)               \n"
    "VOSKOWN    =  1      # (Enhances the magnetic moments and the magnetic energies)\n"
    "LMAXMIX    =  4      # (For d elements increase LMAXMIX to 4, f: LMAXMIX = 6)   \n"
    "! AMIX       =  0.2  # (Mixing parameter to control SCF convergence)            \n"
    "# BMIX       =  0.0001 # (Mixing parameter to control SCF convergence)          \n"
    "# AMIX_MAG   =  0.4  # (Mixing parameter to control SCF convergence)            \n"
    "# BMIX_MAG   =  0.0001 # (Mixing parameter to control SCF convergence)          \n";

// LSORBIT makes the run non-collinear, which needs the non-collinear build of VASP. MAGMOM then
// takes three components per atom: 0 0 3 is one atom with its moment along the third axis, and two
// atoms need six numbers. Each spinor band holds one electron instead of two, hence the doubled
// NBANDS: 40 collinear bands become 80. Both tags depend on the structure and so remain comments.
const char kSpinOrbit[] =
    "#Spin-Orbit Coupling Calculation\n"
    "LSORBIT    = .TRUE.  # (Activate SOC)\n"
    "GGA_COMPAT = .FALSE. # (Apply spherical cutoff on gradient field)\n"
    "VOSKOWN    =  1      # (Enhances the magnetic moments and the magnetic energies)\n"
    "LMAXMIX    =  4      # (For d elements increase LMAXMIX to 4, f: LMAXMIX = 6)\n"
    "! SAXIS    =  0 0 1  # (Direction of the magnetic field)\n"
    "! MAGMOM   =  0 0 3  # (Set this parameters manually, Local magnetic moment parallel to SAXIS, 3*NIONS*1.0 for non-collinear magnetic systems)\n"
    "! NBANDS   =         # (Set this parameters manually, 2 * number of bands of collinear-run) \n";

// AEXX and HFSCREEN act through LHFCALC, so switching that off turns the block back into a plain
// functional. TIME belongs to ALGO = ALL, where it is the trial step of the minimiser. NKRED thins
// the k-grid of the exchange part and must divide the mesh: with 2, a 6x6x6 mesh is reduced to
// 3x3x3, whereas a 5x5x5 mesh does not fit, which is why the line is left as a comment.
const char kHybrid[] =
    "#Hybrid function HSE06\t\t\t\t\t                                                              \n"
    "LHFCALC= .TRUE.     # (Activate HF)                                                                  \n"
    "AEXX   =  0.25      # (25% HF exact exchange, adjusted this value to reproduce experimental band gap)\n"
    "HFSCREEN= 0.2       # (Switch to screened exchange; e.g. HSE06)                                      \n"
    "ALGO   =  ALL       # (Electronic Minimisation Algorithm; IALGO=58)                                   \n"
    "TIME   =  0.4       # (Timestep for IALGO5X)                                                         \n"
    "PRECFOCK= N         # (HF FFT grid)                                                                  \n"
    "! NKRED    = 2      # (Reduce k-grid-even only, see also NKREDX, NKREDY and NKREDZ)                  \n"
    "# HFLMAX   = 4      # (HF cut-off: 4d, 6f)                                                           \n"
    "# LDIAG    = .TRUE. # (Diagnolise Eigenvalues)                                                       \n";

// Adds a dispersion term to energy and forces without touching the functional. The damping is part
// of the number: 11 is zero damping, and 12 would select Becke-Johnson damping.
const char kDftD3[] =
    "#DFT-D3 Correction\t\t\t                                   \n"
    " IVDW   =  11         # (DFT-D3 method of Grimme with zero damping)\n";

// The three lists hold one entry per species in POTCAR order and must have equal length. As
// written they fit two species: the first has U - J = 2 - 0 = 2 eV on its d shell (l = 2), and -1
// switches the correction off for the second. A third species needs a third number in each list.
// LMAXMIX = 4 has the same value in kMagnetic and kSpinOrbit, so combining these blocks gives one
// result whichever line is read.
const char kDftU[] =
    "#DFT+U Calculation\t\t\t\t                    \n"
    " LDAU   = .TRUE.      # (Activate DFT+U)           \n"
    " LDAUTYPE= 2          # (Dudarev; only U-J matters)\n"
    " LDAUL  =  2 -1       # (Orbitals for each species)\n"
    " LDAUU  =  2  0       # (U for each species)\t\t\n"
    " LDAUJ  =  0  0       # (J for each species)\t\t\n"
    " LMAXMIX=  4          # (Mixing cut-off; 4-d, 6-f) \n";

// With IBRION = 6, ISIF = 3 makes VASP distort the cell as well as displace the ions, and the
// elastic tensor comes from the resulting stresses. NFREE = 4 gives four displacements per
// direction, one and two steps to either side. NSW = 1 does not cap their number, which follows
// from NFREE and the symmetry.
const char kElastic[] =
    "#Elastic constants Calculation\t\t\t\t\t                                 \n"
    "# NGZ    = 500       # (FFT grid mesh density for nice charge/potential plots)  \n"
    "IBRION    =  6       # (Determine the Hessian matrix)                           \n"
    "NFREE     =  4       # (How many displacements are used for each direction; 2-4)\n"
    "ISIF      =  3       # (Stress/relaxation: 3-Shape/Ions/V)                      \n"
    "NSW       =  1       # (Max ionic steps)                                        \n"
    "EDIFFG = -2E-2       # (Ionic convergence; eV/AA)                          \n"
    "EDIFF  =  1E-06                                                           \n";

// Bader partitioning needs the core density as well as the valence one, because the maxima at the
// nuclei are missing from a valence density. That is why both switches are on together.
const char kBaderAnalysis[] =
    "#Bader Charge Analysis\t\t\t\t\t\t\t\t\t\t\n"
    "LAECHG     = .TRUE.  # (Write core charge into CHGCAR file)\n"
    "LCHARG     = .TRUE.  # (Write CHGCAR file)                 \n";

// Starting from stored orbitals spares most of the electronic loop when a finished run is in the
// directory. The result goes to ELFCAR.
const char kElf[] =
    "#Electron Localization Function\t\t\t\t              \n"
    "ISTART =  1          # (Read existing wavefunction; if there)\n"
    "LELF   = .TRUE.      # (Activate ELF)                        \n";

// One run gives the forces for one displaced structure: IBRION = -1 keeps the ions where the
// displacement put them. Small errors in those forces carry over to the force constants, hence the
// reciprocal-space projectors and the extra grid. WAVECAR and CHGCAR are switched off because the
// forces are what is needed and such runs come in series. PREC, LREAL and ADDGRID repeat the
// values of kHeaderRest, so the two do not conflict.
const char kFrozenPhonon[] =
    "#Frozen Phonon Method\t\t\t\t\t\t\t\t\t\t\t  \n"
    "ISMEAR =  0          # (Gaussian smearing)                       \n"
    "SIGMA  =  0.01       # (Smearing value in eV)                          \n"
    "IBRION =  -1         # (Ions are not moved)                            \n"
    "EDIFF  =  1E-06      # (SCF energy convergence; in eV)                 \n"
    "PREC   =  Accurate   # (Precision level)                               \n"
    "! ENCUT  =  520      # (Cut-off energy for plane wave basis set, in eV)\n"
    "IALGO  =  38         # (Davidson block iteration scheme)               \n"
    "LREAL  = .FALSE.     # (Projection operators: false)                   \n"
    "LWAVE  = .FALSE.     # (Write WAVECAR or not)                          \n"
    "LCHARG = .FALSE.     # (Write CHGCAR or not)                           \n"
    "ADDGRID= .TRUE.      # (Increase grid; helps GGA convergence)          \n";

// Has the same active tags as kFrozenPhonon, with SIGMA and IBRION changed. IBRION = 8 obtains the
// second derivatives from linear response in a single run and uses symmetry to reduce the
// displacements, so no series of displaced structures is needed.
const char kPerturbation[] =
    "#Density functional Perturbation\t\t\t\t\t\t\t\t\t\t\n"
    "ISMEAR =  0          # (Gaussian smearing)\t\t\t\t\t            \n"
    "SIGMA  =  0.05       # (Smearing value in eV)                          \n"
    "IBRION =  8          # (determines the Hessian matrix using DFPT)      \n"
    "EDIFF  =  1E-06      # (SCF energy convergence; in eV)                 \n"
    "PREC   =  Accurate   # (Precision level)                               \n"
    "# ENCUT  =  520      # (Cut-off energy for plane wave basis set, in eV)\n"
    "IALGO  =  38         # (Davidson block iteration scheme)               \n"
    "LREAL  = .FALSE.     # (Projection operators: false)                   \n"
    "LWAVE  = .FALSE.     # (Write WAVECAR or not)                          \n"
    "LCHARG = .FALSE.     # (Write CHGCAR or not)                           \n"
    "ADDGRID= .TRUE.      # (Increase grid; helps GGA convergence)          \n";

// IMAGES counts the intermediate structures: 5 means directories 00 to 06, with the fixed end
// points in 00 and 06. IBRION = 3 with POTIM = 0 idles VASP's own ion mover so that the optimiser
// chosen by IOPT moves the images; a nonzero POTIM would have both act. IOPT, ICHAIN and LCLIMB
// are read by a VASP build with the VTST code. The minus sign of SPRING turns on nudging, with 5
// eV/A2 as the spring constant.
const char kNeb[] =
    "#Budged Elastic Band (NEB)\n"
    "IMAGES =  5            \n"
    "NSW    =  500        # (number of ionic steps)  \n"
    "ISMEAR =  0          # (gaussian smearing method)\n"
    "SIGMA  =  0.05       # (please check the width of the smearing)\n"
    "IBRION =  3          # (do MD with a zero time step)\n"
    "POTIM  =  0          # (Zero time step so that VASP does not move the ions)\n"
    "SPRING =  -5.0       # (spring force (eV/A2) between images\n"
    "LCLIMB =  .TRUE.     # (turn on the climbing image algorithm)\n"
    "ICHAIN =  0          # (Indicates which method to run. NEB (ICHAIN=0) is the default)\n"
    "IOPT   =  1          # (LBFGS = Limited-memory Broyden-Fletcher-Goldfarb-Shanno)\n";

const char kDimer[] =
    "#The dimer\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n"
    "NSW    =  500        # (number of ionic steps)                                                 \n"
    "IBRION =  3          # (do MD with a zero time step)                                           \n"
    "POTIM  =  0          # (Zero time step so that VASP does not move the ions)                    \n"
    "ICHAIN =  2          # (Use the dimer method required for the latest code)                     \n"
    "DdR    =  0.005      # (The dimer separation (twice the distance between images)               \n"
    "DRotMax  =  1        # (Maximum number of rotation steps per translation step)                 \n"
    "DFNMin =  0.01       # (Magnitude of the rotational force below which the dimer is not rotated)\n"
    "DFNMax =  1.0        # (Magnitude of the rotational force below which dimer rotation stops)    \n"
    "IOPT   =  2          # (CG = Conjugate Gradient)                                               \n";

// ISMEAR = -5 is the tetrahedron method, which gives sharp band edges without a broadening, so no
// SIGMA is set. It needs a k-mesh that can form tetrahedra and fails on a single point or on a
// band path. NEDOS = 1000 sets the number of energy points over the DOS range.
const char kDensityOfStates[] =
    "#Density of States\n"
    "IBRION = -1\n"
    "NSW = 0  \n"
    "ISMEAR = -5\n"
    "LORBIT = 11\n"
    "NEDOS = 1000\n";

// Used by both bcd and wfn, so an edit changes the two entries. The tags and values equal those of
// kBaderAnalysis, but the title and spacing differ, and users see these.
const char kChargeDensity[] =
    "#Bader Charge Density                   \n"
    "LAECHG = .TRUE.  # (Write core charge into CHGCAR file)\n"
    "LCHARG = .TRUE.  # (Write CHGCAR file)           \n";

// With ISPIN = 2, CHGCAR holds two data sets, the total density followed by the magnetisation
// density, so a reader of the file must expect the second grid.
const char kSpinChargeDensity[] =
    "#Bader Charge Density                   \n"
    "ISPIN =  2          # (Spin polarised DFT)\n"
    "LAECHG = .TRUE.  # (Write core charge into CHGCAR file)\n"
    "LCHARG = .TRUE.  # (Write CHGCAR file)           \n";

// Sets the same tags to the same values as kSpinChargeDensity and differs in spacing. A change of
// a value there has to be repeated here if scd and pcd are to stay equivalent.
const char kSpinChargeDensity2[] =
    "#Bader Charge Density                    \n"
    "ISPIN = 2    # (Spin polarised DFT)        \n"
    "LAECHG = .TRUE.  # (Write core charge into CHGCAR file)\n"
    "LCHARG = .TRUE.  # (Write CHGCAR file)            \n";

// Both lists are indices into the bands and k-points of the WAVECAR being read, so they must exist
// there. Since the opening sets LSEPB and LSEPK, each pair gets its own file: 4 bands times 4
// k-points give 16.
const char kDecomposedBandsKpoints[] =
    "# Method I : Partial Charge for the specified BANDSand KPOINTS        \n"
    "IBAND = 20 21 22 23 # (Set this parameters manually)            \n"
    "KPUSE = 1 2 3 4     # (Set this parameters manually)            \n";

// The two numbers are absolute energies in eV on the scale of the eigenvalues, not relative to the
// Fermi level. States between -10.3 and 5.1 contribute, and the band choice follows from the
// range, so IBAND is absent.
const char kDecomposedEnergyRange[] =
    "# Method II : Partial Charge in the energy rang of[-10.3 - 5.1]      \n"
    "EINT = -10.3 5.1    # (Set this parameters manually)            \n";

// NBMOD = -3 makes EINT relative to the Fermi energy, and a single value leaves the Fermi energy
// as the upper end. With EF = 4.2 eV, EINT = -1 selects the states from 3.2 to 4.2 eV. Without
// NBMOD the -1 would be taken as an absolute energy.
const char kDecomposedFermiWindow[] =
    "# Method III : Partial Charge in the energy rang of[EF - 1 - EF]      \n"
    "NBMOD = -3                                \n"
    "EINT = -1          # (Set this parameters manually)            \n";

const char kLocalPotential[] =
    "#Total Local Potential                    \n"
    "NPAR = 4 # number of compute cores that work on an individual orbital\t\t\t\t\t\t\t\t \n"
    "ISTART = 1 # whether or not to read the WAVECAR file.\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "ICHARG = 1 # how VASP constructs the initial charge density.\t\t\t\t\t\t\t\t\t\t \n"
    "LWAVE = .TRUE. # whether the wavefunctions are written to the WAVECAR file\t\t\t\t\t\t\t \n"
    "LCHARG = .TRUE. # LCHARG determines whether the charge densities(files CHGCAR and CHG) are written.\t \n"
    "LVTOT = .TRUE. # whether the total local potential is written to the LOCPOT file\t\t\t\t\t \n"
    "LVHAR = .FALSE. # whether the electrostatic potential is written to the LOCPOT file\t\t\t\t\t \n"
    "LELF = .FALSE. # whether to create an ELFCAR file or not.\t\t\t\t\t\t\t\t\t\t\t \n"
    "ENCUT = 400 # cutoff energy for the planewave basis set in eV\t\t\t\t\t\t\t\t\t\t \n"
    "ISMEAR = 1 # how the partial occupancies are set for each orbital.\t\t\t\t\t\t\t\t\t \n"
    "SIGMA = 0.2 # the width of the smearing in eV.\t\t\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "EDIFF = 1E-6 # global break condition for the electronic SC - loop\t\t\t\t\t\t\t\t\t \n"
    "NELMIN = 5 # specifies the minimum number of electronic SCF steps.\t\t\t\t\t\t\t\t\t \n"
    "NELM = 300 # maximum number of electronic SC(selfconsistency) steps\t\t\t\t\t\t\t\t\t \n"
    "GGA = PE # type of generalized - gradient - approximation one wishes to use.\t\t\t\t\t\t \n"
    "LREAL = Auto # whether the projection operators are evaluated in real - space or in reciprocal space.\n"
    "ICORELEVEL = 2\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "CLNT = 1   # species\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "CLN = 1  # main quantum number of excited core electron\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "CLL = 0\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t \n"
    "CLZ = 0.5\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t \n";

// ISTART = 1 and ICHARG = 11 require WAVECAR and CHGCAR from a converged run, with the density
// held fixed. LWAVE is on because the dipole matrix elements are evaluated from the orbitals
// afterwards. EDIFF is ten times tighter than the 1E-06 of the other blocks that set it, as
// orbitals converge more slowly than the energy.
const char kTransitionDipole[] =
    "#Transition Dipole Moment                   \n"
    "ISTART = 1\t\t\t \n"
    "LREAL = F\t\t\t \n"
    "PREC = Normal\t\t \n"
    "LWAVE = .TRUE.\t\t \n"
    "LCHARG = .TRUE.\t\t \n"
    "ADDGRID = .TRUE.\t \n"
    "ENCUT = 400\t\t\t \n"
    "ICHARG = 11\t\t\t \n"
    "\t\t\t\t\t \n"
    "ISMEAR = 0\t\t\t \n"
    "SIGMA = 0.05\t\t \n"
    "NELM = 60\t\t\t \n"
    "NELMIN = 6\t\t\t \n"
    "EDIFF = 1E-07\t\t \n";

// ALGO = BSE is the last step of a chain and reads the orbitals, their derivatives and the
// screened interaction left by earlier runs, so NBANDS must agree with those. NBANDSO and NBANDSV
// limit the electron-hole basis: 16 occupied times 16 empty bands give 256 pairs per k-point, or
// 2560 for ten k-points. The matrix grows with the square of that number, so raising either value
// is costly. The band counts depend on the system.
const char kOpticalSpectra[] =
    "#Linear Optical Spectrums                 \n"
    "PREC = Normal\t  \n"
    "ENCUT = 250.0\t  \n"
    "ALGO = BSE\t\t  \n"
    "ISMEAR = 0\t\t  \n"
    "SIGMA = 0.05\t  \n"
    "NBANDS = 216\t  \n"
    "NOMEGA = 72\t\t  \n"
    "LSPECTRAL = .TRUE.\n"
    "LOPTICS = .TRUE.  \n"
    "OMEGAMAX = 10\t  \n"
    "NBANDSO = 16\t  \n"
    "NBANDSV = 16\t  \n"
    "NEDOS = 3000\t  \n";

// The reverse of the pair in kLocalPotential: LVHAR on and LVTOT off leave exchange-correlation
// out of LOCPOT. That potential levels off quickly in vacuum, which makes it the one to use for a
// vacuum level or work function.
const char kElectrostatic[] =
    "#Electrostatic Potential                 \n"
    "LWAVE = T  \n"
    "LCHARG = T \n"
    "LVTOT = F  \n"
    "LVHAR = T  \n"
    "LELF = F   \n"
    "LORBIT = 11\n";
}  // namespace

// The pieces are meant to be joined in this order, with nothing between them, since each ends its
// own line. The last "\n" adds the empty line that separates the header from the first block. The
// vector holds pointers to static arrays, so there is nothing to free and they stay valid for the
// whole run. Both vectors are built during start-up, so a static initialiser in another source
// file could still find them empty.
const std::vector<const char *> kIncarGlobalHeader = {
    kHeaderTitle, kHeaderIstartNew, kHeaderIspin, kHeaderIchargAtoms, kHeaderRest, "\n"};

// Each entry gives a key, a flag and the pieces to join in order. Keys must be compared whole,
// because pcd is also the beginning of pcd_ik, pcd_en and pcd_ef. Entries may share arrays: stc
// and sst, rlx and lar, and bcd and wfn yield identical text, so editing a shared array changes
// each of its users. The band entries carry their header pieces themselves and have the flag
// false; putting the global header before them as well would make its ISTART = 0 and ICHARG = 2
// the lines VASP reads.
const std::vector<IncarTemplate> kIncarTemplates = {
    {"stc", true, {kStaticHead, kStaticLorbitOff, kStaticTail}},  // static calculation
    {"sst", true, {kStaticHead, kStaticLorbitOff, kStaticTail}},
    {"rlx", true, {kRelaxation}},  // relaxation of lattice and atoms
    {"lar", true, {kRelaxation}},
    {"mds", true, {kMolecularDynamics}},  // molecular dynamics
    {"sar", true, {kIonicRelaxation}},  // ionic relaxation at fixed cell
    {"mpc", false, {kMagnetic}},  // magnetic calculation
    {"soc", false, {kSpinOrbit}},  // spin-orbit coupling
    {"hse", false, {kHybrid}},  // hybrid functional
    {"vdw", false, {kDftD3}},  // DFT-D3 correction
    {"sic", false, {kDftU}},  // DFT+U
    {"ecc", true, {kElastic}},  // elastic constants
    {"bca", false, {kBaderAnalysis}},  // Bader charge analysis
    {"elf", false, {kElf}},  // electron localisation function
    {"fpm", false, {kFrozenPhonon}},  // frozen phonons
    {"dfp", false, {kPerturbation}},  // density-functional perturbation
    {"neb", true, {kNeb}},  // nudged elastic band
    {"tsd", true, {kDimer}},  // dimer method
    // The band blocks begin with the band header: the global header reading the
    // wavefunction and charge of a finished run, without the empty line after it.
    {"pbs", false,
     {kHeaderTitle, kHeaderIstartRead, kHeaderIspin, kHeaderIchargBand, kHeaderRest,
      kStaticHead, kBandLorbit11, kStaticTail}},
    {"bbs", false,
     {kHeaderTitle, kHeaderIstartRead, kHeaderIspin, kHeaderIchargBand, kHeaderRest,
      kStaticHead, kBandLorbit10, kStaticTail}},
    {"dos", false, {kDensityOfStates}},  // density of states
    {"bcd", false, {kChargeDensity}},  // charge density for Bader analysis
    {"scd", false, {kSpinChargeDensity}},  // spin-polarised charge density
    {"pcd", false, {kSpinChargeDensity2}},  // the same, second wording
    // Decomposed charge: of chosen bands and k-points, in an energy range, in a
    // window relative to the Fermi energy.
    {"pcd_ik", false, {kDecomposedOpening, kDecomposedBandsKpoints, kDecomposedClosing}},
    {"pcd_en", false, {kDecomposedOpening, kDecomposedEnergyRange, kDecomposedClosing}},
    {"pcd_ef", false, {kDecomposedOpening, kDecomposedFermiWindow, kDecomposedClosing}},
    {"wfn", false, {kChargeDensity}},  // the lines of bcd
    {"tlp", false, {kLocalPotential}},  // total local potential
    {"tdm", false, {kTransitionDipole}},  // transition dipole moment
    {"los", false, {kOpticalSpectra}},  // linear optical spectra
    {"esp", false, {kElectrostatic}},  // electrostatic potential
};
