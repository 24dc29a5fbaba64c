/*
 * Assembles the `dataset` command tree: each subcommand's own declare() supplies its part, and
 * they are chained onto one group built from HEAD. Nothing runs here.
 */
#include "commands/dataset/group.h"

#include "commands/dataset/attach.h"
#include "commands/dataset/detach.h"
#include "commands/dataset/files.h"
#include "commands/dataset/list.h"
#include "commands/dataset/pull.h"
#include "commands/dataset/remove.h"
#include "commands/dataset/search.h"
#include "commands/dataset/sources.h"
#include "commands/dataset/status.h"
#include "commands/dataset/upload.h"
#include "commands/dataset/uploads.h"

namespace commands::dataset {

cli::Command declare() {
  // No runner is passed, so subcommands such as list and pull fall back to their own run.
  return cli::command(HEAD)
      .add(search::declare())
      .add(list::declare())
      .add(files::declare())
      .add(pull::declare())
      .add(remove::declare())
      .add(upload::declare())
      .add(status::declare())
      .add(attach::declare())
      .add(detach::declare())
      .add(sources::declare())
      .add(uploads::declare());
}

}  // namespace commands::dataset
