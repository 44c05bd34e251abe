// Point group of a molecule: the Schoenflies name of a set of atoms given by
// element names and Cartesian positions, found by testing candidate symmetry
// operations about the centre of mass. Reads and writes no file.
#ifndef LATTIVOX_MSYM_H
#define LATTIVOX_MSYM_H

// Names as "C1", "Cs", "Ci", "C2v", "D6h", "D3d", "S4", "Td", "Oh", "Ih";
// linear molecules "C0v" and "D0h" (the order of the infinite axis written 0),
// a single atom "Kh".

#include <string>
#include <vector>

#include "read_write.h"

// Distance (Å) within which an operation must map every atom onto an atom of
// the same element.
constexpr double kMsymTolerance = 0.02;

// Rotation axes are tested up to this order (improper axes up to twice it).
constexpr int kMsymMaxOrder = 8;

// --- the finder ------------------------------------------------------------------
// Schoenflies name of the atoms: names[i] is the element of atom i (atoms of one
// name are interchangeable), positions[i] its Cartesian position in Å, masses[i]
// its mass in amu (weights of the centre and the principal axes). Empty when
// there is no atom.
std::string find_point_group(const std::vector<std::string> &names,
                             const std::vector<Vec3> &positions,
                             const std::vector<double> &masses, double tolerance);

// --- context interface ------------------------------------------------------------
typedef enum {
  MSYM_SUCCESS = 0,
  MSYM_INVALID_CONTEXT = -1,   // a null context
  MSYM_INVALID_ELEMENTS = -2,  // no elements, a null array or an unnamed element
  MSYM_POINT_GROUP_ERROR = -3, // asked for the name before a successful search
  MSYM_INVALID_INPUT = -4,     // a null or empty name buffer
} msym_error_t;

// One atom handed to a context.
typedef struct _msym_element {
  void *id;      // caller's identifier, not used
  double m;      // mass (amu); 0 takes the element's mean mass from the name
  double v[3];   // Cartesian position, Å
  int n;         // nuclear charge, not used (the name tells the element)
  char name[4];  // element symbol, NUL-terminated
} msym_element;

typedef struct _msym_context *msym_context;

// A new context with the default tolerance; release it with msymReleaseContext.
msym_context msymCreateContext();
msym_error_t msymReleaseContext(msym_context ctx);
// Copies the elements into the context (the caller keeps its array).
msym_error_t msymSetElements(msym_context ctx, int length, const msym_element *elements);
// Determines the point group of the elements.
msym_error_t msymFindSymmetry(msym_context ctx);
// Writes the name, cut to length - 1 characters and a terminator; the buffer is
// left as it was when no point group has been determined.
msym_error_t msymGetPointGroupName(msym_context ctx, int length, char *name);

#endif
