/*
 * Picks the caption's word from the count's text once a frame, and does nothing when either text
 * is missing.
 */
#include "showcase/scene/CountCaption.h"

#include "engine/Entity.h"
#include "game/CloneFields.h"

namespace game::showcase {

void CountCaption::OnLateFrame() {
  const auto count = count_.Lock();
  const auto caption = GetEntity().FindComponent<engine::UiText>();
  if (!count || !caption) return;
  const std::string& word = WordFor(count->Text());
  // Sets the text only when the word changes, not every frame.
  if (caption->Text() != word) caption->SetText(word);
}

std::shared_ptr<engine::Component> CountCaption::OnClone() const { return CloneFields(*this); }

void CountCaption::OnRemapReferences(const engine::CloneContext& context) { RemapFields(*this, context); }

}  // namespace game::showcase
