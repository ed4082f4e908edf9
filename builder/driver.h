// The builder program from its command line to its exit status.
#pragma once

#include "builder/profile.h"

namespace builder {

int run(int argc, char** argv, const Profile& profile);

}  // namespace builder
