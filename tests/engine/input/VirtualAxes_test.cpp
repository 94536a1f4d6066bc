/*
 * Checks a registry that finds shared axis objects by name, so that a value set on an axis is read
 * back through the registry. A name belongs to one axis at a time: another axis with that name is
 * refused until the holder is removed, and removal matches the object, not its name.
 */
#include "engine/input/VirtualAxes.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/Errors.h"
#include "engine/WorldTestSupport.h"

namespace engine {
namespace {

using testing::WorldTest;

class VirtualAxesTest : public WorldTest {
 protected:
  VirtualAxes& axes = world.Service<VirtualAxes>();
};

TEST_F(VirtualAxesTest, ARegisteredAxisIsReadByNameAndAnUnknownNameReadsZero) {
  const auto horizontal = std::make_shared<NamedAxis>("Horizontal");
  axes.Register(horizontal);
  EXPECT_EQ(axes.Value("Horizontal"), 0.0f);
  horizontal->SetValue(-0.5f);
  EXPECT_EQ(axes.Value("Horizontal"), -0.5f);
  EXPECT_EQ(&VirtualAxes::Current(), &axes) << "the current world's";
  // An unknown name reads the same zero as an axis at rest; only IsRegistered or Find tells them
  // apart.
  EXPECT_EQ(axes.Value("Vertical"), 0.0f);
  EXPECT_FALSE(axes.IsRegistered("Vertical"));
  EXPECT_EQ(axes.Find("Horizontal"), horizontal);
  axes.Register(horizontal);  // the same axis again changes nothing
  EXPECT_EQ(axes.Count(), 1u);
}

TEST_F(VirtualAxesTest, ATakenNameIsRefusedAndTheRegisteredAxisKeepsWorking) {
  const auto first = std::make_shared<NamedAxis>("Horizontal");
  const auto second = std::make_shared<NamedAxis>("Horizontal");
  axes.Register(first);
  // Caught by hand instead of with EXPECT_THROW because the message is checked too: it must quote
  // the taken name.
  try {
    axes.Register(second);
    FAIL() << "a taken name must be refused";
  } catch (const InvalidOperationError& error) {
    EXPECT_NE(std::string(error.what()).find("\"Horizontal\""), std::string::npos) << error.what();
  }
  // Opposite values show which axis answers: 1 can only come from the first.
  first->SetValue(1.0f);
  second->SetValue(-1.0f);
  EXPECT_EQ(axes.Value("Horizontal"), 1.0f);
  EXPECT_THROW(axes.Register(nullptr), ArgumentNullError);
  EXPECT_THROW(axes.Register(std::make_shared<NamedAxis>("")), ArgumentError);
}

TEST_F(VirtualAxesTest, RemovalGoesByIdentity) {
  const auto registered = std::make_shared<NamedAxis>("Vertical");
  const auto namesake = std::make_shared<NamedAxis>("Vertical");
  axes.Register(registered);
  registered->SetValue(0.25f);
  EXPECT_FALSE(axes.Remove(namesake)) << "not the registered one";
  EXPECT_FALSE(axes.Remove(nullptr));
  EXPECT_EQ(axes.Value("Vertical"), 0.25f);
  EXPECT_TRUE(axes.Remove(registered));
  EXPECT_EQ(axes.Value("Vertical"), 0.0f);
  EXPECT_FALSE(axes.Remove(registered)) << "already gone";
  axes.Register(namesake);  // the name is free again
  EXPECT_EQ(axes.Find("Vertical"), namesake);
  // The namesake is still registered here, so the reset takes the count from 1 to 0.
  axes.Reset();
  EXPECT_EQ(axes.Count(), 0u);
}

}  // namespace
}  // namespace engine
