// dataset search, list and files: what is asked of Kaggle and what is printed.
#include "command_fixture.h"
#include "unanswered_asks.h"
#include "base/file.h"
#include "commands/dataset/dir_size.h"
#include "service/zip_builder.h"

namespace dataset_commands_test {
namespace {

// Runs dataset search, list and files through run() against the fixture's kaggle double, then
// checks the exit status and what reached stdout and stderr. Datasets are seeded with add_dataset,
// or a reply is queued with script(), before the command runs; a queued reply is served in place
// of what the seeded datasets would give. The local listing is fed differently, from the index
// written through state::paths and from real folders under dir. The last two tests call size_text
// and dir_size directly, without a command line, to pin down the arithmetic behind the size
// columns.
TEST_F(DatasetCommand, SearchPrintsATableThenTheHint) {
  // 1536 bytes is 1.5 × 1024, which is where the "1.5 KB" cell below comes from.
  kaggle.add_dataset({.ref = "other/weather-daily", .title = "Daily weather", .total_bytes = 1536, .is_private = false});
  kaggle.add_dataset({.ref = "other/weather-hourly", .title = "Hourly weather", .is_private = false});
  Line found = run({"dataset", "search", "weather"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(has(found.out, "Dataset Search: weather")) << found.out;
  EXPECT_TRUE(has(found.out, "2 result(s)")) << found.out;
  for (const char* cell : {"Ref", "Title", "Size", "Last Updated", "other/weather-daily", "Daily weather", "1.5 KB",
                           "2024-05-01 10:00:00", "other/weather-hourly"}) {
    EXPECT_TRUE(has(found.out, cell)) << cell << "\n" << found.out;
  }
  EXPECT_TRUE(has(found.out, "\n\nDownload with:  tovrin dataset pull <owner/slug>\n")) << found.out;
  // The hint has to follow the last row, not merely appear somewhere in the output.
  EXPECT_LT(found.out.find("other/weather-hourly"), found.out.find("Download with"));

  // Both datasets still match, so a count of 1 can only come from the limit.
  Line limited = run({"dataset", "search", "weather", "--limit", "1"});
  EXPECT_TRUE(has(limited.out, "1 result(s)")) << limited.out;

  Line none = run({"dataset", "search", "nothing-like-it"});
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(has(none.out, "⚠  No results found.\n")) << none.out;
  EXPECT_FALSE(has(none.out, "Download with"));

  // A limit that is not a number is a usage error, hence 2 and not the 1 of a command that ran and
  // failed.
  EXPECT_EQ(run({"dataset", "search", "x", "--limit", "ten"}).status, 2);
}

TEST_F(DatasetCommand, ListShowsTheAccountsOwnDatasets) {
  Line none = run({"dataset", "list"});
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(has(none.out, "Your Kaggle Datasets")) << none.out;
  EXPECT_TRUE(has(none.out, "⚠  No datasets found on your account.\n")) << none.out;

  // 123456789 / 1048576 is 117.74, shown with one decimal as "117.7 MB".
  kaggle.add_dataset({.ref = "tester/my-data", .title = "Mine", .total_bytes = 123456789});
  // Public, so the account could see it; it must still stay out of the list, which holds only what
  // the account owns.
  kaggle.add_dataset({.ref = "other/theirs", .is_private = false});
  Line mine = run({"dataset", "list"});
  EXPECT_TRUE(has(mine.out, "1 dataset(s)")) << mine.out;
  EXPECT_TRUE(has(mine.out, "tester/my-data")) << mine.out;
  EXPECT_TRUE(has(mine.out, "117.7 MB")) << mine.out;
  EXPECT_FALSE(has(mine.out, "other/theirs"));
  EXPECT_FALSE(has(mine.out, "Download with"));
}

TEST_F(DatasetCommand, LocalListingShowsEachFolderAndWhetherItIsThere) {
  Line empty = run({"dataset", "list", "--local"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(has(empty.out, "Locally Downloaded Datasets")) << empty.out;
  EXPECT_TRUE(has(empty.out, "⚠  No datasets recorded locally.\nDownload one with:  tovrin dataset pull <owner/slug>\n"))
      << empty.out;

  // 1024 bytes here and 512 in the subfolder make the expected "1.5 KB", so the size has to
  // include nested files.
  dir.write("here/a.csv", std::string(1024, 'x'));
  dir.write("here/sub/b.csv", std::string(512, 'y'));
  // Recorded straight into the index without a pull, so there is no list of downloaded files and
  // the whole folder is measured.
  state::paths::record_dataset("o/here", (dir / "here").string());
  // This folder is never created: its row must remain in the listing, marked missing, rather than
  // be dropped or fail the command.
  state::paths::record_dataset("o/gone", (dir / "gone").string());
  Line listed = run({"dataset", "list", "--local"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_TRUE(has(listed.out, "2 local dataset(s)")) << listed.out;
  for (const char* cell : {"Ref", "Local Path", "On Disk", "1.5 KB", "✓", "—", "✗ missing"}) {
    EXPECT_TRUE(has(listed.out, cell)) << cell << "\n" << listed.out;
  }
  // By name "o/gone" would come first, so this order fails if the listing is ever sorted.
  EXPECT_LT(listed.out.find("o/here"), listed.out.find("o/gone"));  // stored order
  // The local listing works from the index and the disk alone and must not need Kaggle.
  EXPECT_EQ(kaggle.requests().size(), 0u);

  // A damaged index reads as empty.
  base::file::write_atomic(state::paths::dataset_index(), "{not json");
  EXPECT_TRUE(has(run({"dataset", "list", "--local"}).out, "No datasets recorded locally."));
}

// A download is sized by the files it recorded, still as they landed, not by the folder it was
// put in: a 20-byte dataset pulled into a project of 5 MB is 20 bytes.
TEST_F(DatasetCommand, LocalListingSizesADownloadByItsRecordedFiles) {
  // The two files hold 12 and 8 bytes, one of them in a subfolder, which gives the 20 bytes
  // expected below.
  kaggle.add_dataset({.ref = "o/tiny", .zip = dataset_test::make_zip({{"a.csv", std::string(12, 'a')}, {"s/b.csv", std::string(8, 'b')}}),
                      .is_private = false});
  // Already in the destination before the pull. Measuring the folder instead of the download would
  // bring this file in and show megabytes.
  dir.write("project/model.bin", std::string(5 << 20, 'm'));
  ASSERT_EQ(run({"dataset", "pull", "o/tiny", "--dest", (dir / "project").string()}).status, 0);
  Line listed = run({"dataset", "list", "--local"});
  EXPECT_TRUE(has(listed.out, "20.0 B")) << listed.out;
  EXPECT_FALSE(has(listed.out, "MB")) << listed.out;
  // A file changed since is no longer the download's.
  dir.write("project/a.csv", "changed");
  // Only s/b.csv, 8 bytes, still counts. Adding the 7 bytes of the rewritten a.csv would give 15.0
  // B, and trusting the recorded sizes would still give 20.0 B.
  EXPECT_TRUE(has(run({"dataset", "list", "--local"}).out, "8.0 B"));
}

TEST_F(DatasetCommand, FilesListsNamesAndSizes) {
  kaggle.add_dataset({.ref = "tester/weather", .files = {{"train.csv", 2048}, {"test.csv", 10}}});
  Line files = run({"dataset", "files", "tester/weather"});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_TRUE(has(files.out, "Files in  tester/weather")) << files.out;
  for (const char* cell : {"2 file(s)", "Name", "Size", "train.csv", "2.0 KB", "test.csv", "10.0 B"}) {
    EXPECT_TRUE(has(files.out, cell)) << cell << "\n" << files.out;
  }

  kaggle.add_dataset({.ref = "tester/empty"});
  EXPECT_TRUE(has(run({"dataset", "files", "tester/empty"}).out, "⚠  No files found (or dataset does not exist).\n"));

  // The dataset seeded above does have files, but this reply is served first. An errorMessage in
  // the body has to be reported as a failure with status 1, not read as an empty listing.
  kaggle.script("ListDatasetFiles", Reply::json({{"errorMessage", "Dataset is being processed"}}));
  Line refused = run({"dataset", "files", "tester/weather"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "❌  Kaggle could not list files for tester/weather:\n    Dataset is being processed"))
      << refused.err;
}

// Kaggle's pages answering alike: each entry once, a warning under the table, status 0 as for
// any listing.
TEST_F(DatasetCommand, ListingsWhosePagesRepeatStopThere) {
  base::Json page = base::Json::array();
  // Numbering from 100 keeps the refs equally long, so "tester/d-100" is not the start of another
  // ref and the search for a second occurrence below stays exact.
  for (int i = 0; i < 20; ++i) page.push_back({{"ref", "tester/d-" + std::to_string(100 + i)}});
  struct Case {
    std::vector<std::string> argv;
    const char* rpc;
    Reply reply;
    const char* entry;  ///< shown once
    const char* count;
  } cases[] = {
      {{"dataset", "files", "tester/iris-mini/versions/99"}, "ListDatasetFiles",
       Reply::json({{"datasetFiles", {{{"name", "iris.csv"}, {"totalBytes", 10}}}}, {"nextPageToken", "same"}}),
       "iris.csv", "1 file(s)"},
      {{"dataset", "search", "d", "--limit", "100"}, "ListDatasets", Reply::json({{"datasets", page}}), "tester/d-100",
       "20 result(s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    // Far more copies than are needed: a walk that failed to notice the repetition would go on
    // receiving the same page and show up in the request count.
    kaggle.script(c.rpc, c.reply, 1000);
    Line line = run(c.argv);
    // Only two of the 1000 replies are used, so the rest are dropped before the next case.
    kaggle.forget_scripts();
    EXPECT_EQ(line.status, 0) << line.err;
    // The first request brings the entries, the second brings the same ones again and ends the
    // walk. The cases use different calls, so neither count includes the other's requests.
    EXPECT_EQ(kaggle.count(c.rpc), 2u);
    const auto first = line.out.find(c.entry);
    EXPECT_NE(first, std::string::npos) << line.out;
    EXPECT_EQ(line.out.find(c.entry, first + 1), std::string::npos) << line.out;
    EXPECT_TRUE(has(line.out, c.count)) << line.out;
    EXPECT_TRUE(has(line.out, "⚠  Kaggle's listing began to repeat itself: stopped there, so it may be incomplete.\n"))
        << line.out;
  }
}

TEST_F(DatasetCommand, CatalogueCommandsPrintNoDocumentInJsonMode) {
  kaggle.add_dataset({.ref = "other/weather", .files = {{"a.csv", 1}}, .is_private = false});
  for (const auto& argv : std::vector<std::vector<std::string>>{{"--json", "dataset", "search", "weather"},
                                                                {"--json", "dataset", "list"},
                                                                {"--json", "dataset", "list", "--local"},
                                                                {"--json", "dataset", "files", "other/weather"}}) {
    Line line = run(argv);
    EXPECT_EQ(line.status, 0) << argv[2] << line.err;
    EXPECT_EQ(line.out, "") << argv[2];
    // The text meant for people is not lost in JSON mode: it moves to stderr, and stdout stays
    // free for documents.
    EXPECT_NE(line.err, "") << argv[2];
  }
}

// A listing Kaggle answers with a 200 that holds no JSON object says nothing of what it lists:
// the command ends 1 saying so, after the failure document under --json, never "none found";
// an object with nothing in it is an empty listing, as proto JSON leaves empty lists out.
TEST_F(DatasetCommand, AListingThatHoldsNoObjectIsKaggleSayingNothing) {
  kaggle.add_dataset({.ref = "other/weather", .files = {{"a.csv", 1}}, .is_private = false});
  struct Command {
    std::vector<std::string> argv;
    const char* method;
    // Completes the sentence "Kaggle did not say ..." in the expected error.
    const char* what;
    const char* empty;  ///< what it says of an empty listing
  };
  const Command commands[] = {
      {{"dataset", "files", "other/weather"}, "ListDatasetFiles", "which files  other/weather  holds",
       "⚠  No files found (or dataset does not exist).\n"},
      {{"dataset", "search", "weather"}, "ListDatasets", "which datasets match the search", "⚠  No results found.\n"},
      {{"dataset", "list"}, "ListDatasets", "which datasets are on your account",
       "⚠  No datasets found on your account.\n"},
  };
  for (const auto& c : commands) {
    for (const auto& ask : unanswered_asks_of(c.method)) {
      // Other kinds of failure are left out; only the answers that arrive but cannot be read as an
      // object matter here.
      if (std::string(ask.kind) != "ProtocolError") continue;
      for (const bool json : {false, true}) {
        SCOPED_TRACE(c.argv[1] + " " + ask.name + (json ? " --json" : ""));
        kaggle.script(c.method, ask.reply, ask.times);
        std::vector<std::string> argv = c.argv;
        // --json is an option of the root command, so it goes in front of "dataset".
        if (json) argv.insert(argv.begin(), "--json");
        Line line = run(argv);
        EXPECT_EQ(line.status, 1);
        EXPECT_TRUE(has(line.err, "✗  Kaggle did not say " + std::string(c.what) + " (" + ask.failure + ").\n"))
            << line.err;
        // The empty-listing messages all begin with "No ", so this one check rules them out. Both
        // streams are searched because --json changes where text goes.
        EXPECT_FALSE(has(line.out + line.err, "No ")) << line.out;
        if (json) {
          // Parsing the whole of stdout also proves that nothing but the document was printed
          // there.
          const base::Json doc = base::json::parse(line.out);
          EXPECT_EQ(doc["ok"], false);
          EXPECT_EQ(doc["command"], "dataset " + c.argv[1]);
          EXPECT_EQ(doc["data"]["reason"], "UNEXPECTED_ERROR");
        }
        kaggle.verify();
      }
    }
    // The contrast to the replies above: an object without the list field is a real answer, so the
    // command ends 0 and says there is nothing.
    kaggle.script(c.method, Reply{.body = "{}"});
    Line empty = run(c.argv);
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(has(empty.out, c.empty)) << empty.out;
  }
}

TEST(SizeText, StepsOf1024UpToTerabytes) {
  struct Case {
    std::uintmax_t bytes;
    const char* text;
  };
  // Terabytes are the last unit: 1024 GiB becomes "1.0 TB", but 2048 TiB stays "2048.0 TB" instead
  // of moving up again. Likewise 1023 is still bytes and 1024 is the first "KB".
  const std::uintmax_t KiB = 1024, GiB = KiB * KiB * KiB, TiB = GiB * KiB;
  const Case cases[] = {{0, "0.0 B"},           {1023, "1023.0 B"},         {1024, "1.0 KB"},
                        {1572864, "1.5 MB"},    {1024 * GiB, "1.0 TB"},     {2048 * TiB, "2048.0 TB"}};
  for (const auto& c : cases) EXPECT_EQ(commands::dataset::size_text(c.bytes), c.text) << c.bytes;
}

// The expected 624 bytes are 300 for a.bin, 300 again through the link to it, 23 for b.bin and 1
// for the nested x.bin. The 5000 bytes behind the folder link and the 900 in the top-level scratch
// folder are not counted. Where the locked folder can be read, its 7 bytes make it 631.
TEST(DirSize, CountsFilesAtAnyDepthAndSkipsWhatCannotBeRead) {
  testing_support::TempDir dir;
  dir.write("d/a.bin", std::string(300, 'a'));
  dir.write("d/deep/er/b.bin", std::string(23, 'b'));
  dir.write("elsewhere/big.bin", std::string(5000, 'c'));
  fs::create_symlink(dir / "d/a.bin", dir / "d/link-to-file");         // counts as the file
  fs::create_symlink(dir / "elsewhere", dir / "d/link-to-folder");     // not entered
  fs::create_symlink(dir / "d/nowhere", dir / "d/broken");             // counts nothing
  fs::create_symlink(dir / "d/loop", dir / "d/loop");                  // counts nothing
  fs::create_directories(dir / "d/locked");
  dir.write("d/locked/hidden.bin", std::string(7, 'h'));
  dir.write("d/.tovrin-download-Ab12Cd/weather.zip", std::string(900, 'z'));  // a download's scratch
  dir.write("d/deep/.tovrin-download-Ab12Cd/x.bin", std::string(1, 'x'));    // below the top: the user's
  // Done only after hidden.bin is written, since nothing can be created in the folder once its
  // permissions are gone.
  fs::permissions(dir / "d/locked", fs::perms::none);
  const bool locked = ::access((dir / "d/locked").c_str(), R_OK) != 0;  // not for the superuser
  EXPECT_EQ(commands::dataset::dir_size(dir / "d"), locked ? "624.0 B" : "631.0 B");
  // Given back before dir goes out of scope, because an ordinary user cannot empty a folder
  // without permissions.
  fs::permissions(dir / "d/locked", fs::perms::owner_all);
  // A path that does not exist measures as zero and raises no error.
  EXPECT_EQ(commands::dataset::dir_size(dir / "empty-or-missing"), "0.0 B");
}

}  // namespace
}  // namespace dataset_commands_test
