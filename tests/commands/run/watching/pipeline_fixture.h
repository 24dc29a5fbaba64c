// A project folder beside the fake Kaggle, and the execute pipeline run on it with the fake
// clock, its output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exit.h"
#include "base/json.h"
#include "commands/ending.h"
#include "commands/run/watching/pipeline.h"
#include "service/service_fixture.h"
#include "ui/capture.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/questions.h"

namespace pipeline_test {

namespace fs = std::filesystem;
using base::Json;
using service_test::REF;

/// A small notebook as a person's editor left it: indent 1, a final line feed.
inline const std::string NOTEBOOK =
    "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"execution_count\": null,\n   \"metadata\": {},\n"
    "   \"outputs\": [],\n   \"source\": [\n    \"print('hello')\"\n   ]\n  }\n ],\n \"metadata\": {},\n"
    " \"nbformat\": 4,\n \"nbformat_minor\": 5\n}\n";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// True when the parts appear in `text` in this order.
inline bool in_order(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const auto& part : parts) {
    auto found = text.find(part, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << "missing or out of order: " << part;
      return false;
    }
    at = found + part.size();
  }
  return true;
}

class PipelineTest : public service_test::ServiceTest {
 protected:
  fs::path project() const { return dir / "proj"; }

  /// kernel-metadata.json for REF and its code file.
  void make_project(const std::string& code_file = "analysis.ipynb", const std::string& code = NOTEBOOK,
                    const std::string& kernel_type = "notebook", const Json& more = Json::object()) {
    Json meta = {{"id", REF},         {"title", "My Notebook"}, {"code_file", code_file}, {"language", "python"},
                 {"kernel_type", kernel_type}, {"is_private", true}, {"enable_gpu", false}, {"enable_internet", true},
                 {"dataset_sources", Json::array()}};
    for (const auto& item : more.items()) meta[item.key()] = item.value();
    dir.write("proj/kernel-metadata.json", meta.dump(2));
    dir.write("proj/" + code_file, code);
  }

  /// Version questions answered by the fake are waited for however busy the machine is: only a
  /// test of what a slow or missing answer costs gives them less.
  commands::watching::PipelineSettings settings() {
    return {.folder = project().string(), .title = "tovrin  ·  Execute", .success_message = "Execution complete!",
            .clock = &clock, .checks = {.seconds = 60, .line_grace = 30, .before_push = 30}};
  }

  Result run(const commands::watching::PipelineSettings& s, bool json = false) {
    ui::Capture cap;
    if (json) ui::set_json();
    Result r;
    try {
      r.status = commands::watching::run_pipeline(s);
    } catch (const base::ProcessExit& e) {
      if (e.message()) ui::error(*e.message());
      r.status = e.status();
    } catch (const commands::Refusal&) {
      r.status = commands::ending_status(std::current_exception(), cli::Mode::OneShot);
    } catch (const service::Failure& e) {
      ui::error(commands::failure_text(e));
      r.status = commands::worded(e).status();
    } catch (const std::exception& e) {
      r.status = ui::report_unexpected(e, "execute");  // as the front door does
    }
    r.out = cap.out();
    r.err = cap.err();
    return r;
  }

  /// The source Kaggle received with the last push.
  std::string pushed_text() const { return kaggle.requests("SaveKernel").back().json()["text"].get<std::string>(); }
};

}  // namespace pipeline_test
