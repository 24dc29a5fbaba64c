// Dataset operations and uploads against the fake Kaggle.
#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <memory>
#include <vector>

#include "client_fixture.h"
#include "kaggle/archive.h"
#include "kaggle/errors.h"
#include "support/raw_server.h"

namespace kaggle_test {
namespace {

using base::Json;
namespace fs = std::filesystem;

TEST_F(ClientTest, DatasetListsMineOrASearchByPage) {
  for (int i = 0; i < 25; ++i) {
    kaggle.add_dataset({.ref = "other/weather-" + std::to_string(100 + i), .title = "Weather", .total_bytes = 2048,
                        .is_private = false});
  }
  kaggle.add_dataset({.ref = "tester/mine-data", .title = "Mine"});
  auto c = client();
  auto page1 = c.dataset_list_with_response({.search = "weather"});
  auto page2 = c.dataset_list_with_response({.search = "weather", .page = 2});
  EXPECT_EQ(page1.datasets.size(), 20u);
  EXPECT_EQ(page2.datasets.size(), 5u);
  EXPECT_EQ(page1.datasets[0].total_bytes, 2048);
  EXPECT_EQ(page1.datasets[0].last_updated, "2024-05-01T10:00:00.000Z");
  auto mine = c.dataset_list({.mine = true});
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].ref, "tester/mine-data");
  auto bodies = kaggle.requests("ListDatasets");
  EXPECT_EQ(bodies[0].json(), (Json{{"search", "weather"}, {"page", 1}}));
  EXPECT_EQ(bodies[2].json()["group"], "DATASET_SELECTION_GROUP_MY");
}

TEST_F(ClientTest, DatasetFilesPagesAndErrorText) {
  kaggle.add_dataset({.ref = "tester/mine-data",
                      .files = {{"a.csv", 10}, {"b.csv", 20}, {"c.csv", 30}},
                      .files_page_size = 2});
  auto c = client();
  auto p1 = c.dataset_list_files("tester/mine-data", "");
  ASSERT_EQ(p1.files.size(), 2u);
  EXPECT_EQ(p1.files[1].name, "b.csv");
  EXPECT_EQ(p1.files[1].total_bytes, 20);
  auto p2 = c.dataset_list_files("tester/mine-data", p1.next_page_token);
  EXPECT_EQ(p2.files.size(), 1u);
  EXPECT_EQ(p2.next_page_token, "");
  kaggle.script("ListDatasetFiles", Reply::json({{"files", {{{"name", "old.csv"}}}}, {"errorMessage", "Partly hidden"}}));
  auto odd = c.dataset_list_files("tester/mine-data/3", "");
  EXPECT_EQ(odd.files[0].name, "old.csv");
  EXPECT_EQ(odd.error_message, "Partly hidden");
  EXPECT_EQ(kaggle.requests("ListDatasetFiles")[2].json()["datasetVersionNumber"], 3);
}

TEST_F(ClientTest, DatasetStatusWordsAndMissingDataset) {
  kaggle.add_dataset({.ref = "tester/mine-data", .status = "DATABUNDLE_VERSION_STATUS_BLOBS_RECEIVED"});
  auto c = client();
  EXPECT_EQ(c.dataset_status("tester/mine-data"), "blobs_received");
  kaggle.script("GetDatasetStatus", Reply::json(Json::object()));
  EXPECT_EQ(c.dataset_status("tester/mine-data"), "not_yet_persisted");
  kaggle.script("GetDatasetStatus", Reply::json({{"status", 5}}));
  EXPECT_EQ(c.dataset_status("tester/mine-data"), "ready");
  try {
    c.dataset_status("tester/nothing-here");
    FAIL();
  } catch (const kaggle::HttpError& e) {
    EXPECT_STREQ(e.what(), "404 Not Found: Dataset not found");
  }
}

