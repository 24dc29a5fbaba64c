/*
 * Turns JSON answers about kernels into plain records, one function for each kind of answer: a
 * listed kernel, a push, a run state. Each starts from a default record and fills it member by
 * member through the wire readers, which settle how a member is looked up and converted. The
 * functions share no state, so they may be called in any order. Rules of their own are few: which
 * push errors count, and which session number wins.
 */
#include "kaggle/kernel_answers.h"

#include "base/python_text.h"
#include "kaggle/wire.h"

namespace kaggle {

KernelInfo read_kernel(const base::Json& answer) {
  KernelInfo k;
  k.id = wire::integer(answer, "id");
  k.ref = wire::opt_text(answer, "ref");
  k.title = wire::opt_text(answer, "title");
  k.author = wire::text(answer, "author");
  k.slug = wire::text(answer, "slug");
  k.language = wire::text(answer, "language");
  k.kernel_type = wire::text(answer, "kernelType");
  k.last_run_time = wire::opt_text(answer, "lastRunTime");
  k.is_private = wire::boolean(answer, "isPrivate");
  k.enable_gpu = wire::boolean(answer, "enableGpu");
  k.enable_tpu = wire::boolean(answer, "enableTpu");
  k.enable_internet = wire::boolean(answer, "enableInternet");
  k.category_ids = wire::texts(answer, "categoryIds");
  k.dataset_sources = wire::texts(answer, "datasetDataSources");
  k.kernel_sources = wire::texts(answer, "kernelDataSources");
  k.competition_sources = wire::texts(answer, "competitionDataSources");
  k.model_sources = wire::texts(answer, "modelDataSources");
  k.total_votes = wire::integer(answer, "totalVotes");
  k.current_version_number = wire::opt_int(answer, "currentVersionNumber");
  k.docker_image = wire::text(answer, "dockerImage");
  k.machine_shape = wire::text(answer, "machineShape");
  return k;
}

KernelPushResponse read_push_response(const base::Json& answer) {
  KernelPushResponse out;
  out.ref = wire::text(answer, "ref");
  out.url = wire::opt_text(answer, "url");
  out.version_number = wire::opt_int(answer, "versionNumber");
  // Only an error that says something refuses the push: "", false, 0 and null say nothing.
  if (const base::Json* error = wire::member(answer, "error"); error && base::python::truthy(*error)) {
    // The error need not be a string: a number 5 is kept as "5". Otherwise out.error stays as the
    // record was made.
    out.error = base::python::str(*error);
  }
  // Refused entries that are numbers are still named, as text.
  out.invalid_tags = wire::entries(answer, "invalidTags");
  out.invalid_dataset_sources = wire::entries(answer, "invalidDatasetSources");
  out.invalid_competition_sources = wire::entries(answer, "invalidCompetitionSources");
  out.invalid_kernel_sources = wire::entries(answer, "invalidKernelSources");
  out.invalid_model_sources = wire::entries(answer, "invalidModelSources");
  out.kernel_id = wire::opt_int(answer, "kernelId");
  return out;
}

KernelStatus read_kernel_status(const base::Json& answer) {
  KernelStatus out;
  // The prefix is given apart from the names, so a further run state is listed here by its bare
  // name.
  out.status = wire::enum_name(wire::member(answer, "status"), "KERNEL_WORKER_STATUS_",
                               {"QUEUED", "RUNNING", "COMPLETE", "ERROR", "CANCEL_REQUESTED", "CANCEL_ACKNOWLEDGED",
                                "NEW_SCRIPT"});
  out.failure_message = wire::text(answer, "failureMessage");
  out.kernel_session_id = wire::opt_int(answer, "kernelSessionId");
  // Zero counts as no session number, like a missing one.
  if (!out.kernel_session_id || *out.kernel_session_id == 0) {
    // Only a number found replaces the first: 0 with a sessionId of 42 gives 42, while 0 without
    // one stays 0.
    if (auto older = wire::opt_int(answer, "sessionId")) out.kernel_session_id = older;
  }
  out.running_duration = wire::opt_seconds(answer, "runningDuration");
  return out;
}

}  // namespace kaggle
