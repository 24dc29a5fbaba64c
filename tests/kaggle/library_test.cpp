/*
 * Checks that a library or symbol that can't be found raises LibraryMissing, that opening one
 * soname twice gives the same object, and that sha256_hex returns lowercase hex for an empty and a
 * short input.
 */
#include "kaggle/library.h"

#include <gtest/gtest.h>

#include "kaggle/digest.h"

namespace {

TEST(Library, MissingLibraryAndSymbolAreReportedByName) {
  try {
    kaggle::SharedLibrary::open("libtovrin-no-such-library.so.7");
    // Reached only when open returns instead of throwing.
    FAIL();
  } catch (const kaggle::LibraryMissing& e) {
    EXPECT_EQ(e.soname(), "libtovrin-no-such-library.so.7");
    EXPECT_EQ(e.kind(), "ImportError");
  }
  const auto& crypto = kaggle::SharedLibrary::open("libcrypto.so.3");
  EXPECT_EQ(&crypto, &kaggle::SharedLibrary::open("libcrypto.so.3"));
  EXPECT_THROW(crypto.symbol("tovrin_no_such_function"), kaggle::LibraryMissing);
}

TEST(Digest, Sha256Hex) {
  EXPECT_EQ(kaggle::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(kaggle::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
