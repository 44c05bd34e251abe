// INCAR template texts: the global header and one block of lines per task word
// of `--i`. Pure data (no file read); incar.cpp writes the blocks, exactly as
// they stand here (they are never used as printf formats).
#ifndef LATTIVOX_INCAR_TEMPLATES_H
#define LATTIVOX_INCAR_TEMPLATES_H

#include <vector>

// One template block.
struct IncarTemplate {
  const char *word;                  // task word that selects the block, exact
  bool global_header;                // the global header is written before the block
  std::vector<const char *> pieces;  // texts written one after the other
};

// The global header: 20 lines and an empty line.
extern const std::vector<const char *> kIncarGlobalHeader;
// Every block, in the order the task words are tested.
extern const std::vector<IncarTemplate> kIncarTemplates;

#endif