// GetDataset's answer carries the dataset's files, megabytes of them for a dataset of many: the
// view reads what it needs of it, each member as the listing reads it, and passes over the rest.
TEST_F(ClientTest, ADatasetIsViewedWhateverTheLengthOfItsFilesList) {
  const Json item = {{"id", 77}, {"ref", "other/images"}, {"title", "Images"}, {"subtitle", "Many small ones"},
                     {"ownerName", "Other"}, {"ownerRef", "other"}, {"creatorName", "Some One"},
                     {"url", "https://www.kaggle.com/datasets/other/images"}, {"licenseName", "CC0-1.0"},
                     {"total_bytes", "1100"}, {"lastUpdated", "2024-05-01T10:00:00Z"}, {"downloadCount", 5},
                     {"voteCount", 6}, {"viewCount", 7}, {"kernelCount", 8}, {"currentVersionNumber", 9},
                     {"isPrivate", true}, {"usabilityRating", 0.75}};
  Json answer = item;
  answer["versions"] = Json::array({{{"versionNumber", 9}, {"ref", "not/this"}}});
  kaggle.script("ListDatasets", Reply::json({{"datasets", Json::array({item})}}));
  kaggle.script("GetDataset", Reply::json_with_files(answer, 9 << 20));  // just over what was read whole
  auto c = client();
  const auto listed = c.dataset_list({});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].usability_rating, 0.75);  // every member is read, none left at its default
  EXPECT_EQ(listed[0].total_bytes, 1100);
  EXPECT_EQ(c.dataset_view("other/images"), listed[0]);
}

// Read for a few members, an answer is still checked as every answer is, bounded in what it
// keeps, and never repeated for what it held.
TEST_F(ClientTest, AnAnswerReadForAFewMembersIsCheckedAndBoundedInWhatItKeeps) {
  const auto body = [](std::string text) {
    Reply r;
    r.body = std::move(text);
    return r;
  };
  // `head`, 9 MiB of one letter, `tail`: sent as it is made.
  const auto megabyte = std::make_shared<std::string>(std::size_t{1} << 20, 't');
  const auto long_text = [megabyte](std::string head, std::string tail) {
    Reply r;
    r.body_pieces = [megabyte, head, tail](std::size_t index) -> std::string_view {
      if (index == 0) return head;
      if (index <= 9) return *megabyte;
      return index == 10 ? std::string_view(tail) : "";
    };
    return r;
  };
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  struct Row {
    Reply reply;
    std::string want;
  } rows[] = {
      {Reply::json_with_files({{"code", 404}, {"message", "Not found inside a 200"}}, 9 << 20),
       "HTTPError: 404 Not Found: Not found inside a 200"},
      {Reply::error(403, "Permission 'datasets.get' was denied"),
       "HTTPError: 403 Forbidden: Permission 'datasets.get' was denied"},
      {Reply::html(200), "ProtocolError: Kaggle's answer to GetDataset is not JSON (200 OK)"},
      {body(R"({"ref":"other/images","files":[1,}])"), "ProtocolError: Kaggle's answer to GetDataset is not JSON (200 OK)"},
      {body(R"({"ref":"other/images","files":)" + deep + "}"),
       "ProtocolError: Kaggle's answer to GetDataset is not JSON (200 OK)"},
      {body("{\"ref\":\"other/\xff\"}"), "ProtocolError: Kaggle's answer to GetDataset is not JSON (200 OK)"},
      {body(R"([{"ref":"other/images"}])"), "ProtocolError: Kaggle's answer to GetDataset is not a JSON object (200 OK)"},
      {body(""), "ProtocolError: Kaggle's answer to GetDataset is not a JSON object (200 OK)"},
      {long_text(R"({"ref":"other/images","title":")", R"("})"),
       "ProtocolError: Kaggle's answer to GetDataset holds more than 8 MiB in the members read; it was not used"},
      {long_text("{\"files\":[\"\xff\"],\"description\":\"", R"(","ref":"other/images"})"), "(no failure)"},
  };
  auto c = client();
  for (auto& r : rows) {
    kaggle.script("GetDataset", r.reply);
    EXPECT_EQ(failure_text([&] { c.dataset_view("other/images"); }), r.want);
  }
  EXPECT_EQ(kaggle.count("GetDataset"), std::size(rows));
}

