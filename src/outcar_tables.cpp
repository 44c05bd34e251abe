// Fixed tables of the OUTCAR data sheet: the tags read from OUTCAR, in sheet
// order, and the words of the derived sections.
#include "outcar.h"

namespace _outcar {

const std::vector<Para_Info> parameter = {
    {"POTCAR", ":", 1, "Potential_type", print_normal},
    {"LEXCH", "=", 1, "", print_null},
    {"GGA", "=", 1, "Functional_type", print_GGA},
    {"ISPIN", "=", 1, "Spin_polarization", print_ISPIN},
    {"LSORBIT", "=", 1, "Spin_orbit_coupling", print_normal},
    {"PREC", "=", 1, "Precise", print_normal},
    {"ENCUT", "=", 1, "Energy_cutoff", print_normal},
    {"ISIF", "=", 1, "Relaxation", print_ISIF},
    {"PSTRESS", "=", 1, "Pullay_stress", print_normal},
    {"ISTART", "=", 1, "", print_null},
    {"ICHARG", "=", 1, "", print_null},
    {"NSW", "=", 1, "", print_null},
    {"METAGGA", "=", 1, "MetaGGA_type", print_normal},
    {"LHFCALC", "=", 1, "", print_null},
    {"HFSCREEN", "=", 1, "", print_null},
    {"AEXX", "=", 1, "", print_null},
    {"LIBXC1", "=", 1, "", print_null},
    {"LDAUTYPE", "=", 1, "", print_null},
    {"IVDW", "=", 1, "", print_null},
    {"LVDW", "=", 1, "", print_null},
    {"LUSE_VDW", "=", 1, "", print_null},
    {"LDIPOL", "=", 1, "Dipole_correction", print_normal},
};

const std::vector<WordRule> isif_words = {
    {{{"ISIF", "0"}, {nullptr, nullptr}}, "atom position"},
    {{{"ISIF", "1"}, {nullptr, nullptr}}, "atom position"},
    {{{"ISIF", "2"}, {nullptr, nullptr}}, "atom position"},
    {{{"ISIF", "3"}, {nullptr, nullptr}}, "atom position&cell shape&cell volume"},
    {{{"ISIF", "4"}, {nullptr, nullptr}}, "atom position&cell shape"},
    {{{"ISIF", "5"}, {nullptr, nullptr}}, "cell shape"},
    {{{"ISIF", "6"}, {nullptr, nullptr}}, "cell shape&cell volume"},
    {{{"ISIF", "7"}, {nullptr, nullptr}}, "cell volume"},
};

// First rule that holds wins.
const std::vector<WordRule> hybrid_words = {
    {{{"GGA", "PE"}, {"HFSCREEN", "0.2"}}, "HSE06"},
    {{{"GGA", "PE"}, {"HFSCREEN", "0.3"}}, "HSE03"},
    {{{"GGA", "PS"}, {"HFSCREEN", "0.2"}}, "HSEsol"},
    {{{"GGA", "PE"}, {nullptr, nullptr}}, "PBE0"},
    {{{"GGA", "B3"}, {nullptr, nullptr}}, "B3LYP-VWN3"},
    {{{"GGA", "B5"}, {nullptr, nullptr}}, "B3LYP-VWN5"},
    {{{"GGA", "LIBXC"}, {"LIBXC1", "HYB_GGA_XC_B3PW91"}}, "B3PW91"},
    {{{"GGA", "LIBXC"}, {"LIBXC1", "HYB_GGA_XC_B1WC"}}, "B1-WC"},
    {{{"METAGGA", "SCAN"}, {nullptr, nullptr}}, "SCAN0"},
    {{{"AEXX", "1.0"}, {nullptr, nullptr}}, "Hartree-Fock"},
};

const std::vector<WordRule> ldau_words = {
    {{{"LDAUTYPE", "1"}, {nullptr, nullptr}}, "Liechtenstein"},
    {{{"LDAUTYPE", "2"}, {nullptr, nullptr}}, "Dudarev"},
    {{{"LDAUTYPE", "4"}, {nullptr, nullptr}}, "Liechtenstein(no exchange splitting)"},
};

const std::vector<WordRule> ivdw_words = {
    {{{"IVDW", "1"}, {nullptr, nullptr}}, "DFT-D2"},
    {{{"IVDW", "10"}, {nullptr, nullptr}}, "DFT-D2"},
    {{{"IVDW", "11"}, {nullptr, nullptr}}, "DFT-D3"},
    {{{"IVDW", "12"}, {nullptr, nullptr}}, "DFT-D3"},
    {{{"IVDW", "13"}, {nullptr, nullptr}}, "DFT-D4"},
    {{{"IVDW", "2"}, {nullptr, nullptr}}, "TS method"},
    {{{"IVDW", "20"}, {nullptr, nullptr}}, "TS method"},
    {{{"IVDW", "21"}, {nullptr, nullptr}}, "TS method(iterative Hirshfeld)"},
    {{{"IVDW", "202"}, {nullptr, nullptr}}, "MBD-rSC"},
    {{{"IVDW", "263"}, {nullptr, nullptr}}, "MBD-rSC/FI"},
    {{{"IVDW", "4"}, {nullptr, nullptr}}, "dDsC"},
    {{{"IVDW", "3"}, {nullptr, nullptr}}, "DFT-ulg"},
};

// First rule that holds wins.
const std::vector<WordRule> nonlocal_vdw_words = {
    {{{"GGA", "RE"}, {nullptr, nullptr}}, "vdW-DF1"},
    {{{"GGA", "ML"}, {nullptr, nullptr}}, "vdW-DF2"},
    {{{"GGA", "OR"}, {nullptr, nullptr}}, "optPBE-vdW"},
    {{{"GGA", "BO"}, {nullptr, nullptr}}, "optB88-vdW"},
    {{{"GGA", "MK"}, {nullptr, nullptr}}, "optB86b-vdW"},
    {{{"GGA", "CX"}, {nullptr, nullptr}}, "vdW-DF-cx"},
    {{{"METAGGA", "SCAN"}, {nullptr, nullptr}}, "SCAN+rVV10"},
    {{{"METAGGA", "R2SCAN"}, {nullptr, nullptr}}, "r2SCAN + rVV10"},
};

}  // namespace _outcar
