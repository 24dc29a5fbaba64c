// The one reading of a machine choice: which accelerator a shape and the switches ask Kaggle for,
// where they disagree, and which built-in runtime stands for an accelerator. Every command that
// shows, writes or sends a machine reads it here, so the screen and the request agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "project/kernel_metadata.h"
#include "project/runtime/document.h"

namespace project::runtime {

enum class Accelerator { none, gpu, tpu };

/// "CPU", "GPU" or "TPU".
std::string_view accelerator_name(Accelerator accelerator);

/// The accelerator Kaggle runs a request naming `shape` on (blanks around it and case ignored,
/// as Kaggle's client matches it): a retired shape its replacement's, one of Kaggle's GPU
/// shapes ("Nvidia…") a GPU, one of its TPU shapes ("Tpu…") a TPU. Nothing for any other text,
/// which leaves the choice to the switches.
std::optional<Accelerator> shape_accelerator(std::string_view shape);

/// A switch ("enable_gpu", "enable_tpu", "enable_internet") as Kaggle's client reads it
/// (base::metadata_switch): `fallback` when missing; a value it refuses counts by its truth
/// (the push refuses it).
bool read_switch(const Written& value, bool fallback);

/// Refuses an entry of runtime.json that cannot be sent as shown, before anything is written:
/// throws base::ValueError "Runtime '{name}' in runtime.json is not a JSON object", "\"{member}\"
/// of runtime '{name}' in runtime.json must be true or false" for a switch
/// base::metadata_switch::reading refuses, "... must be text" for a shape that is not text, or
/// "... is blank: name a machine, or leave it out" for one of blanks alone, or "... has blanks
/// around it: write the machine without them".
void require_readable(std::string_view name, const RuntimeConfig& config);

/// A machine as a runtime entry or kernel-metadata.json asks for it.
struct MachineAsked {
  bool gpu = false;
  bool tpu = false;
  std::string shape;  ///< empty: none
};

/// The switches by read_switch and the shape when it is text.
MachineAsked asked_by(const RuntimeConfig& config);
MachineAsked asked_by(const KernelMetadata& meta);

/// The accelerator the machine runs on: the shape's when it names one, else a TPU when
/// "enable_tpu" is on, else a GPU when "enable_gpu" is, else none.
Accelerator accelerator_of(const MachineAsked& asked);

/// Where the switches disagree with the shape ("machine_shape TpuV5E8 is a TPU, but enable_gpu
/// is true and enable_tpu false"), or ask for both accelerators with no shape to decide
/// ("enable_gpu and enable_tpu are both true"); nothing when they agree.
std::optional<std::string> contradiction(const MachineAsked& asked);

/// The built-in runtime that asks for `accelerator`: "default", "gpu" or "tpu".
std::string_view builtin_name(Accelerator accelerator);

/// The accelerator the built-in runtime `name` asks for; nothing for any other name.
std::optional<Accelerator> builtin_accelerator(std::string_view name);

}  // namespace project::runtime
