// The ways the service layer ends a command. Each one carries what happened, never words: the
// command layer words them (commands/ending.h), the same for a one-shot run, the shell and the
// dashboard. Like base::ProcessExit they are no std::exception, so a handler of ordinary
// failures never swallows one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/exit.h"
#include "kaggle/credentials_place.h"

namespace service {

class Failure : public base::ControlFlow {
 public:
  /// Reports name these as the process exit they end in.
  const char* kind() const override { return "SystemExit"; }

 protected:
  Failure() = default;
};

/// No signed-in client could be had.
class NoClient : public Failure {
 protected:
  NoClient() = default;
};

/// Kaggle refused the sign-in, or the credentials could not be found or read.
class SignInRefused : public NoClient {
 public:
  SignInRefused(std::string detail, kaggle::CredentialsPlace place)
      : detail_(std::move(detail)), place_(std::move(place)) {}
  /// The failure's own text ("401 Unauthorized: …").
  const std::string& detail() const { return detail_; }
  /// Where the refused credentials came from (where kaggle.json was looked for, when none were
  /// found).
  const kaggle::CredentialsPlace& place() const { return place_; }

 private:
  std::string detail_;
  kaggle::CredentialsPlace place_;
};

/// Credentials that are there but can never sign in, told in one line of their own (the
/// advice on fresh credentials does not apply): KAGGLE_API_TOKEN naming a file that is not there.
class CredentialsUnusable : public NoClient {
 public:
  explicit CredentialsUnusable(std::string detail) : detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

/// The network library could not be loaded.
class NetworkLibraryMissing : public NoClient {
 public:
  explicit NetworkLibraryMissing(std::string what) : what_(std::move(what)) {}
  /// Which library, and why it would not load.
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

/// The access-token file is the user's (a link, or bytes tovrin did not write there) and gives
/// another token than the one being saved: it is left as it is, and nothing was saved.
class TokenFileKept : public Failure {
 public:
  TokenFileKept(std::string path, bool holds_token) : path_(std::move(path)), holds_token_(holds_token) {}
  const std::string& path() const { return path_; }
  /// False when nothing can be read there as a token: a folder, an empty file, a broken link.
  bool holds_token() const { return holds_token_; }

 private:
  std::string path_;
  bool holds_token_;
};

/// Kaggle answered a push with an error; nothing was started.
class PushRejected : public Failure {
 public:
  /// What a refused entry was given as.
  enum class Source { Dataset, Notebook, Competition, Model, Tag };
  struct Refused {
    Source source;
    std::string name;
    bool operator==(const Refused&) const = default;
  };

  PushRejected(std::string error, std::vector<Refused> refused)
      : error_(std::move(error)), refused_(std::move(refused)) {}
  /// Kaggle's own error text, trimmed; "" when it gave none (or only blanks).
  const std::string& error() const { return error_; }
  /// The entries Kaggle refused, datasets first, then notebooks, competitions, models, tags.
  const std::vector<Refused>& refused() const { return refused_; }

 private:
  std::string error_;
  std::vector<Refused> refused_;
};

/// The disk had no room for a dataset's download; nothing of it was kept.
class DiskFull : public Failure {
 public:
  DiskFull(std::string ref, std::string folder) : ref_(std::move(ref)), folder_(std::move(folder)) {}
  /// The dataset as the caller named it.
  const std::string& ref() const { return ref_; }
  /// The folder it was going to.
  const std::string& folder() const { return folder_; }

 private:
  std::string ref_;
  std::string folder_;
};

/// A file of someone else's that stood in a download's way, which the download took out as it
/// put its own in place and could not put back (another took the name meanwhile): it stays in
/// the download's scratch folder, never deleted with it. Anything else found there stays too.
struct LeftInScratch {
  std::string path;      ///< where it is now
  std::string stood_at;  ///< where it stood; empty for anything that never stood in the way
};

/// A download found files in its folder that it may not replace: nothing was saved, or, found as
/// the files were moved in, only the others.
class FilesInTheWay : public Failure {
 public:
  FilesInTheWay(std::string ref, std::string folder, std::vector<std::string> files, bool others_saved = false,
                std::vector<LeftInScratch> left = {})
      : ref_(std::move(ref)),
        folder_(std::move(folder)),
        files_(std::move(files)),
        others_saved_(others_saved),
        left_(std::move(left)) {}
  /// The dataset as the caller named it.
  const std::string& ref() const { return ref_; }
  /// The folder it was going to.
  const std::string& folder() const { return folder_; }
  /// The paths of the files in the way, sorted.
  const std::vector<std::string>& files() const { return files_; }
  /// Whether the download's other files were put in place: the files were found in the way as
  /// they were moved in, not before.
  bool others_saved() const { return others_saved_; }
  /// What stays in the download's scratch folder, not being the download's.
  const std::vector<LeftInScratch>& left() const { return left_; }

 private:
  std::string ref_;
  std::string folder_;
  std::vector<std::string> files_;
  bool others_saved_ = false;
  std::vector<LeftInScratch> left_;
};

/// Kaggle answered a dataset's file listing with an error text.
class ListingRefused : public Failure {
 public:
  ListingRefused(std::string ref, std::string detail) : ref_(std::move(ref)), detail_(std::move(detail)) {}
  /// The dataset as the caller named it.
  const std::string& ref() const { return ref_; }
  /// Kaggle's error text.
  const std::string& detail() const { return detail_; }

 private:
  std::string ref_;
  std::string detail_;
};

}  // namespace service
