// Dataset operations of the client.
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "kaggle/errors.h"
#include "kaggle/refs.h"
#include "kaggle/secret_text.h"
#include "kaggle/wire.h"

namespace kaggle {

namespace {

// Turns typed dataset requests into JSON bodies for one RPC service and reads the answers back
// into the structs callers get. The listing, status and view calls go out with Repeat::Safe; the
// three calls that create something use Repeat::Never, since a lost answer may hide a creation
// that went through. Both creating operations upload their files first, because the request body
// carries the upload tokens, and both pass the answer through read_create, which turns a refusal
// into an exception. Listing and viewing share read_dataset, so a dataset reads the same from
// either.
constexpr std::string_view DATASETS = "datasets.DatasetApiService";

// What read_dataset reads. GetDataset's answer also carries the dataset's files, versions and
// tags: megabytes for a dataset of many files, passed over as they arrive.
constexpr std::string_view DATASET_MEMBERS[] = {
    "id",           "ref",          "title",         "subtitle",  "ownerName",   "ownerRef",
    "creatorName",  "url",          "licenseName",   "totalBytes", "lastUpdated", "downloadCount",
    "voteCount",    "viewCount",    "kernelCount",   "currentVersionNumber", "isPrivate", "usabilityRating"};

// Serves both a listing's entries and dataset_view. The view's answer is cut down to
// DATASET_MEMBERS before it gets here, so a member newly read here must be added there too, or it
// would be filled from listings and missing from views.
DatasetInfo read_dataset(const base::Json& answer) {
  DatasetInfo d;
  d.id = wire::integer(answer, "id");
  d.ref = wire::text(answer, "ref");
  d.title = wire::text(answer, "title");
  d.subtitle = wire::text(answer, "subtitle");
  d.owner_name = wire::text(answer, "ownerName");
  d.owner_ref = wire::text(answer, "ownerRef");
  d.creator_name = wire::text(answer, "creatorName");
  d.url = wire::text(answer, "url");
  d.license_name = wire::text(answer, "licenseName");
  d.total_bytes = wire::integer(answer, "totalBytes");
  d.last_updated = wire::opt_text(answer, "lastUpdated");
  d.download_count = wire::integer(answer, "downloadCount");
  d.vote_count = wire::integer(answer, "voteCount");
  d.view_count = wire::integer(answer, "viewCount");
  d.kernel_count = wire::integer(answer, "kernelCount");
  d.current_version_number = wire::opt_int(answer, "currentVersionNumber");
  d.is_private = wire::boolean(answer, "isPrivate");
  // A missing rating becomes 0, so callers cannot tell it from a rating of zero.
  d.usability_rating = wire::opt_number(answer, "usabilityRating").value_or(0);
  return d;
}

// Uploads the files one after another, in the order given, and pairs each token with that file's
// own details. An exception from upload_blob passes straight through, so the caller's create
// request is not sent with only some of the files.
base::Json upload_files(Client& client, const std::vector<UploadFile>& files) {
  base::Json out = base::Json::array();
  for (const auto& file : files) {
    base::Json entry = {{"token", client.upload_blob(file)}};
    if (!file.description.empty()) entry["description"] = file.description;
    // Columns go out only as a non-empty array; a value of another type is left out of the entry.
    if (file.columns.is_array() && !file.columns.empty()) entry["columns"] = file.columns;
    out.push_back(std::move(entry));
  }
  return out;
}

/// Kaggle answers a refused creation with an error text (or a status other than "ok") rather
/// than an error status; that must not read as success. Its texts never show `in_use`.
DatasetCreateResponse read_create(const base::Json& answer, const http::Credentials& in_use) {
  DatasetCreateResponse out;
  out.ref = wire::text(answer, "ref");
  out.url = wire::text(answer, "url");
  // Hidden before the checks below, because these two texts end up in the messages of Rejected.
  out.status = hide_secrets(wire::text(answer, "status"), &in_use);
  out.error = hide_secrets(wire::text(answer, "error"), &in_use);
  out.invalid_tags = wire::texts(answer, "invalidTags");
  // Checked before the status, so that Kaggle's own explanation is the one reported. An error text
  // of blanks alone counts as none.
  if (!base::text::strip(out.error).empty()) throw Rejected(base::text::strip(out.error));
  // Letter case does not matter: "OK" passes. An empty status does not, so an answer without a
  // clear success is refused.
  if (base::text::lower_ascii(out.status) != "ok") {
    throw Rejected("Kaggle did not accept the dataset (status " + base::python::repr(out.status) + ")");
  }
  return out;
}

}  // namespace

DatasetPage Client::dataset_list_with_response(const DatasetListRequest& r) {
  base::Json body = base::Json::object();
  // `mine` wins over `user`, which is then not sent. With neither set, the body names no group.
  if (r.mine) {
    body["group"] = "DATASET_SELECTION_GROUP_MY";
  } else if (!r.user.empty()) {
    body["group"] = "DATASET_SELECTION_GROUP_USER";
    body["user"] = r.user;
  }
  if (!r.sort_by.empty()) body["sortBy"] = r.sort_by;
  if (!r.search.empty()) body["search"] = r.search;
  // Pages count from 1: a request for page 0 or -3 goes out as page 1. The page size below is sent
  // as given.
  body["page"] = std::max(1, r.page);
  if (r.page_size) body["pageSize"] = *r.page_size;
  if (!r.page_token.empty()) body["pageToken"] = r.page_token;
  // Kaggle's client reads no listing from an answer that is no object; nor is one read here.
  auto answer = call(DATASETS, "ListDatasets", body, Repeat::Safe, http::DEFAULT_BODY_LIMIT, Answer::Object);
  DatasetPage page;
  for (const auto& item : wire::array(answer, "datasets")) {
    if (item.is_object()) page.datasets.push_back(read_dataset(item));
  }
  page.next_page_token = wire::text(answer, "nextPageToken");
  return page;
}

// Drops the next-page token; a caller that means to go on to further pages needs
// dataset_list_with_response.
std::vector<DatasetInfo> Client::dataset_list(const DatasetListRequest& request) {
  return dataset_list_with_response(request).datasets;
}

DatasetFilesPage Client::dataset_list_files(std::string_view dataset_ref, const std::string& page_token) {
  auto ref = parse_ref(dataset_ref, "dataset", get_config_value("username").value_or(""));
  base::Json body = {{"ownerSlug", ref.owner}, {"datasetSlug", ref.slug}};
  if (ref.version) body["datasetVersionNumber"] = *ref.version;
  if (!page_token.empty()) body["pageToken"] = page_token;
  auto answer = call(DATASETS, "ListDatasetFiles", body, Repeat::Safe, http::DEFAULT_BODY_LIMIT, Answer::Object);
  DatasetFilesPage page;
  const auto* files = wire::member(answer, "datasetFiles");
  // The second name is tried only when the first is not found. If neither gives an array, the page
  // has no files, but its error message and token are still read.
  if (!files) files = wire::member(answer, "files");
  if (files && files->is_array()) {
    for (const auto& f : *files) {
      if (!f.is_object()) continue;
      page.files.push_back({wire::text(f, "name"), wire::text(f, "ref"), wire::integer(f, "totalBytes"),
                            wire::opt_text(f, "creationDate")});
    }
  }
  page.error_message = shown(wire::text(answer, "errorMessage"));
  page.next_page_token = wire::text(answer, "nextPageToken");
  return page;
}

std::string Client::dataset_status(std::string_view dataset_ref) {
  // A version in the reference is not sent on; the question names only owner and slug.
  auto ref = parse_ref(dataset_ref, "dataset", get_config_value("username").value_or(""));
  // Kaggle's client reads no state from an answer that is no object; nor is one read here.
  auto answer = call(DATASETS, "GetDatasetStatus", {{"ownerSlug", ref.owner}, {"datasetSlug", ref.slug}}, Repeat::Safe,
                     http::DEFAULT_BODY_LIMIT, Answer::Object);
  auto name = wire::enum_name(wire::member(answer, "status"), "DATABUNDLE_VERSION_STATUS_",
                              {"NOT_YET_PERSISTED", "BLOBS_RECEIVED", "BLOBS_DECOMPRESSED", "BLOBS_COPIED_TO_SDS",
                               "INDIVIDUAL_BLOBS_COMPRESSED", "READY", "FAILED", "DELETED", "REPROCESSING"});
  // The first member is Kaggle's default and may be left out of the answer.
  return name.empty() ? "not_yet_persisted" : base::text::lower_ascii(name);
}

DatasetInfo Client::dataset_view(std::string_view dataset_ref) {
  auto ref = parse_ref(dataset_ref, "dataset", get_config_value("username").value_or(""));
  return read_dataset(call_members(DATASETS, "GetDataset", {{"ownerSlug", ref.owner}, {"datasetSlug", ref.slug}},
                                   Repeat::Safe, DATASET_MEMBERS));
}

DatasetCreateResponse Client::dataset_create_new(const DatasetNewRequest& r) {
  base::Json body = {{"ownerSlug", r.owner_slug}, {"slug", r.slug},           {"title", r.title},
                     {"licenseName", r.license_name}, {"isPrivate", r.is_private}};
  // The uploads run before CreateDataset is called, so a failed upload leaves no dataset created
  // by this request.
  body["files"] = upload_files(*this, r.files);
  if (!r.subtitle.empty()) body["subtitle"] = r.subtitle;
  if (!r.description.empty()) body["description"] = r.description;
  if (!r.category_ids.empty()) body["categoryIds"] = r.category_ids;
  return read_create(call(DATASETS, "CreateDataset", body, Repeat::Never), auth());
}

DatasetCreateResponse Client::dataset_create_version(const DatasetVersionRequest& r) {
  base::Json inner = {{"versionNotes", r.version_notes}};
  // Sent only when asked for; otherwise the member is absent rather than false.
  if (r.delete_old_versions) inner["deleteOldVersions"] = true;
  inner["files"] = upload_files(*this, r.files);
  if (!r.subtitle.empty()) inner["subtitle"] = r.subtitle;
  if (!r.description.empty()) inner["description"] = r.description;
  if (!r.category_ids.empty()) inner["categoryIds"] = r.category_ids;
  // A numeric id takes precedence: the owner and dataset slugs of the request are then ignored.
  // Both forms carry the same inner body under "body".
  if (r.id) {
    return read_create(call(DATASETS, "CreateDatasetVersionById", {{"id", *r.id}, {"body", inner}}, Repeat::Never),
                       auth());
  }
  base::Json body = {{"ownerSlug", r.owner_slug}, {"datasetSlug", r.dataset_slug}, {"body", inner}};
  return read_create(call(DATASETS, "CreateDatasetVersion", body, Repeat::Never), auth());
}

}  // namespace kaggle
