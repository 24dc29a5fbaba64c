/*
 * Builds the request that pushes a kernel from its parsed metadata and the code file this names.
 * push_request() reads the members through two helpers that settle what a missing or mistyped one
 * means, and throws at the first it cannot accept, so a caller gets a complete request or none. A
 * script's text goes in as read, while a notebook's first passes through notebook_text(), which
 * rebuilds it cell by cell with pushed_cell().
 */
#include "kaggle/push_request.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/file.h"
#include "base/json_rewrite.h"
#include "base/json_written.h"
#include "base/metadata_switch.h"
#include "base/path.h"
#include "base/project_files.h"
#include "base/python_text.h"
#include "base/slugify.h"
#include "base/text.h"
#include "kaggle/refs.h"

namespace kaggle {

namespace fs = std::filesystem;

namespace {

// A missing member, a null and an empty text all come back as "", so callers cannot tell them
// apart and decide themselves whether empty is allowed.
std::string string_member(const base::Json& meta, const char* key) {
  auto it = meta.find(key);
  if (it == meta.end() || it->is_null()) return "";
  if (!it->is_string()) throw base::ValueError(std::string("\"") + key + "\" in kernel-metadata.json must be text");
  return it->get<std::string>();
}

// Missing or null gives an empty list. One item that is empty or no string fails the whole list
// instead of being skipped.
std::vector<std::string> list_member(const base::Json& meta, const char* key) {
  std::vector<std::string> out;
  auto it = meta.find(key);
  if (it == meta.end() || it->is_null()) return out;
  if (!it->is_array()) throw base::ValueError(std::string("\"") + key + "\" in kernel-metadata.json must be a list");
  for (const auto& item : *it) {
    if (!item.is_string() || item.get<std::string>().empty()) {
      throw base::ValueError(std::string("\"") + key + "\" in kernel-metadata.json must hold only texts");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A cell as Kaggle takes it: a code cell without outputs, its source as one text.
std::string pushed_cell(std::string_view cell) {
  namespace w = base::json::written;
  // The type is found in a pass of its own because "outputs" may stand before "cell_type" in the
  // cell, and the second pass must already know whether to empty it.
  bool code = false;
  // Keys and values arrive as written JSON, quotes included, which is why the literals compared
  // here carry escaped quotes.
  w::for_each_item(cell, [&](std::string_view key, std::string_view value) {
    if (key == "\"cell_type\"" && value == "\"code\"") code = true;
  });
  std::string out = "{";
  bool had_outputs = false;
  auto member = [&](std::string_view key, std::string_view value) {
    if (out.size() > 1) out += ", ";
    out.append(key).append(": ").append(value);
  };
  w::for_each_item(cell, [&](std::string_view key, std::string_view value) {
    // Replaced where it stands, so the cell's members keep their order.
    if (code && key == "\"outputs\"") {
      had_outputs = true;
      return member(key, "[]");
    }
    if (key == "\"source\"" && value.front() == '[') {
      // Written strings join by their escaped insides: the halves of a pair split across two
      // pieces meet again as Python's join would have them.
      std::string joined = "\"";
      // The pieces "ab" and "cd" lose their own quotes and become "abcd" inside one new pair.
      // Items that are not strings are left out, and an empty list gives "".
      w::for_each_item(value, [&](std::string_view, std::string_view piece) {
        if (piece.front() == '"') joined.append(piece.substr(1, piece.size() - 2));
      });
      return member(key, joined + '"');
    }
    member(key, value);
  });
  // A code cell that came without the member still gets an empty one, at its end.
  if (code && !had_outputs) member("\"outputs\"", "[]");
  return out + '}';
}

/// The notebook as Kaggle takes it (code cells without outputs, each cell's source as one text),
/// in the form Python's json writes. It is made from the user's own text, so every number goes
/// as the file had it and whatever Python's json reads goes; the document way is left for text
/// the rewrite does not take, and words what is wrong with it.
std::string notebook_text(const std::string& raw, const fs::path& path) {
  namespace w = base::json::written;
  // The rewritten text is walked as text and never decoded. Only when the rewrite gives nothing
  // does the parsed document below take over.
  if (std::optional<std::string> written = base::json::rewrite(raw, {})) {
    // A document that is no object has no cells to change and goes as rewritten.
    if (written->front() != '{') return *written;
    std::string out = "{";
    w::for_each_item(*written, [&](std::string_view key, std::string_view value) {
      if (out.size() > 1) out += ", ";
      out.append(key).append(": ");
      // Only a list under "cells" is taken apart; every other member is copied through unchanged.
      if (key != "\"cells\"" || value.front() != '[') {
        out.append(value);
        return;
      }
      out += '[';
      bool first = true;
      w::for_each_item(value, [&](std::string_view, std::string_view cell) {
        if (!first) out += ", ";
        first = false;
        // An item that is no object is passed on as it is, as the document way below does too.
        if (cell.front() == '{') {
          out += pushed_cell(cell);
        } else {
          out.append(cell);
        }
      });
      out += ']';
    });
    return out + '}';
  }
  // This way must make the same changes as the one above: outputs emptied for code cells, a source
  // list joined, other values left alone. A change to one belongs in both.
  base::Json nb = base::json::parse_document(raw, path);
  if (auto cells = nb.find("cells"); nb.is_object() && cells != nb.end() && cells->is_array()) {
    for (auto& cell : *cells) {
      if (!cell.is_object()) continue;
      if (cell.value("cell_type", "") == "code") cell["outputs"] = base::Json::array();
      auto source = cell.find("source");
      if (source != cell.end() && source->is_array()) {
        std::string joined;
        for (const auto& piece : *source) {
          if (piece.is_string()) joined += piece.get<std::string>();
        }
        *source = joined;
      }
    }
  }
  return base::json::compact(nb);
}

}  // namespace

// Checks run in the order written, and the metadata's own identity and type are settled before the
// code file is touched.
KernelPushRequest push_request(const base::Json& meta, const fs::path& folder) {
  if (!meta.is_object()) {
    throw base::ValueError((folder / base::KERNEL_METADATA_FILE).string() + " must hold a JSON object");
  }

  KernelPushRequest req;
  std::string id = string_member(meta, "id");
  if (auto id_no = meta.find("id_no"); id_no != meta.end() && !id_no->is_null()) {
    // The number may be written as 123 or as the text "123"; a fraction such as 1.5 is refused.
    if (id_no->is_number_integer()) {
      req.id = id_no->get<std::int64_t>();
    } else if (auto n = id_no->is_string() ? base::text::parse_int(id_no->get<std::string>()) : std::nullopt) {
      req.id = *n;
    } else {
      throw base::ValueError("\"id_no\" in kernel-metadata.json must be a number");
    }
  }
  if (id.empty() && !req.id) throw base::ValueError("kernel-metadata.json needs an \"id\" (owner/slug) or an \"id_no\"");
  // With only an "id_no" given, the slug stays unset and the number alone names the kernel.
  if (!id.empty()) {
    auto ref = parse_ref(id, "kernel");
    if (ref.version) throw base::ValueError("The \"id\" in kernel-metadata.json must not name a version");
    if (base::short_kernel_slug(ref.slug)) throw base::ValueError("Kernel slug must be at least five characters");
    req.slug = ref.text();
  }

  req.new_title = string_member(meta, "title");
  if (base::short_kernel_title(req.new_title)) throw base::ValueError("Title must be at least five characters");

  req.kernel_type = string_member(meta, "kernel_type");
  // A missing member reads as "" and fails here, which makes "kernel_type" required; "language"
  // below is required in the same way.
  if (req.kernel_type != "script" && req.kernel_type != "notebook") {
    throw base::ValueError("kernel_type must be 'script' or 'notebook', not " + base::python::repr(req.kernel_type));
  }
  req.language = string_member(meta, "language");
  if (req.language != "python" && req.language != "r" && req.language != "rmarkdown") {
    throw base::ValueError("language must be 'python', 'r' or 'rmarkdown', not " + base::python::repr(req.language));
  }
  // Only a notebook is changed to "r"; a script keeps "rmarkdown".
  if (req.kernel_type == "notebook" && req.language == "rmarkdown") req.language = "r";

  std::string code_file = string_member(meta, "code_file");
  if (code_file.empty()) throw base::ValueError("kernel-metadata.json needs a \"code_file\"");
  // The path is confined to the folder before anything is read, so a code_file that leads outside
  // it is never opened.
  auto code_path = base::path::confine(folder, code_file);
  if (!code_path) throw base::ValueError("code_file " + base::python::repr(code_file) + " must name a file inside " + folder.string());
  auto code = base::file::read_small_if_exists(*code_path, {.max_bytes = base::CODE_FILE_MAX_BYTES});
  if (!code) throw base::OsError("Source file not found: " + code_path->string(), ENOENT);
  // Checked before the text is used, for scripts as well as notebooks, so that req.text never
  // holds bytes that are not UTF-8.
  base::json::naming_source(*code_path, [&] { base::text::require_utf8(*code); });
  req.text = req.kernel_type == "notebook" ? notebook_text(*code, *code_path) : *code;

  req.is_private = base::metadata_switch::read(meta, "is_private", true);
  req.enable_gpu = base::metadata_switch::read(meta, "enable_gpu", false);
  req.enable_tpu = base::metadata_switch::read(meta, "enable_tpu", false);
  req.enable_internet = base::metadata_switch::read(meta, "enable_internet", true);
  req.dataset_sources = list_member(meta, "dataset_sources");
  req.competition_sources = list_member(meta, "competition_sources");
  req.kernel_sources = list_member(meta, "kernel_sources");
  req.model_sources = list_member(meta, "model_sources");
  // The metadata calls these "keywords", the request category_ids.
  req.category_ids = list_member(meta, "keywords");
  req.docker_image_pinning_type = string_member(meta, "docker_image_pinning_type");
  // Left out, the pinning type stays empty and is accepted; the two members after it are checked
  // only for being text.
  if (!req.docker_image_pinning_type.empty() && req.docker_image_pinning_type != "original" &&
      req.docker_image_pinning_type != "latest") {
    throw base::ValueError("docker_image_pinning_type must be 'original' or 'latest'");
  }
  req.docker_image = string_member(meta, "docker_image");
  req.machine_shape = string_member(meta, "machine_shape");
  return req;
}

}  // namespace kaggle
