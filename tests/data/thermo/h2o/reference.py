#!/usr/bin/env python3
"""Reference thermochemistry of the H2O fixture (POSCAR, OUTCAR beside this file),
computed independently with the textbook ideal-gas rigid-rotor harmonic-oscillator
formulas (Sackur-Tetrode translation, rotational temperatures with the rotational
symmetry number 2 of C2v, harmonic vibrational temperatures), numpy for the
principal moments, at 298.15 K and 1 atm. Run once; its output is reference.txt.

Inputs: the three real modes 3821.717493, 3703.479948, 1535.727129 cm^-1 (the six
lowest entries of the nine are translations and rotations); mean masses H
1.0079407540557772 and O 15.999404924318277 amu (NIST isotopic compositions);
constants k, h, c, N_A, amu and R as the program uses them, and its energy
units (219474.6363 cm^-1 and 2625.5 kJ/mol per hartree) for the zero-point energy.
"""
import math
import numpy as np

k = 1.3806503e-23; h = 6.62606896e-34; c = 29979245800.0; NA = 6.02214179e23
amu = 1.66053878e-27; R = 8.3144648; atm = 101325.0
T = 298.15; P = 1.0 * atm; sigma = 2

mass = {"H": 1.0079407540557772, "O": 15.999404924318277}
frac = [("H", (0.46188719, 0.49567599, 0.5)), ("H", (0.53815258, 0.48186943, 0.5)),
        ("O", (0.50529023, 0.51788207, 0.5))]
atoms = [(mass[s], np.array(f) * 20.0) for s, f in frac]          # Angstrom
M = sum(m for m, _ in atoms)
com = sum(m * r for m, r in atoms) / M
I = np.zeros((3, 3))
for m, r in atoms:
    d = (r - com) * 1e-10                                           # m
    I += m * amu * (d @ d * np.eye(3) - np.outer(d, d))
IA, IB, IC = np.linalg.eigvalsh(I)                                  # kg m^2
waves = [3821.717493, 3703.479948, 1535.727129]                     # cm^-1

m = M * amu
S_t = R * (math.log((2 * math.pi * m * k * T / h**2) ** 1.5 * k * T / P) + 2.5)
U_t = 1.5 * R * T / 1000; H_t = 2.5 * R * T / 1000                  # kJ/mol
theta = [h**2 / (8 * math.pi**2 * Ii * k) for Ii in (IA, IB, IC)]
q_r = math.sqrt(math.pi) / sigma * math.sqrt(T**3 / (theta[0] * theta[1] * theta[2]))
S_r = R * (math.log(q_r) + 1.5)
U_r = 1.5 * R * T / 1000
zpe = sum(w / 2 for w in waves) / 219474.6363 * 2625.5                # kJ/mol
S_v = U_v = CV_v = 0.0
for w in waves:
    x = h * c * w / (k * T)
    S_v += R * (x / math.expm1(x) - math.log(-math.expm1(-x)))
    U_v += R * T * x / math.expm1(x) / 1000
    CV_v += R * x * x * math.exp(x) / math.expm1(x) ** 2
S = S_t + S_r + S_v
U = U_t + U_r + zpe + U_v
H = H_t + U_r + zpe + U_v
G = H - T * S / 1000
CV = 1.5 * R + 1.5 * R + CV_v
CP = 2.5 * R + 1.5 * R + CV_v
print("# Computed once by reference.py beside this file (textbook RRHO formulas, numpy);"
      " kJ/mol and J/mol/K at 298.15 K, 1 atm")
for name, value in [("S_trans", S_t), ("S_rot", S_r), ("S_vib", S_v), ("ZPE", zpe),
                    ("U", U), ("H", H), ("G", G), ("S", S), ("CV", CV), ("CP", CP)]:
    print("%-8s %.12g" % (name, value))
