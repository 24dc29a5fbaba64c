#include "commands/paths/group.h"

#include "commands/paths/reset.h"
#include "commands/paths/set.h"
#include "commands/paths/show.h"
#include "commands/paths/unset.h"

namespace commands::paths {

cli::Command declare() {
  return cli::command(HEAD)
      .add(show::declare())
      .add(set::declare())
      .add(unset::declare())
      .add(reset::declare());
}

}  // namespace commands::paths
