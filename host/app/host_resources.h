#pragma once
// The host program's own resources (its small icons), compiled in as a table (resources/images).
#include "platform/ui/resource_table.h"

namespace host {

const ui::ResourceTable& HostResources();

}  // namespace host
