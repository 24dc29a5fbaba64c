// A command's options struct, filled from its parsed values through the members its
// parameters were bound to (Param::to).
#pragma once

#include <stdexcept>
#include <typeinfo>

#include "cli/context.h"

namespace cli {

/// The options of the command `ctx` runs: every parameter bound with Param::to() stores its
/// value in its member; the other members keep their initial values. A parameter bound to
/// another struct is a declaration mistake and throws std::logic_error.
template <typename Options>
Options bound_options(const Context& ctx) {
  Options options{};
  for (const Param& param : ctx.command().params) {
    if (!param.binding.store) continue;
    if (param.binding.owner != typeid(Options)) {
      throw std::logic_error("parameter '" + param.name + "' is bound to the options of another command");
    }
    param.binding.store(ctx.args(), &options);
  }
  return options;
}

}  // namespace cli
