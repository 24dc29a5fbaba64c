// The fake Kaggle's model: how each call is answered when no reply is scripted.
#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include "base/slugify.h"
#include "base/text.h"
#include "support/fake_kaggle_state.h"

namespace testing_support {

namespace {

using State = FakeKaggle::State;
using Handler = std::function<Answer(State&, const base::Json&, const std::string&)>;

// The status goes out twice, as the HTTP status and as "code" in the body, so both must come from
// this one argument.
Answer error(int status, const std::string& message) {
  return {status, {{"code", status}, {"message", message}}, {}};
}

// A missing key and a value of another type both read as "", so callers cannot tell an absent
// field from an empty one. A number 5 under the key gives "", not "5".
std::string str(const base::Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// Takes a JSON integer or a string that parse_int accepts, so 20 and "20" read the same. A float,
// a boolean or null gives the fallback, just as a missing key does.
long long num(const base::Json& body, const char* key, long long fallback) {
  auto it = body.find(key);
  if (it == body.end()) return fallback;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_string()) return base::text::parse_int(it->get<std::string>()).value_or(fallback);
  return fallback;
}

// An empty needle matches every text, which is why the listing handlers test for an empty search
// before calling this.
bool contains_ci(const std::string& hay, const std::string& needle) {
  return base::text::lower_ascii(hay).find(base::text::lower_ascii(needle)) != std::string::npos;
}

/// Kaggle's answers leave out every field holding its default ("", 0, false, []), so a reader
/// must take a missing field as that default.
void drop_defaults(base::Json& value) {
  // Items of an array are cleaned inside but not removed, so positions and length survive: ["", 0]
  // stays as it is.
  if (value.is_array()) {
    for (auto& item : value) drop_defaults(item);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end();) {
    // Children go first, yet an object they leave empty is kept, because an empty object is not
    // counted as a default: {"a": {"b": 0}} becomes {"a": {}}. Null is kept as well.
    drop_defaults(*it);
    const auto& v = *it;
    bool is_default = (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                      (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v == 0) ||
                      (v.is_array() && v.empty());
    // Erasing invalidates the current iterator, so the loop must go on from the one erase returns
    // and step forward itself only when the field stays.
    it = is_default ? value.erase(it) : std::next(it);
  }
}

// With no "/" in the reference, this and slug_of both return the whole text: find gives npos, and
// npos + 1 wraps round to 0.
std::string owner_of(const std::string& ref) { return ref.substr(0, ref.find('/')); }
std::string slug_of(const std::string& ref) { return ref.substr(ref.find('/') + 1); }

/// A page of `items` from a "p<N>" token; the next token, or "" at the end.
template <typename T>
std::pair<std::vector<T>, std::string> page_of(const std::vector<T>& items, const std::string& token, std::size_t size) {
  // The number in a token is the offset of an item, not of a page. With 45 items and a size of 20,
  // "p40" gives items 40 to 44 and an empty next token. A start past the end gives an empty page.
  std::size_t start = 0;
  if (base::text::starts_with(token, "p")) start = static_cast<std::size_t>(base::text::parse_int(token.substr(1)).value_or(0));
  // A size of 0 would hand back the same token for ever, so each page holds at least one item
  // while items remain.
  size = std::max<std::size_t>(1, size);
  std::vector<T> page;
  for (std::size_t i = start; i < items.size() && i < start + size; ++i) page.push_back(items[i]);
  std::string next = start + size < items.size() ? "p" + std::to_string(start + size) : "";
  return {page, next};
}

// Returns a pointer into the state, so a handler's changes to the kernel last. The lookup is by
// exact spelling, unlike find_dataset_any_case, and null means no such kernel.
FakeKernel* find_kernel(State& s, const base::Json& body) {
  std::string slug = str(body, "kernelSlug");
  slug = slug.substr(0, slug.find('/'));  // "slug/3" names a version
  auto found = s.kernels.find(str(body, "userName") + "/" + slug);
  return found == s.kernels.end() ? nullptr : &found->second;
}

base::Json kernel_metadata(const FakeKernel& k) {
  // The id is derived from the reference and falls between 1000 and 1999. It is the same for each
  // answer within a run, but two kernels may share one, so nothing should look a kernel up by it.
  return {{"id", 1000 + static_cast<long long>(std::hash<std::string>{}(k.ref) % 1000)},
          {"ref", k.ref},
          {"title", k.title},
          {"author", owner_of(k.ref)},
          {"slug", slug_of(k.ref)},
          {"lastRunTime", k.last_run_time},
          {"language", k.language},
          {"kernelType", k.kernel_type},
          {"isPrivate", k.is_private},
          {"enableGpu", k.enable_gpu},
          {"enableInternet", k.enable_internet},
          {"datasetDataSources", k.dataset_sources},
          {"currentVersionNumber", k.version},
          {"machineShape", k.machine_shape}};
}

base::Json dataset_item(const FakeDataset& d) {
  return {{"id", d.id}, {"ref", d.ref}, {"title", d.title}, {"totalBytes", d.total_bytes}, {"lastUpdated", d.last_updated},
          {"ownerRef", owner_of(d.ref)}, {"isPrivate", d.is_private}, {"url", "https://www.kaggle.com/datasets/" + d.ref}};
}

// The last part of each URL is the output's index, which storage() parses to find the file again.
// The URLs are still unsigned here, and that bare form is the key signed_link counts by.
std::vector<base::Json> output_files(State& s, const FakeKernel& k) {
  std::vector<base::Json> files;
  for (std::size_t i = 0; i < k.outputs.size(); ++i) {
    files.push_back({{"url", s.storage_url() + "/storage/kernels/" + k.ref + "/" + std::to_string(i)},
                     {"fileName", k.outputs[i].name}});
  }
  return files;
}

/// What every link's signature starts with; the number after it counts that file's links.
constexpr const char* SIGNATURE_MARK = "fakesig";

/// `url` as a listing hands it out: signed afresh, so that each listing's link differs.
std::string signed_link(State& s, const std::string& url) {
  // The counter belongs to the bare URL and is raised after use, so a file's first link ends in
  // "fakesig0" and its second in "fakesig1". expired_link reads that number back.
  return url + "?X-Goog-Algorithm=GOOG4-RSA-SHA256&X-Goog-Expires=600&X-Goog-Signature=" + SIGNATURE_MARK +
         std::to_string(s.links_signed[url]++);
}

/// A link of `f` that storage refuses as expired: one of the first `expired_links` signed.
bool expired_link(const FakeOutputFile& f, const std::string& signature) {
  // A request without one of our signatures is never taken as expired.
  if (!base::text::starts_with(signature, SIGNATURE_MARK)) return false;
  auto n = base::text::parse_int(signature.substr(std::string_view(SIGNATURE_MARK).size()));
  // With expired_links at 2, "fakesig0" and "fakesig1" are refused and "fakesig2" is served, so a
  // client gets through by listing the files again.
  return n && *n >= 0 && static_cast<std::size_t>(*n) < f.expired_links;
}

/// A refusal when a file of a creation request names an upload that never finished.
std::optional<Answer> unfinished_upload(const State& s, const base::Json& request) {
  // A request with no "files" array passes, since there is nothing to check.
  auto files = request.find("files");
  if (files == request.end() || !files->is_array()) return std::nullopt;
  for (const auto& f : *files) {
    // An entry without a token reads as "", which StartBlobUpload never hands out, so the entry is
    // refused like an unknown upload.
    std::string token = f.is_object() ? str(f, "token") : "";
    auto up = std::find_if(s.uploads.begin(), s.uploads.end(), [&](const FakeUpload& u) { return u.token == token; });
    if (up == s.uploads.end() || !up->complete) return error(400, "Upload token " + token + " is not a finished upload");
  }
  return std::nullopt;
}

/// Whether `user` may see the dataset, and edit it: its owner, or one of its collaborators.
bool may_edit(const FakeDataset& d, const std::string& user) {
  return owner_of(d.ref) == user ||
         std::find(d.collaborators.begin(), d.collaborators.end(), user) != d.collaborators.end();
}

// Serves both version calls, which differ in how they find the dataset and pass null when they
// find none. A private dataset looks missing to an account that may not edit it, while a public
// one gives 403.
Answer new_version(State& s, FakeDataset* d, const base::Json& body, const std::string& user) {
  if (!d || (d->is_private && !may_edit(*d, user))) return error(404, "Dataset not found");
  // Kaggle refuses a version of a dataset the account may see but not edit once the files went.
  if (!may_edit(*d, user)) return error(403, "Permission 'datasets.update' was denied");
  // A version request nests its files under "body", whereas CreateDataset has them at the top
  // level. That is why the inner object is passed on here.
  if (auto inner = body.find("body"); inner != body.end() && inner->is_object()) {
    if (auto refused = unfinished_upload(s, *inner)) return *refused;
  }
  // Set after the last refusal, so a refused version leaves the status that GetDatasetStatus
  // reports untouched.
  d->status = "NOT_YET_PERSISTED";
  return Answer{200, {{"ref", d->ref}, {"url", "https://www.kaggle.com/datasets/" + d->ref}, {"status", "ok"}, {"error", ""}}, {}};
}

/// Kaggle's refusal of a new dataset's slug or title: 6 to 50 characters each, the slug of
/// lower-case letters, digits and "-" only.
std::optional<std::string> refused_names(const base::Json& body) {
  const std::string slug = str(body, "slug");
  const bool slug_chars = std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  // all_of is true for an empty slug, so it is the length test that catches a missing one. Both
  // bounds are inclusive.
  if (!slug_chars || slug.size() < 6 || slug.size() > 50) {
    return "The slug must be between 6 and 50 characters of lowercase letters, numbers and hyphens";
  }
  // The title's length is taken from the decoded text rather than from its raw bytes. The slug can
  // be counted in bytes because its allowed characters are all ASCII.
  const std::size_t title = base::text::decode(str(body, "title")).size();
  if (title < 6 || title > 50) return "The title must be between 6 and 50 characters";
  return std::nullopt;
}

/// The dataset `ref` names whatever the case of its letters: Kaggle finds it so, and its answer
/// spells the reference its own way.
std::map<std::string, FakeDataset>::iterator find_dataset_any_case(State& s, const std::string& ref) {
  // The map is keyed by exact spelling, so this scans it and returns the first match in map order.
  // Callers use the entry's own key afterwards to get the stored spelling.
  const std::string wanted = base::text::lower_ascii(ref);
  return std::find_if(s.datasets.begin(), s.datasets.end(),
                      [&](const auto& entry) { return base::text::lower_ascii(entry.first) == wanted; });
}

/// A kernel's dataset source pinned to a version ("owner/slug/versions/N"): Kaggle refuses it.
bool pinned_source(const std::string& source) { return std::count(source.begin(), source.end(), '/') > 1; }

// Maps a method name to its handler. The table is built on the first call and then shared, so
// handlers must keep what they remember in State and not in captures.
const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
      {"GetKernelSessionStatus",
       [](State& s, const base::Json& body, const std::string&) {
         auto* k = find_kernel(s, body);
         if (!k) return error(404, "Kernel not found");
         // A scripted failure returns before the poll is counted, so it does not move the kernel
         // on to its next state. EVERY_ONE is not counted down, which makes each poll fail.
         if (k->status_errors > 0) {
           if (k->status_errors != FakeKernel::EVERY_ONE) --k->status_errors;
           Answer down = error(500, "Internal error");
           if (k->status_errors_retry_after) down.headers.emplace_back("Retry-After", std::to_string(*k->status_errors_retry_after));
           return down;
         }
         auto& n = s.status_calls[k->ref];
         // With hold_until_streams at 2, polls keep answering the first state until two log
         // streams have been opened.
         bool held = s.stream_connections[k->ref] < k->hold_until_streams;
         // Each counted poll moves one state on and the last one repeats: with QUEUED, RUNNING,
         // COMPLETE, the fourth poll has n = 3, capped at 2, and gives COMPLETE again. The list
         // must not be empty, as size() - 1 would wrap.
         const auto& state = k->states[held ? 0 : std::min(n, k->states.size() - 1)];
         // A held poll is not counted, so the first poll after the hold still reports the first
         // state. current_state reads this same counter.
         if (!held) ++n;
         Answer a;
         a.body = {{"status", state}};
         if (!k->failure_message.empty()) a.body["failureMessage"] = k->failure_message;
         return a;
       }},
      {"ListKernels",
       [](State& s, const base::Json& body, const std::string& user) {
         // The PROFILE group lists the user's own kernels. Without it, the list holds everyone's
         // public kernels and the user's private ones.
         bool mine = str(body, "group") == "PROFILE";
         std::string search = str(body, "search");
         auto size = static_cast<std::size_t>(num(body, "pageSize", 20));
         base::Json list = base::Json::array();
         for (const auto& [ref, k] : s.kernels) {
           if (mine && owner_of(ref) != user) continue;
           if (!mine && k.is_private && owner_of(ref) != user) continue;
           if (!search.empty() && !contains_ci(ref, search) && !contains_ci(k.title, search)) continue;
           // One page is all there is: matches past pageSize are left out, and the next token
           // stays empty.
           if (list.size() < size) list.push_back(kernel_metadata(k));
         }
         return Answer{200, {{"kernels", list}, {"nextPageToken", ""}}, {}};
       }},
      {"SaveKernel",
       [](State& s, const base::Json& body, const std::string& user) {
         // Here "slug" holds the full "owner/slug" reference, and the owner part must be the
         // calling user.
         std::string ref = str(body, "slug");
         if (ref.empty() || owner_of(ref) != user) return error(403, "Permission 'kernels.create' was denied");
         const std::string named = base::slugify(str(body, "newTitle"));
         // A kernel is named after its title: one that gives no slug names none.
         if (named.empty() && !str(body, "newTitle").empty()) {
           return error(400, "Your kernel title does not resolve to the specified id");
         }
         // The title is checked against the slug for a new kernel only, so an existing one can be
         // pushed under another title and keep its reference.
         if (!s.kernels.count(ref)) {
           if (!named.empty() && named != base::text::lower_ascii(slug_of(ref))) {
             if (s.refuse_mismatched_titles) return error(400, "Your kernel title does not resolve to the specified id");
             // The title wins over the slug asked for, so the kernel may be saved under another
             // reference than the one sent. The client learns of it from "ref" in the answer. If
             // the new name is already taken, the push becomes a new version of that kernel.
             ref = owner_of(ref) + "/" + named;
           }
         }
         auto& k = s.kernels[ref];
         // operator[] has just made the entry if there was none, and such an entry has no
         // reference yet. This must be read before the next line sets it.
         bool fresh = k.ref.empty();
         k.ref = ref;
         if (fresh && s.new_kernel_run) {
           // A new kernel takes these fields, and no others, from the scripted run. A field added
           // to FakeKernel that a script should set has to be copied here too.
           k.states = s.new_kernel_run->states;
           k.log_events = s.new_kernel_run->log_events;
           k.sent_as = s.new_kernel_run->sent_as;
           k.failure_message = s.new_kernel_run->failure_message;
           k.outputs = s.new_kernel_run->outputs;
           k.status_errors = s.new_kernel_run->status_errors;
           k.status_errors_retry_after = s.new_kernel_run->status_errors_retry_after;
           k.queued_stream_hold_seconds = s.new_kernel_run->queued_stream_hold_seconds;
         } else if (fresh) {
           k.states = {"QUEUED", "RUNNING", "COMPLETE"};
         } else {
           // A repeated push raises the version and keeps the kernel's states, outputs and log, so
           // the same run plays again.
           ++k.version;
         }
         // A push without a title keeps the old one, but language, type and source are overwritten
         // even when missing, and then become "".
         if (auto t = str(body, "newTitle"); !t.empty()) k.title = t;
         k.language = str(body, "language");
         k.kernel_type = str(body, "kernelType");
         k.source = str(body, "text");
         // What Kaggle will not add is left out of the version, and named in the answer.
         std::map<std::string, base::Json> invalid;
         std::map<std::string, std::vector<std::string>> kept;
         // Pairs each request field with the answer field that lists its refused items. Inside the
         // loop, `named` is that answer field and hides the title's slug above.
         for (const auto& [field, named] : {std::pair{"datasetDataSources", "invalidDatasetSources"},
                                            {"kernelDataSources", "invalidKernelSources"},
                                            {"competitionDataSources", "invalidCompetitionSources"},
                                            {"modelDataSources", "invalidModelSources"},
                                            {"categoryIds", "invalidTags"}}) {
           // Set before the field is looked up, so the answer below finds an array for each name
           // even when the request left the field out.
           invalid[named] = base::Json::array();
           auto items = body.find(field);
           if (items == body.end() || !items->is_array()) continue;
           for (const auto& item : *items) {
             // Items that are not strings are compared and reported as their JSON text, so a
             // category id 12 matches "12" in refused_on_push.
             std::string name = item.is_string() ? item.get<std::string>() : item.dump();
             // A pinned dataset version is never added either: a notebook's sources are owner/slug.
             const bool pinned = std::string_view(field) == "datasetDataSources" && pinned_source(name);
             if (s.refused_on_push.count(name) || pinned) {
               invalid[named].push_back(name);
             } else {
               kept[field].push_back(name);
             }
           }
         }
         // A push without the field keeps the earlier sources, while an empty array clears them,
         // because looking up `kept` then yields an empty list.
         if (body.contains("datasetDataSources") && body["datasetDataSources"].is_array()) {
           k.dataset_sources = kept["datasetDataSources"];
         }
         // Both counters start over, so the new version's polls begin at the first state again and
         // its streams at the first entries of stream_cuts and stream_ends.
         s.status_calls[ref] = 0;
         s.stream_connections[ref] = 0;
         return Answer{200,
                       {{"ref", ref},
                        {"url", "https://www.kaggle.com/code/" + ref},
                        {"versionNumber", k.version},
                        {"error", ""},
                        {"invalidTags", invalid["invalidTags"]},
                        {"invalidDatasetSources", invalid["invalidDatasetSources"]},
                        {"invalidCompetitionSources", invalid["invalidCompetitionSources"]},
                        {"invalidKernelSources", invalid["invalidKernelSources"]},
                        {"invalidModelSources", invalid["invalidModelSources"]}},
                       {}};
       }},
      {"ListKernelSessionOutput",
       [](State& s, const base::Json& body, const std::string&) {
         auto* k = find_kernel(s, body);
         if (!k) return error(404, "Kernel not found");
         // The page is cut from the bare URLs and signed afterwards, so a file's link count rises
         // only when its link is really handed out. Signing first would use up expired links of
         // files on other pages.
         auto [files, next] = page_of(output_files(s, *k), str(body, "pageToken"), k->outputs_page_size);
         for (auto& f : files) f["url"] = signed_link(s, f["url"].get<std::string>());
         base::Json log = base::Json::array();
         for (const auto& e : k->log_events) log.push_back(e);
         // The log is sent as a string holding a JSON array. With no events it is "" rather than
         // "[]", so rpc drops the field altogether.
         return Answer{200, {{"files", files}, {"log", log.empty() ? "" : log.dump()}, {"nextPageToken", next}}, {}, k->sent_as};
       }},
      {"ListKernelFiles",
       [](State& s, const base::Json& body, const std::string&) {
         auto* k = find_kernel(s, body);
         if (!k) return error(404, "Kernel not found");
         std::vector<base::Json> files;
         for (const auto& f : k->outputs) {
           // A nonzero generated_size wins over the stored bytes. serve_file follows the same
           // rule, so the listed size matches the download.
           auto size = f.generated_size ? f.generated_size : f.bytes.size();
           files.push_back({{"name", f.name}, {"size", size}, {"creationDate", k->last_run_time}});
         }
         auto [page, next] = page_of(files, str(body, "pageToken"), static_cast<std::size_t>(num(body, "pageSize", 20)));
         return Answer{200, {{"files", page}, {"nextPageToken", next}}, {}};
       }},
      {"GetKernel",
       [](State& s, const base::Json& body, const std::string&) {
         auto* k = find_kernel(s, body);
         if (!k) return error(404, "Kernel not found");
         // rpc cleans nested objects too, so a kernel with no source answers a blob without
         // "source".
         return Answer{200,
                       {{"metadata", kernel_metadata(*k)},
                        {"blob",
                         {{"source", k->source},
                          {"language", k->language},
                          {"kernelType", k->kernel_type},
                          {"slug", slug_of(k->ref)}}}},
                       {}};
       }},
      {"CancelKernelSession",
       [](State&, const base::Json&, const std::string&) { return Answer{200, {{"errorMessage", ""}}, {}}; }},
      {"GetAcceleratorQuotaStatistics",
       [](State& s, const base::Json&, const std::string&) { return Answer{200, s.quota, {}}; }},
      {"ListDatasets",
       [](State& s, const base::Json& body, const std::string& user) {
         bool mine = str(body, "group") == "DATASET_SELECTION_GROUP_MY";
         std::string search = str(body, "search");
         // Holds pointers to spare copying each dataset. They stay valid because the handler does
         // not change the map.
         std::vector<const FakeDataset*> matches;
         for (const auto& [ref, d] : s.datasets) {
           if (mine && owner_of(ref) != user) continue;
           if (!mine && d.is_private && owner_of(ref) != user) continue;
           if (!search.empty() && !contains_ci(ref, search) && !contains_ci(d.title, search)) continue;
           matches.push_back(&d);
         }
         // Kaggle answers 20 a page whatever size is asked; a page token, when sent, wins
         // over the page number.
         constexpr std::size_t size = 20;
         // Pages count from 1, and anything lower is read as 1. Page 3 becomes the token "p40", so
         // page numbers and tokens share one path through page_of.
         auto page = static_cast<std::size_t>(std::max(1LL, num(body, "page", 1)));
         std::string token = str(body, "pageToken");
         if (token.empty()) token = "p" + std::to_string((page - 1) * size);
         auto [chunk, next] = page_of(matches, token, size);
         base::Json items = base::Json::array();  // only the page's rows are built
         for (const FakeDataset* d : chunk) items.push_back(dataset_item(*d));
         return Answer{200, {{"datasets", items}, {"nextPageToken", next}}, {}};
       }},
      {"ListDatasetFiles",
       [](State& s, const base::Json& body, const std::string&) {
         auto it = find_dataset_any_case(s, str(body, "ownerSlug") + "/" + str(body, "datasetSlug"));
         if (it == s.datasets.end()) return error(404, "Dataset not found");
         std::vector<base::Json> files;
         for (const auto& f : it->second.files) files.push_back({{"name", f.name}, {"totalBytes", f.total_bytes}});
         // The page size comes from the dataset, and a size in the request is not looked at.
         auto [page, next] = page_of(files, str(body, "pageToken"), it->second.files_page_size);
         return Answer{200, {{"datasetFiles", page}, {"errorMessage", ""}, {"nextPageToken", next}}, {}};
       }},
      {"DownloadDataset",
       [](State& s, const base::Json& body, const std::string&) {
         auto it = find_dataset_any_case(s, str(body, "ownerSlug") + "/" + str(body, "datasetSlug"));
         if (it == s.datasets.end()) return error(404, "Dataset not found");
         // The redirect uses the stored spelling of the reference, because storage() looks the
         // dataset up by exact case.
         return Answer{302, base::Json::object(), {{"Location", s.storage_url() + "/storage/datasets/" + it->first + ".zip"}}};
       }},
      {"GetDatasetStatus",
       [](State& s, const base::Json& body, const std::string& user) {
         auto it = find_dataset_any_case(s, str(body, "ownerSlug") + "/" + str(body, "datasetSlug"));
         // Kaggle answers the status of a dataset to its owner only, public or not.
         if (it == s.datasets.end() || owner_of(it->first) != user) return error(404, "Dataset not found");
         return Answer{200, {{"status", it->second.status}}, {}};
       }},
      {"GetDataset",
       [](State& s, const base::Json& body, const std::string& user) {
         auto it = find_dataset_any_case(s, str(body, "ownerSlug") + "/" + str(body, "datasetSlug"));
         if (it == s.datasets.end() || (it->second.is_private && !may_edit(it->second, user))) {
           return error(404, "Dataset not found");
         }
         // Kaggle's dataset carries its files whole: megabytes for a dataset of many.
         base::Json item = dataset_item(it->second);
         // `files` refers to the array inside `item`, so filling it fills the answer. It must not
         // be used once `item` is moved from.
         base::Json& files = item["files"] = base::Json::array();
         for (const auto& f : it->second.files) {
           files.push_back({{"ref", it->second.ref + "/" + f.name}, {"datasetRef", it->second.ref},
                            {"ownerRef", owner_of(it->second.ref)}, {"name", f.name},
                            {"creationDate", it->second.last_updated}, {"totalBytes", f.total_bytes}});
         }
         return Answer{200, std::move(item), {}};
       }},
      {"StartBlobUpload",
       [](State& s, const base::Json& body, const std::string&) {
         std::string token = "blob-" + std::to_string(s.next_blob++);
         // The upload starts empty and unfinished. Its bytes have to arrive through upload()
         // before a dataset may name the token, and a missing contentLength counts as 0.
         s.uploads.push_back({token, str(body, "name"), str(body, "type"), num(body, "contentLength", 0), "", false});
         return Answer{200, {{"token", token}, {"createUrl", s.storage_url() + "/upload/" + token}}, {}};
       }},
      {"CreateDataset",
       [](State& s, const base::Json& body, const std::string& user) {
         std::string ref = str(body, "ownerSlug") + "/" + str(body, "slug");
         if (str(body, "ownerSlug") != user) return error(403, "Permission 'datasets.create' was denied");
         // A taken reference and a refused name are answered with status 200 and an "error" text.
         // The empty fields are dropped on the way out, so a client has to look at "error" and not
         // at the status.
         if (s.datasets.count(ref)) {
           return Answer{200, {{"ref", ""}, {"url", ""}, {"status", ""},
                               {"error", "The requested title \"" + str(body, "title") + "\" is already in use."}}, {}};
         }
         if (auto refused = refused_names(body)) {
           return Answer{200, {{"ref", ""}, {"url", ""}, {"status", ""}, {"error", *refused}}, {}};
         }
         // Unlike the refusals above, this one is a real HTTP 400. It comes before the dataset is
         // stored, so a refused request leaves nothing behind.
         if (auto refused = unfinished_upload(s, body)) return *refused;
         FakeDataset d;
         d.ref = ref;
         d.title = str(body, "title");
         d.status = "NOT_YET_PERSISTED";
         auto is_private = body.find("isPrivate");
         d.is_private = is_private != body.end() && *is_private == true;  // a missing boolean is false
         // Must run before the copy into the map, or what it sets on `d` would be missing from the
         // stored dataset.
         s.number(d);
         s.datasets[ref] = d;
         return Answer{200, {{"ref", ref}, {"url", "https://www.kaggle.com/datasets/" + ref}, {"status", "ok"}, {"error", ""}}, {}};
       }},
      {"CreateDatasetVersion",
       [](State& s, const base::Json& body, const std::string& user) {
         // The exact spelling is needed here, while the calls that read a dataset accept any case.
         auto it = s.datasets.find(str(body, "ownerSlug") + "/" + str(body, "datasetSlug"));
         return new_version(s, it == s.datasets.end() ? nullptr : &it->second, body, user);
       }},
      {"CreateDatasetVersionById",
       [](State& s, const base::Json& body, const std::string& user) {
         auto id = num(body, "id", 0);
         // Datasets are keyed by reference, so finding one by id means scanning them all.
         auto it = std::find_if(s.datasets.begin(), s.datasets.end(), [&](const auto& d) { return d.second.id == id; });
         return new_version(s, it == s.datasets.end() ? nullptr : &it->second, body, user);
       }},
      {"IntrospectToken",
       [](State& s, const base::Json& body, const std::string&) {
         // A token Kaggle does not know is answered as not active; the default false is dropped.
         auto it = s.tokens.find(str(body, "token"));
         if (it == s.tokens.end()) return Answer{200, {{"active", false}}, {}};
         return Answer{200, {{"active", true}, {"clientId", "kaggle-settings"}, {"username", it->second},
                             {"userId", 1001}, {"scope", "resources.admin:*"}}, {}};
       }},
  };
  return table;
}

/// Serves `size` bytes from `bytes`, or generated ones, from the given offset.
void serve_file(State& s, httplib::Response& res, std::string bytes, std::uint64_t generated,
                std::optional<std::uint64_t> cut, const std::string& type) {
  std::uint64_t size = generated ? generated : bytes.size();
  // httplib calls the provider after this function has returned. The bytes are therefore moved
  // into the lambda, while State is held by reference and must outlive the response.
  res.set_content_provider(
      static_cast<size_t>(size), type,
      [bytes = std::move(bytes), generated, cut, &s](size_t offset, size_t length, httplib::DataSink& sink) {
        constexpr size_t CHUNK = 64 * 1024;
        std::string buffer;
        size_t end = offset + length;
        for (size_t pos = offset; pos < end && !s.stopping.load();) {
          if (cut && pos >= *cut) return false;  // drop the connection mid-file
          size_t n = std::min(CHUNK, end - pos);
          // Shortens the last chunk to end exactly at the cut. With a cut at 100000, chunks of
          // 65536 and 34464 bytes go out, and then the connection is dropped.
          if (cut) n = std::min<size_t>(n, *cut - pos);
          if (generated) {
            buffer.resize(n);
            // Each byte depends on its absolute position alone, so a resumed download fits the
            // first part: byte 0 and byte 26 are both 'a', whatever offset the request began at.
            for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (pos + i) % 26);
            if (!sink.write(buffer.data(), n)) return false;
          } else {
            if (!sink.write(bytes.data() + pos, n)) return false;
          }
          pos += n;
        }
        return true;
      });
}

}  // namespace

