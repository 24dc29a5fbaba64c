#include "project/runtime/machine.h"

#include "base/error.h"
#include "base/metadata_switch.h"
#include "base/text.h"
#include "project/runtime/machines.h"

namespace project::runtime {

namespace {

MachineAsked asked(const Written& gpu, const Written& tpu, const Written& shape) {
  return {read_switch(gpu, false), read_switch(tpu, false), shape.text().value_or("")};
}

std::string bool_word(bool on) { return on ? "true" : "false"; }

}  // namespace

bool read_switch(const Written& value, bool fallback) {
  if (!value.present()) return fallback;
  if (std::optional<bool> on = base::metadata_switch::reading(*value.json())) return *on;
  return value.truth();
}

void require_readable(std::string_view name, const RuntimeConfig& config) {
  const std::string runtime = "runtime '" + std::string(name) + "' in runtime.json";
  if (!config.is_object()) throw base::ValueError("Runtime '" + std::string(name) + "' in runtime.json is not a JSON object");
  const std::pair<const char*, const Written*> switches[] = {
      {"enable_gpu", &config.enable_gpu()}, {"enable_tpu", &config.enable_tpu()}, {"enable_internet", &config.enable_internet()}};
  for (const auto& [key, value] : switches) {
    if (value->present() && !base::metadata_switch::reading(*value->json())) {
      throw base::ValueError("\"" + std::string(key) + "\" of " + runtime + " must be true or false");
    }
  }
  const Written& shape = config.machine_shape();
  if (shape.present() && !shape.json()->is_null() && !shape.json()->is_string()) {
    throw base::ValueError("\"machine_shape\" of " + runtime + " must be text");
  }
  // Blanks name no machine: Kaggle would be sent them as the shape.
  if (const auto text = shape.text(); text && !text->empty() && base::text::strip(*text).empty()) {
    throw base::ValueError("\"machine_shape\" of " + runtime + " is blank: name a machine, or leave it out");
  }
  // Nor is a shape with blanks around it one of Kaggle's: its client sends the text as written.
  if (const auto text = shape.text(); text && base::text::strip(*text) != *text) {
    throw base::ValueError("\"machine_shape\" of " + runtime + " has blanks around it: write the machine without them");
  }
}

std::string_view accelerator_name(Accelerator accelerator) {
  switch (accelerator) {
    case Accelerator::gpu: return "GPU";
    case Accelerator::tpu: return "TPU";
    case Accelerator::none: break;
  }
  return "CPU";
}

std::optional<Accelerator> shape_accelerator(std::string_view shape) {
  if (const auto retired = retired_shape(shape)) {
    if (retired->replacement.empty()) return Accelerator::none;
    return shape_accelerator(retired->replacement);
  }
  const std::string wanted = base::text::lower_ascii(base::text::strip(shape));
  if (base::text::starts_with(wanted, "nvidia")) return Accelerator::gpu;
  if (base::text::starts_with(wanted, "tpu")) return Accelerator::tpu;
  return std::nullopt;
}

MachineAsked asked_by(const RuntimeConfig& config) {
  return asked(config.enable_gpu(), config.enable_tpu(), config.machine_shape());
}

MachineAsked asked_by(const KernelMetadata& meta) {
  return asked(meta.enable_gpu(), meta.enable_tpu(), meta.machine_shape());
}

Accelerator accelerator_of(const MachineAsked& asked) {
  if (const auto by_shape = shape_accelerator(asked.shape)) return *by_shape;
  if (asked.tpu) return Accelerator::tpu;
  if (asked.gpu) return Accelerator::gpu;
  return Accelerator::none;
}

std::optional<std::string> contradiction(const MachineAsked& asked) {
  if (retired_shape(asked.shape)) return std::nullopt;  // the retired shape's own warning names the machine
  const std::optional<Accelerator> by_shape = shape_accelerator(asked.shape);
  if (!by_shape) {
    if (asked.gpu && asked.tpu) return "enable_gpu and enable_tpu are both true";
    return std::nullopt;
  }
  if (asked.gpu == (*by_shape == Accelerator::gpu) && asked.tpu == (*by_shape == Accelerator::tpu)) {
    return std::nullopt;
  }
  const std::string is = *by_shape == Accelerator::none ? "runs on CPU" : "is a " + std::string(accelerator_name(*by_shape));
  return "machine_shape " + base::text::strip(asked.shape) + " " + is + ", but enable_gpu is " + bool_word(asked.gpu) +
         " and enable_tpu " + bool_word(asked.tpu);
}

std::string_view builtin_name(Accelerator accelerator) {
  switch (accelerator) {
    case Accelerator::gpu: return "gpu";
    case Accelerator::tpu: return "tpu";
    case Accelerator::none: break;
  }
  return "default";
}

std::optional<Accelerator> builtin_accelerator(std::string_view name) {
  if (const RuntimeConfig* preset = preset_runtimes().find(name)) return accelerator_of(asked_by(*preset));
  return std::nullopt;
}

}  // namespace project::runtime
