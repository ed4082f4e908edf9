/*
 * Starts the builder with the profile of the 16-bit build.
 */
#include "builder/driver.h"

int main(int argc, char** argv) { return builder::run(argc, argv, builder::kBuild16); }
