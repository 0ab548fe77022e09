// Linked into the standard edition's program only.
#include "host/app/edition_policy.h"

namespace host {
const EditionPolicy& ProgramEdition() { return kStandardEdition; }
}  // namespace host