// Takes no lock itself, unlike log_stream and storage, so a caller that shares the state between
// threads must hold the mutex around it.
Answer FakeKaggle::State::rpc(const std::string& method, const base::Json& body, const std::string& user) {
  auto it = handlers().find(method);
  if (it == handlers().end()) return error(404, "Unknown method " + method);
  Answer answer = it->second(*this, body, user);
  // Cleaning the body here, in one place, lets handlers write out every field with its default
  // value.
  drop_defaults(answer.body);
  return answer;
}

std::string as_sent(std::string text, const std::vector<std::pair<std::string, std::string>>& sent_as) {
  for (const auto& [written, sent] : sent_as) {
    // The search goes on after the replacement, so a pair may contain itself: "a" sent as "aa"
    // turns "aba" into "aabaa". Later pairs do see the output of earlier ones. `written` must not
    // be empty, as it would match without end.
    for (std::size_t at = text.find(written); at != std::string::npos; at = text.find(written, at + sent.size())) {
      text.replace(at, written.size(), sent);
    }
  }
  return text;
}

void FakeKaggle::State::log_stream(const std::string& owner, const std::string& slug, httplib::Response& res) {
  std::string ref = owner + "/" + slug;
  FakeKernel k;
  // Both count events sent on this connection, and SIZE_MAX means it is neither cut nor ended
  // early.
  std::size_t cut = SIZE_MAX;
  std::size_t end = SIZE_MAX;
  {
    std::lock_guard lock(mutex);
    auto it = kernels.find(ref);
    if (it == kernels.end()) {
      res.status = 404;
      res.set_content(R"({"code":404,"message":"Kernel not found"})", "application/json");
      return;
    }
    // Copied under the lock, so the stream can run for long without holding the mutex and a later
    // push does not change it midway.
    k = it->second;
    // The count before this connection picks its script: the first stream uses entry 0, and
    // streams past the end of the lists run whole. Status polls held by hold_until_streams wait on
    // this counter too.
    auto n = stream_connections[ref]++;
    if (n < k.stream_cuts.size()) cut = k.stream_cuts[n];
    if (n < k.stream_ends.size()) end = k.stream_ends[n];
  }
  if (k.log_form == LogForm::Finished) {
    base::Json all = base::Json::array();
    for (const auto& e : k.log_events) all.push_back(e);
    res.set_content(as_sent(all.dump(), k.sent_as), "application/json");
    return;
  }
  if (k.log_form == LogForm::PlainText) {
    std::string text;
    // Plain text keeps just the "data" of each event, joined with nothing added between them.
    for (const auto& e : k.log_events) text += e.value("data", "");
    res.set_content(as_sent(text, k.sent_as), "text/plain");
    return;
  }
  // httplib calls the provider again until it is done or fails, and each call sends one event. `i`
  // lives in the lambda, so it carries over between calls.
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, events = k.log_events, cut, end, mid_line = k.ends_mid_line, eol = k.end_of_log, sent_as = k.sent_as,
       delay = k.event_delay_seconds, midway = k.midway, midway_after = k.midway_after,
       i = std::size_t{0}](size_t, httplib::DataSink& sink) mutable {
        // Clears the callback as it runs it, so it runs once, after midway_after events and before
        // the next one.
        if (midway && i == midway_after) std::exchange(midway, nullptr)();
        // Returning false leaves the chunked body without its end, which a client sees as a broken
        // connection. A cut at the same event as an early end wins, being tested first.
        if (i == cut || stopping.load()) return false;  // a dropped connection
        if (i == end) {  // closed early, yet whole as far as the client can tell
          if (mid_line) {
            const std::string next = "data: " + (i < events.size() ? events[i].dump() : std::string("END_OF_LOG"));
            // Half of the next line goes out with no line break: for "data: END_OF_LOG", 16
            // characters, that is "data: EN".
            sink.write(next.data(), next.size() / 2);
          }
          sink.done();
          return true;
        }
        if (i < events.size()) {
          pause(delay);
          // The replacement works on the event's JSON text, so `written` has to match the escaped
          // form. The blank line ends the event.
          std::string chunk = "data: " + as_sent(events[i].dump(), sent_as) + "\n\n";
          ++i;
          return sink.write(chunk.data(), chunk.size());
        }
        if (eol) {
          std::string end = "data: END_OF_LOG\n\n";
          sink.write(end.data(), end.size());
        }
        sink.done();
        return true;
      });
}

