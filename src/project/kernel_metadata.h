// Kaggle's kernel description file in a project folder: where it is, and the read-only view the
// program reads it through. The service layer reads it through this header; making and changing
// it is kernel_metadata_edit.h's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "project/written.h"

namespace project {

/// kernel-metadata.json as the program reads it, read once: each member it uses, as the user
/// wrote it. The parsed document stays inside for the two readers that need the whole file: the
/// push request, which sends the user's values as they are, and the rewrites of
/// kernel_metadata_edit.h, which keep every other member in its place.
class KernelMetadata {
 public:
  /// Not an object: every member absent.
  KernelMetadata() = default;
  explicit KernelMetadata(base::Json document);

  /// True when the file holds a JSON object; every member is absent otherwise.
  bool is_object() const { return document_.is_object(); }

  const Written& id() const { return id_; }
  const Written& title() const { return title_; }
  const Written& code_file() const { return code_file_; }
  const Written& language() const { return language_; }
  const Written& kernel_type() const { return kernel_type_; }
  const Written& enable_gpu() const { return enable_gpu_; }
  const Written& enable_tpu() const { return enable_tpu_; }
  const Written& enable_internet() const { return enable_internet_; }
  const Written& machine_shape() const { return machine_shape_; }
  const Written& dataset_sources() const { return dataset_sources_; }
  const Written& competition_sources() const { return competition_sources_; }
  const Written& kernel_sources() const { return kernel_sources_; }
  const Written& model_sources() const { return model_sources_; }

  /// "id" for a command that needs the kernel's name as text. Throws the JSON library's
  /// out_of_range (a KeyError) when it is missing, its type_error (a TypeError) when it is not
  /// text or the file is not an object.
  std::string id_text() const;

  /// The parsed file, for the push request and the rewrites of the file.
  const base::Json& document() const { return document_; }

 private:
  base::Json document_;
  Written id_, title_, code_file_, language_, kernel_type_;
  Written enable_gpu_, enable_tpu_, enable_internet_, machine_shape_;
  Written dataset_sources_, competition_sources_, kernel_sources_, model_sources_;
};

namespace kernel_metadata {

namespace fs = std::filesystem;

/// `folder` joined with base::KERNEL_METADATA_FILE; touches nothing.
fs::path path(const fs::path& folder);

/// True when an entry exists at the file's place.
bool exists(const fs::path& folder);

/// The folder's file (any JSON value). Throws base::OsError with ENOENT and the message
/// "kernel-metadata.json not found in {folder}" when it is missing; otherwise the failures of
/// read_file.
KernelMetadata read(const fs::path& folder);

/// The file at `file`, read by base::json::read_document, whose failures name the file (a FIFO,
/// a device or a file beyond base::PROJECT_DOCUMENT_MAX_BYTES is refused unread).
KernelMetadata read_file(const fs::path& file);

}  // namespace kernel_metadata

}  // namespace project
