// Registration of the stage benchmarks of one workload (the program's main chooses which).
#pragma once

#include "workloads.h"

void RegisterStageBenchmarks(const workloads::Workload& w);
