// A copy of the whole environment, and putting such a copy back: what a
// program saves before it changes variables for a while and restores after.
// Both hold the environment mutex (environment.h) for their whole work.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

using EnvironmentSnapshot = std::vector<std::pair<std::string, std::string>>;

EnvironmentSnapshot environment_snapshot();
// Makes the environment hold exactly the snapshot's variables: others are
// removed, changed ones get their saved values back.
void environment_restore(const EnvironmentSnapshot& snapshot);

}  // namespace platform
