// The --wfun command: one Kohn-Sham orbital of ./WAVECAR (band and k-point
// from the command line, every spin) written as CHGCAR-layout files with the
// structure of ./POSCAR; "-l" adds the WAVECAR report, "-e" prints an example.
#ifndef LATTIVOX_WAVEFUN_H
#define LATTIVOX_WAVEFUN_H

// argv[1] is "--wfun"; the words "-k"/"-kpoint" n, "-b"/"-band" n (1-based,
// default 1), "-l"/"-list", "-e"/"-example" follow in any order. A number
// that is no whole number, a word joined by "=" ("-kpoint=2") and a k-point
// or band outside the file's end the run before any orbital is written.
void wavefun(int argc, char **argv);

#endif