TEST_F(ClientTest, DatasetDownloadFollowsTheRedirectWithoutCredentials) {
  std::string zip = std::string("PK\x03\x04", 4) + std::string(5000, 'z');
  kaggle.add_dataset({.ref = "other/weather-data", .zip = zip, .is_private = false});
  auto c = client();
  auto path = c.dataset_download_files("other/weather-data", dir / "d");
  EXPECT_EQ(path, dir / "d" / "weather-data.zip");
  EXPECT_EQ(dir.read("d/weather-data.zip"), zip);
  auto call = kaggle.requests("DownloadDataset");
  ASSERT_EQ(call.size(), 1u);
  EXPECT_EQ(call[0].basic_user(), "tester");
  auto fetch = kaggle.requests("/storage/");
  ASSERT_EQ(fetch.size(), 1u);
  EXPECT_FALSE(fetch[0].has_authorization());
  EXPECT_EQ(fetch[0].method, "GET");

  EXPECT_THROW(c.dataset_download_files("other/none-such", dir / "d"), kaggle::HttpError);
  kaggle.script("DownloadDataset", Reply::json({}, 302).header("Location", "http://example.com/steal"));
  EXPECT_THROW(c.dataset_download_files("other/weather-data", dir / "e"), kaggle::ProtocolError);
  EXPECT_FALSE(fs::exists(dir / "e" / "weather-data.zip"));
}

TEST_F(ClientTest, CreateDatasetUploadsEachFileThenCreates) {
  dir.write("up/a.csv", "x,y\n1,2\n");
  dir.write("up/b.zip", std::string(10'000, 'b'));
  auto c = client();
  auto made = c.dataset_create_new({.owner_slug = "tester",
                                    .slug = "my-upload",
                                    .title = "My upload",
                                    .files = {{.path = dir / "up/a.csv", .name = "a.csv"},
                                              {.path = dir / "up/b.zip", .name = "b.zip"}}});
  EXPECT_EQ(made.ref, "tester/my-upload");
  auto ups = kaggle.uploads();
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0].name, "a.csv");
  EXPECT_EQ(ups[0].type, "DATASET");
  EXPECT_EQ(ups[0].bytes, "x,y\n1,2\n");
  EXPECT_TRUE(ups[1].complete);
  auto body = kaggle.requests("CreateDataset")[0].json();
  EXPECT_EQ(body["files"], (Json{{{"token", ups[0].token}}, {{"token", ups[1].token}}}));
  EXPECT_EQ(body["isPrivate"], true);
  EXPECT_EQ(body["licenseName"], "other");
  for (const auto& r : kaggle.requests("/upload/")) EXPECT_FALSE(r.has_authorization());
}

TEST_F(ClientTest, RefusedCreationIsAFailureNotASuccess) {
  kaggle.add_dataset({.ref = "tester/my-upload"});
  auto c = client();
  try {
    c.dataset_create_new({.owner_slug = "tester", .slug = "my-upload", .title = "My upload"});
    FAIL();
  } catch (const kaggle::Rejected& e) {
    EXPECT_STREQ(e.what(), "The requested title \"My upload\" is already in use.");
  }
  kaggle.script("CreateDatasetVersion", Reply::json({{"ref", "tester/my-upload"}, {"status", "pending"}}));
  EXPECT_THROW(c.dataset_create_version({.owner_slug = "tester", .dataset_slug = "my-upload"}), kaggle::Rejected);
  auto made = c.dataset_create_version({.owner_slug = "tester", .dataset_slug = "my-upload", .version_notes = "v2"});
  EXPECT_EQ(made.status, "ok");
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion")[1].json(),
            (Json{{"ownerSlug", "tester"}, {"datasetSlug", "my-upload"}, {"body", {{"versionNotes", "v2"}, {"files", Json::array()}}}}));
  // A dataset named by its number.
  const auto id = kaggle.dataset("tester/my-upload")->id;
  EXPECT_EQ(c.dataset_create_version({.id = id, .version_notes = "v3"}).ref, "tester/my-upload");
  EXPECT_EQ(kaggle.requests("CreateDatasetVersionById")[0].json(),
            (Json{{"id", id}, {"body", {{"versionNotes", "v3"}, {"files", Json::array()}}}}));
}

