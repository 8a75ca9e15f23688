#include "dialogue_steps.h"

namespace kv::upgrade {

std::optional<StepOfState> FindStep(std::int32_t state) {
  for (const DialogueStep& step : kDialogueSteps) {
    if (step.state == state) return StepOfState{&step, false};
    if (step.image != nullptr && step.image->state == state) return StepOfState{&step, true};
  }
  return std::nullopt;
}

const DialogueStep& StepOf(TUpgradeState state) {
  const auto found = FindStep(state);
  // Every command state has a row (checked above); a programming state is
  // never asked for its own row.
  return *found->step;
}

std::size_t ImageIndex(const ImageProgramming& image) {
  for (std::size_t i = 0; i < kImageStepCount; ++i) {
    if (kImageSteps[i] == &image) return i;
  }
  return kImageStepCount;
}

}  // namespace kv::upgrade
