#pragma once
// The viewer's own resources (images), compiled in as a table (resources/images).
#include "platform/ui/resource_table.h"

namespace viewer {

const ui::ResourceTable& ViewerResources();

}  // namespace viewer
