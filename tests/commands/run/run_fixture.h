// The run commands against a fresh fake Kaggle: private home, configuration and data folders,
// a scratch folder to work in, and the endings of a command as a status.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/exit.h"
#include "base/json.h"
#include "cli/errors.h"
#include "commands/ending.h"
#include "service/failures.h"
#include "service/service_fixture.h"
#include "state/state_fixture.h"

namespace run_test {

namespace fs = std::filesystem;
using service_test::event;
using service_test::FakeKaggle;
using service_test::FakeKernel;
using service_test::numbered_events;
using service_test::REF;
using service_test::Reply;
using state_testing::CwdGuard;

/// The status a command ends with: what it returns, the status of its process exit (a service
/// failure's included), a refusal's 1 with its lines printed as the entry prints them, or 2 for
/// a usage error.
inline int status_of(const std::function<int()>& command) {
  try {
    return command();
  } catch (const base::ProcessExit& e) {
    return e.status();
  } catch (const commands::Refusal&) {
    return commands::ending_status(std::current_exception(), cli::Mode::OneShot);
  } catch (const service::Failure& e) {
    return commands::worded(e).status();
  } catch (const cli::UsageError&) {
    return base::EXIT_USAGE;
  }
}

/// A kernel-metadata.json the checks accept, for `code_file`.
inline base::Json metadata(const std::string& id = REF, const std::string& code_file = "nb.ipynb") {
  return {{"id", id}, {"title", "My notebook"}, {"code_file", code_file}, {"language", "python"},
          {"kernel_type", "notebook"}, {"is_private", true}};
}

class RunCommandTest : public service_test::ServiceTest {
 protected:
  /// The scratch folder, links resolved (commands show resolved paths).
  fs::path work() const { return fs::canonical(dir.path()); }
  /// A project in the scratch folder with this metadata text and an empty notebook.
  fs::path project(const std::string& metadata_text = metadata().dump(2)) const {
    dir.write("kernel-metadata.json", metadata_text);
    dir.write("nb.ipynb", R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})");
    return work();
  }
};

}  // namespace run_test