// The state that the last counted poll reported: polls are already counted, so n = 2 means the
// second state, and n = 0 or 1 the first. It takes no lock, and worker_ready calls it with the
// mutex held.
std::string FakeKaggle::State::current_state(const FakeKernel& kernel) {
  if (kernel.states.empty()) return "";
  const std::size_t n = status_calls[kernel.ref];
  return kernel.states[n == 0 ? 0 : std::min(n - 1, kernel.states.size() - 1)];
}

// True means the stream may go ahead. False means the 500 is already written to `res`, so the
// caller must add nothing to it.
bool FakeKaggle::State::worker_ready(const std::string& ref, const httplib::Request& req, httplib::Response& res) {
  double hold = 0;
  {
    std::lock_guard lock(mutex);
    auto it = kernels.find(ref);
    // An unknown kernel passes too, and log_stream then answers it with its own 404.
    if (it == kernels.end() || current_state(it->second) != "QUEUED") return true;
    double asked = 60;
    if (req.has_param("waitForLogsUrlSeconds")) {
      asked = static_cast<double>(base::text::parse_int(req.get_param_value("waitForLogsUrlSeconds")).value_or(60));
    }
    // The shortest of the three wins: a request for 600 seconds against a kernel that holds for 20
    // waits 20. Without the parameter, 60 is taken as asked.
    hold = std::min({asked, 300.0, it->second.queued_stream_hold_seconds});
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(hold);
  while (true) {
    {
      // The lock is taken anew on each round and freed for the sleep, so status polls can move the
      // kernel out of the queue meanwhile.
      std::lock_guard lock(mutex);
      if (current_state(kernels[ref]) != "QUEUED") return true;  // a worker took it meanwhile
      if (stopping.load() || std::chrono::steady_clock::now() >= end) {
        // A refused stream counts as a connection as well, so it helps to release held status
        // polls and uses up one entry of stream_cuts and stream_ends.
        ++stream_connections[ref];
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  res.status = 500;
  res.set_content(R"({"code":500,"message":"Internal error"})", "application/json");
  return false;
}

void FakeKaggle::State::storage(const std::string& path, httplib::Response& res, const std::string& signature) {
  std::lock_guard lock(mutex);
  // The path must begin with "/storage/", as the prefix is cut off by length without a check.
  std::string rest = path.substr(std::string("/storage/").size());
  // "kernels/ann/nb/0" leaves "ann/nb/0", whose last part is the index output_files wrote. A wrong
  // count of parts, an unknown kernel or an index out of range falls through to the 404 at the
  // end.
  if (base::text::starts_with(rest, "kernels/")) {
    auto parts = base::text::split(rest.substr(8), "/");  // owner, slug, index
    if (parts.size() == 3) {
      auto it = kernels.find(parts[0] + "/" + parts[1]);
      auto index = base::text::parse_int(parts[2]);
      if (it != kernels.end() && index && *index >= 0 && static_cast<std::size_t>(*index) < it->second.outputs.size()) {
        const auto& f = it->second.outputs[static_cast<std::size_t>(*index)];
        if (expired_link(f, signature)) {
          if (it->second.sign_in_lapses_after_expired_link) lapsed_users.insert(owner_of(it->first));
          res.status = f.expired_status;
          res.set_content("<?xml version='1.0' encoding='UTF-8'?><Error><Code>ExpiredToken</Code>"
                          "<Message>The provided token has expired.</Message><Details>Request signature "
                          "expired at: 2024-05-01T11:00:00+00:00</Details></Error>",
                          "application/xml; charset=UTF-8");
          return;
        }
        std::optional<std::uint64_t> cut;
        // The path is recorded when the cut is first used, so one download breaks and the next of
        // the same file runs through. The signature is not part of the key, so a fresh link does
        // not bring the cut back.
        if (f.cut_after && cuts_done.insert(path).second) cut = f.cut_after;
        res.set_header("Accept-Ranges", "bytes");
        // The bytes are passed by value, so the download goes on unharmed after the lock is gone,
        // even if the kernel changes.
        serve_file(*this, res, f.bytes, f.generated_size, cut, "application/octet-stream");
        return;
      }
    }
  } else if (base::text::starts_with(rest, "datasets/") && base::text::ends_with(rest, ".zip")) {
    // Strips the 9 characters of "datasets/" and the 4 of ".zip": "datasets/ann/data.zip" gives
    // "ann/data".
    auto it = datasets.find(rest.substr(9, rest.size() - 9 - 4));
    if (it != datasets.end()) {
      res.set_header("Accept-Ranges", "bytes");
      // The cut applies to each request for the zip, not just the first as for kernel outputs, so
      // a request that starts at or past it gets no bytes.
      serve_file(*this, res, it->second.zip, 0, it->second.zip_cut_after, "application/zip");
      return;
    }
  }
  res.status = 404;
  res.set_content("<html><body>Not found</body></html>", "text/html");
}

void FakeKaggle::State::upload(const std::string& token, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(uploads.begin(), uploads.end(), [&](const FakeUpload& u) { return u.token == token; });
  if (it == uploads.end()) {
    res.status = 404;
    return;
  }
  auto& up = *it;
  // An unfinished upload answers 308 with the last byte held, counted from 0: 100 bytes give
  // "bytes=0-99". With nothing received there is no Range header, since no range could say so.
  auto report = [&] {
    if (up.complete) {
      res.status = 200;
      res.set_content("{}", "application/json");
      return;
    }
    res.status = 308;
    if (!up.bytes.empty()) res.set_header("Range", "bytes=0-" + std::to_string(up.bytes.size() - 1));
  };
  std::string range = req.get_header_value("Content-Range");
  // A pure question about progress must return here, before its empty body could count as a piece
  // of the upload.
  if (base::text::starts_with(range, "bytes */")) return report();  // how much arrived?
  std::size_t start = 0;
  if (base::text::starts_with(range, "bytes ")) {
    // "bytes 100-199/200" gives 100, the text between the unit and the dash. Without the header
    // the piece is taken to start at 0.
    start = static_cast<std::size_t>(base::text::parse_int(range.substr(6, range.find('-') - 6)).value_or(0));
  }
  // A piece has to begin exactly where the stored bytes end, so gaps and overlaps are both refused
  // and nothing is stored.
  if (start != up.bytes.size()) {
    res.status = 400;
    res.set_content(R"({"code":400,"message":"Content-Range does not continue the upload"})", "application/json");
    return;
  }
  std::string body = req.body;
  // Breaks one request, for whichever upload comes first, and then clears itself. The part that
  // arrived is kept: a cut of 10 stores 10 bytes and answers 503, and the client can then ask how
  // much came and go on from byte 10.
  if (upload_cut) {
    body.resize(std::min(body.size(), *upload_cut));
    upload_cut.reset();
    up.bytes += body;
    res.status = 503;
    res.set_content("<html><body>Service Unavailable</body></html>", "text/html");
    return;
  }
  up.bytes += body;
  // Reaching or passing the declared length finishes the upload, and the token then passes
  // unfinished_upload. With a declared length of 0, the first request finishes it, even with an
  // empty body.
  up.complete = static_cast<std::int64_t>(up.bytes.size()) >= up.declared_length;
  report();
}

}  // namespace testing_support