TEST_F(ClientTest, InterruptedUploadResumesWhereTheStorageStopped) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('a' + i % 26);
  auto path = dir.write("big.bin", bytes);
  auto c = client();
  kaggle.cut_next_upload(1234);
  auto token = c.upload_blob({.path = path, .name = "big.bin"});
  auto ups = kaggle.uploads();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].token, token);
  EXPECT_EQ(ups[0].bytes, bytes);
  auto puts = kaggle.requests("/upload/");
  ASSERT_EQ(puts.size(), 3u);  // the cut send, the "how much arrived?" probe, the rest
  EXPECT_EQ(puts[1].headers.at("content-range"), "bytes */5000");
  EXPECT_EQ(puts[2].headers.at("content-range"), "bytes 1234-4999/5000");
  EXPECT_EQ(puts[2].body, bytes.substr(1234));
}

TEST_F(ClientTest, ExpiredUploadSessionStartsOver) {
  auto path = dir.write("small.txt", "hello");
  auto c = client();
  kaggle.script("/upload/", Reply::html(404));
  auto token = c.upload_blob({.path = path, .name = "small.txt"});
  EXPECT_EQ(kaggle.count("StartBlobUpload"), 2u);
  EXPECT_EQ(kaggle.uploads().back().token, token);
  EXPECT_EQ(kaggle.uploads().back().bytes, "hello");
}

