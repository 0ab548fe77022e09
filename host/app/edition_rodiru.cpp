// Linked into the Rodiru edition's program only.
#include "host/app/edition_policy.h"

namespace host {
const EditionPolicy& ProgramEdition() { return kRodiruEdition; }
}  // namespace host
