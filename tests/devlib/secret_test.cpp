// Secrets the library keeps for a while: their characters are overwritten
// before the memory is given back.
#include <gtest/gtest.h>

#include <string>

#include "devlib/qorlib_secret.h"

using namespace DezozuDevlib;

// A cleared string keeps its storage: what was in it can be looked at.
TEST(Secret, WipedBeforeRelease) {
  const std::string pin(40, 'p');
  std::string held = pin;
  const char* storage = held.data();
  {
    QorWipeOnExit wipe(held);
  }
  EXPECT_TRUE(held.empty());
  ASSERT_EQ(held.data(), storage) << "still the same storage";
  EXPECT_EQ(std::string(storage, pin.size()), std::string(pin.size(), '\0'));

  QorSecretText kept(pin);
  const std::string& text = kept;
  EXPECT_EQ(text, pin);
  EXPECT_EQ(kept.size(), pin.size());
  EXPECT_FALSE(kept.empty());
}
