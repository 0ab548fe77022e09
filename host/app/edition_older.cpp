// Linked into the older release's program only.
#include "host/app/edition_policy.h"

namespace host {
const EditionPolicy& ProgramEdition() { return kOlderEdition; }
}  // namespace host
