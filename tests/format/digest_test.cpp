// The content digest is XXH64 with seed 0: checked against the digests that xxhsum
// gives, on lengths around the 32-byte stripes and the 8- and 4-byte tails.
#include <string>

#include <gtest/gtest.h>

#include "lib/format/digest.h"

namespace qz {
namespace {

std::string digest_of(const std::string& s) {
  return content_digest(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

struct DigestCase {
  std::string message;
  const char* digest;
};

TEST(ContentDigest, GivesTheDigestsOfXxh64) {
  const DigestCase cases[] = {
      {"", "ef46db3751d8e999"},
      {"abc", "44bc2cf5ad770999"},
      {std::string(3, 'a'), "ae01f066e602375b"},
      {std::string(7, 'a'), "d6e4ab2829bc82e5"},
      {std::string(8, 'a'), "d5462e501de970f3"},
      {std::string(31, 'a'), "fe47067cda802916"},
      {std::string(32, 'a'), "856e843298f99ad7"},
      {std::string(33, 'a'), "18f3ff0c21e3b24b"},
      {std::string(63, 'a'), "6ad86a2f6c603cc9"},
      {std::string(64, 'a'), "ecdb66a0aa9322e2"},
      {std::string(100, 'a'), "375041e8b1decfb3"},
      {std::string(1000000, 'a'), "dc483aaa9b4fdc40"},
  };
  for (const DigestCase& c : cases) {
    EXPECT_EQ(digest_of(c.message), c.digest) << c.message.size() << " bytes";
  }
}

TEST(ContentDigest, TakesEveryByteValue) {
  std::string all;
  for (int i = 0; i < 40 * 256; ++i) all.push_back(static_cast<char>(i % 256));
  EXPECT_EQ(digest_of(all), "58b820aa7970dbe2");
}

}  // namespace
}  // namespace qz
