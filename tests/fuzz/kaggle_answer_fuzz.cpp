// Kaggle's answers: whatever status and body come back to any operation, the client returns a
// result or fails with one of its own errors, whose text begins with the HTTP status for an
// error answer; files it writes stay inside the folder it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "fuzz_support.h"
#include "kaggle/errors.h"
#include "kaggle_client.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATUSES[] = {200, 200, 200, 200, 200, 204, 400, 401, 403, 404, 429, 500, 502, 503};
constexpr const char* TYPES[] = {"application/json", "text/plain", "text/html; charset=utf-8", "application/json"};

bool inside(const fs::path& root, const fs::path& p) {
  auto rel = p.lexically_normal().lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

void run(kaggle::Client& client, int op, const fs::path& dest) {
  switch (op) {
    case 0: client.kernels_list({}); break;
    case 1: client.kernels_status("alice/notebook"); break;
    case 2: client.kernels_logs("alice/notebook"); break;
    case 3: client.kernels_list_files("alice/notebook", "", 20); break;
    case 4: client.cancel_kernel_session(42); break;
    case 5: client.dataset_list_with_response({}); break;
    case 6: client.dataset_list_files("alice/data", ""); break;
    case 7: client.dataset_status("alice/data"); break;
    case 8: client.quota_view(); break;
    case 9: client.kernels_push(kaggle::KernelPushRequest{.slug = "alice/notebook", .text = "print(1)"}); break;
    case 10: {
      auto out = client.kernels_output("alice/notebook", dest);
      for (const auto& f : out.files) FUZZ_CHECK(inside(dest, f), "an output file left the folder: " + f.string());
      break;
    }
    case 11: {
      auto pulled = client.kernels_pull("alice/notebook", dest, true);
      FUZZ_CHECK(inside(dest, pulled.code_file), "a pulled source left the folder: " + pulled.code_file.string());
      break;
    }
    case 13: client.dataset_view("alice/data"); break;
    case 14: client.kernels_version("alice/notebook"); break;
    default: client.verify(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  auto& bench = fuzz::kaggle_bench();
  const int op = data[0] % 15;
  const int status = STATUSES[data[1] % std::size(STATUSES)];
  const std::string body = fuzz::with_server(std::string(fuzz::as_text(data + 3, size - 3)), bench.server.base_url());
  bench.server.set_answer({status, TYPES[data[2] % std::size(TYPES)], body});
  const fs::path work = fuzz::fresh_dir("kaggle");
  const fs::path dest = work / "dest";

  try {
    run(bench.client, op, dest);
  } catch (const kaggle::HttpError& e) {
    FUZZ_CHECK(std::string(e.what()).rfind(std::to_string(e.status()), 0) == 0,
               std::string("an HTTP error that does not start with its status: ") + e.what());
  } catch (const base::Error& e) {
    FUZZ_CHECK(std::string(e.what()).size() > 0, "an error without a message");
    FUZZ_CHECK(status < 300 || op == 10, std::string("an error answer became ") + e.kind() + ": " + e.what());
  } catch (const std::exception& e) {
    fuzz::unexpected(e, "reading the answer");
  }
  for (const auto& entry : fs::directory_iterator(work)) {
    FUZZ_CHECK(entry.path() == dest, "something was written beside the folder: " + entry.path().string());
  }
  return 0;
}
