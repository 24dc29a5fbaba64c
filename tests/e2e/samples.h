// What several end-to-end tests share: the sample kernel, its one-cell notebook, a project's
// kernel-metadata.json, a live-log event and a text search.
#pragma once

#include <string>

#include "base/json.h"

namespace e2e {

inline constexpr const char* REF = "tester/my-notebook";
inline const std::string NOTEBOOK =
    "{\n \"cells\": [\n  {\n   \"cell_type\": \"code\",\n   \"execution_count\": null,\n   \"metadata\": {},\n"
    "   \"outputs\": [],\n   \"source\": [\n    \"print('hello')\"\n   ]\n  }\n ],\n \"metadata\": {},\n"
    " \"nbformat\": 4,\n \"nbformat_minor\": 5\n}";

/// kernel-metadata.json of a notebook project: CPU, internet on.
inline std::string notebook_metadata(const std::string& ref, const std::string& title, const std::string& code_file) {
  base::Json doc{{"id", ref}, {"title", title}, {"code_file", code_file}, {"language", "python"},
                 {"kernel_type", "notebook"}, {"enable_gpu", false}, {"enable_internet", true}};
  return doc.dump(2);
}
/// The sample kernel's kernel-metadata.json: the notebook analysis.ipynb, no accelerator.
inline std::string metadata_text() { return notebook_metadata(REF, "My Notebook", "analysis.ipynb"); }

inline base::Json event(const std::string& text) {
  return {{"stream_name", "stdout"}, {"time", 1.0}, {"data", text}};
}
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace e2e
