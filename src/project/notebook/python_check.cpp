#include "project/notebook/python_check.h"

#include "base/error.h"
#include "base/json.h"
#include "base/subprocess.h"

namespace project::notebook {

namespace {

// Fixed program: reads the script from standard input and prints one JSON line.
constexpr const char* kProgram = R"PY(import ast, json, sys
src = sys.stdin.buffer.read().decode('utf-8', 'surrogateescape')
try:
    tree = ast.parse(src)
except (SyntaxError, ValueError):
    print(json.dumps({'ok': False}))
except Exception as e:
    print(json.dumps({'ok': None, 'error': type(e).__name__ + ': ' + str(e)}))
else:
    spans = []
    for node in tree.body:
        lines = [node.lineno] + [d.lineno for d in getattr(node, 'decorator_list', [])]
        spans.append([min(lines), node.end_lineno])
    print(json.dumps({'ok': True, 'spans': spans}))
)PY";

PythonCheck unavailable(std::string problem) {
  PythonCheck c;
  c.problem = std::move(problem);
  return c;
}

PythonCheck read_answer(const base::Json& answer) {
  const base::Json* ok = base::json::find(answer, "ok");
  if (!ok) return unavailable("the interpreter gave no verdict");
  if (ok->is_null()) {
    const base::Json* error = base::json::find(answer, "error");
    throw base::ValueError("Python could not parse the script: " +
                           (error && error->is_string() ? error->get<std::string>() : std::string("unknown failure")));
  }
  PythonCheck c;
  if (!ok->get<bool>()) {
    c.verdict = PythonCheck::Verdict::syntax_error;
    return c;
  }
  c.verdict = PythonCheck::Verdict::parsed;
  for (const auto& span : answer.at("spans")) c.spans.emplace_back(span.at(0).get<long long>(), span.at(1).get<long long>());
  return c;
}

}  // namespace

PythonCheck check_python(std::string_view text, const std::string& python) {
  base::subprocess::Result r;
  try {
    r = base::subprocess::run({python, "-I", "-S", "-c", kProgram},
                              {.stdin_bytes = std::string(text), .timeout_seconds = PYTHON_CHECK_TIMEOUT_SECONDS});
  } catch (const base::OsError& e) {
    return unavailable(python + " could not be started: " + e.what());
  }
  if (r.timed_out) return unavailable(python + " took too long to answer");
  if (r.status != 0) return unavailable(python + " ended with status " + std::to_string(r.status));
  try {
    return read_answer(base::json::parse(r.out));
  } catch (const base::ValueError&) {
    throw;
  } catch (const std::exception&) {
    return unavailable(python + " gave an answer that could not be read");
  }
}

}  // namespace project::notebook
