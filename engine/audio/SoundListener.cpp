/*
 * Joins a listener to the world's mixer when enabled and removes it when disabled, if the mixer is
 * found.
 */
#include "engine/audio/SoundListener.h"

#include "engine/audio/SoftwareMixer.h"

namespace engine {

void SoundListener::OnEnabled() { GetWorld().Service<SoftwareMixer>().Join(*this); }

void SoundListener::OnDisabled() {
  if (auto* mixer = GetWorld().FindService<SoftwareMixer>()) mixer->Leave(*this);
}

}  // namespace engine
