#include "project/notebook/tracker.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "state/identity.h"

namespace project::notebook {

// Python that runs inside the user's kernel on Kaggle, so every byte matters: it is stored
// verbatim and only the four placeholders are replaced.
const std::string_view TRACKER_TEMPLATE =
    "$marker (auto-injected \u2014 do not remove) \u2500\u2500\n"
    "import json as _kj, time as _kt, pathlib as _kp\n"
    "_TV_LOG = _kp.Path('/kaggle/working/$progress_file')\n"
    "_tv_st  = {'n': 0, 'log': [], 't0': _kt.time()}\n"
    "\n"
    "def _tv_post_exec():\n"
    "    _tv_st['n'] += 1\n"
    "    _tv_st['log'].append({\n"
    "        'cell': _tv_st['n'],\n"
    "        'elapsed': round(_kt.time() - _tv_st['t0'], 1),\n"
    "        'ts': _kt.strftime('%H:%M:%S'),\n"
    "        'status': 'done',\n"
    "    })\n"
    "    try: _TV_LOG.write_text(_kj.dumps({'cells': _tv_st['log']}))\n"
    "    except Exception: pass\n"
    "\n"
    "def _tv_err_hook(result):\n"
    "    if _tv_st['log'] and result.error_in_exec:\n"
    "        _tv_st['log'][-1]['status'] = 'error'\n"
    "        try: _TV_LOG.write_text(_kj.dumps({'cells': _tv_st['log']}))\n"
    "        except Exception: pass\n"
    "\n"
    "try:\n"
    "    _ip = get_ipython()\n"
    "    _ip.events.register('post_execute',  _tv_post_exec)\n"
    "    _ip.events.register('post_run_cell', _tv_err_hook)\n"
    "    print(f'$ready  {_kt.strftime(\"%H:%M:%S\")}')\n"
    "except Exception as _e:\n"
    "    print(f'[$app] tracker skipped: {_e}')\n"
    "# \u2500\u2500 end $app tracker \u2500\u2500\n";

namespace {

std::string build_source() {
  // No placeholder is a prefix of another and no value holds a "$", so the order is free.
  std::string s(TRACKER_TEMPLATE);
  s = base::text::replace_all(s, "$marker", state::identity::TRACKER_MARKER);
  s = base::text::replace_all(s, "$progress_file", state::identity::PROGRESS_FILE);
  s = base::text::replace_all(s, "$ready", state::identity::TRACKER_READY_PREFIX);
  s = base::text::replace_all(s, "$app", state::identity::APP_NAME);
  return s;
}

}  // namespace

const std::string& tracker_source() {
  static const std::string source = build_source();
  return source;
}

const std::vector<std::string>& tracker_markers() {
  static const std::vector<std::string> markers = [] {
    std::vector<std::string> m{std::string(state::identity::TRACKER_MARKER)};
    m.insert(m.end(), state::identity::LEGACY_TRACKER_MARKERS.begin(), state::identity::LEGACY_TRACKER_MARKERS.end());
    return m;
  }();
  return markers;
}

base::Json tracker_cell() {
  base::Json cell = base::Json::object();
  cell["cell_type"] = "code";
  cell["execution_count"] = nullptr;
  cell["metadata"] = {{"tags", base::Json::array({state::identity::TRACKER_TAG})}};
  cell["outputs"] = base::Json::array();
  cell["source"] = tracker_source();
  return cell;
}

namespace {

// A cell's source as one text: an absent member gives "", a list of texts is joined.
// Throws base::TypeError when the source is neither a text nor a list of texts, or when
// `cell` is not an object.
std::string src_str(const base::Json& cell) {
  if (!cell.is_object()) throw base::TypeError("a notebook cell is not a JSON object");
  const base::Json* source = base::json::find(cell, "source");
  if (!source) return "";
  if (source->is_string()) return source->get<std::string>();
  if (source->is_array()) {
    std::string joined;
    for (const auto& part : *source) {
      if (!part.is_string()) throw base::TypeError("a cell's source list holds something other than text");
      joined += part.get_ref<const std::string&>();
    }
    return joined;
  }
  throw base::TypeError("a cell's source is neither text nor a list of texts");
}

bool starts_with_any(const std::string& source, auto&& markers) {
  return std::ranges::any_of(markers, [&](std::string_view marker) { return base::text::starts_with(source, marker); });
}

bool is_code(const base::Json& cell) {
  const base::Json* type = base::json::find(cell, "cell_type");
  return type && *type == "code";
}

// True when the cell's metadata lists the tracker's tag. Only this build's tag is known: what
// a former release tagged its cell with is not, and a guess could take a user's cell.
bool carries_tracker_tag(const base::Json& cell) {
  const base::Json* metadata = base::json::find(cell, "metadata");
  const base::Json* tags = metadata ? base::json::find(*metadata, "tags") : nullptr;
  if (!tags || !tags->is_array()) return false;
  return std::ranges::any_of(*tags, [](const base::Json& tag) {
    return tag.is_string() && tag.get_ref<const std::string&>() == state::identity::TRACKER_TAG;
  });
}

}  // namespace

bool starts_like_tracker(const base::Json& cell) { return starts_with_any(src_str(cell), tracker_markers()); }

bool has_tracker(const base::Json& cell) {
  // The source is read first, so a cell that cannot be one still fails as it always did.
  return starts_like_tracker(cell) && is_code(cell) && carries_tracker_tag(cell);
}

bool starts_like_former_tracker(const base::Json& cell) {
  return starts_with_any(src_str(cell), state::identity::LEGACY_TRACKER_MARKERS) && is_code(cell);
}

}  // namespace project::notebook
