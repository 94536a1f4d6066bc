// Entity templates in bundles: the tree with its registered components and their fields, the
// hooks of what they hold, cloning into the scene, and unloading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Clone.h"
#include "engine/assets/RecordHooks.h"
#include "engine/bundles/AssetBundleWriter.h"
#include "engine/bundles/AssetBundles.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"
#include "tests/engine/WorldTestSupport.h"

namespace engine {
namespace {

// Writes a bundle holding a small entity tree and a template with an unregistered component, then
// loads each and checks what was built. The fixture registers Tag and Sign, whose names the JSON
// uses, before the bundle is opened. Loading fills the components, runs the hooks of the records
// they hold and yields a template that Clone turns into a scene entity. Unloading the bundle ends
// the template but not its clones.
const std::string kGuidShop = "44444444444444444444444444444444";
const std::string kGuidBad = "55555555555555555555555555555555";

// Shared by all tests of the process, so the fixture's constructor empties it before each one.
std::vector<std::string> g_hooks;

struct Tag : RecordHooks {
  std::string m_Text;
  // Recording the text, not just a count, shows both the order of the hooks and that the field was
  // filled before its hook ran.
  void AfterLoad() override { g_hooks.push_back(m_Text); }
};

class Sign final : public Component {
 public:
  std::string m_Title;
  int m_Size = 0;
  std::shared_ptr<Tag> m_Tag;
  [[nodiscard]] std::shared_ptr<Component> OnClone() const override {
    auto copy = std::make_shared<Sign>();
    copy->m_Title = m_Title;
    copy->m_Size = m_Size;
    // Copies the pointer, so a clone shares its Tag with the template. A field added to Sign has
    // to be copied here and declared in the fixture, or clones or loads will miss it.
    copy->m_Tag = m_Tag;
    return copy;
  }
};

class EntityTemplatesTest : public testing::WorldTest {
 protected:
  EntityTemplatesTest() : bundles(world.Service<AssetBundles>()) {
    g_hooks.clear();
    // The registry outlives a single test, so it is reset before registering and again in the
    // destructor to keep these types out of other tests.
    TypeRegistry::ResetForTests();
    TypeRegistry::Register<Tag, RecordHooks>("Tag", TypeDeclaration<Tag>().Field("m_Text", &Tag::m_Text));
    TypeRegistry::Register<Sign, Component>(
        "Sign", TypeDeclaration<Sign>().Field("m_Title", &Sign::m_Title).Field("m_Size", &Sign::m_Size).Field("m_Tag", &Sign::m_Tag));
    bundles.RegisterComponentType<Sign>("Sign");
  }
  ~EntityTemplatesTest() override { TypeRegistry::ResetForTests(); }

  std::shared_ptr<AssetBundle> OpenShop() {
    AssetBundleWriter writer("shop");
    writer.AddEntityTemplate("shop", kGuidShop, R"({"m_Name": "Shop",
      "m_Components": [{"$type": "Sign", "m_Title": "Open", "m_Size": 3, "m_Tag": {"m_Text": "root tag"}}],
      "m_Children": [{"m_Name": "Back", "m_Active": false,
                      "m_Components": [{"$type": "Sign", "m_Title": "Closed", "m_Tag": {"m_Text": "child tag"}}]}]})");
    // The bundle still opens with this entry in it, because component classes are looked up when
    // the template is requested.
    writer.AddEntityTemplate("bad", kGuidBad, R"({"m_Components": [{"$type": "Unknown"}]})");
    auto request = bundles.OpenFromMemoryAsync(writer.Write());
    world.Step(0.016f);
    return request->Bundle();
  }
  std::shared_ptr<BundleAssetRequest> Load(const std::shared_ptr<AssetBundle>& bundle, const std::string& key) {
    auto request = bundle->RequestAsset(key);
    world.Step(0.016f);
    EXPECT_TRUE(request->IsDone());
    return request;
  }

  AssetBundles& bundles;
};

TEST_F(EntityTemplatesTest, ATemplateTreeIsBuiltWithItsComponentsFieldsAndHooksAndClonesIntoTheScene) {
  const auto bundle = OpenShop();
  ASSERT_TRUE(bundle);
  const auto request = Load(bundle, "shop");
  const auto shop = request->AssetAs<Entity>();
  ASSERT_TRUE(shop) << request->Error();
  EXPECT_TRUE(shop->IsTemplate());
  EXPECT_EQ(shop->Name(), "Shop");
  const auto sign = shop->FindComponent<Sign>();
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->m_Title, "Open");
  EXPECT_EQ(sign->m_Size, 3);
  const auto children = shop->Children();
  ASSERT_EQ(children.size(), 1u);
  const auto back = children[0];
  EXPECT_EQ(back->Name(), "Back");
  EXPECT_FALSE(back->SelfActive());
  EXPECT_EQ(back->FindComponent<Sign>()->m_Title, "Closed");
  EXPECT_THAT(g_hooks, ::testing::ElementsAre("root tag", "child tag")) << "tree order, before the load is done";
  // Asking again by identifier returns the very same object, not a second build.
  EXPECT_EQ(Load(bundle, kGuidShop)->Asset(), shop) << "built once, by name or identifier";

  const auto copy = Clone(Ref<Entity>(shop));
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->IsTemplate());
  EXPECT_EQ(copy->FindComponent<Sign>()->m_Title, "Open");

  const Ref<Entity> held(shop);
  bundle->Unload();
  // `shop` still holds the object in memory here, so the reference turns false because the entity
  // was destroyed in the engine, not because its last owner let go.
  EXPECT_FALSE(held) << "unloading destroys the template";
  EXPECT_TRUE(copy) << "a clone belongs to the scene";
}

TEST_F(EntityTemplatesTest, AnUnknownComponentClassFailsTheLoadAndLeavesNoTemplate) {
  const auto bundle = OpenShop();
  // Counted after the open, so a difference could only come from the failed load leaving a partly
  // built entity behind.
  const auto before = world.TemplateRoots().size();
  const auto request = Load(bundle, "bad");
  EXPECT_FALSE(request->Asset());
  EXPECT_THAT(request->Error(), ::testing::HasSubstr("Unknown"));
  EXPECT_EQ(world.TemplateRoots().size(), before);
}

}  // namespace
}  // namespace engine
