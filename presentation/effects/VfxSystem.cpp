/*
 * Keeps one pool of effect objects per effect, lends them out and takes them back. Making a pool
 * records its base name in the map and in the order list, then fills it through the same return
 * path that played effects take. A returned effect is led to its pool by its entity's name. Map
 * and order list must change together, because trimming looks up each listed name and uses the
 * result without a null test.
 */
#include "presentation/effects/VfxSystem.h"

#include <algorithm>

#include "engine/Errors.h"
#include "engine/World.h"
#include "presentation/effects/VfxSetup.h"

namespace vemlo {

// --- PoolVfxObject

VfxSystem::PoolVfxObject::PoolVfxObject(std::shared_ptr<const VfxSetup> setup, int maxNum)
    : m_VfxSetup(std::move(setup)),
      m_MaxNum(maxNum < 0 ? std::numeric_limits<int>::max() : maxNum) {}

engine::Ref<VfxObject> VfxSystem::PoolVfxObject::Get() {
  while (!m_Pool.empty()) {
    auto last = std::move(m_Pool.back());
    m_Pool.pop_back();
    if (last) return last;  // one destroyed from outside is dropped
  }
  // The size limit is not asked here: it bounds what trimming leaves waiting, not how many
  // instances may play.
  return VfxObject::GenerateVfxObject(m_VfxSetup);
}

void VfxSystem::PoolVfxObject::Clear() {
  for (const auto& vfx : m_Pool)
    if (const auto live = vfx.Lock()) live->GetWorld().Destroy(live->EntityRef());
  m_Pool.clear();
}

int VfxSystem::PoolVfxObject::DestroyOverflowedVfx(int num) {
  int destroyed = 0;
  // With a limit of 2, five entries and num 2, indices 4 and 3 go, three entries stay and 2 is
  // returned; the next call takes the last one over.
  for (int index = static_cast<int>(m_Pool.size()) - 1; index >= m_MaxNum; --index) {
    const auto vfx = m_Pool[static_cast<std::size_t>(index)];
    m_Pool.erase(m_Pool.begin() + index);
    if (const auto live = vfx.Lock()) live->GetWorld().Destroy(live->EntityRef());
    // An entry whose object is already dead counts as well.
    ++destroyed;
    if (destroyed >= num) break;
  }
  return destroyed;
}

// --- pools

VfxSystem::PoolVfxObject* VfxSystem::PoolOfEffect(std::string_view baseName) {
  const auto found = m_PooledVfxObjects.find(baseName);
  return found == m_PooledVfxObjects.end() ? nullptr : &found->second;
}

std::string_view VfxSystem::BaseOfAssetName(std::string_view assetName) noexcept {
  const std::string_view suffix = VfxSetup::ASSET_SUFFIX;
  // The result is a view into the argument, so it lasts only as long as that text.
  return assetName.ends_with(suffix) ? assetName.substr(0, assetName.size() - suffix.size()) : std::string_view();
}

const VfxSystem::PoolVfxObject* VfxSystem::FindPool(std::string_view assetName) const {
  const auto found = m_PooledVfxObjects.find(BaseOfAssetName(assetName));
  return found == m_PooledVfxObjects.end() ? nullptr : &found->second;
}

void VfxSystem::GenerateVfxPool(const std::shared_ptr<const VfxSetup>& setup) {
  if (!setup) throw engine::ArgumentNullError("GenerateVfxPool needs a setup.");
  const std::string& name = setup->Name();
  std::string base = VfxBaseName(name);
  // "a.b.vfx_setup" is refused: its base is "a", and "a.vfx_setup" is a different name.
  if (base.empty() || name != base + VfxSetup::ASSET_SUFFIX)
    throw engine::ArgumentError("Effect setup '" + name + "' must be named '<effect>" + VfxSetup::ASSET_SUFFIX +
                                "' with no other '.' in it.");
  // A second setup with the same name changes nothing: the pool keeps its first setup and loads no
  // more instances.
  if (m_PooledVfxObjects.contains(base)) return;
  m_PoolOrder.push_back(base);
  m_PooledVfxObjects.emplace(std::move(base), PoolVfxObject(setup, setup->m_MaxNumPool));
  // The pool has to be in the map by now, since ReturnVfxObject destroys an instance for which it
  // finds no pool.
  for (int i = 0; i < setup->m_NumInitialLoad; ++i) ReturnVfxObject(VfxObject::GenerateVfxObject(setup));
}

void VfxSystem::GenerateVfxPool(const std::vector<std::shared_ptr<const VfxSetup>>& setups) {
  for (const auto& setup : setups) GenerateVfxPool(setup);
}

engine::Ref<VfxObject> VfxSystem::Play(const std::string& name, const engine::Ref<engine::Entity>& parent,
                                       VfxObject::Controller controller) {
  auto* pool = PoolOfEffect(name);
  if (!pool) return nullptr;
  const auto vfx = pool->Get();
  const auto live = vfx.Lock();
  if (!live) return nullptr;
  live->GetEntity().SetSelfActive(true);
  vfx->Play(parent, std::move(controller));  // through the handle: an enable hook may have destroyed it
  return vfx;
}

engine::Ref<VfxObject> VfxSystem::Play(const std::shared_ptr<const VfxSetup>& setup,
                                       const engine::Ref<engine::Entity>& parent, VfxObject::Controller controller) {
  if (!setup) return nullptr;
  // Only the name is used: the instance comes from the pool of that name, built from the setup the
  // pool was made with.
  return Play(VfxBaseName(setup->Name()), parent, std::move(controller));
}

void VfxSystem::ReturnVfxObject(const engine::Ref<VfxObject>& vfxObject) {
  const auto vfx = vfxObject.Lock();
  if (!vfx) return;
  auto& entity = vfx->GetEntity();
  entity.SetSelfActive(false);
  auto* pool = PoolOfEffect(entity.Name());
  // Reached, for one, when the pool was cleared while the effect was playing: with nowhere to
  // wait, the instance goes.
  if (!pool) {
    GetWorld().Destroy(vfx->EntityRef());
    return;
  }
  if (entity.ParentPointer() != &GetEntity()) entity.SetParent(EntityRef());  // most wait here already
  pool->Return(vfxObject);
}

// --- camera

engine::Quaternion VfxSystem::GetCameraRotation(const engine::Vector3& position) const {
  const auto camera = m_MainCamera.Lock();
  if (!camera) return engine::Quaternion::Identity();
  const auto& transform = camera->GetTransform();
  // An orthographic camera looks the same way at every point, so its own rotation serves;
  // otherwise the line from camera to position decides.
  if (camera->IsOrthographic()) return transform.Rotation();
  return engine::Quaternion::FacingRotation(position - transform.Position(), engine::Vector3::Up());
}

// --- trimming and clearing

void VfxSystem::DestroyOverflowedPooledVfx(int count) {
  for (const auto& name : m_PoolOrder) {
    // The count is one budget for all pools: with 3 to go and 2 destroyed in the first pool, 1 is
    // left for the next.
    count -= PoolOfEffect(name)->DestroyOverflowedVfx(count);
    if (count <= 0) return;
  }
}

void VfxSystem::ClearPooledVfx() {
  for (auto& [name, pool] : m_PooledVfxObjects) pool.Clear();
  m_PooledVfxObjects.clear();
  m_PoolOrder.clear();
}

void VfxSystem::ClearPooledVfx(const std::shared_ptr<const VfxSetup>& setup) {
  if (!setup) return;
  const auto found = m_PooledVfxObjects.find(BaseOfAssetName(setup->Name()));
  if (found == m_PooledVfxObjects.end()) return;
  found->second.Clear();
  // Before the map entry goes, because the name compared here is the key that entry owns.
  std::erase(m_PoolOrder, found->first);
  m_PooledVfxObjects.erase(found);
}

}  // namespace vemlo
