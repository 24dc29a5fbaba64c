// The state-file readers: whatever config.json, session.json, the two dataset indexes,
// runtime.json or kernel-metadata.json hold, every reader gives its defaults or a clear error
// of our own, and every writer leaves a whole JSON document behind.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/env.h"
#include "base/error.h"
#include "base/json.h"
#include "fuzz_support.h"
#include "project/runtime/document.h"
#include "project/runtime/select.h"
#include "state/paths.h"
#include "state/session.h"

namespace {

namespace fs = std::filesystem;

// Runs one call; a failure must be one of our own errors, with a message.
void attempt(const char* what, const std::function<void()>& call) {
  try {
    call();
  } catch (const base::Error& e) {
    FUZZ_CHECK(std::string(e.what()).size() > 0, std::string(what) + ": an error without a message");
  } catch (const std::exception& e) {
    fuzz::unexpected(e, what);
  }
}

// The file is as the user left it, or a whole JSON document we wrote.
void check_whole(const fs::path& file, const std::string& original) {
  if (!fs::exists(file) || fuzz::slurp(file) == original) return;
  try {
    base::json::parse(fuzz::slurp(file));
  } catch (const std::exception& e) {
    fuzz::fail(__FILE__, __LINE__, file.filename().string() + " was left damaged: " + e.what());
  }
}

void settings(const fs::path& file, const std::string& original) {
  const std::string ref = "alice/notebook";
  attempt("get_all", [] { state::paths::get_all(); });
  attempt("recall_quota", [] { state::paths::recall_quota("quota"); });
  attempt("get", [&] { state::paths::get("output_dir", ref); });
  attempt("wants_project_output", [&] { state::paths::wants_project_output(ref); });
  attempt("effective dirs", [&] {
    state::paths::effective_output_dir(ref);
    state::paths::effective_datasets_dir(ref);
    state::paths::effective_notebooks_dir(ref);
  });
  attempt("kernel_output_dir", [&] { state::paths::kernel_output_dir(ref, std::string("proj")); });
  attempt("config_locations", [] { state::paths::config_locations(); });
  // A cache record never fails the command that made it.
  attempt("remember", [] { state::paths::remember("quota", state::paths::QuotaSnapshot{{{1.0, 2.0}}, {}, ""}); });
  check_whole(file, original);
  attempt("set_project", [&] {
    state::paths::set_project(ref, "datasets_dir", "/data/sets");
    FUZZ_CHECK(state::paths::get("datasets_dir", ref).text == "/data/sets", "a project setting did not read back");
  });
  check_whole(file, original);
  attempt("unset_project", [&] { state::paths::unset_project(ref, std::string("datasets_dir")); });
  check_whole(file, original);
  attempt("set_global", [&] {
    state::paths::set_global("output_dir", "project");
    FUZZ_CHECK(state::paths::wants_project_output(), "a global setting did not read back");
  });
  check_whole(file, original);
}

void sign_in_cache(const fs::path& file, const std::string& original) {
  attempt("session reads", [&] {
    state::session::is_valid();
    state::session::is_valid(3);
    state::session::get_username();
    state::session::info();
    state::session::get_ttl();
  });
  attempt("set_ttl", [] {
    state::session::set_ttl(3);
    FUZZ_CHECK(state::session::get_ttl() == 3, "the time-to-live did not read back");
  });
  check_whole(file, original);
}

void indexes(const fs::path& file, const std::string& original) {
  attempt("index reads", [] {
    state::paths::list_datasets();
    state::paths::list_local_uploads();
    state::paths::get_dataset_record("alice/data");
    state::paths::get_local_upload("alice/data");
    state::paths::find_upload_by_path("/data/alice");
  });
  attempt("record_dataset", [] {
    state::paths::record_dataset("alice/data", "/data/alice");
    const state::paths::DatasetRecord recorded{"alice/data", "/data/alice"};
    FUZZ_CHECK(state::paths::get_dataset_record("alice/data") == recorded, "a download record did not read back");
  });
  attempt("record_dataset_folder", [] {
    state::paths::record_dataset_folder("bob/data", "/data/one");
    state::paths::record_dataset_folder("bob/data", "/data/two");
    std::size_t found = 0;
    for (const auto& record : state::paths::list_datasets()) {
      if (record.ref == "bob/data" && (record.path == "/data/one" || record.path == "/data/two")) ++found;
    }
    FUZZ_CHECK(found == 2, "a download's folders did not read back");
    state::paths::forget_dataset_folder("bob/data", "/data/two");
    const auto latest = state::paths::get_dataset_record("bob/data");
    FUZZ_CHECK(latest && latest->path != "/data/two" && !latest->path.empty(), "a forgotten folder is still the latest");
  });
  attempt("record_local_upload", [] {
    state::paths::record_local_upload("alice/data", "/data/alice", "data");
    FUZZ_CHECK(state::paths::find_upload_by_path("/data/alice").has_value(), "an upload record was not found by its folder");
  });
  attempt("removals", [] {
    state::paths::remove_dataset_record("alice/data");
    state::paths::forget_local_upload("alice/data");
    state::paths::remove_local_upload("bob/data");
  });
  check_whole(file, original);
}

void runtimes(const fs::path& folder, const std::string& original, const std::string& metadata) {
  auto warn = [](const std::string&) {};
  const fs::path file = folder / project::runtime::RUNTIME_FILE;
  bool usable = project::runtime::peek(folder).has_value();  // never throws
  project::runtime::defaults(folder);
  project::runtime::names(folder);
  attempt("load", [&] {
    project::runtime::load(folder, warn);
    FUZZ_CHECK(project::runtime::peek(folder).has_value(), "load left no usable runtime.json");
    // A damaged file is kept aside, never lost.
    if (!usable) FUZZ_CHECK(fuzz::slurp(fs::path(file) += ".bak") == original, "the damaged runtime.json was lost");
  });
  attempt("get_active", [&] { project::runtime::accel_label(project::runtime::get_active(folder, warn).config); });
  attempt("set_active", [&] { project::runtime::set_active(folder, "gpu", warn); });
  const project::runtime::RuntimeConfig tpu(base::Json::object({{"enable_tpu", true}}));
  attempt("add_or_update", [&] { project::runtime::add_or_update(folder, "mine", tpu, warn); });
  attempt("remove", [&] { project::runtime::remove(folder, "mine", warn); });
  check_whole(file, original);
  check_whole(folder / "kernel-metadata.json", metadata);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fs::path config = fuzz::fresh_dir("state-config");
  const fs::path project = fuzz::fresh_dir("state-project");
  base::env::set("TOVRIN_CONFIG_DIR", config.string());
  base::env::set("TOVRIN_DATA_DIR", (fuzz::scratch() / "state-data").string());
  std::string bytes(fuzz::as_text(data + 1, size - 1));

  switch (data[0] % 5) {
    case 0:
      fuzz::put(config / "config.json", bytes);
      settings(config / "config.json", bytes);
      break;
    case 1:
      fuzz::put(config / "session.json", bytes);
      sign_in_cache(config / "session.json", bytes);
      break;
    case 2:
      fuzz::put(config / "datasets.json", bytes);
      indexes(config / "datasets.json", bytes);
      break;
    case 3:
      fuzz::put(config / "local_uploads.json", bytes);
      indexes(config / "local_uploads.json", bytes);
      break;
    case 4: {
      // runtime.json, then after a NUL the kernel-metadata.json it keeps in step with.
      auto cut = bytes.find('\0');
      std::string runtime_text = bytes.substr(0, cut);
      std::string metadata = cut == std::string::npos ? "" : bytes.substr(cut + 1);
      fuzz::put(project / project::runtime::RUNTIME_FILE, runtime_text);
      if (cut != std::string::npos) fuzz::put(project / "kernel-metadata.json", metadata);
      runtimes(project, runtime_text, metadata);
      break;
    }
  }
  return 0;
}
