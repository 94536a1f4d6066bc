#include "engine/types/TypeRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Errors.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TypeRegistryTest : public ::testing::Test {
 protected:
  TypeRegistryTest() { TypeRegistry::ResetForTests(); }
  ~TypeRegistryTest() override { TypeRegistry::ResetForTests(); }
};

TEST_F(TypeRegistryTest, FindsTypesByModuleAndNameWithEnumNamesByValue) {
  TypeRegistry::RegisterEnum("game", "Layer", {{10, "Top"}, {-1, "None"}, {3, "Middle"}});
  TypeRegistry::RegisterType("game", "Player");
  const auto module = TypeRegistry::LoadModule("game");
  const auto layer = module->FindType("Layer");
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer->IsEnum());
  EXPECT_THAT(layer->GetEnumNames(), ElementsAre("None", "Middle", "Top"));
  ASSERT_TRUE(module->FindType("Player"));
  EXPECT_FALSE(module->FindType("Player")->IsEnum());
  EXPECT_THAT(module->FindType("Player")->GetEnumNames(), IsEmpty());
  EXPECT_FALSE(module->FindType("Missing"));
}

TEST_F(TypeRegistryTest, AMissingModuleIsAnErrorAndAHandedOutModuleNeverChanges) {
  EXPECT_THROW((void)TypeRegistry::LoadModule("nowhere"), KeyNotFoundError);
  TypeRegistry::RegisterEnum("game", "Layer", {{0, "A"}});
  const auto before = TypeRegistry::LoadModule("game");
  TypeRegistry::RegisterEnum("game", "Layer", {{0, "B"}});
  EXPECT_THAT(before->FindType("Layer")->GetEnumNames(), ElementsAre("A"));
  EXPECT_THAT(TypeRegistry::LoadModule("game")->FindType("Layer")->GetEnumNames(), ElementsAre("B"));
}

}  // namespace
}  // namespace engine