TEST_F(ClientTest, DownloadsAreWholeAndRightOrFailWithoutAFile) {
  std::string zip = std::string("PK\x03\x04", 4) + std::string(5000, 'z');
  kaggle.add_dataset({.ref = "other/weather-data", .zip = zip, .is_private = false});
  auto c = client();
  auto reply = [&](int status) {
    Reply r;
    r.status = status;
    r.body = zip;
    r.content_type = "application/zip";
    return r;
  };

  // A direct answer cut short (no length announced) and sent again whole starts the file over.
  Reply cut = reply(200);
  cut.chunked = true;
  cut.cut_after = 100;
  Reply whole = reply(200);
  whole.chunked = true;
  kaggle.script("DownloadDataset", cut);
  kaggle.script("DownloadDataset", whole);
  c.dataset_download_files("other/weather-data", dir / "a");
  EXPECT_TRUE(dir.read("a/weather-data.zip") == zip);

  // A part that does not start where the file stopped is refused, and nothing is left.
  testing_support::RawServer storage;
  kaggle.script("DownloadDataset", Reply::json({}, 302).header("Location", storage.url() + "/file.zip"));
  storage.script("HTTP/1.1 200 OK\r\nContent-Length: 5004\r\n\r\n" + zip.substr(0, 100));
  storage.script("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-5003/5004\r\nContent-Length: 5004\r\n\r\n" + zip);
  auto text = failure_text([&] { c.dataset_download_files("other/weather-data", dir / "b"); });
  EXPECT_EQ(text, "ProtocolError: Download from 127.0.0.1 answered with a part that does not continue the file");
  ASSERT_EQ(storage.heads().size(), 2u);
  EXPECT_NE(storage.heads()[1].find("\r\nRange: bytes=100-"), std::string::npos) << storage.heads()[1];
  EXPECT_TRUE(fs::is_empty(dir / "b"));

  // A resume the storage host ignores, or answers 416 because the file is all there, still
  // gives the whole file; a 416 for a file of another size fails and keeps the earlier file.
  const std::string sized = "HTTP/1.1 200 OK\r\nContent-Length: 5004\r\n\r\n";
  // The whole file in one chunk, then the connection closes before the last chunk.
  const std::string all_then_cut = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n138c\r\n" + zip + "\r\n";
  auto unsatisfiable = [](const char* total) {
    return std::string("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */") + total +
           "\r\nContent-Length: 0\r\n\r\n";
  };
  struct Resume {
    const char* name;
    std::vector<std::string> answers;
    const char* range;  ///< what the second request asks for
    bool whole;         ///< else it fails and the earlier file stays
  } resumes[] = {
      {"range ignored", {sized + zip.substr(0, 100), sized + zip}, "bytes=100-", true},
      {"416 once all arrived", {all_then_cut, unsatisfiable("5004")}, "bytes=5004-", true},
      {"416 for another size", {all_then_cut, unsatisfiable("9000")}, "bytes=5004-", false},
  };
  for (const auto& r : resumes) {
    testing_support::RawServer host;
    for (const auto& answer : r.answers) host.script(answer);
    kaggle.script("DownloadDataset", Reply::json({}, 302).header("Location", host.url() + "/file.zip"));
    dir.write(std::string(r.name) + "/weather-data.zip", "earlier");
    auto failure = failure_text([&] { c.dataset_download_files("other/weather-data", dir / r.name); });
    EXPECT_EQ(failure == "(no failure)", r.whole) << r.name << ": " << failure;
    EXPECT_TRUE(dir.read(std::string(r.name) + "/weather-data.zip") == (r.whole ? zip : "earlier")) << r.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / r.name), fs::directory_iterator()), 1) << r.name;
    ASSERT_GE(host.heads().size(), 2u) << r.name;
    EXPECT_NE(host.heads()[1].find(std::string("\r\nRange: ") + r.range), std::string::npos) << host.heads()[1];
  }
}

TEST_F(ClientTest, AnUploadResumesOnlyWithinTheFile) {
  auto path = dir.write("small.txt", "0123456789");
  auto c = client();
  kaggle.script("/upload/", [] {
    Reply r;
    r.status = 308;
    r.headers = {{"Range", "bytes=0-99"}};
    return r;
  }());
  EXPECT_EQ(failure_text([&] { c.upload_blob({.path = path, .name = "small.txt"}); }),
            "ProtocolError: The storage host claims more of small.txt than its 10 bytes");
}

TEST_F(ClientTest, FilesToSendOrUnpackAreNeverFollowedOrWaitedOn) {
  {
    kaggle::archive::ZipWriter real(dir / "real.zip");
    real.add_bytes("a.txt", "a");
    real.close();
  }
  ::mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_symlink(dir / "real.zip", dir / "link");
  auto c = client();
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> open;
  } rows[] = {
      {"upload", [&](const fs::path& p) { c.upload_blob({.path = p, .name = "x"}); }},
      {"archive source", [&](const fs::path& p) { kaggle::archive::ZipWriter(dir / "out.zip").add_file("x", p); }},
      {"archive to unpack", [&](const fs::path& p) { kaggle::archive::extract_zip(p, dir / "unpacked"); }},
  };
  for (const auto& row : rows) {
    for (const char* name : {"fifo", "link"}) {
      SCOPED_TRACE(std::string(row.what) + " through a " + name);
      auto attempt = std::async(std::launch::async, [&] { return failure_text([&] { row.open(dir / name); }); });
      if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on the FIFO after 10 s";
        // A writer that comes and goes lets the blocked open return and its reads end.
        ::close(::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK));
        attempt.wait();
        continue;
      }
      EXPECT_NE(attempt.get(), "(no failure)");
    }
  }
  EXPECT_EQ(kaggle.count("/upload/"), 0u);
}

}  // namespace
}  // namespace kaggle_test
