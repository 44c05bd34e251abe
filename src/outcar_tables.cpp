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
    {"LDAU", "=", 1, "", print_null},
    {"LDAUTYPE", "=", 1, "", print_null},
    {"IVDW", "=", 1, "", print_null},
    {"LVDW", "=", 1, "", print_null},
    {"LUSE_VDW", "=", 1, "", print_null},
    {"LDIPOL", "=", 1, "Dipole_correction", print_normal},
};

const std::vector<WordRule> isif_words = {
    {{{"ISIF", "0"}}, "atom position"},
    {{{"ISIF", "1"}}, "atom position"},
    {{{"ISIF", "2"}}, "atom position"},
    {{{"ISIF", "3"}}, "atom position&cell shape&cell volume"},
    {{{"ISIF", "4"}}, "atom position&cell shape"},
    {{{"ISIF", "5"}}, "cell shape"},
    {{{"ISIF", "6"}}, "cell shape&cell volume"},
    {{{"ISIF", "7"}}, "cell volume"},
};

const std::vector<std::string_view> potcar_tags = {"POTCAR", "LEXCH"};

// VASP 5.4.4 prints the functional of a PBE POTCAR as its internal number;
// other numbers are written as printed.
const std::vector<WordRule> lexch_words = {
    {{{"LEXCH", "8"}}, "PE"},
};

// First rule that holds wins: full exact exchange without screening is
// Hartree-Fock whatever the POTCAR; PBE0 is a quarter of it, unscreened; HSE
// is a quarter of it, screened.
const std::vector<WordRule> hybrid_words = {
    {{{"AEXX", "1.0"}, {"HFSCREEN", "0"}}, "Hartree-Fock"},
    {{{"GGA", "PE"}, {"AEXX", "0.25"}, {"HFSCREEN", "0.2"}}, "HSE06"},
    {{{"GGA", "PE"}, {"AEXX", "0.25"}, {"HFSCREEN", "0.3"}}, "HSE03"},
    {{{"GGA", "PS"}, {"AEXX", "0.25"}, {"HFSCREEN", "0.2"}}, "HSEsol"},
    {{{"GGA", "PE"}, {"AEXX", "0.25"}, {"HFSCREEN", "0"}}, "PBE0"},
    {{{"GGA", "B3"}}, "B3LYP-VWN3"},
    {{{"GGA", "B5"}}, "B3LYP-VWN5"},
    {{{"GGA", "LIBXC"}, {"LIBXC1", "HYB_GGA_XC_B3PW91"}}, "B3PW91"},
    {{{"GGA", "LIBXC"}, {"LIBXC1", "HYB_GGA_XC_B1WC"}}, "B1-WC"},
    {{{"METAGGA", "SCAN"}}, "SCAN0"},
};

const std::vector<TagTest> hybrid_defaults = {
    {"HFSCREEN", "0"},
    {"AEXX", "0.25"},
};

const std::vector<WordRule> ldau_words = {
    {{{"LDAUTYPE", "1"}}, "Liechtenstein"},
    {{{"LDAUTYPE", "2"}}, "Dudarev"},
    {{{"LDAUTYPE", "4"}}, "Liechtenstein(no exchange splitting)"},
};

const std::vector<WordRule> ivdw_words = {
    {{{"IVDW", "1"}}, "DFT-D2"},
    {{{"IVDW", "10"}}, "DFT-D2"},
    {{{"IVDW", "11"}}, "DFT-D3"},
    {{{"IVDW", "12"}}, "DFT-D3"},
    {{{"IVDW", "13"}}, "DFT-D4"},
    {{{"IVDW", "2"}}, "TS method"},
    {{{"IVDW", "20"}}, "TS method"},
    {{{"IVDW", "21"}}, "TS method(iterative Hirshfeld)"},
    {{{"IVDW", "202"}}, "MBD-rSC"},
    {{{"IVDW", "263"}}, "MBD-rSC/FI"},
    {{{"IVDW", "4"}}, "dDsC"},
    {{{"IVDW", "3"}}, "DFT-ulg"},
};

// First rule that holds wins.
const std::vector<WordRule> nonlocal_vdw_words = {
    {{{"GGA", "RE"}}, "vdW-DF1"},
    {{{"GGA", "ML"}}, "vdW-DF2"},
    {{{"GGA", "OR"}}, "optPBE-vdW"},
    {{{"GGA", "BO"}}, "optB88-vdW"},
    {{{"GGA", "MK"}}, "optB86b-vdW"},
    {{{"GGA", "CX"}}, "vdW-DF-cx"},
    {{{"METAGGA", "SCAN"}}, "SCAN+rVV10"},
    {{{"METAGGA", "R2SCAN"}}, "r2SCAN + rVV10"},
};

}  // namespace _outcar
